#include "fs/fat/FATTree.h"

#include <algorithm>


namespace {
uint32_t BootDWord(const std::array<uint8_t, 512>& b, size_t at)
{
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint32_t BootWord(const std::array<uint8_t, 512>& b, size_t at) { return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8; }

std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}
}  // namespace

CFATTreeReader::CFATTreeReader(CFSDriver& driver, SFATTable table, std::stop_token stop)
    : m_driver(driver), m_stop(std::move(stop)), m_chains(driver, std::move(table)), m_fat32(driver.FileSystemKind() == kFsFat32)
{
}

SFileRecords CFATTreeReader::FromRoot()
{
    if (m_fat32) {
        const uint32_t root = BootDWord(m_driver.BootSector(), 44) & 0x0FFFFFFF;
        if (m_chains.IsDataCluster(root))
            Walk({SPending{root, "", 0, false}});
    } else {
        std::vector<SPending> pending;
        Visit(ReadRootRegion(), SPending{0, "", 0, false}, pending);
        Walk(std::move(pending));
    }
    return std::move(m_records);
}

SFileRecords CFATTreeReader::FromFolder(uint32_t cluster)
{
    if (m_chains.IsDataCluster(cluster))
        Walk({SPending{cluster, "", 0, false}});
    return std::move(m_records);
}

void CFATTreeReader::Walk(std::vector<SPending> pending)
{
    while (!pending.empty() && !StopNow()) {
        const SPending folder = std::move(pending.back());
        pending.pop_back();
        if (m_folderClustersRead.count(folder.cluster))
            continue;  // reached twice (a folder that names itself or an ancestor)
        // A deleted folder's clusters went back to the table: never follow what it says now.
        Visit(ReadClusters(folder.cluster, !folder.deleted), folder, pending);
    }
}

std::vector<SFATDirEntry> CFATTreeReader::ReadRootRegion()
{
    const auto& boot = m_driver.BootSector();
    const uint64_t sector = m_driver.BytesPerSector();
    const uint64_t rootBytes = uint64_t{BootWord(boot, 17)} * kFatEntryBytes;
    const uint64_t rootSectors = (rootBytes + sector - 1) / sector;
    std::vector<SFATDirEntry> entries;
    if (rootBytes == 0 || m_driver.FirstDataSector() < rootSectors)
        return entries;
    std::vector<uint8_t> bytes(rootBytes);
    bool damaged = false;
    const uint64_t offset = (m_driver.FirstDataSector() - rootSectors) * sector;
    // Read what lies on the volume; a cut region reads as the entries up to the cut.
    if (!m_driver.ReadVolume(offset, bytes.data(), static_cast<uint32_t>(bytes.size()), damaged, m_stop))
        return entries;
    CFATDirectoryParser parser(m_fat32);
    parser.Add(bytes.data(), bytes.size(), entries);
    return entries;
}

std::vector<SFATDirEntry> CFATTreeReader::ReadClusters(uint32_t first, bool followChain)
{
    std::vector<SFATDirEntry> entries;
    CFATDirectoryParser parser(m_fat32);
    const uint32_t clusterBytes = m_driver.BytesPerCluster();
    const uint64_t maxClusters = std::max<uint64_t>(1, kMaxFolderBytes / std::max<uint32_t>(clusterBytes, 1));
    uint32_t cluster = first;
    bool guessed = false;  // `cluster` follows the last one on the volume, not in the table
    for (uint64_t read = 0; read < maxClusters && !StopNow(); ++read) {
        if (!m_chains.IsDataCluster(cluster) || !m_folderClustersRead.insert(cluster).second)
            break;
        const uint8_t* data = m_driver.ClusterData(cluster, m_stop);
        if (data == nullptr)
            break;
        if (guessed && (!LooksLikeDirectoryEntries(data, clusterBytes) || StartsFolder(data, cluster, m_fat32))) {
            m_folderClustersRead.erase(cluster);  // not this folder's after all
            break;
        }
        m_records.folderClusters.push_back(cluster);
        if (!parser.Add(data, clusterBytes, entries))
            break;  // the folder's end entry
        uint32_t next = 0;
        const CFATChains::ELink link = followChain ? m_chains.NextOf(cluster, next) : CFATChains::ELink::Free;
        if (link == CFATChains::ELink::Next) {
            cluster = next;
            continue;
        }
        if (link != CFATChains::ELink::Free)
            break;  // the chain ends here, or is broken
        // No link: the table was cleared (a deleted folder, a new table after a format).
        // The folder's next cluster is most likely the one after, if nothing took it since.
        if (cluster == UINT32_MAX || m_chains.InUse(cluster + 1))
            break;
        ++cluster;
        guessed = true;
    }
    return entries;
}

void CFATTreeReader::Visit(const std::vector<SFATDirEntry>& entries, const SPending& folder,
                           std::vector<SPending>& pending)
{
    std::vector<SPending> subfolders;
    for (const SFATDirEntry& entry : entries) {
        if (StopNow())
            break;
        ++m_entries;
        if (!entry.directory) {
            AddFile(entry, folder.path, folder.deleted);
            continue;
        }
        const bool deleted = folder.deleted || entry.deleted;
        const uint32_t cluster = entry.firstCluster;
        if (folder.depth + 1 > kMaxDepth || !m_chains.IsDataCluster(cluster) || m_folderClustersRead.count(cluster))
            continue;
        if (deleted) {
            // Its first cluster may hold something else by now: only a folder start that
            // names itself is still this folder.
            const uint8_t* data = m_driver.ClusterData(cluster, m_stop);
            if (data == nullptr || !StartsFolder(data, cluster, m_fat32))
                continue;
        }
        subfolders.push_back(SPending{cluster, Join(folder.path, entry.name), folder.depth + 1, deleted});
    }
    // The walk takes the last pending folder first: keep the entries' order.
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
}

void CFATTreeReader::AddFile(const SFATDirEntry& entry, const std::string& folder, bool inDeletedFolder)
{
    SFileRecord record;
    record.folder = folder;
    record.name = entry.name;
    record.size = entry.size;
    record.created = entry.created;
    record.modified = entry.modified;
    record.deleted = entry.deleted || inDeletedFolder;
    record.firstCluster = entry.firstCluster;
    if (entry.size == 0) {
        record.runsKnown = !record.deleted;  // nothing to find
    } else if (record.deleted) {
        record.runs = m_chains.ContiguousGuess(entry.firstCluster, entry.size);
    } else if (m_chains.Follow(entry.firstCluster, entry.size, record.runs)) {
        record.runsKnown = true;
    } else {
        record.runs = m_chains.ContiguousGuess(entry.firstCluster, entry.size);
        ++m_records.untrusted;
    }
    m_records.files.push_back(std::move(record));
}
