#pragma once
// A baseline JPEG's entropy-coded data decoded block by block, over any byte stream, with a
// state that can be kept and taken up again: what tells where a picture stops being its own
// and which candidate fragment goes on with it.
//
// Each block is Huffman-decoded (a code no table holds, a coefficient past the 64th, a
// restart marker out of sequence, padding that is not all ones, a marker inside a block:
// each is an error) and its edge pixels are computed (a partial inverse DCT of its first and
// last rows and columns) and compared with those of the blocks above and to its left. The
// pixels of a picture go on smoothly across a block's edge; data that is not the picture's
// own, even when it decodes, does not: the mean difference across edges rises several-fold.
//
// Only what cameras write is decoded: 8-bit baseline or extended Huffman frames whose first
// scan holds every component. Progressive and arithmetic-coded pictures are not.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// The bytes of a picture as a stream: `Piece(index)` gives its index-th piece (a cluster),
// every piece but the last `pieceSize` bytes long, or null when there is none.
struct SJpegByteSource {
    uint32_t pieceSize = 0;
    uint64_t size = 0;  // the stream's length in bytes
    std::function<const uint8_t*(uint32_t index)> piece;
};

// A stream's pieces taken one at a time: the piece at hand is kept until a byte elsewhere is
// asked for.
class CJpegPieces {
public:
    explicit CJpegPieces(const SJpegByteSource& source) : m_source(source) {}
    // The byte at `offset`: false past the stream's end or in a piece that cannot be read.
    bool ByteAt(uint64_t offset, uint8_t& byte)
    {
        if (offset - m_start >= m_length && !Fetch(offset))
            return false;
        byte = m_piece[offset - m_start];
        return true;
    }
    // The bytes of the piece at hand from `offset` to its end (none when it is not at hand).
    uint64_t AtHand(uint64_t offset, const uint8_t*& bytes) const
    {
        if (offset - m_start >= m_length)
            return 0;
        bytes = m_piece + (offset - m_start);
        return m_length - (offset - m_start);
    }
    // The caller read other pieces meanwhile, which may have moved the one at hand.
    void Forget()
    {
        m_piece = nullptr;
        m_length = 0;
    }

private:
    bool Fetch(uint64_t offset);

    const SJpegByteSource& m_source;
    const uint8_t* m_piece = nullptr;
    uint64_t m_start = 0, m_length = 0;
};

struct SJpegHuffman {
    bool present = false;
    // Codes of up to 9 bits at once: (length << 8) | symbol, 0 when longer.
    std::array<uint16_t, 512> fast{};
    std::array<int32_t, 18> maxCode{};
    std::array<int32_t, 17> valueOffset{};
    std::array<uint8_t, 256> values{};
};

struct SJpegComponent {
    uint8_t id = 0, h = 1, v = 1, quant = 0, dc = 0, ac = 0;
    uint32_t blocksWide = 0;  // over the whole MCU grid
    uint32_t edgeAt = 0;      // where its row of bottom edges begins in the state's edge row
};

// What a picture's header says that its coded data needs.
struct SJpegTables {
    uint32_t width = 0, height = 0;
    std::array<SJpegComponent, 4> components{};
    uint32_t componentCount = 0;
    std::array<std::array<uint16_t, 64>, 4> quant{};  // in natural order
    std::array<SJpegHuffman, 4> dc{}, ac{};
    uint32_t restartInterval = 0;
    uint32_t mcusWide = 0, mcusHigh = 0;
    uint64_t dataStart = 0;  // the first byte of the first scan's coded data
    uint64_t Mcus() const { return uint64_t{mcusWide} * mcusHigh; }
};

// Reads the header from the stream's first byte (SOI) to the end of the first scan's header.
// False when the picture is none this decoder takes (or the header is unsound, or cut).
bool ReadJpegTables(const SJpegByteSource& source, SJpegTables& tables);

