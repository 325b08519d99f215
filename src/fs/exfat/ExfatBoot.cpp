/*
 * Decides whether a boot region can be believed and turns it into the volume's geometry.
 * CheckExfatBootRegion tests the signature and sector shift first, because they size the region,
 * then the checksum, and only then reads the layout fields and compares them with one another. It
 * stops at the first failure and returns its text. ExfatSectorBytes answers the earlier question
 * of how many bytes a caller must read for that check.
 */
#include "fs/exfat/ExfatBoot.h"

#include <algorithm>
#include <cstring>

namespace {
// Built byte by byte, so neither the host's byte order nor the alignment of the field matters.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t{Le16(p)} | uint32_t{Le16(p + 2)} << 16; }
uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32; }

constexpr uint32_t kMinFatOffset = 24;              // after the main and the backup boot region
constexpr uint32_t kMaxClusterCount = 0xFFFFFFF5;  // 2^32 - 11
}  // namespace

uint32_t ExfatSectorBytes(const uint8_t* b)
{
    if (std::memcmp(b + 3, "EXFAT   ", 8) != 0 || b[108] < 9 || b[108] > 12)
        return 0;
    return 1u << b[108];
}

uint32_t ExfatBootChecksum(const uint8_t* region, uint32_t bytesPerSector)
{
    uint32_t sum = 0;
    const size_t bytes = size_t{bytesPerSector} * (kExfatBootRegionSectors - 1);
    for (size_t i = 0; i < bytes; ++i) {
        if (i == 106 || i == 107 || i == 112)
            continue;
        // Rotates the sum right by one bit, then adds the byte, wrapping at 32 bits: a sum of 3
        // becomes 0x80000001 plus the byte.
        sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region[i];
    }
    return sum;
}

std::string CheckExfatBootRegion(const uint8_t* r, size_t length, SExfatBoot& boot)
{
    if (length < 512 || std::memcmp(r + 3, "EXFAT   ", 8) != 0)
        return "no exFAT boot sector";
    if (Le16(r + 510) != 0xAA55)
        return "boot sector signature missing";
    if (std::any_of(r + 11, r + 64, [](uint8_t b) { return b != 0; }))
        return "boot sector bytes 11-63 not zero";
    const uint8_t sectorShift = r[108];
    const uint8_t clusterShift = r[109];
    if (sectorShift < 9 || sectorShift > 12)
        return "bytes-per-sector shift " + std::to_string(sectorShift) + " outside 9..12";
    const uint32_t sector = 1u << sectorShift;
    // Must come before the checksum, which reads this far: 6144 bytes for 512-byte sectors, 49152
    // for 4096-byte ones.
    if (length < size_t{sector} * kExfatBootRegionSectors)
        return "boot region cut short";
    // The checksum sector repeats the checksum of the eleven sectors before it.
    const uint32_t sum = ExfatBootChecksum(r, sector);
    const uint8_t* sumSector = r + size_t{sector} * (kExfatBootRegionSectors - 1);
    for (uint32_t at = 0; at < sector; at += 4)
        if (Le32(sumSector + at) != sum)
            return "boot region checksum does not match";
    if (r[105] != 1)
        return "file system revision " + std::to_string(r[105]) + "." + std::to_string(r[104]) + " not supported";
    // Also keeps the shift in BytesPerCluster within 32 bits.
    if (sectorShift + clusterShift > 25)
        return "clusters of 2^" + std::to_string(sectorShift + clusterShift) + " bytes (more than 32 MiB)";
    if (r[110] != 1 && r[110] != 2)
        return "number of FATs " + std::to_string(r[110]) + " not 1 or 2";

    SExfatBoot b;
    b.volumeLength = Le64(r + 72);
    b.fatOffset = Le32(r + 80);
    b.fatLength = Le32(r + 84);
    b.clusterHeapOffset = Le32(r + 88);
    b.clusterCount = Le32(r + 92);
    b.rootCluster = Le32(r + 96);
    b.volumeFlags = Le16(r + 106);
    b.bytesPerSectorShift = sectorShift;
    b.sectorsPerClusterShift = clusterShift;
    b.numberOfFats = r[110];

    if (b.volumeLength < (uint64_t{1} << 20) / sector)
        return "volume length of " + std::to_string(b.volumeLength) + " sectors (less than 1 MiB)";
    // Lets later code turn any sector number of the volume into a byte offset without overflow.
    if (b.volumeLength > UINT64_MAX >> sectorShift)
        return "volume length of " + std::to_string(b.volumeLength) + " sectors (more bytes than 64 bits count)";
    if (b.fatOffset < kMinFatOffset)
        return "FAT offset " + std::to_string(b.fatOffset) + " inside the boot regions";
    if (b.clusterCount == 0 || b.clusterCount > kMaxClusterCount)
        return "cluster count " + std::to_string(b.clusterCount) + " outside 1..4294967285";
    // The FAT holds an entry for every cluster and the two before the first.
    const uint64_t fatBytesNeeded = (uint64_t{b.clusterCount} + 2) * 4;
    // 1000 clusters need 1002 entries, 4008 bytes: eight 512-byte sectors suffice, seven do not.
    if (uint64_t{b.fatLength} * sector < fatBytesNeeded)
        return "FAT of " + std::to_string(b.fatLength) + " sectors too short for " + std::to_string(b.clusterCount) +
               " clusters";
    const uint64_t fatsEnd = b.fatOffset + uint64_t{b.fatLength} * b.numberOfFats;
    if (b.clusterHeapOffset < fatsEnd)
        return "cluster heap at sector " + std::to_string(b.clusterHeapOffset) + " overlaps the FAT";
    if (b.clusterHeapOffset >= b.volumeLength)
        return "cluster heap at sector " + std::to_string(b.clusterHeapOffset) + " past the volume's end";
    // The check above keeps this subtraction from wrapping. With 10000 sectors, the heap at 2000
    // and a shift of 3, at most 1000 clusters fit.
    if (b.clusterCount > (b.volumeLength - b.clusterHeapOffset) >> clusterShift)
        return std::to_string(b.clusterCount) + " clusters do not fit in the volume's " +
               std::to_string(b.volumeLength) + " sectors";
    // Clusters are numbered from 2, so 1000 of them run from 2 to 1001.
    if (b.rootCluster < 2 || uint64_t{b.rootCluster} > uint64_t{b.clusterCount} + 1)
        return "root directory cluster " + std::to_string(b.rootCluster) + " outside the cluster heap";
    // Written only once every check has passed; on failure the caller's structure keeps its old
    // contents.
    boot = b;
    return {};
}
