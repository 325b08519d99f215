#include "fs/FSDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "carve/ClusterCursor.h"
#include "carve/PictureFormat.h"
#include "preview/FoundItemSink.h"

CFSDriver::~CFSDriver() = default;

bool CFSDriver::Open(std::unique_ptr<CSectorSource> source, int32_t driveType, const std::string& displayName,
                     const std::string& devicePath)
{
    Bind(driveType, displayName, devicePath);
    if (!OpenVolume(std::move(source)) || !Mount() || !LayOut())
        return false;
    CreateRootFolders();
    return true;
}

bool CFSDriver::ReadBootSector()
{
    if (!CDriver::Mount())
        return false;
    // Enough whole sectors of the medium to fill the 512-byte copy.
    const uint32_t sector = m_nBytesPerSector;
    const uint32_t count = (512 + sector - 1) / sector;
    std::vector<uint8_t> buffer(uint64_t{sector} * count);
    if (!ReadSectors(0, buffer.data(), sector, count))
        return false;
    std::memcpy(m_bootSector.data(), buffer.data(), m_bootSector.size());
    return true;
}

std::string CFSDriver::FileSystemName() const
{
    switch (m_nFileSystemKind) {
    case kFsFat12: return "FAT12";
    case kFsFat16: return "FAT16";
    case kFsFat32: return "FAT32";
    case kFsNtfs: return "NTFS";
    default: return "";
    }
}

std::string CFSDriver::GetCapacityText() const
{
    const uint64_t capacity = uint64_t{m_nClusterCount} * m_nBytesPerCluster;
    char text[32];
    if (capacity > (uint64_t{1} << 30))
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(capacity) / double(uint64_t{1} << 30));
    else
        std::snprintf(text, sizeof text, "%d MB", static_cast<int>(capacity / 1048576));
    return text;
}

bool CFSDriver::DetectPictureAt(uint32_t cluster, const CPictureFormat*& format, SMeasure& measure,
                                std::stop_token stop)
{
    format = nullptr;
    measure = SMeasure{};
    const uint8_t* data = ClusterData(cluster, stop);
    if (data == nullptr)
        return false;
    const CPictureFormat* candidate = FindPictureFormat(data, m_nBytesPerCluster);
    if (candidate == nullptr)
        return false;
    CClusterCursor cursor(*this, m_nFirstCluster, m_nLastCluster, &StartsWithPictureSignature, stop);
    if (!cursor.Start(cluster) || !candidate->MeasureLength(cursor, data, measure) || measure.length == 0)
        return false;
    format = candidate;
    return true;
}

bool CFSDriver::FileFoundItem(std::unique_ptr<CFSFile> item, uint32_t cluster, const CPictureFormat& format,
                              const SMeasure& measure, CVisitedBitmap& visited, CFoundItemSink& sink)
{
    // An item ends where the volume ends: a size field that claims more is cut there,
    // never padded.
    const uint64_t available =
        cluster > m_nLastCluster ? 0 : (uint64_t{m_nLastCluster} - cluster + 1) * m_nBytesPerCluster;
    const uint64_t size = std::min<uint64_t>(measure.length, available);
    const FileType type = format.Type();

    char name[48];
    const std::string typeText = FileTypeText(type);
    std::snprintf(name, sizeof name, "Cluster_%u.%s", cluster, typeText.c_str());
    item->m_strName = name;
    item->m_strType = typeText;
    item->SetAllTimes(CurrentTime());
    item->m_nFirstCluster = cluster;
    item->m_nSize = size;
    item->m_nSizeOnDisk = SizeOnDisk(size);
    item->m_nQuality = kQualityExcellent;
    // A carved item's bytes are one run from its first cluster on.
    SFoundItem& found = item->m_found;
    found.format = &format;
    found.length = size;
    const uint64_t offset = ClusterOffset(cluster);
    if (offset != kNoSector && size > 0)
        found.extents = {{offset, size}};
    found.complete = measure.complete;
    found.wellFormed = measure.wellFormed;

    // The scan skips the clusters the item covers, but never takes a cluster already looked
    // at or claimed by another item: each claim can then be given back whole.
    const uint64_t covered = std::max<uint64_t>(1, (size + m_nBytesPerCluster - 1) / m_nBytesPerCluster);
    const uint64_t end = std::min<uint64_t>(uint64_t{cluster} + covered, uint64_t{m_nLastCluster} + 1);
    uint64_t c = cluster;
    MarkVisited(visited, cluster);
    for (++c; c < end && !visited.Test(static_cast<uint32_t>(c)); ++c)
        MarkVisited(visited, static_cast<uint32_t>(c));
    item->m_nClaimedEnd = static_cast<uint32_t>(c);

    auto* filed = static_cast<CFSFile*>(m_pLostFiles->Add(std::move(item)));
    sink.AddFoundItem(filed);
    return true;
}
