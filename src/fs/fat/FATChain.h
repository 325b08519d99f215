#pragma once
// Where a FAT (or exFAT) file's data lies: its cluster chain in the allocation table, checked
// to stay on the volume, not to loop and to hold the file's size; or, when the chain cannot
// be trusted or is gone, the guess that the data is contiguous from its first cluster.
#include <cstdint>
#include <functional>
#include <vector>

#include "fs/FSDriver.h"

// The allocation table as the chains read it: the data clusters it declares and the entry
// of a cluster in its first copy. (The driver hands it down; the walk needs no driver type.)
struct SFATTable {
    uint32_t countOfClusters = 0;
    std::function<uint32_t(uint32_t cluster)> entry;
};

class CFATChains {
public:
    CFATChains(const CFSDriver& driver, SFATTable table);

    // The data clusters: [LowCluster, HighCluster], empty when Low > High.
    uint32_t LowCluster() const { return m_low; }
    uint32_t HighCluster() const { return m_high; }
    bool IsDataCluster(uint64_t cluster) const { return cluster >= m_low && cluster <= m_high; }
    // The clusters `size` bytes take.
    uint64_t ClustersFor(uint64_t size) const;

    // The runs of the chain from `first`, its first ClustersFor(size) clusters; false (and
    // `runs` undefined) when the chain loops, leaves the data clusters or ends short.
    bool Follow(uint32_t first, uint64_t size, std::vector<SClusterRun>& runs);
    // ClustersFor(size) clusters from `first`, cut at the last data cluster; none when
    // `first` is no data cluster.
    std::vector<SClusterRun> ContiguousGuess(uint32_t first, uint64_t size) const;

    // What the table says follows `cluster` in a chain.
    enum class ELink { Next, End, Free, Broken };
    ELink NextOf(uint32_t cluster, uint32_t& next);
    // Whether the table marks `cluster` as used (bad-cluster marks included).
    bool InUse(uint32_t cluster) const { return m_table.entry(cluster) != 0; }

private:
    SFATTable m_table;
    uint32_t m_low = 2;
    uint32_t m_high = 0;
    uint32_t m_endOfChain = 0;  // entries from here on end a chain
    uint32_t m_bytesPerCluster = 1;
    // Table look-ups left for all files together: files that share one long chain cannot
    // make a hostile volume cost more than a few passes over its table.
    uint64_t m_stepsLeft = 0;
};
