#pragma once
// What a JPEG's first segments tell without decoding it: the small JPEG a camera stores inside
// the picture's EXIF block (IFD1's JPEGInterchangeFormat), a list's thumbnail for a few KiB of
// reading and decoding instead of the whole picture; and the picture's size from its frame.
#include <cstdint>

struct SByteRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// How much of a JPEG's start holds its EXIF block: the segments before it and the block itself
// (one segment of at most 64 KiB).
inline constexpr uint32_t kExifSearchBytes = 192u << 10;

// The TIFF bytes of the EXIF block in the first `length` bytes of a JPEG: the payload of its
// first APP1 segment that starts "Exif\0\0", after those six bytes. False without one.
bool FindExifBlock(const uint8_t* data, uint64_t length, SByteRange& block);

// Finds the EXIF thumbnail in the first `length` bytes of a JPEG picture. False when there is
// none, or when its stated place lies outside the EXIF block or the bytes given.
bool FindExifThumbnail(const uint8_t* data, uint64_t length, SByteRange& thumbnail);

// The frame's width and height from the start-of-frame segment within the first `length`
// bytes. False when the bytes end before it or a segment on the way is not sound.
bool FindJpegFrameSize(const uint8_t* data, uint64_t length, uint32_t& width, uint32_t& height);
