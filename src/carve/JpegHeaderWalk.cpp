#include "carve/JpegHeaderWalk.h"

#include "carve/PictureFormat.h"
#include "fs/Driver.h"

bool IsJpegHeaderMarker(uint8_t code)
{
    return (code >= 0xE0 && code <= 0xEF) || code == 0xFE || code == 0xDB || code == 0xC4 || code == 0xDD ||
           code == 0xDA || code == 0xCC || IsJpegStartOfFrame(code);
}

SJpegHeaderWalk WalkJpegHeader(const SJpegByteSource& source)
{
    SJpegHeaderWalk walk;
    CJpegPieces pieces(source);
    uint8_t a = 0, b = 0;
    if (!pieces.ByteAt(0, a) || !pieces.ByteAt(1, b) || a != 0xFF || b != 0xD8)
        return walk;  // Broken at 0
    uint64_t at = 2;
    for (;;) {
        walk.at = at;
        if (at >= kMaxJpegHeader)
            return walk;
        uint64_t p = at;
        uint8_t byte = 0;
        if (!pieces.ByteAt(p, byte)) {
            walk.end = SJpegHeaderWalk::OutOfData;
            return walk;
        }
        if (byte != 0xFF)
            return walk;
        // Fill bytes, then the code and the length field.
        uint8_t code = 0xFF;
        while (code == 0xFF) {
            if (++p - at > 8 || !pieces.ByteAt(p, code)) {
                walk.end = p - at > 8 ? SJpegHeaderWalk::Broken : SJpegHeaderWalk::OutOfData;
                return walk;
            }
        }
        uint8_t hi = 0, lo = 0;
        if (!IsJpegHeaderMarker(code))
            return walk;
        if (!pieces.ByteAt(p + 1, hi) || !pieces.ByteAt(p + 2, lo)) {
            walk.end = SJpegHeaderWalk::OutOfData;
            return walk;
        }
        const uint32_t length = uint32_t{hi} << 8 | lo;
        if (length < 2)
            return walk;
        walk.lastSegment = at;
        at = p + 1 + length;
        if (code == 0xDA) {
            // The scan's head must be there too for the coded data to begin.
            if (at > source.size) {
                walk.at = at;
                walk.end = SJpegHeaderWalk::OutOfData;
                return walk;
            }
            walk.end = SJpegHeaderWalk::Scan;
            walk.at = at;
            return walk;
        }
    }
}

bool JpegHeaderWithin(CDriver& volume, uint32_t start, uint32_t clusters, std::stop_token stop)
{
    auto piece = [&](uint32_t index) -> const uint8_t* {
        return index < clusters ? volume.ClusterData(start + index, stop) : nullptr;
    };
    const SJpegByteSource source{volume.BytesPerCluster(), uint64_t{clusters} * volume.BytesPerCluster(), piece};
    return WalkJpegHeader(source).end == SJpegHeaderWalk::Scan;
}
