#pragma once
// A PNG followed through its chunks piece by piece (a piece is a cluster): each chunk's
// length, type and CRC, and its image data inflated as it comes, each row's filter type
// checked. Another file's data fails within a row or two: its inflate breaks, or a row begins
// with no filter type, or a chunk's CRC does not hold. The pieces are whatever the caller maps
// them to: a carved picture's clusters, a fragment chain with a candidate at its end.
#include <cstdint>
#include <functional>
#include <memory>

class CPngTrail {
public:
    CPngTrail(uint32_t pieceSize, std::function<const uint8_t*(uint32_t index)> piece);
    ~CPngTrail();
    CPngTrail(const CPngTrail&) = delete;
    CPngTrail& operator=(const CPngTrail&) = delete;

    // Reads the signature and the header chunk from the first piece: false when it holds no
    // PNG this trail follows.
    bool Begin();

    enum class EVerdict {
        Whole,  // the end chunk was reached, every chunk's CRC holding
        Cut,    // the picture's own bytes end at a piece's end
    };
    struct SFollow {
        EVerdict verdict = EVerdict::Cut;
        uint64_t length = 0;  // Whole: the stream offset just past the end chunk
        uint32_t own = 0;     // the pieces that are the picture's own, from the stream's start
    };
    // Follows on from the pieces settled as the picture's own through the stream's first
    // `pieces` pieces; the piece where its data fails, and those after, are not its own.
    SFollow Follow(uint32_t pieces);
    uint32_t Own() const;

    // Where the trail stands, to come back to when a candidate led nowhere.
    struct SState;
    class CMark {
    public:
        CMark();
        ~CMark();
        CMark(CMark&&) noexcept;
        CMark& operator=(CMark&&) noexcept;

    private:
        friend class CPngTrail;
        std::unique_ptr<SState> m_state;
    };
    CMark Mark() const;
    void Return(const CMark& mark);

private:
    uint32_t m_pieceSize;
    std::function<const uint8_t*(uint32_t index)> m_piece;
    std::unique_ptr<SState> m_state;  // at the end of the own pieces
};
