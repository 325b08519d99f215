// The header of a JPEG that runs past its first fragment, joined where its next marker is
// due: a segment's length says exactly where the next one begins, so a continuation is
// recognised by the marker it holds at that place. A camera's first fragment ends where the
// clusters held by other files begin; the rest of the header lies at the next free clusters,
// nearest first after the cut, then before the picture.
#include <algorithm>

#include "carve/Detect.h"
#include "carve/JpegHeaderWalk.h"
#include "fs/Driver.h"
#include "jobs/CleanDecode.h"
#include "jobs/FragmentJoin.h"
#include "preview/FoundItemSink.h"

bool CFragmentJoiner::MarkerAt(const SClusterRun& run, uint64_t offset)
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    auto byteAt = [&](uint64_t at, uint8_t& byte) {
        if (at / bpc >= run.count)
            return false;
        const uint8_t* data = m_volume.ClusterData(static_cast<uint32_t>(run.first + at / bpc), m_stop);
        if (data == nullptr)
            return false;
        byte = data[at % bpc];
        return true;
    };
    uint8_t prefix = 0, code = 0;
    if (!byteAt(offset, prefix) || prefix != 0xFF || !byteAt(offset + 1, code))
        return false;
    return IsJpegHeaderMarker(code);
}

void CFragmentJoiner::Release(const std::vector<SClusterRun>& runs)
{
    for (const SClusterRun& run : runs)
        Unhold(run);
}

void CFragmentJoiner::HoldAgain(const std::vector<SClusterRun>& runs)
{
    for (const SClusterRun& run : runs)
        Hold(run);
}

std::optional<SJoined> CFragmentJoiner::JoinHeader(uint32_t start)
{
    const Clock::time_point began = Clock::now();
    const uint32_t bpc = m_volume.BytesPerCluster();
    if (bpc == 0 || began - m_began >= m_bounds.total || start < m_volume.FirstCluster() ||
        start > m_volume.LastCluster()) {
        if (bpc != 0)
            ++m_tally.outOfTime;
        return std::nullopt;
    }
    // The first fragment: its start and the clusters after it that no item holds.
    SHeaderSearch search;
    search.start = start;
    search.began = began;
    std::optional<SJoined> joined = ExtendHeader({FirstFragment(start, kMaxJpegHeader / bpc + 1)}, 0, search);
    if (joined) {
        ++m_tally.joined;
        for (const SClusterRun& run : joined->runs)
            Hold(run);
    }
    return joined;
}

