// PNG: an 8-byte signature, then chunks (a 31-bit big-endian data length, a four-letter
// type, the data and a CRC-32 of type and data) from the header chunk IHDR to the end chunk
// IEND. The length is the end of IEND; every chunk's CRC is checked on the way, so that a
// picture whose clusters were partly written over is not taken for a whole one.
#include <array>
#include <cctype>

#include "carve/ClusterCursor.h"
#include "carve/ItemBytes.h"
#include "carve/PictureFormat.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kIhdr = 0x49484452, kIdat = 0x49444154, kIend = 0x49454E44;
// More chunks than this is no picture (a large one holds a few hundred).
constexpr uint32_t kMaxChunks = 1u << 20;

class CCrc32 {
public:
    CCrc32()
    {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            m_table[n] = c;
        }
    }
    uint32_t Update(uint32_t crc, const uint8_t* bytes, uint32_t count) const
    {
        for (uint32_t i = 0; i < count; ++i)
            crc = m_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
        return crc;
    }

private:
    std::array<uint32_t, 256> m_table{};
};

bool IsChunkType(const uint8_t* t)
{
    for (int i = 0; i < 4; ++i)
        if (!std::isalpha(t[i]))
            return false;
    return true;
}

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
            if (b[i] != kSignature[i])
                return false;
        return Be32(b + 8) == 13 && Be32(b + 12) == kIhdr;
    }
    bool MeasureLength(CClusterCursor& cursor, const uint8_t* first, SMeasure& measure) const override;
};

bool CPngFormat::MeasureLength(CClusterCursor& cursor, const uint8_t*, SMeasure& measure) const
{
    static const CCrc32 crc32;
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
    for (uint32_t n = 0; n < kMaxChunks; ++n) {
        uint8_t head[8];
        if (!item.Read(pos, head, 8))
            return cut(item.Fits(pos, 8) ? pos : item.Size());
        const uint32_t length = Be32(head);
        const uint32_t type = Be32(head + 4);
        if (length > 0x7FFFFFFFu || !IsChunkType(head + 4) || (n == 0 && (type != kIhdr || length != 13)))
            return cut(pos);
        if (!item.Fits(pos + 8, uint64_t{length} + 4))
            return cut(item.Size());
        uint32_t crc = crc32.Update(0xFFFFFFFFu, head + 4, 4);
        if (!item.Visit(pos + 8, length, [&](const uint8_t* bytes, uint32_t count) {
                crc = crc32.Update(crc, bytes, count);
                return true;
            }))
            return cut(pos);
        uint8_t stored[4];
        if (!item.Read(pos + 8 + length, stored, 4))
            return cut(pos);
        if ((crc ^ 0xFFFFFFFFu) != Be32(stored))
            return cut(pos);
        pos += uint64_t{length} + 12;
        idat = idat || type == kIdat;
        if (type == kIend) {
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
