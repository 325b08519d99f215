#include "jobs/FragmentJoin.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "carve/ClusterPrint.h"
#include "carve/Detect.h"
#include "carve/JpegTrail.h"
#include "fs/Driver.h"
#include "jobs/CleanDecode.h"
#include "jobs/RecordLayouts.h"
#include "preview/FoundItemSink.h"

namespace {
// A continuation is never longer than what the decode check reads.
constexpr uint64_t kMaxJoinedBytes = CFoundItemSink::kMaxCheckedBytes;
constexpr uint32_t kMaxComparedPerJoint = 64;
}  // namespace

uint64_t PiecesIn(const std::vector<SClusterRun>& runs)
{
    uint64_t pieces = 0;
    for (const SClusterRun& run : runs)
        pieces += run.count;
    return pieces;
}

std::optional<uint32_t> ClusterOfPiece(const std::vector<SClusterRun>& runs, uint64_t& index)
{
    for (const SClusterRun& run : runs) {
        if (index < run.count)
            return static_cast<uint32_t>(run.first + index);
        index -= run.count;
    }
    return std::nullopt;
}

std::vector<SClusterRun> FirstPiecesOf(const std::vector<SClusterRun>& runs, uint64_t pieces)
{
    std::vector<SClusterRun> kept;
    for (const SClusterRun& run : runs) {
        if (pieces == 0)
            break;
        kept.push_back({run.first, static_cast<uint32_t>(std::min<uint64_t>(run.count, pieces))});
        pieces -= kept.back().count;
    }
    return kept;
}

CFragmentJoiner::CFragmentJoiner(CDriver& volume, CVisitedBitmap held, std::stop_token stop, SJoinBounds bounds)
    : m_volume(volume), m_held(std::move(held)), m_stop(std::move(stop)), m_bounds(bounds), m_began(Clock::now())
{
}

bool CFragmentJoiner::IsFree(uint32_t cluster) const
{
    return cluster >= m_volume.FirstCluster() && cluster <= m_volume.LastCluster() && !m_held.Test(cluster);
}

uint32_t CFragmentJoiner::FreeRun(uint64_t cluster, uint64_t most) const
{
    uint64_t count = 0;
    while (count < most && cluster + count <= m_volume.LastCluster() && IsFree(static_cast<uint32_t>(cluster + count)))
        ++count;
    return static_cast<uint32_t>(count);
}

SClusterRun CFragmentJoiner::FirstFragment(uint32_t start, uint64_t clusters) const
{
    return {start, 1 + FreeRun(uint64_t{start} + 1, std::max<uint64_t>(clusters, 1) - 1)};
}

uint32_t CFragmentJoiner::FreeRunFrom(uint32_t cluster) const
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    return FreeRun(cluster, (kMaxJoinedBytes + bpc - 1) / bpc);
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

