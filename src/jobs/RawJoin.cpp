// A camera's TIFF-based RAW cut where its data stops being its own (carve/TiffRawFit.h): its
// directories, in its first fragment, say how long it is and where its data lies. Its
// clusters after the first fragment are laid one after another over the free clusters that
// follow, nearest first, as a camera writes them, each one taken only when what is due there
// fits:
//   - a VC-5 coded tile (a GoPro RAW's): its chunks, walked as the clusters come, find a
//     segment of the stream wherever one is due, and end exactly at the tile's end;
//   - raw data that never takes some byte values (as learned from the first fragment): a
//     cluster where those values show is not its own;
//   - a JPEG the directories point at (a preview, a JPEG-coded strip) begins with its marker.
// The nearest cluster that fits is taken: a camera writes a file's clusters first-fit. Every
// cluster after the first fragment must hold enough of the raw data to be judged (but a last
// one that holds a few bytes of it, right after the one before). A cluster taken on no proof
// (inside a long codeblock, where random data is still told apart by its bytes' spread) that
// a later check shows foreign ends the search: which of those since the last check was not
// the RAW's is not known. Raw data judged by its spread has no later check: each of its
// clusters stands on its own. A RAW whose data gives nothing to check is not joined.
#include <algorithm>
#include <array>

#include "carve/ClusterCursor.h"
#include "carve/PictureFormat.h"
#include "carve/TiffRawFit.h"
#include "fs/Driver.h"
#include "jobs/FragmentJoin.h"

namespace {

// A cluster of VC-5 coded data of at least this many bytes is far from uniform in its byte
// values, where random data is not: over 4 KiB its chi-square against uniform bytes is 650 at
// the least, random data's 255 give or take 23.
constexpr uint32_t kMinJudgedCluster = 4096;
constexpr double kMaxUniformChiSquare = 400;

bool LooksRandom(const uint8_t* bytes, uint32_t count)
{
    std::array<uint32_t, 256> counts{};
    for (uint32_t i = 0; i < count; ++i)
        ++counts[bytes[i]];
    const double expected = count / 256.0;
    double chi = 0;
    for (uint32_t c : counts)
        chi += (c - expected) * (c - expected) / expected;
    return chi < kMaxUniformChiSquare;
}

// A span of a cluster smaller than this tells nothing of what it is: a last cluster that holds
// only that much of the RAW is taken only right after the one before.
constexpr uint64_t kMinJudgedBytes = 256;

}  // namespace

struct CFragmentJoiner::SRawSearch {
    STiffRawFit fit;
    std::vector<STiffPiece> jpegs;   // the pieces that begin as JPEG streams do
    std::vector<uint32_t> clusters;  // the RAW's clusters so far, in its order
    Clock::time_point began;
    uint32_t tests = 0;
};

std::optional<SJoined> CFragmentJoiner::JoinTiffRaw(uint32_t start, uint32_t clusters, uint64_t length)
{
    const auto began = BeginSearch();
    const uint32_t bpc = m_volume.BytesPerCluster();
    if (!began || bpc == 0 || clusters == 0)
        return std::nullopt;
    SRawSearch search;
    search.began = *began;
    // Its first fragment: its start and the free clusters after it.
    const SClusterRun first = FirstFragment(start, clusters);
    for (uint32_t i = 0; i < first.count; ++i)
        search.clusters.push_back(start + i);
    STiffRawFit& fit = search.fit;
    if (!FitTiffRawAlong(m_volume, search.clusters, true, fit, m_stop) || fit.fits == 0 ||
        fit.clustersNeeded <= fit.fits || (length != 0 && fit.layout.length != length))
        return std::nullopt;
    for (const STiffPiece& piece : fit.layout.pieces)
        if (piece.jpeg)
            search.jpegs.push_back(piece);
    // Its first fragment as far as its data surely fits; the clusters after it that a broken
    // walk left in doubt are free to the search, nearest first.
    search.clusters.resize(fit.fits);
    CVc5Walk walk(fit.data.length);
    if ((fit.vc5 && !WalkLaid(search, walk)) || !LayRaw(search, walk))
        return std::nullopt;
    std::vector<SClusterRun> runs;
    for (uint32_t c : search.clusters)
        AppendCluster(runs, c);
    return Whole(std::move(runs), fit.layout.length);
}

