#pragma once
// The mapping pairs of a non-resident NTFS attribute: where each stretch of the stream lies
// on the volume, as LCNs (the volume's cluster numbers).
#include <cstddef>
#include <cstdint>
#include <vector>

struct SNtfsRun {
    int64_t lcn = 0;      // first cluster; meaningless when sparse
    uint64_t length = 0;  // clusters, never 0
    bool sparse = false;  // no clusters on disk: the stream reads as zeros here
    bool operator==(const SNtfsRun&) const = default;
};

// Decodes the mapping pairs in `bytes` (up to the 0 header or the end of `size`) into
// `runs`. False when they are malformed: a length field of 0 or past 8 bytes, an offset past
// 8 bytes, a field running past `size`, a run of 0 or negative clusters, an LCN below 0 or
// one that overflows, or more than `maxClusters` clusters in all. `runs` then holds the
// runs decoded before the fault.
bool DecodeDataRuns(const uint8_t* bytes, size_t size, uint64_t maxClusters, std::vector<SNtfsRun>& runs);
