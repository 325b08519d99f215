#pragma once
// A JPEG's header walked segment by segment, from its start-of-image marker to its first
// start of scan, over a stream of pieces: where each segment's length says the next marker
// lies, and where the walk found none. A header longer than its first fragment (a large
// EXIF block, a thermal camera's data, an ICC profile in many segments) runs into foreign
// data at a cluster's end; the place where its next marker was due is what a continuation
// must hold.
#include <cstdint>
#include <stop_token>

#include "carve/JpegDecoder.h"

class CDriver;

// Headers longer than this are taken for damage.
inline constexpr uint64_t kMaxJpegHeader = 4u << 20;

struct SJpegHeaderWalk {
    enum EEnd {
        Scan,       // the first start-of-scan segment was reached whole
        Broken,     // no marker where the segment before said one is due
        OutOfData,  // the stream ended before the next marker or inside a segment's head
    } end = Broken;
    // Scan: where the coded data begins. Broken and OutOfData: where the next marker was due
    // (the byte its FF prefix should be).
    uint64_t at = 0;
    // Where the last segment whose marker and length were read begins (its FF).
    uint64_t lastSegment = 0;
};

// Only the markers' framing is checked: an FF prefix (fill bytes allowed), a code a header
// holds, a length of at least 2.
SJpegHeaderWalk WalkJpegHeader(const SJpegByteSource& source);

// Whether `code` (the byte after FF) may begin a segment of a JPEG header.
bool IsJpegHeaderMarker(uint8_t code);

// Whether the header of the JPEG at cluster `start` lies whole, marker after marker, in the
// `clusters` clusters from there.
bool JpegHeaderWithin(CDriver& volume, uint32_t start, uint32_t clusters, std::stop_token stop = {});