bool CFragmentJoiner::WalkLaid(SRawSearch& search, CVc5Walk& walk)
{
    return WalkVc5Along(m_volume, search.clusters, search.fit, walk, m_stop) != CVc5Walk::EStep::Broken;
}

bool CFragmentJoiner::RawClusterFits(SRawSearch& search, uint32_t cluster, bool adjacent)
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    const uint8_t* data = m_volume.ClusterData(cluster, m_stop);
    if (data == nullptr || StartsWithPictureSignature(data, bpc))
        return false;
    const uint64_t index = search.clusters.size();
    const uint64_t from = index * bpc, to = std::min<uint64_t>(from + bpc, search.fit.layout.length);
    // Only the RAW's own bytes of its last cluster count: the slack after them is anything.
    // Its raw data must be what the cluster holds, to be judged by.
    const uint64_t a = std::max(from, search.fit.data.offset);
    const uint64_t b = std::min(to, search.fit.data.offset + search.fit.data.length);
    if (a >= b || b - a < kMinJudgedBytes)
        return adjacent && to - from < kMinJudgedBytes;
    if (HoldsOneValue(data, to - from))
        return false;
    if (search.fit.vc5 && bpc >= kMinJudgedCluster && to - from == bpc && LooksRandom(data, bpc))
        return false;
    if (!search.fit.vc5 && !search.fit.spread.Fits(data + (a - from), b - a, kStrangeTolerance))
        return false;
    // The JPEGs that begin inside it begin with their marker.
    for (const STiffPiece& piece : search.jpegs) {
        if (piece.offset < from || piece.offset + 3 > to)
            continue;
        const uint8_t* p = data + (piece.offset - from);
        if (p[0] != 0xFF || p[1] != 0xD8 || p[2] != 0xFF)
            return false;
    }
    return true;
}

bool CFragmentJoiner::LayRaw(SRawSearch& search, CVc5Walk& walk)
{
    uint32_t fragments = 1;
    while (search.clusters.size() < search.fit.clustersNeeded) {
        const uint64_t last = search.clusters.back();
        bool laid = false;
        for (uint64_t c = last + 1; c <= m_volume.LastCluster() && c - last <= m_bounds.maxGap && !laid; ++c) {
            if (!IsFree(static_cast<uint32_t>(c)))
                continue;
            // The clusters that fit one after another cost nothing of the picture's tests.
            if ((c != last + 1 && ++search.tests > m_bounds.maxTestsPerPicture) || m_stop.stop_requested() ||
                ((c & 63) == 0 && (Clock::now() - search.began >= m_bounds.perPicture ||
                                   Clock::now() - m_began >= m_bounds.total))) {
                ++m_tally.outOfWork;
                return false;
            }
            ++m_tally.looked;
            if (!RawClusterFits(search, static_cast<uint32_t>(c), c == last + 1)) {
                ++search.tests;
                continue;
            }
            ++m_tally.candidates;
            search.clusters.push_back(static_cast<uint32_t>(c));
            CVc5Walk tried = walk;
            if (search.fit.vc5 && !WalkLaid(search, tried)) {
                // A chunk's segment is not where it is due: either this cluster or one taken
                // on no proof since the last segment found is not the RAW's own. The search
                // goes on past it only when it holds the segment itself and every cluster
                // before it held a segment found where it was due.
                const uint32_t bpc = m_volume.BytesPerCluster();
                const uint64_t due = (search.fit.data.offset + tried.Next()) / bpc;
                const uint64_t proven = (search.fit.data.offset + walk.Last()) / bpc;
                search.clusters.pop_back();
                if (due != search.clusters.size() || proven + 1 < search.clusters.size())
                    return false;
                continue;
            }
            walk = std::move(tried);
            fragments += c == last + 1 ? 0 : 1;
            if (fragments > m_bounds.maxFragments)
                return false;
            laid = true;
        }
        if (!laid)
            return false;
    }
    return !search.fit.vc5 || walk.State() == CVc5Walk::EStep::Done;
}