// Where a decode stands between two MCUs: everything needed to go on from there.
struct SJpegDecodeState {
    uint64_t next = 0;     // the stream offset of the next byte to fetch
    uint64_t bits = 0;     // bits fetched and not used, the oldest in the highest places
    int32_t count = 0;     // how many
    int32_t padded = 0;    // of those, the zeros put in after a marker or the stream's end
    uint8_t marker = 0;    // the marker met, or 0
    uint64_t markerAt = 0;
    std::array<int32_t, 4> dcPredictor{};
    uint64_t mcu = 0;      // MCUs decoded
    uint32_t nextRestart = 0;
    bool restartTaken = false;  // the restart marker before this MCU was read already
    // The first MCU decoded with edges: blocks before it left no edges to compare with.
    uint64_t edgesFrom = 0;
    // Per component, the two bottom rows of pixels of the last block decoded in each block
    // column (the last row, then the one above it); and the two right columns of the last
    // block decoded in each of its block rows of an MCU.
    std::vector<uint8_t> bottomEdges;
    std::array<std::array<uint8_t, 16 * 4>, 4> rightEdges{};
};

// How the blocks of a stretch of the stream fared.
struct SJpegEdgeTally {
    uint64_t difference = 0;  // summed absolute differences across edges
    // Summed absolute differences between each edge row and the row beside it inside its
    // block, on both sides: how much the picture varies there anyway.
    uint64_t activity = 0;
    uint64_t pairs = 0;       // pixel pairs compared across edges
    uint64_t mcus = 0;
    // The difference across edges against the picture's own variation beside them: about 1
    // where the picture goes on smoothly, whatever its texture; several times that across a
    // joint with data that is not its own. A level of variation is assumed where the picture
    // is flat.
    double Mean() const
    {
        return pairs == 0 ? 0.0
                          : static_cast<double>(difference) /
                                (static_cast<double>(activity) / 2.0 + static_cast<double>(pairs));
    }
    void Add(const SJpegEdgeTally& t)
    {
        difference += t.difference;
        activity += t.activity;
        pairs += t.pairs;
        mcus += t.mcus;
    }
};

class CJpegDecoder {
public:
    enum class EStop {
        End,        // every MCU decoded and the end-of-image marker follows
        Error,      // the data cannot be this picture's coded data
        OutOfData,  // the stream (or the limit) ended first
        Stopped,    // the visitor asked to stop
    };

    CJpegDecoder(const SJpegTables& tables, const SJpegByteSource& source);
    // The state at the first MCU.
    SJpegDecodeState Begin() const;
    // Decodes from `state` on, MCU by MCU, fetching no byte at or past `limit`. Before each
    // MCU `visit(state)` is called (return false to stop); each decoded MCU's edges are added
    // to `tally` of the piece holding its last byte: tallies[piece - firstPiece]. `state`
    // ends at the last MCU boundary reached; `errorAt` is the stream offset where an error
    // showed.
    EStop Run(SJpegDecodeState& state, uint64_t limit, std::vector<SJpegEdgeTally>& tallies, uint32_t firstPiece,
              const std::function<bool(const SJpegDecodeState&)>& visit, uint64_t& errorAt);
    // Whether blocks' edges are computed and compared (else only their codes are checked,
    // several times faster).
    void SetEdges(bool edges) { m_edges = edges; }
    // The stream offset just past the end-of-image marker after End.
    uint64_t EndOffset() const { return m_endOffset; }

private:
    bool Fill(SJpegDecodeState& s, int32_t need, uint64_t limit);
    bool Decode(SJpegDecodeState& s, const SJpegHuffman& table, uint64_t limit, int32_t& symbol);
    bool Receive(SJpegDecodeState& s, int32_t size, uint64_t limit, int32_t& value);
    bool DecodeBlock(SJpegDecodeState& s, uint32_t c, uint64_t limit, std::array<int32_t, 64>& coefficients,
                     uint64_t& nonzero);
    // Reads the byte at `offset` of the stream; false past its end.
    // After the MCUs of an interval (or of the picture): the padding to the byte's end must be
    // ones, and the marker `code` must follow with no data before it.
    bool TakeMarker(SJpegDecodeState& s, uint64_t limit, uint8_t code, bool& outOfData);
    bool TakeEnd(SJpegDecodeState& s, uint64_t limit, bool& outOfData);

    const SJpegTables& m_tables;
    const SJpegByteSource& m_source;
    CJpegPieces m_pieces;
    uint64_t m_endOffset = 0;
    bool m_edges = true;
    std::vector<std::pair<uint32_t, uint32_t>> m_blocks;  // (component, row in MCU) of each block of an MCU
    std::vector<uint32_t> m_blockColumn;                  // its column in the MCU
};
