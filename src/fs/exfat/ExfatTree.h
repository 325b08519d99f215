#pragma once
// The walk over an exFAT volume's folders: from the root, or from a folder found on its own
// (a lost folder after a quick format). Reads each folder's clusters (along its FAT chain,
// or consecutive ones when its entry says NoFatChain), follows live and deleted subfolders
// and turns every file entry set into a file record. Bounded on hostile volumes: no folder
// cluster is read twice, depth and entry count are capped.
#include <cstdint>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "fs/FileRecord.h"
#include "fs/exfat/ExfatDirectory.h"
#include "fs/fat/FATChain.h"

class CExfatTreeReader {
public:
    // `driver` answers ClusterInUse from the volume's allocation bitmap.
    CExfatTreeReader(CFSDriver& driver, SFATTable table, std::stop_token stop);

    SFileRecords FromRoot(uint32_t rootCluster);
    // The folder that begins at `cluster`, paths relative to it; its length is unknown, so it
    // goes on into the following clusters while they are free and read as directory entries.
    SFileRecords FromFolder(uint32_t cluster);
    // The allocation bitmap entries of the root folder.
    std::vector<SExfatBitmapEntry> RootBitmaps(uint32_t rootCluster);

private:
    enum class EClusters {
        Chain,       // along the FAT
        Contiguous,  // NoFatChain: consecutive clusters
        Guess,       // the chain is gone: consecutive clusters while they read as entries
    };
    struct SPending {
        uint32_t first;
        uint64_t length;  // bytes; 0 when unknown
        EClusters how;
        std::string path;
        int depth;
        bool deleted;  // the folder or one above it is deleted
    };

    void Walk(std::vector<SPending> pending);
    // The bytes of one cluster, read straight from the device (a folder's clusters lie far
    // apart on a card that filled up: the read-ahead would fetch megabytes for each); null
    // when it cannot be read. Valid until the next call.
    const uint8_t* ReadCluster(uint32_t cluster);
    std::vector<SExfatDirEntry> ReadFolder(const SPending& folder, CExfatDirectoryParser& parser);
    void Visit(const std::vector<SExfatDirEntry>& entries, const SPending& folder, std::vector<SPending>& pending);
    void AddFile(const SExfatDirEntry& entry, const std::string& folder, bool inDeletedFolder);
    bool StopNow() const { return m_stop.stop_requested() || m_entries >= kMaxEntries; }

    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxEntries = size_t{1} << 20;
    // The format allows a folder of 256 MiB; one whose length is unknown is read no further
    // than a FAT folder can reach (65536 entries).
    static constexpr uint64_t kMaxFolderBytes = uint64_t{256} << 20;
    static constexpr uint64_t kMaxGuessedFolderBytes = 65536 * kExfatEntryBytes;

    CFSDriver& m_driver;
    std::stop_token m_stop;
    CFATChains m_chains;
    std::unordered_set<uint32_t> m_folderClustersRead;
    std::vector<uint8_t> m_cluster;
    size_t m_entries = 0;
    SFileRecords m_records;
};
