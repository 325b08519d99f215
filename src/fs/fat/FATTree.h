#pragma once
// The walk over a FAT volume's folders: from the root, or from a folder found on its own
// (a lost folder after a quick format). Reads each folder's clusters, follows live and
// deleted subfolders and turns every file entry into a file record. Bounded on hostile
// volumes: no folder cluster is read twice, depth and entry count are capped.
#include <cstdint>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "fs/FileRecord.h"
#include "fs/fat/FATChain.h"
#include "fs/fat/FATDirectory.h"

class CFATTreeReader {
public:
    CFATTreeReader(CFSDriver& driver, SFATTable table, std::stop_token stop);

    SFileRecords FromRoot();
    // The folder that begins at `cluster`, paths relative to it.
    SFileRecords FromFolder(uint32_t cluster);

private:
    struct SPending {
        uint32_t cluster;
        std::string path;
        int depth;
        bool deleted;  // the folder or one above it is deleted: its table links are gone
    };

    void Walk(std::vector<SPending> pending);
    // The fixed root folder region of FAT12/16.
    std::vector<SFATDirEntry> ReadRootRegion();
    // A folder from its first cluster: along its chain while the table holds one, else on
    // into following free clusters while they read as directory entries.
    std::vector<SFATDirEntry> ReadClusters(uint32_t first, bool followChain);
    void Visit(const std::vector<SFATDirEntry>& entries, const SPending& folder, std::vector<SPending>& pending);
    void AddFile(const SFATDirEntry& entry, const std::string& folder, bool inDeletedFolder);
    bool StopNow() const { return m_stop.stop_requested() || m_entries >= kMaxEntries; }

    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxEntries = size_t{1} << 20;
    // A folder holds at most 65536 entries.
    static constexpr uint64_t kMaxFolderBytes = 65536 * kFatEntryBytes;

    CFSDriver& m_driver;
    std::stop_token m_stop;
    CFATChains m_chains;
    bool m_fat32;
    std::unordered_set<uint32_t> m_folderClustersRead;
    size_t m_entries = 0;
    SFileRecords m_records;
};
