#pragma once
// One item as the preview window shows it: its bytes read once (the kinds decoded from
// memory) or its source kept (RAW previews, films), its facts, and its picture decoded again,
// larger, when the window needs more pixels than it has. A picture decoded small is never
// what a larger window draws blown up.
//
//   CPreviewItem item(EPictureFamily::Jpeg, VolumeItemSource(volume, found));
//   item.Open({800, 600});   // decoded to cover 800 x 600, facts read
//   item.Enlarge({0, 0});    // the picture at full size, for "actual size"
#include <cstdint>
#include <vector>

#include "preview/FilmFrame.h"
#include "preview/ItemPicture.h"
#include "preview/PictureFacts.h"

struct SRawShot;
class CPreviewItem {
public:
    // `source` is read by Open and Enlarge: what it reads must stay readable meanwhile.
    CPreviewItem(EPictureFamily family, SItemSource source);

    // Reads what the decoder needs, decodes the picture to cover `target` and reads its facts.
    // False when it shows no picture (its facts and a film's facts may still be known).
    bool Open(const SPictureTarget& target);
    // Decodes again to cover `target` (0 x 0: full size) when the picture has fewer pixels than
    // that and no earlier decode was asked for as much; true when the picture changed. A decode
    // that fails keeps the picture there was.
    bool Enlarge(const SPictureTarget& target);

    const CPicture& Picture() const { return m_picture; }
    const SPictureFacts& Facts() const { return m_facts; }
    const SFilmInfo& Film() const { return m_film; }
    EPictureFamily Family() const { return m_family; }
    // The item's length in bytes.
    uint64_t Size() const { return m_source.size; }
    // Whether the picture holds all the pixels its decoder gives.
    bool AtFullSize() const { return m_bFullSize; }

private:
    // `shot`: what LibRaw reads of a RAW's camera and shot, when wanted.
    bool Decode(const SPictureTarget& target, CPicture& picture, SRawShot* shot = nullptr);

    EPictureFamily m_family;
    SItemSource m_source;
    std::vector<uint8_t> m_bytes;  // the whole item, for the kinds decoded from memory
    CPicture m_picture;
    SPictureFacts m_facts;
    SFilmInfo m_film;
    SPictureTarget m_asked;  // the largest decode asked for
    bool m_bFullSize = false;
};
