#include "fs/exfat/ExfatTree.h"

#include <algorithm>

namespace {
std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}
}  // namespace

CExfatTreeReader::CExfatTreeReader(CFSDriver& driver, SFATTable table, std::stop_token stop)
    : m_driver(driver), m_stop(std::move(stop)), m_chains(driver, std::move(table))
{
}

SFileRecords CExfatTreeReader::FromRoot(uint32_t rootCluster)
{
    if (m_chains.IsDataCluster(rootCluster))
        Walk({SPending{rootCluster, 0, EClusters::Chain, "", 0, false}});
    return std::move(m_records);
}

SFileRecords CExfatTreeReader::FromFolder(uint32_t cluster)
{
    if (m_chains.IsDataCluster(cluster))
        Walk({SPending{cluster, 0, EClusters::Guess, "", 0, false}});
    return std::move(m_records);
}

std::vector<SExfatBitmapEntry> CExfatTreeReader::RootBitmaps(uint32_t rootCluster)
{
    if (!m_chains.IsDataCluster(rootCluster))
        return {};
    CExfatDirectoryParser parser;
    ReadFolder(SPending{rootCluster, 0, EClusters::Chain, "", 0, false}, parser);
    return parser.Bitmaps();
}

const uint8_t* CExfatTreeReader::ReadCluster(uint32_t cluster)
{
    const uint32_t sector = m_driver.BytesPerSector();
    if (m_driver.ClusterOffset(cluster) == kNoSector || sector == 0 || m_stop.stop_requested())
        return nullptr;
    m_cluster.resize(m_driver.BytesPerCluster());
    if (!m_driver.ReadSectors(m_driver.ClusterToSector(cluster), m_cluster.data(), sector,
                              m_driver.BytesPerCluster() / sector))
        return nullptr;
    return m_cluster.data();
}

void CExfatTreeReader::Walk(std::vector<SPending> pending)
{
    while (!pending.empty() && !StopNow()) {
        const SPending folder = std::move(pending.back());
        pending.pop_back();
        if (m_folderClustersRead.count(folder.first))
            continue;  // reached twice (a folder that names itself or an ancestor)
        CExfatDirectoryParser parser;
        const std::vector<SExfatDirEntry> entries = ReadFolder(folder, parser);
        m_records.untrusted += parser.Refused();
        Visit(entries, folder, pending);
    }
}

std::vector<SExfatDirEntry> CExfatTreeReader::ReadFolder(const SPending& folder, CExfatDirectoryParser& parser)
{
    std::vector<SExfatDirEntry> entries;
    const uint32_t clusterBytes = std::max<uint32_t>(m_driver.BytesPerCluster(), 1);
    const uint64_t bytes = folder.length != 0 ? std::min(folder.length, kMaxFolderBytes)
                           : folder.how == EClusters::Guess ? kMaxGuessedFolderBytes
                                                            : kMaxFolderBytes;
    const uint64_t maxClusters = std::max<uint64_t>(1, m_chains.ClustersFor(bytes));
    // A deleted or lost folder's clusters went back to the bitmap, and so did those of a folder
    // whose chain a new FAT cleared: a later one that is in use again, or does not read as
    // entries, holds something else now.
    const bool checkAll = folder.deleted || folder.how == EClusters::Guess;
    bool check = false;  // whether `cluster` must pass that check
    bool alongChain = folder.how == EClusters::Chain;
    uint32_t cluster = folder.first;
    for (uint64_t read = 0; read < maxClusters && !StopNow(); ++read) {
        if (!m_chains.IsDataCluster(cluster) || !m_folderClustersRead.insert(cluster).second)
            break;
        const uint8_t* data = ReadCluster(cluster);
        if (data == nullptr)
            break;
        // A deleted folder's first cluster may hold something else by now: only one that
        // still begins with an entry set is this folder.
        const bool stranger = read == 0 ? folder.deleted && !StartsWithEntrySet(data, clusterBytes)
                                        : check && (m_driver.ClusterInUse(cluster) ||
                                                    !LooksLikeExfatEntries(data, clusterBytes));
        if (stranger) {
            m_folderClustersRead.erase(cluster);  // not this folder's after all
            break;
        }
        m_records.folderClusters.push_back(cluster);
        if (!parser.Add(data, clusterBytes, entries))
            break;  // the folder's end entry
        check = checkAll;
        if (alongChain) {
            uint32_t next = 0;
            const CFATChains::ELink link = m_chains.NextOf(cluster, next);
            if (link == CFATChains::ELink::Next) {
                cluster = next;
                continue;
            }
            if (link != CFATChains::ELink::Free)
                break;  // the chain ends here, or is broken
            // No link: the FAT was cleared (a new one after a format). The folder's next
            // cluster is most likely the one after, if nothing took it since.
            alongChain = false;
            check = true;
        }
        if (cluster == UINT32_MAX)
            break;
        ++cluster;
    }
    return entries;
}

void CExfatTreeReader::Visit(const std::vector<SExfatDirEntry>& entries, const SPending& folder,
                             std::vector<SPending>& pending)
{
    std::vector<SPending> subfolders;
    for (const SExfatDirEntry& entry : entries) {
        if (StopNow())
            break;
        ++m_entries;
        if (!entry.directory) {
            AddFile(entry, folder.path, folder.deleted);
            continue;
        }
        const bool deleted = folder.deleted || entry.deleted;
        const uint32_t cluster = entry.firstCluster;
        if (folder.depth + 1 > kMaxDepth || entry.dataLength == 0 || !m_chains.IsDataCluster(cluster) ||
            m_folderClustersRead.count(cluster))
            continue;
        // A deleted folder's FAT chain is gone: its clusters are guessed to follow each other.
        const EClusters how = entry.noFatChain ? EClusters::Contiguous : deleted ? EClusters::Guess : EClusters::Chain;
        subfolders.push_back(
            SPending{cluster, entry.dataLength, how, Join(folder.path, entry.name), folder.depth + 1, deleted});
    }
    // The walk takes the last pending folder first: keep the entries' order.
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
}

void CExfatTreeReader::AddFile(const SExfatDirEntry& entry, const std::string& folder, bool inDeletedFolder)
{
    SFileRecord record;
    record.folder = folder;
    record.name = entry.name;
    record.size = entry.dataLength;
    record.created = entry.created;
    record.modified = entry.modified;
    record.deleted = entry.deleted || inDeletedFolder;
    record.firstCluster = entry.firstCluster;
    const uint64_t needed = m_chains.ClustersFor(entry.dataLength);
    const uint32_t first = entry.firstCluster;
    if (entry.dataLength == 0) {
        record.runsKnown = !record.deleted;  // nothing to find
    } else if (entry.noFatChain) {
        // Consecutive clusters, deleted or not: the entry itself says where they lie.
        if (m_chains.IsDataCluster(first) && needed <= uint64_t{m_chains.HighCluster()} - first + 1) {
            record.runs = {SClusterRun{first, static_cast<uint32_t>(needed)}};
            record.runsKnown = true;
        } else {
            record.runs = m_chains.ContiguousGuess(first, entry.dataLength);
            ++m_records.untrusted;  // off the volume, or longer than it
        }
    } else if (record.deleted) {
        record.runs = m_chains.ContiguousGuess(first, entry.dataLength);
    } else if (m_chains.Follow(first, entry.dataLength, record.runs)) {
        record.runsKnown = true;
    } else {
        record.runs = m_chains.ContiguousGuess(first, entry.dataLength);
        ++m_records.untrusted;
    }
    m_records.files.push_back(std::move(record));
}