const uint8_t* CFragmentJoiner::ChainPiece(const SChain& chain, uint32_t index)
{
    uint64_t i = index;
    if (const auto cluster = ClusterOfPiece(chain.runs, i))
        return m_volume.ClusterData(*cluster, m_stop);
    return i < chain.trying.count ? m_volume.ClusterData(static_cast<uint32_t>(chain.trying.first + i), m_stop)
                                  : nullptr;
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

void CFragmentJoiner::Hold(const SJoined& joined) { Hold(joined.runs.back()); }

SJoined CFragmentJoiner::Whole(std::vector<SClusterRun> runs, uint64_t length)
{
    SJoined whole;
    whole.runs = std::move(runs);
    whole.length = length;
    whole.wellFormed = true;
    ++m_tally.joined;
    m_tally.fragments += static_cast<uint32_t>(whole.runs.size() - 1);
    for (const SClusterRun& run : whole.runs)
        Hold(run);
    return whole;
}

void CFragmentJoiner::Hold(const SClusterRun& run)
{
    for (uint64_t c = run.first; c < uint64_t{run.first} + run.count; ++c)
        MarkVisited(m_held, static_cast<uint32_t>(c));
}

void CFragmentJoiner::Unhold(const SClusterRun& run)
{
    for (uint64_t c = run.first; c < uint64_t{run.first} + run.count; ++c)
        m_held.Clear(static_cast<uint32_t>(c));
}

bool CFragmentJoiner::Spent(Clock::time_point began, uint32_t candidates)
{
    if (m_stop.stop_requested() || candidates >= m_bounds.maxCandidates)
        return true;
    const Clock::time_point now = Clock::now();
    if (now - began >= m_bounds.perPicture || now - m_began >= m_bounds.total) {
        ++m_tally.outOfTime;
        return true;
    }
    return false;
}

bool CFragmentJoiner::Spent(SChain& chain, uint32_t candidates)
{
    if (chain.tests >= m_bounds.maxTestsPerPicture || chain.follows >= m_bounds.maxFollowsPerPicture) {
        ++m_tally.outOfWork;
        return true;
    }
    return Spent(chain.began, candidates);
}

std::optional<std::optional<SJoined>> CFragmentJoiner::JoinDecoding(const std::vector<SClusterRun>& runs,
                                                                    Clock::time_point began, uint64_t headerEnd)
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    if (bpc < kMinDecodedJoinCluster || runs.empty())
        return std::nullopt;
    // The picture as a stream of clusters: its fragments so far, then the one being tried.
    SChain chain;
    chain.runs = runs;
    auto piece = [this, &chain](uint32_t index) { return ChainPiece(chain, index); };
    const uint64_t total = PiecesIn(runs);
    if (total > ~uint32_t{0})
        return std::nullopt;
    const auto pieces = static_cast<uint32_t>(total);
    CJpegTrail trail(bpc, piece);
    if (!trail.Begin(pieces))
        return std::nullopt;
    const CJpegTrail::SFollow follow = trail.Follow(pieces);
    SJoined joined;
    joined.wellFormed = true;
    joined.complete = true;
    if (follow.verdict == CJpegTrail::EVerdict::Whole) {
        // Whole along the runs given (a header joined to the rest of its picture).
        joined.runs = FirstPiecesOf(runs, (follow.length + bpc - 1) / bpc);
        joined.length = follow.length;
        return std::optional<SJoined>{joined};
    }
    // The picture's own data must reach past its header.
    if (follow.verdict != CJpegTrail::EVerdict::Cut || follow.own == 0 || uint64_t{follow.own} * bpc <= headerEnd)
        return std::optional<SJoined>{};
    chain.runs = FirstPiecesOf(runs, follow.own);
    chain.start = runs.front().first;
    chain.began = began;
    if (!Extend(trail, chain, static_cast<uint32_t>(chain.runs.size())))
        return std::optional<SJoined>{};
    joined.runs = chain.runs;
    joined.length = chain.length;
    return std::optional<SJoined>{joined};
}

