#include "carve/CrwHeap.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "carve/ItemBytes.h"

namespace {

constexpr uint32_t kMaxRecords = 1024;  // in one heap's table
constexpr uint32_t kMaxRootRecords = 64;
constexpr uint32_t kMaxDepth = 4;       // heaps inside heaps

bool IsHeap(uint32_t tag)
{
    const uint32_t kind = (tag >> 8) & 0x38;
    return kind == 0x28 || kind == 0x30;
}

}  // namespace

bool CrwHeapIsSound(CItemBytes& item, uint64_t start, uint64_t length, uint32_t depth, uint32_t& records,
                    bool& holdsPicture)
{
    uint8_t b[10];
    if (depth > kMaxDepth || length < 6 || !item.Read(start + length - 4, b, 4))
        return false;
    const uint64_t table = Le32(b);
    if (table + 6 > length || !item.Read(start + table, b, 2))
        return false;
    const uint32_t count = Le16(b);
    if (count == 0 || count > kMaxRecords || table + 2 + 10ull * count + 4 > length)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (++records > kMaxRecords * 4 || !item.Read(start + table + 2 + 10ull * i, b, 10))
            return false;
        const uint32_t tag = Le16(b);
        if ((tag & 0xC000) == 0x4000)
            continue;  // its value lies in the record itself
        if ((tag & 0xC000) != 0)
            return false;
        const uint64_t size = Le32(b + 2), offset = Le32(b + 6);
        if (offset + size > table)
            return false;
        if (tag == kCrwRawData || tag == kCrwJpegFromRaw)
            holdsPicture = holdsPicture || depth == 0;
        if (IsHeap(tag) && !CrwHeapIsSound(item, start + offset, size, depth + 1, records, holdsPicture))
            return false;
    }
    return true;
}

std::vector<SCrwTrailer> CrwTrailersIn(const uint8_t* bytes, uint32_t count, uint64_t headerLength)
{
    std::vector<SCrwTrailer> found;
    if (count == 0)
        return found;
    // The smallest table: its count, one record, its offset.
    for (uint32_t end = 16; end <= count; ++end) {
        const uint64_t table = Le32(bytes + end - 4);
        if (table > kMaxCrwBytes)
            continue;
        for (uint32_t n = 1; n <= kMaxRootRecords && 10 * n + 6 <= end; ++n) {
            const uint8_t* at = bytes + end - 4 - 10 * n - 2;
            if (Le16(at) != n)
                continue;
            const uint64_t length = headerLength + table + 2 + 10ull * n + 4;
            // The file's last byte falls where this end is in its last cluster.
            if ((length - end) % count != 0)
                continue;
            SCrwTrailer trailer{end, length, {}};
            bool sound = true, picture = false;
            for (uint32_t i = 0; i < n && sound; ++i) {
                const uint8_t* r = at + 2 + 10 * i;
                const uint32_t tag = Le16(r);
                if ((tag & 0xC000) == 0x4000)
                    continue;
                const uint64_t size = Le32(r + 2), offset = Le32(r + 6);
                sound = (tag & 0xC000) == 0 && offset + size <= table;
                picture = picture || tag == kCrwRawData || tag == kCrwJpegFromRaw;
                trailer.records.push_back({tag, offset, size});
            }
            if (sound && picture)
                found.push_back(std::move(trailer));
        }
    }
    return found;
}

bool MayBeCrwRawData(const uint8_t* bytes, uint32_t count)
{
    if (count == 0)
        return false;
    // Coded data spreads over every byte value: in the cameras' raw data no value takes more
    // than 2.5 % of a 4 KiB block, where pixels kept as they are (a bitmap's) repeat a few
    // values. More than 1 in 16 is not coded data.
    std::array<uint32_t, 256> counts{};
    for (uint32_t i = 0; i < count; ++i)
        ++counts[bytes[i]];
    if (*std::max_element(counts.begin(), counts.end()) > std::max<uint32_t>(count / 16, 16))
        return false;
    const uint8_t* end = bytes + count;
    for (const uint8_t* p = bytes;; ++p) {
        p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
        if (p == nullptr || p + 1 == end)
            return true;
        if (p[1] != 0x00)
            return false;
    }
}
