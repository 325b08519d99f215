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
// Only 8-bit Huffman-coded frames are decoded: baseline or extended ones whose first scan holds
// every component, and progressive ones. A progressive picture's scans are followed one after
// another, with the tables and restart intervals set between them. Its blocks' edges are
// compared only in the scans of DC coefficients (a DC coefficient is its block's mean, so
// those scans show the picture at an eighth of its size); its other scans are judged by their
// codes alone: a code no table holds, a band overrun, an end-of-band run past the scan's
// blocks, a scan whose data does not end with its last block. Arithmetic-coded pictures are
// not decoded.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "carve/JpegBits.h"
#include "carve/JpegSegments.h"
#include "carve/JpegTables.h"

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
    [[gnu::always_inline]] bool Fill(SJpegDecodeState& s, int32_t need, uint64_t limit) { return JpegFill(m_pieces, s, need, limit); }
    [[gnu::always_inline]] bool Decode(SJpegDecodeState& s, const SJpegHuffman& table, uint64_t limit, int32_t& symbol)
    {
        return JpegDecodeSymbol(m_pieces, s, table, limit, symbol);
    }
    [[gnu::always_inline]] bool Receive(SJpegDecodeState& s, int32_t size, uint64_t limit, int32_t& value)
    {
        return JpegReceive(m_pieces, s, size, limit, value);
    }
    [[gnu::always_inline]] bool Bits(SJpegDecodeState& s, int32_t count, uint64_t limit, uint32_t& value)
    {
        return JpegBits(m_pieces, s, count, limit, value);
    }
    bool DecodeBlock(SJpegDecodeState& s, uint32_t c, uint64_t limit, std::array<int32_t, 64>& coefficients,
                     uint64_t& nonzero);
    // Reads the byte at `offset` of the stream; false past its end.
    // After the MCUs of an interval (or of the picture): the padding to the byte's end must be
    // ones, and the marker `code` must follow with no data before it.
    bool TakeMarker(SJpegDecodeState& s, uint64_t limit, uint8_t code, bool& outOfData);
    bool TakeEnd(SJpegDecodeState& s, uint64_t limit, bool& outOfData);

    // A unit that failed to decode: out of data (its state put back to `before`) when the
    // zeros put in at the limit were needed, else an error.
    static EStop FailedUnit(SJpegDecodeState& s, const SJpegScalars& before, uint64_t& errorAt);
    // A unit's edges, added to the tally of the piece holding its last byte.
    void AddToPiece(const SJpegDecodeState& s, const SJpegEdgeTally& tally, std::vector<SJpegEdgeTally>& tallies,
                    uint32_t firstPiece) const;

    // A progressive picture's scans.
    EStop RunProgressive(SJpegDecodeState& s, uint64_t limit, std::vector<SJpegEdgeTally>& tallies,
                         uint32_t firstPiece, const std::function<bool(const SJpegDecodeState&)>& visit,
                         uint64_t& errorAt);
    // After a scan's last unit: the segments up to the next scan's data (or the image's end).
    std::optional<EStop> NextScan(SJpegDecodeState& s, uint64_t limit, uint64_t& errorAt);
    bool DecodeDcFirst(SJpegDecodeState& s, uint32_t c, uint32_t table, uint64_t limit, int32_t& dc);
    // An end-of-band run's length in blocks, false past the `left` blocks of the scan.
    bool EndOfBandRun(SJpegDecodeState& s, int32_t run, uint64_t left, uint64_t limit, uint32_t& blocks);
    bool DecodeAcFirst(SJpegDecodeState& s, const SJpegHuffman& table, uint8_t* history, uint64_t left,
                       uint64_t limit);
    bool DecodeAcRefine(SJpegDecodeState& s, const SJpegHuffman& table, uint8_t* history, uint64_t left,
                        uint64_t limit);
    // The units of a scan.
    uint64_t UnitsOf(const SJpegScan& scan) const;
    // Where the coefficients' history of a component's block lies, or null without one.
    uint8_t* HistoryOf(uint32_t c, uint64_t column, uint64_t row);

    const SJpegTables& m_tables;
    const SJpegByteSource& m_source;
    CJpegPieces m_pieces;
    uint64_t m_endOffset = 0;
    bool m_edges = true;
    std::vector<std::pair<uint32_t, uint32_t>> m_blocks;  // (component, row in MCU) of each block of an MCU
    std::vector<uint32_t> m_blockColumn;                  // its column in the MCU
    // A progressive picture's: per coefficient of each block, the scan (counted from 1) that
    // made it nonzero, 0xFF while none has. A decode taken up again from an earlier state
    // finds values written by scans it has not reached yet; a scan's block takes only those
    // below its own as nonzero and writes its band anew.
    std::vector<uint8_t> m_history;
};