std::vector<CFragmentJoiner::SCandidate> CFragmentJoiner::Candidates(CJpegTrail& trail, SChain& chain)
{
    // The clusters that may hold coded data, nearest first after the last fragment, then
    // before the picture. A fragment begins a stretch of them (the cluster before it holds
    // something else, or an end marker): those are tested first, the clusters inside a
    // stretch (most likely the middle of some other picture's orphaned rest) after them.
    std::vector<uint32_t> starts, inside;
    // Each cluster is read once: whether it may hold coded data, and whether a stretch goes
    // on after it (not after an end marker).
    struct SLook {
        bool eligible = false;
        bool goesOn = false;
    };
    // A print of each cluster looked at, to tell clusters equal byte for byte without reading
    // them again (below).
    std::unordered_map<uint32_t, uint64_t> prints;
    auto look = [&](uint64_t c) {
        SLook l;
        if (c >= m_volume.FirstCluster() && c <= m_volume.LastCluster() && IsFree(static_cast<uint32_t>(c))) {
            if (const uint8_t* data = m_volume.ClusterData(static_cast<uint32_t>(c), m_stop); data != nullptr)
                prints[static_cast<uint32_t>(c)] = ClusterPrint(data, m_volume.BytesPerCluster());
            const ECodedData kind = Read(static_cast<uint32_t>(c));
            l.eligible = MayContinue(kind);
            l.goesOn = l.eligible && kind != ECodedData::Ends;
        }
        return l;
    };
    auto enough = [&] { return starts.size() + inside.size() >= m_bounds.maxCandidates || m_stop.stop_requested(); };
    const uint64_t after = uint64_t{chain.runs.back().first} + chain.runs.back().count;
    bool previous = false;
    for (uint64_t d = 0; d < m_bounds.maxGap && !enough(); ++d) {
        const SLook l = look(after + d);
        if (l.eligible)
            (previous ? inside : starts).push_back(static_cast<uint32_t>(after + d));
        previous = l.goesOn;
    }
    // Before the picture, nearest first: a cluster's stretch is told by the one before it,
    // which is the next one looked at.
    std::optional<SLook> here;
    for (uint64_t d = 1; d <= m_bounds.maxGap && d <= chain.start && !enough(); ++d) {
        const uint64_t c = uint64_t{chain.start} - d;
        const SLook at = here ? *here : look(c);
        const SLook below = c > 0 ? look(c - 1) : SLook{};
        if (at.eligible)
            (below.eligible ? inside : starts).push_back(static_cast<uint32_t>(c));
        here = below;
    }
    // The first clusters inside a stretch right after its start: where one picture's fragment
    // ends without an end marker and the next begins, the stretch runs on over both.
    std::vector<uint32_t> order;
    std::unordered_set<uint32_t> early;
    {
        std::unordered_set<uint32_t> within(inside.begin(), inside.end());
        for (uint32_t s : starts) {
            order.push_back(s);
            for (uint32_t k = 1; k < kCandidatesPerStretch && within.count(s + k) != 0; ++k)
                if (early.insert(s + k).second)
                    order.push_back(s + k);
        }
    }
    for (uint32_t c : inside)
        if (early.count(c) == 0)
            order.push_back(c);
    // A candidate after a cluster equal byte for byte to the chain's last one lies inside a
    // copy of the picture (copies differ only in their headers): its clusters are as good as
    // the picture's own, but they are the copy's, so they are tried after the others.
    const uint32_t bpc = m_volume.BytesPerCluster();
    const uint32_t lastPiece = chain.runs.back().first + chain.runs.back().count - 1;
    std::optional<uint64_t> lastPrint;
    if (const uint8_t* data = m_volume.ClusterData(lastPiece, m_stop); data != nullptr)
        lastPrint = ClusterPrint(data, bpc);
    // Whether two clusters are equal byte for byte: their prints first, then their bytes (a
    // few times per joint: free space of equal clusters makes every print match).
    uint32_t compared = 0;
    auto equal = [&](uint32_t a, uint32_t b) {
        if (++compared > kMaxComparedPerJoint || m_stop.stop_requested())
            return false;
        std::vector<uint8_t> first;
        if (const uint8_t* data = m_volume.ClusterData(a, m_stop); data != nullptr)
            first.assign(data, data + bpc);
        const uint8_t* second = m_volume.ClusterData(b, m_stop);
        return !first.empty() && second != nullptr && std::memcmp(first.data(), second, bpc) == 0;
    };
    auto afterCopy = [&](uint32_t c) {
        if (!lastPrint || c <= m_volume.FirstCluster() || c - 1 == lastPiece)
            return false;
        const auto before = prints.find(c - 1);
        return before != prints.end() && before->second == *lastPrint && equal(c - 1, lastPiece);
    };
    std::stable_partition(order.begin(), order.end(), [&](uint32_t c) { return !afterCopy(c); });

    std::vector<SCandidate> found;
    uint32_t tested = 0;
    std::optional<uint32_t> goodAt;  // tests made when the first good one was found
    for (uint32_t c : order) {
        // After a good one, a few more are looked at: a better one may lie a little further
        // on (the first was a decoy that happens to fit a few rows).
        if (Spent(chain, tested) || (goodAt && tested >= *goodAt + kTestsAfterGood))
            break;
        ++tested;
        ++chain.tests;
        ++m_tally.candidates;
        ++m_tally.walked;
        ++m_tally.decoded;
        chain.trying = {c, 1};
        const CJpegTrail::STry t = trail.Try();
        chain.trying = {0, 0};
        if (!t.decodes || (!t.ends && t.ratio > kForeignEdgeRatio))
            continue;
        found.push_back({c, t.ratio, t.ends});
        if ((t.ends || t.ratio <= kGoodJointRatio) && !goodAt)
            goodAt = tested;
    }
    // A candidate equal byte for byte to a nearer eligible cluster (but one inside a copy) is
    // taken there: the nearer is the camera's, the other lies in a copy of the picture, whose
    // own picture needs it. A copy's cluster may begin a stretch where the picture's own lies
    // inside one, so the order tested does not tell.
    if (!found.empty()) {
        auto distance = [&](uint32_t c) -> uint64_t {
            return c >= after ? uint64_t{c} - after : uint64_t{m_bounds.maxGap} + chain.start - c;
        };
        std::vector<uint32_t> nearest = order;
        std::sort(nearest.begin(), nearest.end(), [&](uint32_t a, uint32_t b) { return distance(a) < distance(b); });
        for (SCandidate& f : found) {
            const auto print = prints.find(f.cluster);
            if (print == prints.end())
                continue;
            for (uint32_t c : nearest) {
                if (distance(c) >= distance(f.cluster))
                    break;
                const auto other = prints.find(c);
                if (other != prints.end() && other->second == print->second && !afterCopy(c) &&
                    std::none_of(found.begin(), found.end(), [&](const SCandidate& g) { return g.cluster == c; }) &&
                    equal(c, f.cluster)) {
                    f.cluster = c;
                    break;
                }
            }
        }
    }
    // The end first, then the good ones in the order tested, then the others best first.
    std::stable_sort(found.begin(), found.end(), [](const SCandidate& a, const SCandidate& b) {
        const int ga = a.ends ? 0 : a.ratio <= kGoodJointRatio ? 1 : 2;
        const int gb = b.ends ? 0 : b.ratio <= kGoodJointRatio ? 1 : 2;
        if (ga != gb)
            return ga < gb;
        return ga == 2 && a.ratio < b.ratio;
    });
    if (found.size() > kFollowed)
        found.resize(kFollowed);
    return found;
}

