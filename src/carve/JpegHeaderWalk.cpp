#include "carve/JpegHeaderWalk.h"

#include <array>
#include <optional>

#include "carve/PictureFormat.h"
#include "fs/Driver.h"

bool IsJpegHeaderMarker(uint8_t code)
{
    return (code >= 0xE0 && code <= 0xEF) || code == 0xFE || code == 0xDB || code == 0xC4 || code == 0xDD ||
           code == 0xDA || code == 0xCC || IsJpegStartOfFrame(code);
}

namespace {

// Data too large for one segment is stored in numbered segments: a colour profile in APP2
// "ICC_PROFILE" segments (numbered from 1), a thermal camera's data in APP1 "FLIR" ones
// (from 0). Segments of one length put each next marker at the same place of a cluster as
// the one before: a header joined a segment too far on is told by its number.
struct SNumberedSegments {
    const char* id;
    uint32_t idLength;
    uint8_t code;
    int32_t next = -1;  // the number due, once one was read
};

// The number of the segment at `payload` (after its length field) when it is one of `kind`;
// -1 when its bytes cannot be read.
std::optional<int32_t> SegmentNumber(CJpegPieces& pieces, uint64_t payload, uint32_t length,
                                     const SNumberedSegments& kind)
{
    if (length < 2 + kind.idLength + 1)
        return std::nullopt;
    for (uint32_t i = 0; i <= kind.idLength; ++i) {
        uint8_t byte = 0;
        if (!pieces.ByteAt(payload + i, byte))
            return -1;
        if (i == kind.idLength)
            return byte;
        if (byte != static_cast<uint8_t>(kind.id[i]))
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

SJpegHeaderWalk WalkJpegHeader(const SJpegByteSource& source)
{
    SJpegHeaderWalk walk;
    CJpegPieces pieces(source);
    std::array<SNumberedSegments, 2> numbered = {SNumberedSegments{"ICC_PROFILE\0", 12, 0xE2},
                                                 SNumberedSegments{"FLIR\0\x01", 6, 0xE1}};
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
        for (SNumberedSegments& kind : numbered) {
            if (code != kind.code)
                continue;
            if (const std::optional<int32_t> number = SegmentNumber(pieces, p + 3, length, kind)) {
                if (*number >= 0 && kind.next >= 0 && *number != kind.next)
                    return walk;  // Broken: not the segment due here
                kind.next = *number >= 0 ? *number + 1 : -1;
            }
        }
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
