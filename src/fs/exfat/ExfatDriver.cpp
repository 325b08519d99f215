#include "fs/exfat/ExfatDriver.h"

#include <algorithm>
#include <cstring>

#include "fs/exfat/ExfatTree.h"

namespace {
// FAT entries are read in blocks of this many bytes: a chain is looked up entry by entry.
constexpr uint32_t kFatBlockBytes = 64u << 10;
constexpr uint32_t kMinSectorBytes = 512;
constexpr uint32_t kMaxSectorBytes = 4096;

uint32_t Le32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
}  // namespace

uint64_t CExfatDriver::ClusterToSector(uint32_t cluster) const
{
    if (cluster < 2)
        return kNoSector;
    return m_boot.clusterHeapOffset + (uint64_t{cluster - 2} << m_boot.sectorsPerClusterShift);
}

std::string CExfatDriver::TryBootRegion(uint64_t first, uint32_t sectorBytes)
{
    std::vector<uint8_t> region(size_t{sectorBytes} * kExfatBootRegionSectors);
    if (!ReadSectors(first, region.data(), sectorBytes, kExfatBootRegionSectors))
        return "cannot be read";
    if (ExfatSectorBytes(region.data()) != sectorBytes)
        return "no exFAT boot sector";
    SExfatBoot boot;
    std::string problem = CheckExfatBootRegion(region.data(), region.size(), boot);
    if (problem.empty()) {
        m_boot = boot;
        std::memcpy(m_bootSector.data(), region.data(), m_bootSector.size());
    }
    return problem;
}

bool CExfatDriver::Mount()
{
    if (!CDriver::Mount()) {
        m_strOpenProblem = "the device cannot be read";
        return false;
    }
    std::array<uint8_t, kMinSectorBytes> start{};
    const uint32_t declared = ReadSectors(0, start.data(), kMinSectorBytes, 1) ? ExfatSectorBytes(start.data()) : 0;
    const std::string mainProblem = declared != 0 ? TryBootRegion(0, declared) : "no exFAT boot sector";
    if (mainProblem.empty())
        return true;
    // The backup region lies in sectors 12 to 23; a damaged main boot sector may not even
    // tell the sector size, so each size is tried, the declared one first.
    std::vector<uint32_t> sizes;
    if (declared != 0)
        sizes.push_back(declared);
    for (uint32_t size = kMinSectorBytes; size <= kMaxSectorBytes; size *= 2)
        if (size != declared)
            sizes.push_back(size);
    std::string backupProblem;
    for (const uint32_t size : sizes) {
        std::string problem = TryBootRegion(kExfatBootRegionSectors, size);
        if (problem.empty()) {
            m_backupRegion = true;
            return true;
        }
        if (backupProblem.empty())
            backupProblem = std::move(problem);
    }
    m_strOpenProblem = "exFAT boot region: " + mainProblem + "; backup boot region: " + backupProblem;
    return false;
}

bool CExfatDriver::LayOut()
{
    m_nBytesPerSector = m_boot.BytesPerSector();
    m_nSectorsPerCluster = 1u << m_boot.sectorsPerClusterShift;
    m_nBytesPerCluster = m_boot.BytesPerCluster();
    m_nFirstDataSector = m_boot.clusterHeapOffset;
    m_nClusterCount = m_boot.clusterCount;
    m_nRootDirCluster = m_boot.rootCluster;
    // The scan range is the cluster heap, but never past what the device or image holds.
    m_nFirstCluster = 2;
    m_nLastCluster = LastClusterOnVolume(m_boot.clusterCount + 1);
    if (ClusterOffset(m_nLastCluster) == kNoSector) {
        m_strOpenProblem = "not one cluster of the cluster heap lies on the device: the heap starts at byte " +
                           std::to_string(uint64_t{m_boot.clusterHeapOffset} << m_boot.bytesPerSectorShift) +
                           " with clusters of " + std::to_string(m_nBytesPerCluster) + " bytes, the device holds " +
                           std::to_string(VolumeSize()) + " bytes";
        return false;
    }
    return true;
}

uint64_t CExfatDriver::SizeOnDisk(uint64_t size) const
{
    return (size / m_nBytesPerCluster + (size % m_nBytesPerCluster != 0)) * m_nBytesPerCluster;
}

