#include "io/PartitionTable.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

constexpr uint8_t kGptProtective = 0xEE;
// Entries that hold further partitions, not a volume.
bool IsExtended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }
// At most this many GPT entries are read: 128 is what every tool writes.
constexpr uint32_t kMaxGptEntries = 1024;

void AddInside(std::vector<SPartition>& parts, const CSectorSource& source, int number, uint64_t offset,
               uint64_t length)
{
    // A partition that runs past the end of an image that stopped early keeps what is there;
    // its file system says the rest is missing.
    const uint64_t size = source.SizeInBytes();
    if (length == 0 || offset == 0 || offset >= size)
        return;
    parts.push_back({number, offset, std::min(length, size - offset)});
}

std::vector<SPartition> ReadGpt(CSectorSource& source, uint32_t sector)
{
    std::vector<SPartition> parts;
    std::vector<uint8_t> header(sector);
    if (!ReadFully(source, sector, header.data(), sector) || std::memcmp(header.data(), "EFI PART", 8) != 0)
        return parts;
    const uint64_t entriesAt = Le64(&header[72]);
    const uint32_t count = Le32(&header[80]);
    const uint32_t entrySize = Le32(&header[84]);
    if (entrySize < 128 || entrySize > 4096 || count == 0 || count > kMaxGptEntries ||
        entriesAt > source.SizeInBytes() / sector)
        return parts;
    std::vector<uint8_t> entry(entrySize);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = entriesAt * sector + static_cast<uint64_t>(i) * entrySize;
        if (!ReadFully(source, at, entry.data(), entrySize))
            break;
        static const std::array<uint8_t, 16> kUnused{};
        if (std::memcmp(entry.data(), kUnused.data(), 16) == 0)
            continue;
        const uint64_t first = Le64(&entry[32]);
        const uint64_t last = Le64(&entry[40]);
        if (last < first || last >= source.SizeInBytes() / sector)
            continue;
        AddInside(parts, source, static_cast<int>(i) + 1, first * sector, (last - first + 1) * sector);
    }
    return parts;
}

}  // namespace

std::vector<SPartition> ReadPartitionTable(CSectorSource& source)
{
    std::vector<SPartition> parts;
    std::array<uint8_t, 512> mbr{};
    if (!ReadFully(source, 0, mbr.data(), mbr.size()) || mbr[510] != 0x55 || mbr[511] != 0xAA)
        return parts;
    const uint32_t sector = source.BytesPerSector() >= 512 ? source.BytesPerSector() : 512;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = &mbr[446 + 16 * i];
        if ((e[0] & 0x7F) != 0)
            return {};  // boot code of a volume, not a table: a status byte is 0x00 or 0x80
    }
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = &mbr[446 + 16 * i];
        const uint8_t type = e[4];
        if (type == kGptProtective)
            return ReadGpt(source, sector);
        if (type == 0 || IsExtended(type))
            continue;
        AddInside(parts, source, i + 1, static_cast<uint64_t>(Le32(e + 8)) * sector,
                  static_cast<uint64_t>(Le32(e + 12)) * sector);
    }
    return parts;
}
