#include "fs/fat/FATDriver.h"

#include <bit>

#include "fs/fat/FATDirectory.h"
#include "fs/fat/FATTree.h"

namespace {
constexpr uint32_t kMinSectorBytes = 512;
constexpr uint32_t kMaxClusterBytes = 32768;
constexpr uint32_t kFat12Limit = 4085;
constexpr uint32_t kFat16Limit = 65525;
}  // namespace

uint64_t CFATDriver::ClusterToSector(uint32_t cluster) const
{
    // Clusters 0 and 1 (scanned on FAT12/16) lie just before the data region.
    const int64_t sector = static_cast<int64_t>(m_nFirstDataSector) +
                           (static_cast<int64_t>(cluster) - 2) * static_cast<int64_t>(m_nSectorsPerCluster);
    return sector < 0 ? kNoSector : static_cast<uint64_t>(sector);
}

bool CFATDriver::Mount()
{
    if (!ReadBootSector())
        return false;
    if (Word(510) != 0xAA55)
        return false;
    const uint32_t bytesPerSector = Word(11);
    const uint32_t sectorsPerCluster = m_bootSector[13];
    const uint32_t clusterBytes = bytesPerSector * sectorsPerCluster;
    // A zero field would divide by zero in the layout; a sector smaller than the 512-byte boot
    // sector cannot hold a whole allocation-table entry where one is looked up; a cluster that
    // is not a power of two is no FAT cluster; 64 KiB clusters are not accepted.
    if (bytesPerSector < kMinSectorBytes || sectorsPerCluster == 0 || !std::has_single_bit(clusterBytes) ||
        clusterBytes > kMaxClusterBytes)
        return false;
    return true;
}

bool CFATDriver::LayOut()
{
    const uint32_t bytesPerSector = Word(11);
    const uint32_t sectorsPerCluster = m_bootSector[13];
    const uint32_t reserved = Word(14);
    const uint32_t numFats = m_bootSector[16];
    const uint32_t rootEntries = Word(17);
    const uint32_t fatSize = Word(22) != 0 ? Word(22) : DWord(36);
    const uint32_t totalSectors = Word(19) != 0 ? Word(19) : DWord(32);

    const uint64_t rootDirSectors = (uint64_t{rootEntries} * 32 + bytesPerSector - 1) / bytesPerSector;
    const uint64_t dataStart = reserved + uint64_t{numFats} * fatSize + rootDirSectors;
    // The data region must exist: otherwise the cluster count would be negative.
    if (totalSectors <= dataStart)
        return false;
    m_nCountOfClusters = static_cast<uint32_t>((totalSectors - dataStart) / sectorsPerCluster);

    m_nFileSystemKind = m_nCountOfClusters < kFat12Limit ? kFsFat12
                        : m_nCountOfClusters < kFat16Limit ? kFsFat16
                                                          : kFsFat32;
    m_nRootDirCluster = m_nFileSystemKind == kFsFat32 ? 2 : 0;
    m_nClusterCount = m_nCountOfClusters;
    m_nFirstDataSector = dataStart;
    m_nSectorsPerCluster = sectorsPerCluster;
    m_nBytesPerSector = bytesPerSector;
    m_nBytesPerCluster = sectorsPerCluster * bytesPerSector;
    m_nReservedSectors = reserved;
    m_nSectorsPerFat = m_nFileSystemKind == kFsFat32 ? DWord(36) : Word(22);
    m_fatSectors.assign(2 * size_t{bytesPerSector}, 0);

    // The scan runs to the last data cluster (numbered CountOfClusters + 1), but never past
    // what the device or image really holds.
    m_nFirstCluster = m_nRootDirCluster;
    m_nLastCluster = LastClusterOnVolume(m_nCountOfClusters + 1);
    // Not one cluster on the device: 0 is then no cluster but "none", and the range is empty.
    if (ClusterOffset(m_nLastCluster) == kNoSector)
        m_nFirstCluster = m_nLastCluster + 1;
    return true;
}

uint64_t CFATDriver::SizeOnDisk(uint64_t size) const
{
    return (size + m_nBytesPerCluster - 1) / m_nBytesPerCluster * m_nBytesPerCluster;
}

bool CFATDriver::ReadFatSector(uint64_t sector, uint8_t* into)
{
    return ReadSectors(sector, into, m_nBytesPerSector, 1);
}

uint32_t CFATDriver::GetFatEntry(uint32_t cluster, uint8_t copy)
{
    if (cluster < 2 || uint64_t{cluster} > uint64_t{m_nCountOfClusters} + 1)
        return 0;
    uint64_t offset;
    switch (m_nFileSystemKind) {
    case kFsFat12: offset = cluster + cluster / 2; break;
    case kFsFat16: offset = uint64_t{cluster} * 2; break;
    default: offset = uint64_t{cluster} * 4; break;
    }
    const uint64_t sector = m_nReservedSectors + uint64_t{copy} * m_nSectorsPerFat + offset / m_nBytesPerSector;
    if (sector != m_nFatSectorCached) {
        if (!ReadFatSector(sector, m_fatSectors.data())) {
            m_nFatSectorCached = 0;
            return 0;  // an unreadable table sector tells nothing
        }
        m_nFatSectorCached = sector;
    }
    const uint32_t pos = static_cast<uint32_t>(offset % m_nBytesPerSector);
    const uint8_t* p = m_fatSectors.data() + pos;
    switch (m_nFileSystemKind) {
    case kFsFat12: {
        if (pos == m_nBytesPerSector - 1 && !ReadFatSector(sector + 1, m_fatSectors.data() + m_nBytesPerSector))
            return 0;
        const uint16_t word = uint16_t(p[0] | p[1] << 8);
        return (cluster & 1) ? word >> 4 : word & 0x0FFF;
    }
    case kFsFat16: return uint16_t(p[0] | p[1] << 8);
    default: return (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24) & 0x0FFFFFFF;
    }
}

SFATTable CFATDriver::Table()
{
    return {m_nCountOfClusters, [this](uint32_t cluster) { return GetFatEntry(cluster, 0); }};
}

SFileRecords CFATDriver::ReadFileRecords(std::stop_token stop)
{
    return CFATTreeReader(*this, Table(), std::move(stop)).FromRoot();
}

bool CFATDriver::IsFolderStart(uint32_t cluster, const uint8_t* data) const
{
    return data != nullptr && m_nBytesPerCluster >= 2 * kFatEntryBytes &&
           StartsFolder(data, cluster, m_nFileSystemKind == kFsFat32);
}

bool CFATDriver::IsFolderContinuation(uint32_t, const uint8_t* data) const
{
    return data != nullptr &&
           LooksLikeFolderContinuation(data, m_nBytesPerCluster, m_nLastCluster, m_nFileSystemKind == kFsFat32);
}

SFileRecords CFATDriver::ReadFolderTree(uint32_t cluster, std::stop_token stop)
{
    return CFATTreeReader(*this, Table(), std::move(stop)).FromFolder(cluster);
}

bool CFATDriver::ClusterInUse(uint32_t cluster) { return GetFatEntry(cluster, 0) != 0; }
