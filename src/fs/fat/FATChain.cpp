#include "fs/fat/FATChain.h"

#include <algorithm>


namespace {
// Passes over the whole table all files' chains may take together.
constexpr uint64_t kChainPasses = 4;
}  // namespace

CFATChains::CFATChains(const CFSDriver& driver, SFATTable table) : m_table(std::move(table))
{
    // On FAT12/16 the scan range starts at cluster 0, but data clusters are numbered from 2.
    m_low = std::max<uint32_t>(2, driver.FirstCluster());
    const uint64_t lastDeclared = uint64_t{m_table.countOfClusters} + 1;
    m_high = static_cast<uint32_t>(std::min<uint64_t>(driver.LastCluster(), lastDeclared));
    if (driver.FirstCluster() > driver.LastCluster())
        m_high = 0;  // not one cluster on the device
    switch (driver.FileSystemKind()) {
    case kFsFat12: m_endOfChain = 0xFF8; break;
    case kFsFat16: m_endOfChain = 0xFFF8; break;
    case kFsExfat: m_endOfChain = 0xFFFFFFF8; break;  // 0xFFFFFFF7 marks a bad cluster
    default: m_endOfChain = 0x0FFFFFF8; break;
    }
    m_bytesPerCluster = std::max<uint32_t>(1, driver.BytesPerCluster());
    m_stepsLeft = kChainPasses * (uint64_t{m_table.countOfClusters} + 2);
}

uint64_t CFATChains::ClustersFor(uint64_t size) const
{
    // Rounded up without adding first: an exFAT size near 2^64 must not wrap to a few clusters.
    return size / m_bytesPerCluster + (size % m_bytesPerCluster != 0);
}

CFATChains::ELink CFATChains::NextOf(uint32_t cluster, uint32_t& next)
{
    next = m_table.entry(cluster);
    if (next == 0)
        return ELink::Free;
    if (next >= m_endOfChain)
        return ELink::End;
    return IsDataCluster(next) ? ELink::Next : ELink::Broken;  // bad-cluster marks are Broken too
}

bool CFATChains::Follow(uint32_t first, uint64_t size, std::vector<SClusterRun>& runs)
{
    runs.clear();
    const uint64_t needed = ClustersFor(size);
    // More clusters than the volume has cannot be a chain on it.
    if (m_low > m_high || needed > uint64_t{m_high} - m_low + 1)
        return false;
    uint32_t cluster = first;
    for (uint64_t taken = 0; taken < needed; ++taken) {
        if (!IsDataCluster(cluster) || m_stepsLeft == 0)
            return false;
        --m_stepsLeft;
        AppendCluster(runs, cluster);
        uint32_t next = 0;
        const ELink link = NextOf(cluster, next);
        // The last cluster taken must still be in the chain (a table rebuilt by a format
        // says free); the others must link on.
        if (taken + 1 == needed && (link == ELink::Next || link == ELink::End))
            break;
        if (link != ELink::Next)
            return false;  // ends short, free, a bad-cluster mark or off the volume
        cluster = next;
    }
    // A chain that loops comes back to a cluster it holds already: its runs overlap.
    std::vector<SClusterRun> sorted = runs;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < sorted.size(); ++i)
        if (uint64_t{sorted[i - 1].first} + sorted[i - 1].count > sorted[i].first)
            return false;
    return true;
}

std::vector<SClusterRun> CFATChains::ContiguousGuess(uint32_t first, uint64_t size) const
{
    const uint64_t needed = ClustersFor(size);
    if (!IsDataCluster(first) || needed == 0)
        return {};
    const uint64_t count = std::min<uint64_t>(needed, uint64_t{m_high} - first + 1);
    return {SClusterRun{first, static_cast<uint32_t>(count)}};
}
