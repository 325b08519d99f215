// Fujifilm RAF: a fixed header ("FUJIFILMCCD-RAW ", format and camera), then big-endian
// offsets and lengths of its parts: the embedded JPEG, the CFA header and the CFA (raw) data.
// Its length is the furthest end of those parts.
#include <algorithm>
#include <cstring>

#include "carve/ClusterCursor.h"
#include "carve/ItemBytes.h"
#include "carve/PictureFormat.h"

namespace {

constexpr char kMagic[] = "FUJIFILMCCD-RAW ";
constexpr uint32_t kHeaderBytes = 108;  // up to the CFA data's length
// Offset fields of the parts: JPEG, CFA header, CFA data; each followed by its length.
constexpr uint32_t kParts[] = {84, 92, 100};

class CRafFormat : public CPictureFormat {
public:
    FileType Type() const override { return kFileTypeRaf; }
    bool IsDecodedForDisplay() const override { return false; }
    bool UsesExtension(const std::string& e) const override { return e == "raf"; }
    bool MatchesSignature(const uint8_t* b, uint32_t available) const override
    {
        return available >= kHeaderBytes && std::memcmp(b, kMagic, 16) == 0;
    }
    bool MeasureLength(CClusterCursor& cursor, const uint8_t* first, SMeasure& measure) const override;
};

bool CRafFormat::MeasureLength(CClusterCursor& cursor, const uint8_t* b, SMeasure& measure) const
{
    CItemBytes item(cursor);
    uint64_t end = kHeaderBytes;
    for (uint32_t field : kParts) {
        const uint64_t offset = Be32(b + field), length = Be32(b + field + 4);
        if (length == 0)
            continue;
        if (offset < kHeaderBytes)
            return false;  // a part inside the header: no RAF
        end = std::max(end, offset + length);
    }
    // The JPEG and the raw data make the picture; the JPEG begins as one does.
    const uint64_t jpeg = Be32(b + 84);
    uint8_t soi[2] = {};
    if (Be32(b + 88) == 0 || Be32(b + 104) == 0 || !item.Read(jpeg, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8)
        return false;
    measure.complete = measure.wellFormed = end <= item.Size();
    measure.length = std::min(end, item.Size());
    return !item.StopRequested();
}

}  // namespace

const CPictureFormat& RafPictureFormat()
{
    static const CRafFormat format;
    return format;
}
