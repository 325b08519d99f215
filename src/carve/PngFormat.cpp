// PNG: an 8-byte signature, then chunks (a 31-bit big-endian data length, a four-letter
// type, the data and a CRC-32 of type and data) from the header chunk IHDR to the end chunk
// IEND. The length is the end of IEND; every chunk's CRC is checked on the way, so that a
// picture whose clusters were partly written over is not taken for a whole one.
#include <zlib.h>

#include "carve/ClusterCursor.h"
#include "carve/ItemBytes.h"
#include "carve/PngChunks.h"
#include "carve/PictureFormat.h"

namespace {

class CPngFormat : public CPictureFormat {
public:
    FileType Type() const override { return kFileTypePng; }
    bool IsDecodedForDisplay() const override { return false; }
    bool MeasuresByItsData() const override { return true; }
    bool UsesExtension(const std::string& e) const override { return e == "png"; }
    bool MatchesSignature(const uint8_t* b, uint32_t available) const override
    {
        // The signature, then the header chunk's length (13) and type.
        if (available < 16)
            return false;
        for (int i = 0; i < 8; ++i)
            if (b[i] != kPngSignature[i])
                return false;
        return Be32(b + 8) == 13 && Be32(b + 12) == kPngIhdr;
    }
    bool MeasureLength(CClusterCursor& cursor, const uint8_t* first, SMeasure& measure) const override;
};

bool CPngFormat::MeasureLength(CClusterCursor& cursor, const uint8_t*, SMeasure& measure) const
{
    CItemBytes item(cursor);
    uint64_t pos = 8;
    bool idat = false;
    // Where the walk stops short of IEND: the picture's own bytes end with its last sound
    // chunk, or with the range.
    auto cut = [&](uint64_t length) {
        measure.length = length;
        measure.complete = measure.wellFormed = false;
        return !item.StopRequested();
    };
    for (uint32_t n = 0; n < kMaxPngChunks; ++n) {
        uint8_t head[8];
        if (!item.Read(pos, head, 8))
            return cut(item.Fits(pos, 8) ? pos : item.Size());
        const uint32_t length = Be32(head);
        const uint32_t type = Be32(head + 4);
        if (length > kMaxPngChunkLength || !IsPngChunkType(head + 4) || (n == 0 && (type != kPngIhdr || length != 13)))
            return cut(pos);
        if (!item.Fits(pos + 8, uint64_t{length} + 4))
            return cut(item.Size());
        auto crc = static_cast<uint32_t>(crc32(0, head + 4, 4));
        if (!item.Visit(pos + 8, length, [&](const uint8_t* bytes, uint32_t count) {
                crc = static_cast<uint32_t>(crc32(crc, bytes, count));
                return true;
            }))
            return cut(pos);
        uint8_t stored[4];
        if (!item.Read(pos + 8 + length, stored, 4))
            return cut(pos);
        if (crc != Be32(stored))
            return cut(pos);
        pos += uint64_t{length} + 12;
        idat = idat || type == kPngIdat;
        if (type == kPngIend) {
            measure.length = pos;
            measure.complete = true;
            measure.wellFormed = idat && length == 0;
            return true;
        }
    }
    return cut(pos);
}

}  // namespace

const CPictureFormat& PngPictureFormat()
{
    static const CPngFormat format;
    return format;
}
