#pragma once
// The one way a found item becomes a picture for the result list or the preview, whatever
// its kind: its family picks the decoder.
//
//   CPicture picture;
//   SPictureTarget cell{100, 90};
//   SFilmInfo film;  // for films: duration and frame size, or why no frame
//   DecodeItemPicture(EPictureFamily::Heif, bytes, length, cell, picture);
//   DecodeItemPicture(EPictureFamily::Film, VolumeItemSource(volume, item), cell, picture, &film);
#include <cstdint>

#include "carve/FileType.h"
#include "preview/FilmFrame.h"
#include "preview/ItemSource.h"
#include "preview/Picture.h"

enum class EPictureFamily { Jpeg, Png, Heif, Raw, Film };

// The family whose decoder shows a kind of file; false for a kind no decoder of ours reads.
bool FindPictureFamily(FileType type, EPictureFamily& family);

// JPEG, PNG and HEIF decode from memory: an item of these read through a source is read
// whole, and one longer than this is not decoded.
constexpr uint64_t kMaxWholeItemBytes = 256ull << 20;

// Whether an item of the family is decoded from its bytes in memory (else through a source,
// a part at a time).
constexpr bool DecodesFromMemory(EPictureFamily family)
{
    return family == EPictureFamily::Jpeg || family == EPictureFamily::Png || family == EPictureFamily::Heif;
}

// Decodes the item that `source` reads into `picture`, its pixels covering `target`.
// `film`, when given, receives a film's facts (and why it showed no frame). False when the
// item shows no picture: not its kind, too damaged, or a RAW without a preview. Never
// throws. Safe on any thread, as long as the source is.
bool DecodeItemPicture(EPictureFamily family, const SItemSource& source, const SPictureTarget& target,
                       CPicture& picture, SFilmInfo* film = nullptr);
// The same for an item whose bytes are in memory.
bool DecodeItemPicture(EPictureFamily family, const uint8_t* data, uint64_t length, const SPictureTarget& target,
                       CPicture& picture, SFilmInfo* film = nullptr);
