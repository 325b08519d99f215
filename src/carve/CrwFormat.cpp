// Canon CRW: a CIFF file (carve/CrwHeap.h). No field gives the file's length: it is found as
// the first end whose last 4 bytes point back at a table ending just before them, and whose
// records lie inside the heap and hold the picture (its raw data or its JPEG). A CRW in
// fragments has no such end along its first one; it is joined at the scan's end.
#include <algorithm>
#include <vector>

#include "carve/ClusterCursor.h"
#include "carve/CrwHeap.h"
#include "carve/ItemBytes.h"
#include "carve/PictureFormat.h"

namespace {

constexpr uint32_t kMaxRecords = 1024;  // in one heap's table

class CCrwFormat : public CPictureFormat {
public:
    FileType Type() const override { return kFileTypeCrw; }
    bool IsDecodedForDisplay() const override { return false; }
    bool UsesExtension(const std::string& e) const override { return e == "crw"; }
    bool MatchesSignature(const uint8_t* b, uint32_t available) const override
    {
        static constexpr uint8_t kHeap[] = {'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'};
        return available >= 14 && b[0] == 'I' && b[1] == 'I' && Le32(b + 2) >= 14 && Le32(b + 2) <= 512 &&
               std::equal(kHeap, kHeap + 8, b + 6);
    }
    bool MeasureLength(CClusterCursor& cursor, const uint8_t* first, SMeasure& measure) const override;
};

bool CCrwFormat::MeasureLength(CClusterCursor& cursor, const uint8_t* first, SMeasure& measure) const
{
    CItemBytes item(cursor);
    const uint64_t header = Le32(first + 2);
    const uint64_t limit = std::min(item.Size(), header + kMaxCrwBytes);
    // The bytes are read in blocks of our own: a candidate end is checked with reads that
    // may move the cursor elsewhere.
    std::vector<uint8_t> block(64 << 10);
    uint32_t last4 = 0;  // the 4 bytes before `end`, little-endian
    for (uint64_t at = header; at < limit; at += block.size()) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(block.size(), limit - at));
        if (!item.Read(at, block.data(), n))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            last4 = last4 >> 8 | uint32_t{block[i]} << 24;
            const uint64_t end = at + i + 1;
            // The table must end right before the 4 bytes: end = header + table + 2 + 10 count + 4.
            if (end < header + 16 || last4 > end - header - 16)
                continue;
            const uint64_t rest = end - header - last4 - 6;
            if (rest % 10 != 0 || rest / 10 > kMaxRecords)
                continue;
            uint32_t records = 0;
            bool holdsPicture = false;
            if (CrwHeapIsSound(item, header, end - header, 0, records, holdsPicture) && holdsPicture) {
                measure.length = end;
                measure.complete = measure.wellFormed = true;
                return true;
            }
            if (item.StopRequested())
                return false;
        }
    }
    return false;  // no end within reach: nothing says where it stops
}

}  // namespace

const CPictureFormat& CrwPictureFormat()
{
    static const CCrwFormat format;
    return format;
}
