/*
 * Works out where a file's data may lie on a volume, from what its directory record still says.
 * CandidateLayouts returns the record's own runs when they hold up; otherwise it lays clusters out
 * from the first one, passing over more kinds of occupied cluster with each attempt. The last
 * attempt asks a CEntryClusters, which must have been filled with Add and then sealed, since its
 * lookup is a binary search. ExtentsOf turns a chosen layout into byte ranges.
 */
#include "jobs/RecordLayouts.h"

#include <algorithm>

#include "fs/FSDriver.h"

namespace {
uint64_t ClustersFor(uint64_t size, uint32_t bytesPerCluster)
{
    // Rounds up: 10000 bytes in clusters of 4096 need 3. A cluster size of 0 gives 0, which
    // CandidateLayouts answers with no layout.
    return bytesPerCluster == 0 ? 0 : (size + bytesPerCluster - 1) / bytesPerCluster;
}

// `needed` clusters from `first` on, passing over those `skip` names (at most
// kMaxJumpedClusters of them); empty when the volume ends first.
template <class Skip>
std::vector<SClusterRun> LayOutAround(const CFSDriver& volume, uint32_t first, uint64_t needed, Skip skip)
{
    std::vector<SClusterRun> runs;
    uint64_t taken = 0;
    uint32_t jumped = 0;
    // Counted in 64 bits, so that stepping past the highest 32-bit cluster number cannot wrap
    // round.
    for (uint64_t c = first; taken < needed; ++c) {
        if (c > volume.LastCluster())
            return {};
        const auto cluster = static_cast<uint32_t>(c);
        // The first cluster is taken without asking `skip`, so each layout begins where the record
        // says. The jumps are counted over the whole layout, not for each gap.
        if (c != first && skip(cluster)) {
            if (++jumped > kMaxJumpedClusters)
                return {};
            continue;
        }
        AppendCluster(runs, cluster);
        ++taken;
    }
    return runs;
}
}  // namespace

void CEntryClusters::Add(const std::vector<SClusterRun>& runs, size_t owner)
{
    for (const SClusterRun& run : runs) {
        if (run.count == 0)
            continue;
        const uint64_t last = uint64_t{run.first} + run.count - 1;
        m_spans.push_back({run.first, static_cast<uint32_t>(std::min<uint64_t>(last, ~uint32_t{0})), owner});
        m_nLongest = std::max(m_nLongest, run.count);
    }
}

void CEntryClusters::Seal()
{
    std::sort(m_spans.begin(), m_spans.end(), [](const SSpan& a, const SSpan& b) { return a.first < b.first; });
}

bool CEntryClusters::HeldByOther(uint32_t cluster, size_t owner) const
{
    // Spans that begin at or before the cluster, no further back than the longest span.
    auto it = std::upper_bound(m_spans.begin(), m_spans.end(), cluster,
                               [](uint32_t c, const SSpan& s) { return c < s.first; });
    // A span holding the cluster begins less than the longest span's length before it, so the walk
    // back can end there: with a longest span of 4 and cluster 10, spans that begin before 6 are
    // not looked at.
    const uint64_t reach = uint64_t{cluster} >= m_nLongest ? uint64_t{cluster} - m_nLongest : 0;
    while (it != m_spans.begin()) {
        --it;
        if (it->first < reach)
            break;
        // Spans may overlap, so one of the owner's own does not end the search.
        if (it->last >= cluster && it->owner != owner)
            return true;
    }
    return false;
}

namespace {
// Whether `runs` hold `needed` clusters, all of them on the volume.
bool HoldOnVolume(const CFSDriver& volume, const std::vector<SClusterRun>& runs, uint64_t needed)
{
    uint64_t held = 0;
    for (const SClusterRun& run : runs) {
        if (run.count == 0 || run.first < volume.FirstCluster() ||
            uint64_t{run.first} + run.count - 1 > volume.LastCluster())
            return false;
        held += run.count;
    }
    return held >= needed;
}
}  // namespace

std::vector<SLayout> CandidateLayouts(CFSDriver& volume, const SFileRecord& record, size_t index,
                                      const CEntryClusters& entries)
{
    std::vector<SLayout> layouts;
    const uint64_t needed = ClustersFor(record.size, volume.BytesPerCluster());
    if (record.runsKnown && needed > 0 && HoldOnVolume(volume, record.runs, needed)) {
        layouts.push_back({record.runs, true});
        return layouts;
    }
    // Checked before any laying out: the clusters from the first to the volume's last must be
    // enough even with nothing skipped.
    if (record.firstCluster < volume.FirstCluster() || record.firstCluster > volume.LastCluster() || needed == 0 ||
        needed > uint64_t{volume.LastCluster()} - record.firstCluster + 1)
        return layouts;
    auto addIfNew = [&](std::vector<SClusterRun> runs) {
        // With nothing to skip on the way the attempts give equal runs, and these are kept once.
        // An attempt that failed comes back empty and is dropped.
        if (!runs.empty() && std::none_of(layouts.begin(), layouts.end(), [&](const SLayout& l) { return l.runs == runs; }))
            layouts.push_back({std::move(runs), false});
    };
    addIfNew(LayOutAround(volume, record.firstCluster, needed, [](uint32_t) { return false; }));
    addIfNew(LayOutAround(volume, record.firstCluster, needed, [&](uint32_t c) { return volume.ClusterInUse(c); }));
    addIfNew(LayOutAround(volume, record.firstCluster, needed,
                          [&](uint32_t c) { return volume.ClusterInUse(c) || entries.HeldByOther(c, index); }));
    return layouts;
}

std::vector<SExtent> ExtentsOf(const CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t size)
{
    std::vector<SExtent> extents;
    const uint32_t bpc = volume.BytesPerCluster();
    for (const SClusterRun& run : runs) {
        if (size == 0)
            break;
        const uint64_t offset = volume.ClusterOffset(run.first);
        if (offset == kNoSector || run.count == 0)
            break;
        // The last run is cut to the bytes left: 3 clusters of 4096 for a size of 10000 give
        // 10000, not 12288.
        const uint64_t length = std::min<uint64_t>(uint64_t{run.count} * bpc, size);
        if (!extents.empty() && extents.back().offset + extents.back().length == offset)
            extents.back().length += length;
        else
            extents.push_back({offset, length});
        size -= length;
    }
    return extents;
}