bool CFragmentJoiner::Extend(CJpegTrail& trail, SChain& chain, uint32_t depth)
{
    if (depth >= m_bounds.maxFragments)
        return false;
    const uint32_t bpc = m_volume.BytesPerCluster();
    const uint32_t own = trail.Own();
    // Each candidate is followed over the free clusters after it while the data stays the
    // picture's own: one that reaches the end marker completes the picture, whatever comes
    // after it in the order; else the ones that went on furthest are followed further.
    struct SFollowed {
        SCandidate candidate;
        uint32_t run = 0;  // its clusters that are the picture's own
    };
    std::vector<SFollowed> partial;
    // A candidate further on that reaches the end marker waits until the chains of the nearer
    // ones that went on were followed: the nearer continuation is the camera's, a copy of the
    // picture's rest further on reaches the end as well.
    std::optional<std::pair<SClusterRun, uint64_t>> whole;
    for (const SCandidate& candidate : Candidates(trail, chain)) {
        if (Spent(chain, 0))
            return false;
        ++chain.follows;
        const CJpegTrail::SMark mark = trail.Mark();
        chain.trying = {candidate.cluster,
                        candidate.ends ? 1 : std::clamp<uint32_t>(FreeRunFrom(candidate.cluster), 1, kMaxFollowedClusters)};
        const CJpegTrail::SFollow follow = trail.Follow(own + chain.trying.count);
        SClusterRun run = chain.trying;
        chain.trying = {0, 0};
        if (follow.verdict == CJpegTrail::EVerdict::Whole && !partial.empty()) {
            run.count = static_cast<uint32_t>((follow.length - uint64_t{own} * bpc + bpc - 1) / bpc);
            whole = {run, follow.length};
            trail.Return(mark);
            break;
        }
        if (follow.verdict == CJpegTrail::EVerdict::Whole) {
            run.count = static_cast<uint32_t>((follow.length - uint64_t{own} * bpc + bpc - 1) / bpc);
            chain.runs.push_back(run);
            chain.length = follow.length;
            Hold(run);
            m_tally.fragments += depth;
            return true;
        }
        if (follow.verdict == CJpegTrail::EVerdict::Cut && follow.own > own)
            partial.push_back({candidate, follow.own - own});
        trail.Return(mark);
    }
    auto takeWhole = [&] {
        if (whole) {
            chain.runs.push_back(whole->first);
            chain.length = whole->second;
            Hold(whole->first);
            m_tally.fragments += depth;
        }
        return whole.has_value();
    };
    if (partial.size() > kBranches)
        partial.resize(kBranches);
    for (const SFollowed& followed : partial) {
        if (Spent(chain, 0))
            return takeWhole();
        ++chain.follows;
        const CJpegTrail::SMark mark = trail.Mark();
        chain.trying = {followed.candidate.cluster, followed.run};
        const CJpegTrail::SFollow follow = trail.Follow(own + followed.run);
        chain.trying = {0, 0};
        if (follow.verdict == CJpegTrail::EVerdict::Cut && follow.own == own + followed.run) {
            const SClusterRun run{followed.candidate.cluster, followed.run};
            chain.runs.push_back(run);
            Hold(run);
            if (Extend(trail, chain, depth + 1))
                return true;
            Unhold(run);
            chain.runs.pop_back();
        }
        trail.Return(mark);
    }
    return takeWhole();
}

std::optional<CFragmentJoiner::Clock::time_point> CFragmentJoiner::BeginSearch()
{
    ++m_tally.pictures;
    const Clock::time_point began = Clock::now();
    if (began - m_began >= m_bounds.total) {
        ++m_tally.outOfTime;
        return std::nullopt;
    }
    return began;
}

std::optional<SJoined> CFragmentJoiner::Join(uint32_t start, uint32_t clusters)
{
    const auto began = BeginSearch();
    if (!began)
        return std::nullopt;
    if (auto decoded = JoinDecoding({{start, clusters}}, *began)) {
        if (*decoded)
            ++m_tally.joined;
        return *decoded;
    }
    return JoinTwo(start, clusters, *began);
}

std::optional<SJoined> CFragmentJoiner::JoinTwo(uint32_t start, uint32_t clusters, Clock::time_point began)
{
    const std::vector<uint32_t> ends = FirstFragmentEnds(start, clusters);
    if (ends.empty())
        return std::nullopt;
    uint32_t candidates = 0;
    auto spent = [&] { return Spent(began, candidates); };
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
