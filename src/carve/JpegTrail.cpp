#include "carve/JpegTrail.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace {
// Pieces decoded again with edges before an error or the stretch's end: errors show up to a
// few pieces after the data stopped being the picture's own.
constexpr uint32_t kEdgePieces = 6;
// Edges compared before a baseline is trusted.
constexpr uint64_t kMinBaselinePairs = 512;
// Edges a piece must have compared to be judged by them.
constexpr uint64_t kMinPiecePairs = 64;

// The picture's own mean edge difference as `tally` shows it, or 0 while it has too few edges
// to be trusted.
double BaselineOf(const SJpegEdgeTally& tally) { return tally.pairs < kMinBaselinePairs ? 0.0 : tally.Mean(); }
}  // namespace

CJpegTrail::CJpegTrail(uint32_t pieceSize, std::function<const uint8_t*(uint32_t index)> piece)
    : m_pieceSize(pieceSize)
{
    m_source.pieceSize = pieceSize;
    m_source.piece = [this, piece = std::move(piece)](uint32_t index) {
        const uint8_t* bytes = piece(index);
        if (bytes == nullptr && uint64_t{index} * m_pieceSize < m_source.size)
            m_unreadable = true;
        return bytes;
    };
}

bool CJpegTrail::Begin(uint32_t pieces)
{
    m_source.size = uint64_t{pieces} * m_pieceSize;
    if (m_pieceSize == 0 || !ReadJpegTables(m_source, m_tables) || m_tables.Mcus() == 0)
        return false;
    m_decoder.emplace(m_tables, m_source);
    m_state = m_decoder->Begin();
    m_own = 0;
    m_baseline = {};
    return true;
}

bool CJpegTrail::Foreign(const SJpegEdgeTally& tally, double baseline) const
{
    return baseline > 0 && tally.pairs >= kMinPiecePairs &&
           tally.Mean() > std::max(baseline * kForeignEdgeRatio, baseline + kForeignEdgeMargin);
}

CJpegDecoder::EStop CJpegTrail::RunPiece(SJpegDecodeState& state, uint32_t index, SJpegEdgeTally& tally,
                                         uint64_t& errorAt, uint32_t bytes)
{
    std::vector<SJpegEdgeTally> tallies;
    const CJpegDecoder::EStop stop = m_decoder->Run(
        state, uint64_t{index} * m_pieceSize + std::min(bytes, m_pieceSize), tallies, index, {}, errorAt);
    tally = {};
    for (const SJpegEdgeTally& t : tallies)
        tally.Add(t);
    return stop;
}

CJpegTrail::SFollow CJpegTrail::Follow(uint32_t pieces)
{
    m_unreadable = false;
    SFollow result = FollowOn(pieces);
    result.unreadable = m_unreadable;
    return result;
}

