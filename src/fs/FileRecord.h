#pragma once
// What a file system still knows of one file: its name and folder, its size and times, and
// the clusters its data lies in. Read from the volume's own structures (FAT directories, the
// NTFS MFT) and never trusted blindly: the engine checks the data against the picture it
// promises before an entry names anything.
#include <cstdint>
#include <string>
#include <vector>

// `count` consecutive clusters from `first`, in the driver's cluster numbering.
struct SClusterRun {
    uint32_t first = 0;
    uint32_t count = 0;
    bool operator==(const SClusterRun&) const = default;
};

// `cluster` laid after `runs`: the last run grows when it ends just before.
inline void AppendCluster(std::vector<SClusterRun>& runs, uint32_t cluster)
{
    if (!runs.empty() && uint64_t{runs.back().first} + runs.back().count == cluster)
        ++runs.back().count;
    else
        runs.push_back({cluster, 1});
}

struct SFileRecord {
    // The folders from the volume's root (or from a lost folder's top) down to the file,
    // joined by '/', without a leading or trailing '/'; "" at the top.
    std::string folder;
    // UTF-8. The long name when its checksum matches, else the 8.3 name ("IMG_0001.JPG");
    // a deleted 8.3 name's lost first character is '_'.
    std::string name;
    uint64_t size = 0;
    // Unix seconds; 0 when unknown.
    int64_t created = 0;
    int64_t modified = 0;
    bool deleted = false;
    // The first data cluster; 0 when the file has none (empty, or data kept in the record).
    uint32_t firstCluster = 0;
    // Where the data lies, in order. Known (the file system's own chain or runs, checked to
    // stay on the volume, not to loop and to hold `size` bytes) or a guess: a deleted FAT
    // file's chain is gone, so its data is taken as contiguous from its first cluster.
    std::vector<SClusterRun> runs;
    bool runsKnown = false;
};

struct SFileRecords {
    std::vector<SFileRecord> files;
    // Every cluster of every folder read: a folder cluster found on its own during the scan
    // is a lost one only when it is none of these.
    std::vector<uint32_t> folderClusters;
    // Entries seen but not trusted (a chain that loops, leaves the volume or is short).
    int untrusted = 0;
};
