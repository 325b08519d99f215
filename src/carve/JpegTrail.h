#pragma once
// A JPEG followed through its coded data piece by piece (a piece is a cluster): where the
// picture's own data ends in a stretch of clusters, and how well a candidate cluster goes on
// with it. The stream's pieces are whatever the caller maps them to: a file's runs, a
// carved picture's clusters, a fragment chain with a candidate at its end.
//
// A stretch is first decoded quickly (codes only). Where that fails, or the stretch ends
// short of the picture's end, the last few pieces are decoded again with their blocks' edges
// compared: the pieces before an error whose edges differ several-fold from the picture's
// own are another picture's data that happened to decode, and are cut off too.
#include <cstdint>
#include <functional>
#include <optional>

#include "carve/JpegDecoder.h"

// A piece whose mean difference across block edges is this many times the picture's own
// (and a few levels more) is taken for another's data.
inline constexpr double kForeignEdgeRatio = 2.5;
inline constexpr double kForeignEdgeMargin = 0.5;
// A candidate piece is tried on its first bytes this many at most.
inline constexpr uint32_t kTriedBytes = 32768;
// An error this close to a piece's start shows that the piece is foreign.
inline constexpr uint32_t kErrorNearStart = 4096;

class CJpegTrail {
public:
    CJpegTrail(uint32_t pieceSize, std::function<const uint8_t*(uint32_t index)> piece);
    CJpegTrail(const CJpegTrail&) = delete;
    CJpegTrail& operator=(const CJpegTrail&) = delete;

    // Reads the header from the first of at most `pieces` pieces. False when the picture is
    // none the decoder takes (12-bit, arithmetic-coded) or the header is unsound.
    bool Begin(uint32_t pieces);

    enum class EVerdict {
        Whole,    // every MCU decoded and the end-of-image marker follows
        Cut,      // the picture's own data ends at a piece's end, before its end marker
        Damaged,  // an error inside a piece that otherwise looks like the picture's own
    };
    struct SFollow {
        EVerdict verdict = EVerdict::Damaged;
        uint64_t length = 0;  // Whole: the stream offset just past the end-of-image marker
        uint32_t own = 0;     // the pieces that are the picture's own, from the stream's start
        // A piece of the stream could not be read: what lies past it was not judged.
        bool unreadable = false;
    };
    // Decodes on from the pieces settled as the picture's own through the stream's first
    // `pieces` pieces. A Cut moves the settled pieces on to its end.
    SFollow Follow(uint32_t pieces);

    // How the stream's piece Own() goes on with the picture: whether it decodes, ends the
    // picture (at `length`) and how its edges compare with the picture's own.
    struct STry {
        bool decodes = false;
        bool ends = false;
        uint64_t length = 0;
        double ratio = 0;  // its mean edge difference over the picture's own
    };
    STry Try();

    uint32_t Own() const { return m_own; }
    // Where the trail stands, to come back to when a candidate led nowhere.
    struct SMark {
        uint32_t own = 0;
        SJpegDecodeState state;
        SJpegEdgeTally baseline;
    };
    SMark Mark() const { return {m_own, m_state, m_baseline}; }
    void Return(const SMark& mark)
    {
        m_own = mark.own;
        m_state = mark.state;
        m_baseline = mark.baseline;
    }

private:
    SFollow FollowOn(uint32_t pieces);
    bool Foreign(const SJpegEdgeTally& tally, double baseline) const;
    // Decodes the pieces from the settled ones through `last` with edges: the first whose
    // edges leap from the picture's own ends the settled pieces there. False without one.
    bool CutAtFirstLeap(uint32_t last);
    CJpegDecoder::EStop RunPiece(SJpegDecodeState& state, uint32_t index, SJpegEdgeTally& tally, uint64_t& errorAt,
                                 uint32_t bytes = ~uint32_t{0});

    uint32_t m_pieceSize;
    SJpegByteSource m_source;
    SJpegTables m_tables;
    std::optional<CJpegDecoder> m_decoder;
    uint32_t m_own = 0;
    bool m_unreadable = false;  // a piece inside the stream was asked for and not there
    SJpegDecodeState m_state;    // at the end of the own pieces
    SJpegEdgeTally m_baseline;   // the own pieces' edges that were compared
};
