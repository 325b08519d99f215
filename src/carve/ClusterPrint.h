#pragma once
// A print of a cluster's bytes at its start, middle and end: clusters with equal prints are
// likely equal and are then compared byte for byte (copies of one picture are equal cluster
// for cluster after their headers).
#include <algorithm>
#include <cstdint>

inline uint64_t ClusterPrint(const uint8_t* data, uint32_t bytes)
{
    uint64_t hash = 1469598103934665603ull;
    const uint32_t slice = std::min<uint32_t>(64, bytes);
    for (const uint32_t from : {0u, bytes / 2 - std::min(bytes / 2, slice / 2), bytes - slice})
        for (uint32_t i = from; i < from + slice; ++i)
            hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}
