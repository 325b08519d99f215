// A CRW whose heap does not end along its first fragment. Its root heap's end, looked for in
// the free clusters after its start (and before the next CRW's start), nearest first, gives
// its length. Its raw data then lies in the free clusters between that may hold it (coded data
// whose every FF is stuffed), in their order, and its JPEGs and settings in the free clusters
// up to that end. The layout is taken only when those clusters are exactly as many as the
// length needs, its heaps are sound along them and its JPEGs decode cleanly: a foreign
// cluster among them that passes for raw data, or one of its own held by another find, leaves
// the picture unjoined, but not both at once; its raw data is not decoded.
#include <algorithm>

#include "carve/ClusterCursor.h"
#include "carve/CrwHeap.h"
#include "carve/ItemBytes.h"
#include "carve/PictureFormat.h"
#include "fs/Driver.h"
#include "jobs/CleanDecode.h"
#include "jobs/FragmentJoin.h"

namespace {

// Heap ends tried for one picture: a copy of the same picture further on ends alike.
constexpr uint32_t kMaxCrwEnds = 8;

}  // namespace

std::optional<SJoined> CFragmentJoiner::JoinCrw(uint32_t start, uint32_t before)
{
    const auto began = BeginSearch();
    const uint32_t bpc = m_volume.BytesPerCluster();
    if (!began || bpc < 16)
        return std::nullopt;
    const uint8_t* first = m_volume.ClusterData(start, m_stop);
    if (first == nullptr || !CrwPictureFormat().MatchesSignature(first, bpc))
        return std::nullopt;
    const uint64_t header = Le32(first + 2);
    const uint64_t reach = std::min<uint64_t>({m_volume.LastCluster(), uint64_t{before} - 1,
                                               uint64_t{start} + (kMaxCrwBytes + bpc - 1) / bpc + m_bounds.maxGap});
    uint32_t ends = 0;
    for (uint64_t c = uint64_t{start} + 1; c <= reach && ends < kMaxCrwEnds; ++c) {
        if (!IsFree(static_cast<uint32_t>(c)))
            continue;
        if (Spent(*began, 0))
            return std::nullopt;
        const uint8_t* data = m_volume.ClusterData(static_cast<uint32_t>(c), m_stop);
        // Free space (one value throughout) holds no end, and looking through it is costly.
        if (data == nullptr || HoldsOneValue(data, bpc))
            continue;
        ++m_tally.looked;
        for (const SCrwTrailer& trailer : CrwTrailersIn(data, bpc, header)) {
            ++ends;
            ++m_tally.candidates;
            if (auto runs = LayCrw(start, static_cast<uint32_t>(c), trailer, header, *began))
                return Whole(std::move(*runs), trailer.length);
            if (ends >= kMaxCrwEnds)
                break;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<SClusterRun>> CFragmentJoiner::LayCrw(uint32_t start, uint32_t last,
                                                                const SCrwTrailer& trailer, uint64_t header,
                                                                Clock::time_point began)
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    const auto raw = std::find_if(trailer.records.begin(), trailer.records.end(),
                                  [](const SCrwRecord& r) { return r.tag == kCrwRawData; });
    if (raw == trailer.records.end() || raw->offset != 0)
        return std::nullopt;  // not the layout cameras write: the raw data first
    const uint64_t clusters = (trailer.length + bpc - 1) / bpc;
    if (clusters < 2 || clusters > uint64_t{last} - start + 1)
        return std::nullopt;
    // The clusters wholly inside the raw data (but the first, with the header), then the rest.
    const uint64_t rawClusters = std::clamp<uint64_t>((header + raw->size) / bpc, 1, clusters - 1);
    std::vector<uint32_t> tail{last};
    for (uint64_t c = last; tail.size() < clusters - rawClusters && c > uint64_t{start} + 1 &&
                            last - c < m_bounds.maxGap;) {
        --c;
        if (IsFree(static_cast<uint32_t>(c)))
            tail.push_back(static_cast<uint32_t>(c));
    }
    if (tail.size() != clusters - rawClusters)
        return std::nullopt;
    std::vector<SClusterRun> runs{{start, 1}};
    uint64_t taken = 1;
    for (uint32_t c = start + 1; c < tail.back(); ++c) {
        if (!IsFree(c))
            continue;
        if ((c & 255) == 0 && Spent(began, 0))
            return std::nullopt;
        const uint8_t* data = m_volume.ClusterData(c, m_stop);
        if (data == nullptr || !MayBeCrwRawData(data, bpc))
            continue;
        if (++taken > rawClusters)
            return std::nullopt;  // more clusters pass for its raw data than it has
        AppendCluster(runs, c);
    }
    if (taken != rawClusters || m_stop.stop_requested())
        return std::nullopt;
    for (auto c = tail.rbegin(); c != tail.rend(); ++c)
        AppendCluster(runs, *c);

    CClusterCursor cursor(m_volume, runs, &StartsWithPictureSignature, m_stop);
    if (!cursor.Start(0))
        return std::nullopt;
    CItemBytes item(cursor);
    uint32_t records = 0;
    bool picture = false;
    if (!CrwHeapIsSound(item, header, trailer.length - header, 0, records, picture) || !picture)
        return std::nullopt;
    for (const SCrwRecord& record : trailer.records) {
        if ((record.tag == kCrwJpegFromRaw || record.tag == kCrwThumbnail) && record.size > 0) {
            ++m_tally.decoded;
            if (!DecodesCleanlyAt(m_volume, runs, header + record.offset, record.size, m_stop))
                return std::nullopt;
        }
    }
    return runs;
}