std::optional<SJoined> CFragmentJoiner::ExtendHeader(const std::vector<SClusterRun>& runs, uint32_t depth,
                                                     SHeaderSearch& search)
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    auto piece = [this, &runs](uint32_t index) -> const uint8_t* {
        uint64_t i = index;
        const auto cluster = ClusterOfPiece(runs, i);
        return cluster ? m_volume.ClusterData(*cluster, m_stop) : nullptr;
    };
    const uint64_t pieces = PiecesIn(runs);
    const SJpegByteSource source{bpc, pieces * bpc, piece};
    const SJpegHeaderWalk walk = WalkJpegHeader(source);
    if (walk.end == SJpegHeaderWalk::Scan)
        return CompleteHeader(runs, walk.at, search);
    if (depth >= kMaxHeaderJoints || walk.at >= kMaxJpegHeader || m_stop.stop_requested())
        return std::nullopt;
    // The fragment ends after the piece holding the last segment's head and no later than the
    // piece where the next marker was due, in the last run: the longest first, as the clusters
    // a camera wrote run on as far as they were free.
    const uint64_t before = pieces - runs.back().count;
    const uint64_t least = std::max<uint64_t>(before + 1, (walk.lastSegment + 4 + bpc - 1) / bpc);
    const uint64_t mostKept = std::min<uint64_t>(pieces, walk.end == SJpegHeaderWalk::Broken ? walk.at / bpc : pieces);
    if (mostKept < least)
        return std::nullopt;  // broken inside the cluster that holds its segment: damage, not a cut
    const SClusterRun last = runs.back();
    // The clusters kept whatever the cut: the earlier runs, and the last one's first ones.
    auto kept = [&](uint64_t c) {
        return std::any_of(runs.begin(), runs.end() - 1,
                           [&](const SClusterRun& r) { return c >= r.first && c < uint64_t{r.first} + r.count; }) ||
               (c >= last.first && c < uint64_t{last.first} + (least - before));
    };
    // Tries cluster `c` as the continuation after each length of the fragment kept.
    auto tryAt = [&](uint64_t c) -> std::optional<SJoined> {
        if (c < m_volume.FirstCluster() || c > m_volume.LastCluster() || !IsFree(static_cast<uint32_t>(c)) || kept(c))
            return std::nullopt;
        ++search.tests;  // each cluster looked at is read
        const auto cluster = static_cast<uint32_t>(c);
        const uint8_t* data = m_volume.ClusterData(cluster, m_stop);
        if (data == nullptr || StartsWithPictureSignature(data, bpc))
            return std::nullopt;
        // The run goes on over free clusters, but not into the picture's own runs.
        uint32_t count = std::max<uint32_t>(1, FreeRunFrom(cluster));
        for (const SClusterRun& r : runs)
            if (r.first > cluster)
                count = std::min(count, r.first - cluster);
        const SClusterRun next{cluster, count};
        for (uint64_t keep = mostKept; keep >= least; --keep) {
            if (c >= last.first && c <= uint64_t{last.first} + (keep - before))
                continue;  // inside what is kept, or the stream already walked
            if (++search.tests > kMaxHeaderTests || m_stop.stop_requested() ||
                Clock::now() - search.began >= m_bounds.perPicture)
                return std::nullopt;
            const uint64_t offset = walk.at - keep * bpc;
            if (!MarkerAt(next, offset))
                continue;
            // The same marker is found from a candidate a cluster further on with one more
            // cluster kept: the fragment is taken to run on as far as it may, as a camera
            // writes it, rather than to hold the free clusters before the candidate.
            const uint64_t shift = std::min<uint64_t>(mostKept - keep, offset / bpc);
            std::vector<SClusterRun> joined(runs.begin(), runs.end() - 1);
            joined.push_back({last.first, static_cast<uint32_t>(keep + shift - before)});
            joined.push_back({static_cast<uint32_t>(next.first + shift), static_cast<uint32_t>(next.count - shift)});
            if (auto whole = ExtendHeader(joined, depth + 1, search))
                return whole;
            if (search.completions >= kMaxHeaderCompletions)
                return std::nullopt;
        }
        return std::nullopt;
    };
    auto spent = [&] {
        return search.tests > kMaxHeaderTests || search.completions >= kMaxHeaderCompletions ||
               m_stop.stop_requested() || Clock::now() - search.began >= m_bounds.perPicture;
    };
    const uint64_t after = uint64_t{last.first} + (least - before);
    for (uint64_t d = 0; d < m_bounds.maxGap && !spent(); ++d)
        if (auto whole = tryAt(after + d))
            return whole;
    for (uint64_t d = 1; d <= m_bounds.maxGap && d <= search.start && !spent(); ++d)
        if (auto whole = tryAt(uint64_t{search.start} - d))
            return whole;
    if (spent())
        ++m_tally.outOfWork;
    return std::nullopt;
}

std::optional<SJoined> CFragmentJoiner::CompleteHeader(const std::vector<SClusterRun>& runs, uint64_t dataStart,
                                                       SHeaderSearch& search)
{
    ++search.completions;
    // The header's clusters are the picture's while its coded data is followed: no candidate
    // for the rest may be one of them. The start is held already.
    const uint32_t bpc = m_volume.BytesPerCluster();
    // The last run goes on over free clusters: past the header, as far as a follow reaches at once.
    std::vector<SClusterRun> along = runs;
    const uint64_t headerPieces = dataStart / bpc + 1 - (PiecesIn(runs) - runs.back().count);
    along.back().count = static_cast<uint32_t>(
        std::min<uint64_t>(along.back().count, std::max<uint64_t>(kMaxFollowedClusters, headerPieces)));
    std::vector<SClusterRun> header = along;
    header.front() = {header.front().first + 1, header.front().count - 1};
    for (const SClusterRun& run : header)
        Hold(run);
    std::optional<SJoined> whole;
    if (auto decoded = JoinDecoding(along, search.began, dataStart)) {
        whole = *decoded;
    } else {
        // A picture the decoder does not take (12-bit): whole when the rest lies on after
        // the header and decodes without a warning.
        const CPictureFormat* format = nullptr;
        SMeasure measure;
        if (DetectPictureAlong(m_volume, runs, format, measure, m_stop) && format == &JpegPictureFormat() &&
            measure.complete && measure.length <= CFoundItemSink::kMaxCheckedBytes) {
            const std::vector<SClusterRun> kept = FirstPiecesOf(runs, (measure.length + bpc - 1) / bpc);
            if (DecodesCleanly(kept, measure.length))
                whole = SJoined{kept, measure.length, measure.wellFormed, true};
        }
    }
    for (const SClusterRun& run : header)
        Unhold(run);
    if (whole && whole->runs.empty())
        whole.reset();
    return whole;
}