uint32_t CExfatDriver::GetFatEntry(uint32_t cluster)
{
    if (cluster < 2 || uint64_t{cluster} > uint64_t{m_boot.clusterCount} + 1)
        return 0;
    const uint32_t sector = m_nBytesPerSector;
    const uint64_t fatStart = m_boot.ActiveFatSector() * sector;
    const uint64_t at = uint64_t{cluster} * 4;
    const uint64_t block = at / kFatBlockBytes;
    if (block != m_fatBlockCached) {
        // The FAT holds every cluster's entry (checked): the block lies inside it.
        const uint64_t from = block * kFatBlockBytes;
        const uint64_t fatBytes = uint64_t{m_boot.fatLength} * sector;
        const auto length = static_cast<uint32_t>(std::min<uint64_t>(kFatBlockBytes, fatBytes - from));
        m_fatBlock.resize(kFatBlockBytes);
        if (!ReadSectors((fatStart + from) / sector, m_fatBlock.data(), sector, length / sector)) {
            m_fatBlockCached = ~uint64_t{0};
            // Part of the block lies past the device's end, or is unreadable: the entry's own
            // sector may still be read.
            std::vector<uint8_t> one(sector);
            if (!ReadSectors((fatStart + at) / sector, one.data(), sector, 1))
                return 0;
            return Le32(one.data() + (fatStart + at) % sector);
        }
        m_fatBlockCached = block;
    }
    return Le32(m_fatBlock.data() + (at - block * kFatBlockBytes));
}

SFATTable CExfatDriver::Table()
{
    return {m_boot.clusterCount, [this](uint32_t cluster) { return GetFatEntry(cluster); }};
}

void CExfatDriver::LoadBitmap(std::stop_token stop)
{
    m_bitmapRead = true;
    const std::vector<SExfatBitmapEntry> entries = CExfatTreeReader(*this, Table(), stop).RootBitmaps(m_boot.rootCluster);
    // With two FATs, each has its bitmap: the one of the active FAT counts.
    const uint8_t active = m_boot.numberOfFats == 2 ? (m_boot.volumeFlags & 1) : 0;
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const SExfatBitmapEntry& e) { return (e.flags & 1) == active; });
    // A bitmap shorter than the heap is no bitmap of this volume.
    if (entry == entries.end() || entry->dataLength < (uint64_t{m_boot.clusterCount} + 7) / 8)
        return;
    // Only the bits of clusters on the device are read: a hostile count costs nothing.
    const uint64_t bytes = (uint64_t{m_nLastCluster} - 2 + 1 + 7) / 8;
    CFATChains chains(*this, Table());
    std::vector<SClusterRun> runs;
    if (!chains.Follow(entry->firstCluster, bytes, runs))
        runs = chains.ContiguousGuess(entry->firstCluster, bytes);
    std::vector<uint8_t> bitmap;
    for (const SClusterRun& run : runs) {
        const uint64_t runBytes = std::min<uint64_t>(uint64_t{run.count} * m_nBytesPerCluster, bytes - bitmap.size());
        const uint64_t sectors = (runBytes + m_nBytesPerSector - 1) / m_nBytesPerSector;
        const size_t at = bitmap.size();
        bitmap.resize(at + sectors * m_nBytesPerSector);
        if (!ReadSectors(ClusterToSector(run.first), bitmap.data() + at, m_nBytesPerSector,
                         static_cast<uint32_t>(sectors)))
            return;  // unreadable: no bitmap rather than a wrong one
        bitmap.resize(at + runBytes);
    }
    if (bitmap.size() == bytes)
        m_bitmap = std::move(bitmap);
}

bool CExfatDriver::ClusterInUse(uint32_t cluster)
{
    if (!m_bitmapRead)
        LoadBitmap({});
    if (cluster < 2)
        return false;
    const uint64_t bit = uint64_t{cluster} - 2;
    return bit / 8 < m_bitmap.size() && (m_bitmap[bit / 8] >> (bit % 8) & 1);
}

SFileRecords CExfatDriver::ReadFileRecords(std::stop_token stop)
{
    // A deleted folder's clusters are checked against the bitmap as the walk goes.
    if (!m_bitmapRead)
        LoadBitmap(stop);
    return CExfatTreeReader(*this, Table(), std::move(stop)).FromRoot(m_boot.rootCluster);
}

bool CExfatDriver::IsFolderStart(uint32_t, const uint8_t* data) const
{
    return data != nullptr && StartsWithEntrySet(data, m_nBytesPerCluster);
}

SFileRecords CExfatDriver::ReadFolderTree(uint32_t cluster, std::stop_token stop)
{
    return CExfatTreeReader(*this, Table(), std::move(stop)).FromFolder(cluster);
}
