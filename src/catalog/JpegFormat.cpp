// JPEG: start-of-image FF D8; the length comes from walking the markers up to the start of
// scan, then searching for the end-of-image marker FF D9.
#include "catalog/ClusterCursor.h"
#include "catalog/PictureFormat.h"

namespace {

class CJpegFormat : public CPictureFormat {
public:
    FileType Type() const override { return kFileTypeJpg; }
    bool IsDecodedForDisplay() const override { return true; }
    bool MatchesSignature(const uint8_t* bytes, uint32_t available) const override
    {
        return available >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
    }
    bool MeasureLength(CClusterCursor& cursor, const uint8_t* first, uint32_t& length) const override;
};

// A huffman-table segment this long is crossed table by table rather than by its length
// field, which damaged or oddly written files get wrong.
constexpr uint32_t kTableWalkLength = 0xD0;

bool ReadLength(CClusterCursor& cursor, uint32_t& value)
{
    uint8_t b[2];
    if (!cursor.Read(b, 2))
        return false;
    value = (uint32_t{b[0]} << 8) | b[1];
    return true;
}

bool CJpegFormat::MeasureLength(CClusterCursor& cursor, const uint8_t*, uint32_t& result) const
{
    if (!cursor.Skip(2))  // FF D8
        return false;
    uint64_t length = 2;
    bool expectPrefix = true;
    for (;;) {
        if (length > UINT32_MAX)
            return false;
        if (expectPrefix && !cursor.Skip(1))  // the FF before the marker code
            return false;
        uint8_t code = 0;
        if (!cursor.Read(&code, 1))
            return false;
        length += 2;
        if (code == 0xD9)  // end of image before any scan
            return false;
        if (code == 0xDA) {  // start of scan: the entropy-coded data runs to FF D9
            const int64_t n = cursor.SkipPast(0xFF, 0xD9);
            if (n < 0)
                return false;
            length += static_cast<uint64_t>(n);
            if (length > UINT32_MAX)
                return false;
            result = static_cast<uint32_t>(length);
            return true;
        }
        uint32_t segment = 0;
        if (!ReadLength(cursor, segment))
            return false;
        // A length field counts itself: below 2 no valid segment exists, and following it
        // would walk backwards.
        if (segment < 2)
            return false;
        if (code == 0xC4 && segment >= kTableWalkLength) {
            uint8_t tableId = 0;
            if (!cursor.Read(&tableId, 1))
                return false;
            length += 3;
            while (tableId != 0xFF) {
                uint32_t symbols = 0;
                for (int i = 0; i < 16; ++i) {
                    uint8_t count = 0;
                    if (!cursor.Read(&count, 1))
                        return false;
                    symbols += count;
                }
                if (!cursor.Skip(symbols) || !cursor.Read(&tableId, 1))
                    return false;
                length += symbols + 17;
                if (length > UINT32_MAX)
                    return false;
            }
            // The FF just read is the next marker's prefix.
            length -= 1;
            expectPrefix = false;
            continue;
        }
        if (!cursor.Skip(segment - 2))
            return false;
        length += segment;
        expectPrefix = true;
    }
}

}  // namespace

const CPictureFormat& JpegPictureFormat()
{
    static const CJpegFormat format;
    return format;
}
