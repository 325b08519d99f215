// A PNG cut where its data stopped being its own, joined fragment after fragment: the nearest
// free cluster after the last fragment (then before the picture) through which its chunks and
// its inflated rows go on is the next fragment, as far as they go on. Whole only when its end
// chunk is reached with every chunk's CRC holding, so a wrong cluster anywhere is never taken.
#include <algorithm>

#include "carve/PngTrail.h"
#include "carve/PictureFormat.h"
#include "fs/Driver.h"
#include "jobs/FragmentJoin.h"

std::optional<SJoined> CFragmentJoiner::JoinPng(uint32_t start, uint32_t clusters)
{
    const auto began = BeginSearch();
    const uint32_t bpc = m_volume.BytesPerCluster();
    if (!began || bpc == 0 || clusters == 0)
        return std::nullopt;
    SChain chain;
    chain.runs = {FirstFragment(start, clusters)};
    chain.start = start;
    chain.began = *began;
    auto piece = [this, &chain](uint32_t index) { return ChainPiece(chain, index); };
    CPngTrail trail(bpc, piece);
    if (!trail.Begin())
        return std::nullopt;
    const CPngTrail::SFollow first = trail.Follow(static_cast<uint32_t>(PiecesIn(chain.runs)));
    if (first.own == 0)
        return std::nullopt;
    chain.runs = FirstPiecesOf(chain.runs, first.own);
    auto joined = [&](uint64_t length) { return Whole(chain.runs, length); };
    if (first.verdict == CPngTrail::EVerdict::Whole) {
        chain.runs = FirstPiecesOf(chain.runs, (first.length + bpc - 1) / bpc);
        return joined(first.length);
    }
    while (chain.runs.size() < m_bounds.maxFragments) {
        const uint32_t own = trail.Own();
        const uint64_t after = uint64_t{chain.runs.back().first} + chain.runs.back().count;
        bool extended = false;
        auto tryAt = [&](uint64_t c) -> std::optional<SJoined> {
            if (c < m_volume.FirstCluster() || c > m_volume.LastCluster() || !IsFree(static_cast<uint32_t>(c)) ||
                std::any_of(chain.runs.begin(), chain.runs.end(),
                            [&](const SClusterRun& r) { return c >= r.first && c < uint64_t{r.first} + r.count; }))
                return std::nullopt;
            const uint8_t* data = m_volume.ClusterData(static_cast<uint32_t>(c), m_stop);
            if (data == nullptr || StartsWithPictureSignature(data, bpc))
                return std::nullopt;
            ++chain.tests;
            ++m_tally.candidates;
            const CPngTrail::CMark mark = trail.Mark();
            chain.trying = {static_cast<uint32_t>(c),
                            std::clamp<uint32_t>(FreeRun(c, kMaxFollowedClusters), 1, kMaxFollowedClusters)};
            const CPngTrail::SFollow follow = trail.Follow(own + chain.trying.count);
            const SClusterRun run = chain.trying;
            chain.trying = {0, 0};
            if (follow.verdict == CPngTrail::EVerdict::Whole) {
                const auto count = static_cast<uint32_t>((follow.length - uint64_t{own} * bpc + bpc - 1) / bpc);
                if (chain.runs.back().first + chain.runs.back().count == run.first)
                    chain.runs.back().count += count;
                else
                    chain.runs.push_back({run.first, count});
                return joined(follow.length);
            }
            if (follow.own > own) {
                if (chain.runs.back().first + chain.runs.back().count == run.first)
                    chain.runs.back().count += follow.own - own;  // it ran on over the next free ones
                else
                    chain.runs.push_back({run.first, follow.own - own});
                extended = true;
                return std::nullopt;
            }
            trail.Return(mark);
            return std::nullopt;
        };
        // A candidate fails within its first bytes and a wrong one is never taken, so a joint
        // may look at every cluster of the gap: only the picture's tests and clock bound it.
        auto done = [&] { return extended || Spent(chain, 0); };
        for (uint64_t d = 0; d < m_bounds.maxGap && !done(); ++d)
            if (auto whole = tryAt(after + d))
                return whole;
        for (uint64_t d = 1; d <= m_bounds.maxGap && d <= start && !done(); ++d)
            if (auto whole = tryAt(uint64_t{start} - d))
                return whole;
        if (!extended)
            return std::nullopt;
    }
    return std::nullopt;
}
