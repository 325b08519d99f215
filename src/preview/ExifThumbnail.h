#pragma once
// The small JPEG a camera stores inside a picture's EXIF block (IFD1's JPEGInterchangeFormat),
// found by walking the picture's first segments: a list's thumbnail for a few KiB of reading
// and decoding instead of the whole picture.
#include <cstdint>

struct SByteRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// How much of a JPEG's start holds its EXIF block: the segments before it and the block itself
// (one segment of at most 64 KiB).
inline constexpr uint32_t kExifSearchBytes = 192u << 10;

// Finds the EXIF thumbnail in the first `length` bytes of a JPEG picture. False when there is
// none, or when its stated place lies outside the EXIF block or the bytes given.
bool FindExifThumbnail(const uint8_t* data, uint64_t length, SByteRange& thumbnail);
