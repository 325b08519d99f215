#include "jobs/FragmentJoin.h"

#include <utility>

#include "carve/Detect.h"
#include "fs/Driver.h"
#include "jobs/CleanDecode.h"
#include "jobs/RecordLayouts.h"
#include "preview/FoundItemSink.h"

namespace {
// A continuation is never longer than what the decode check reads.
constexpr uint64_t kMaxJoinedBytes = CFoundItemSink::kMaxCheckedBytes;
}  // namespace

CFragmentJoiner::CFragmentJoiner(CDriver& volume, CVisitedBitmap held, std::stop_token stop, SJoinBounds bounds)
    : m_volume(volume), m_held(std::move(held)), m_stop(std::move(stop)), m_bounds(bounds), m_began(Clock::now())
{
}

bool CFragmentJoiner::IsFree(uint32_t cluster) const
{
    return cluster >= m_volume.FirstCluster() && cluster <= m_volume.LastCluster() && !m_held.Test(cluster);
}

uint32_t CFragmentJoiner::FreeRunFrom(uint32_t cluster) const
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    const uint64_t most = (kMaxJoinedBytes + bpc - 1) / bpc;
    uint32_t count = 0;
    while (count < most && uint64_t{cluster} + count <= m_volume.LastCluster() && IsFree(cluster + count))
        ++count;
    return count;
}

ECodedData CFragmentJoiner::Read(uint32_t cluster)
{
    ++m_tally.looked;
    const uint8_t* data = m_volume.ClusterData(cluster, m_stop);
    const uint32_t bpc = m_volume.BytesPerCluster();
    if (data == nullptr || StartsWithPictureSignature(data, bpc))
        return ECodedData::Foreign;  // a picture's start is never a continuation
    return ReadAsJpegCodedData(data, bpc);
}

bool CFragmentJoiner::MayContinue(ECodedData kind)
{
    return kind == ECodedData::RunsOn || kind == ECodedData::Ends;
}

// How many clusters of coded data lie before `cluster` in the stretch it belongs to, counted up
// to kCandidatesPerStretch. A stretch begins after a held cluster, one that cannot hold coded
// data or one holding an end marker: a continuation written after other data begins there,
// or a little later when junk that passes for coded data came first; deeper inside lies the
// middle of some other picture's orphaned rest.
uint32_t CFragmentJoiner::DepthInStretch(uint32_t cluster)
{
    uint32_t depth = 0;
    for (uint32_t c = cluster; depth < kCandidatesPerStretch && c > 0 && IsFree(c - 1); --c, ++depth) {
        const ECodedData before = Read(c - 1);
        if (!MayContinue(before) || before == ECodedData::Ends)
            break;
    }
    return depth;
}

// The measured cut lies past the fragment's real end when foreign data that looks like coded
// data for a while follows it (small clusters); a cut at a picture's start or at free space is
// exact. The header must still lie in what is kept.
std::vector<uint32_t> CFragmentJoiner::FirstFragmentEnds(uint32_t start, uint32_t clusters)
{
    std::vector<uint32_t> ends;
    uint32_t backsteps = 0;
    if (const uint8_t* at = m_volume.ClusterData(start + clusters, m_stop);
        at != nullptr && !StartsWithPictureSignature(at, m_volume.BytesPerCluster()) &&
        ReadAsJpegCodedData(at, m_volume.BytesPerCluster()) != ECodedData::Blank)
        backsteps = kMaxForeignClustersAtCut;
    for (uint32_t back = 0; back <= backsteps && back < clusters; ++back) {
        const uint32_t end = clusters - back;
        const CPictureFormat* format = nullptr;
        SMeasure measure;
        // The walk runs out of bytes inside the header (false) unless the header lies within.
        if (!DetectPictureAlong(m_volume, {{start, end}}, format, measure, m_stop) ||
            format != &JpegPictureFormat())
            break;
        ends.push_back(end);
    }
    return ends;
}

bool CFragmentJoiner::DecodesCleanly(const std::vector<SClusterRun>& runs, uint64_t length)
{
    ++m_tally.decoded;
    return ::DecodesCleanly(m_volume, runs, length, m_stop);
}

std::optional<SJoined> CFragmentJoiner::TryJoint(uint32_t start, uint32_t end, uint32_t candidate)
{
    ++m_tally.walked;
    SJoined joined;
    joined.runs = {{start, end}, {candidate, FreeRunFrom(candidate)}};
    const CPictureFormat* format = nullptr;
    SMeasure measure;
    const uint64_t firstBytes = uint64_t{end} * m_volume.BytesPerCluster();
    if (!DetectPictureAlong(m_volume, joined.runs, format, measure, m_stop) || format != &JpegPictureFormat() ||
        !measure.complete || measure.length <= firstBytes || measure.length > kMaxJoinedBytes)
        return std::nullopt;
    if (!DecodesCleanly(joined.runs, measure.length))
        return std::nullopt;
    const uint64_t bpc = m_volume.BytesPerCluster();
    joined.runs.back().count = static_cast<uint32_t>((measure.length - firstBytes + bpc - 1) / bpc);
    joined.length = measure.length;
    joined.wellFormed = measure.wellFormed;
    return joined;
}

void CFragmentJoiner::Hold(const SJoined& joined)
{
    const SClusterRun& next = joined.runs.back();
    for (uint64_t c = next.first; c < uint64_t{next.first} + next.count; ++c)
        MarkVisited(m_held, static_cast<uint32_t>(c));
}

std::optional<SJoined> CFragmentJoiner::Join(uint32_t start, uint32_t clusters)
{
    ++m_tally.pictures;
    const Clock::time_point began = Clock::now();
    if (began - m_began >= m_bounds.total) {
        ++m_tally.outOfTime;
        return std::nullopt;
    }
    const std::vector<uint32_t> ends = FirstFragmentEnds(start, clusters);
    if (ends.empty())
        return std::nullopt;
    uint32_t candidates = 0;
    auto spent = [&] {
        if (m_stop.stop_requested() || candidates >= m_bounds.maxCandidates)
            return true;
        const Clock::time_point now = Clock::now();
        if (now - began >= m_bounds.perPicture || now - m_began >= m_bounds.total) {
            ++m_tally.outOfTime;
            return true;
        }
        return false;
    };
    auto tryAt = [&](uint64_t c) -> std::optional<SJoined> {
        if (c < m_volume.FirstCluster() || c > m_volume.LastCluster() || !IsFree(static_cast<uint32_t>(c)))
            return std::nullopt;
        const auto cluster = static_cast<uint32_t>(c);
        if (!MayContinue(Read(cluster)) || DepthInStretch(cluster) >= kCandidatesPerStretch)
            return std::nullopt;
        ++candidates;
        ++m_tally.candidates;
        for (uint32_t end : ends)
            if (auto joined = TryJoint(start, end, cluster))
                return joined;
        return std::nullopt;
    };
    // Nearest first after the cut, then nearest first before the picture.
    std::optional<SJoined> joined;
    const uint64_t cut = uint64_t{start} + clusters;
    for (uint64_t d = 0; d < m_bounds.maxGap && !joined && !spent(); ++d)
        joined = tryAt(cut + d);
    for (uint64_t d = 1; d <= m_bounds.maxGap && d <= start && !joined && !spent(); ++d)
        joined = tryAt(start - d);
    if (joined) {
        Hold(*joined);
        ++m_tally.joined;
    }
    return joined;
}