CJpegTrail::SFollow CJpegTrail::FollowOn(uint32_t pieces)
{
    SFollow result;
    result.own = m_own;
    if (!m_decoder || pieces <= m_own)
        return result;
    m_source.size = uint64_t{pieces} * m_pieceSize;
    // Quickly, piece by piece, keeping the state at the last pieces' ends.
    std::deque<std::pair<uint32_t, SJpegDecodeState>> ring{{m_own, m_state}};
    m_decoder->SetEdges(false);
    SJpegDecodeState state = m_state;
    uint32_t failed = pieces;  // the piece where an error showed
    for (uint32_t i = m_own; i < pieces; ++i) {
        SJpegEdgeTally tally;
        uint64_t errorAt = 0;
        const CJpegDecoder::EStop stop = RunPiece(state, i, tally, errorAt);
        if (stop == CJpegDecoder::EStop::End) {
            result.verdict = EVerdict::Whole;
            result.length = m_decoder->EndOffset();
            return result;
        }
        if (stop != CJpegDecoder::EStop::OutOfData) {
            failed = i;
            break;
        }
        ring.emplace_back(i + 1, state);
        if (ring.size() > kEdgePieces + 1)
            ring.pop_front();
    }
    // Again with edges over the last pieces, up to and with the one that failed.
    m_decoder->SetEdges(true);
    const uint32_t from = ring.front().first;
    state = ring.front().second;
    state.edgesFrom = state.mcu;
    std::vector<SJpegEdgeTally> tallies;
    std::vector<SJpegDecodeState> ends;  // the state at the end of piece from + i
    uint64_t errorAt = 0;
    bool error = false;
    for (uint32_t i = from; i < pieces && i <= failed; ++i) {
        SJpegEdgeTally tally;
        const CJpegDecoder::EStop stop = RunPiece(state, i, tally, errorAt);
        tallies.push_back(tally);
        if (stop == CJpegDecoder::EStop::End) {  // cannot differ from the quick pass, but be safe
            result.verdict = EVerdict::Whole;
            result.length = m_decoder->EndOffset();
            return result;
        }
        if (stop != CJpegDecoder::EStop::OutOfData) {
            error = true;
            failed = i;
            break;
        }
        ends.push_back(state);
    }
    if (!error)
        failed = pieces;
    // The first piece from which on every piece up to the failure has edges foreign to the
    // picture's own, as the pieces before it show them.
    uint32_t cut = failed;
    SJpegEdgeTally before = m_baseline;
    for (uint32_t p = from; p < failed; ++p) {
        if (p > from) {
            const double baseline = BaselineOf(before);
            bool foreign = baseline > 0;
            for (uint32_t q = p; q < failed && foreign; ++q)
                foreign = Foreign(tallies[q - from], baseline);
            if (foreign) {
                cut = p;
                break;
            }
        }
        before.Add(tallies[p - from]);
    }
    auto baselineBefore = [&](uint32_t end) {
        SJpegEdgeTally base = m_baseline;
        for (uint32_t i = from; i < end; ++i)
            base.Add(tallies[i - from]);
        return BaselineOf(base);
    };
    if (error && cut == failed) {
        const uint64_t into = errorAt - uint64_t{failed} * m_pieceSize;
        // A piece with no edges to judge it by (a progressive picture's AC scans) is judged by
        // its codes alone: the picture's own data holds no error.
        const bool foreign = errorAt < uint64_t{failed} * m_pieceSize || into < kErrorNearStart ||
                             tallies[failed - from].pairs < kMinPiecePairs ||
                             Foreign(tallies[failed - from], baselineBefore(failed));
        if (!foreign || failed == 0) {
            // The error came long after the data stopped being the picture's own (another
            // picture's data with the same tables decodes for a long while): the first piece
            // whose edges leap is where the joint lies. Without one, the picture is damaged.
            if (CutAtFirstLeap(failed))
                return {EVerdict::Cut, 0, m_own};
            result.verdict = EVerdict::Damaged;
            return result;
        }
    }
    if (cut <= m_own) {
        result.verdict = EVerdict::Cut;
        result.own = m_own;
        return result;
    }
    for (uint32_t i = from; i < cut; ++i)
        m_baseline.Add(tallies[i - from]);
    if (cut == from) {
        m_state = ring.front().second;
        m_state.edgesFrom = m_state.mcu;
    } else {
        m_state = ends[cut - 1 - from];
    }
    m_own = cut;
    result.verdict = EVerdict::Cut;
    result.own = cut;
    return result;
}

bool CJpegTrail::CutAtFirstLeap(uint32_t last)
{
    m_decoder->SetEdges(true);
    SJpegDecodeState state = m_state;
    state.edgesFrom = state.mcu;
    SJpegEdgeTally before = m_baseline;
    for (uint32_t i = m_own; i <= last; ++i) {
        SJpegDecodeState atStart = state;
        SJpegEdgeTally tally;
        uint64_t errorAt = 0;
        const CJpegDecoder::EStop stop = RunPiece(state, i, tally, errorAt);
        if (i > m_own && Foreign(tally, BaselineOf(before))) {
            // The pieces before it are the picture's own, as decoded here.
            m_state = std::move(atStart);
            m_baseline = before;
            m_own = i;
            return true;
        }
        if (stop != CJpegDecoder::EStop::OutOfData)
            return false;
        before.Add(tally);
    }
    return false;
}

CJpegTrail::STry CJpegTrail::Try()
{
    STry result;
    if (!m_decoder)
        return result;
    m_source.size = uint64_t{m_own + 1} * m_pieceSize;
    m_decoder->SetEdges(true);
    SJpegDecodeState state = m_state;
    SJpegEdgeTally tally;
    uint64_t errorAt = 0;
    // The candidate's first bytes tell: other data fails within them, and the rest of it is
    // decoded when the candidate is followed.
    const CJpegDecoder::EStop stop = RunPiece(state, m_own, tally, errorAt, kTriedBytes);
    if (stop == CJpegDecoder::EStop::End) {
        result.decodes = result.ends = true;
        result.length = m_decoder->EndOffset();
    } else if (stop == CJpegDecoder::EStop::OutOfData) {
        result.decodes = true;
    }
    const double baseline = BaselineOf(m_baseline);
    result.ratio = baseline > 0 && tally.pairs > 0 ? tally.Mean() / baseline : 1.0;
    return result;
}
