#pragma once
// The decoder's bit reading, shared by its baseline and progressive decodes: bytes fetched
// into a buffer of bits (stuffed zero bytes dropped, a marker kept aside), Huffman codes and
// raw bits taken from it.
#include <cstring>

#include <array>
#include <memory>
#include <vector>

#include "carve/JpegTables.h"

// Brings `need` bits into the buffer. After a marker (or at the limit) zeros are put in: a
// decode that then uses them has run past the data.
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
    // A progressive picture's scan at hand, its units (MCUs, or the blocks of a scan of one
    // component) decoded, and the blocks left of an end-of-band run. `mcu` counts the units
    // of every scan.
    SJpegScan scan;
    uint64_t unit = 0;
    uint32_t eobRun = 0;
    uint32_t scans = 0;     // scans begun
    uint32_t interval = 0;  // the restart interval in force
    std::shared_ptr<const SJpegHuffmanSet> huffman;  // the tables in force
};

// What a unit (an MCU, or a block of a one-component scan) or a marker changes in a decode's
// state but its edges: kept before it, put back when it ran out of data.
struct SJpegScalars {
    uint64_t next, bits;
    int32_t count, padded;
    uint8_t marker;
    uint64_t markerAt;
    std::array<int32_t, 4> predictor;
    uint32_t nextRestart, eobRun;
    bool restartTaken;
};
inline SJpegScalars SaveScalars(const SJpegDecodeState& s)
{
    return {s.next, s.bits, s.count, s.padded, s.marker, s.markerAt, s.dcPredictor, s.nextRestart, s.eobRun,
            s.restartTaken};
}
inline void RestoreScalars(SJpegDecodeState& s, const SJpegScalars& k)
{
    s.next = k.next;
    s.bits = k.bits;
    s.count = k.count;
    s.padded = k.padded;
    s.marker = k.marker;
    s.markerAt = k.markerAt;
    s.dcPredictor = k.predictor;
    s.nextRestart = k.nextRestart;
    s.eobRun = k.eobRun;
    s.restartTaken = k.restartTaken;
}
// Zeros put in at the limit are no data: they are dropped between units, so that the state
// holds only bytes that were read.
inline void DropPadding(SJpegDecodeState& s)
{
    if (s.marker == 0 && s.padded > 0) {
        s.bits >>= s.padded;
        s.count -= s.padded;
        s.padded = 0;
    }
}

[[gnu::always_inline]] inline bool JpegFill(CJpegPieces& pieces, SJpegDecodeState& s, int32_t need, uint64_t limit)
{
    if (s.count >= need)
        return true;
    // Most of the time the next bytes lie in the piece at hand and hold no FF: taken at once.
    if (s.marker == 0) {
        const uint32_t n = static_cast<uint32_t>(64 - s.count) / 8;
        const uint8_t* p = nullptr;
        if (n > 0 && s.next + n <= limit && pieces.AtHand(s.next, p) >= n) {
            if (std::memchr(p, 0xFF, n) == nullptr) {
                for (uint32_t i = 0; i < n; ++i)
                    s.bits = (s.bits << 8) | p[i];
                s.count += static_cast<int32_t>(8 * n);
                s.next += n;
                if (s.count >= need)
                    return true;
            }
        }
    }
    // A few bytes ahead at once: a state between MCUs may hold bytes it has not used yet.
    while (s.count <= 56) {
        uint8_t b = 0;
        if (s.marker == 0 && s.next < limit && pieces.ByteAt(s.next, b)) {
            if (b != 0xFF) {
                ++s.next;
            } else {
                uint64_t at = s.next + 1;
                uint8_t code = 0xFF;
                while (code == 0xFF && at < limit && pieces.ByteAt(at, code))
                    at += code == 0xFF ? 1 : 0;
                if (code == 0xFF) {  // the limit (or an unreadable piece) inside the fill bytes
                    s.bits <<= 8;
                    s.count += 8;
                    s.padded += 8;
                    continue;
                }
                if (code != 0x00) {
                    s.marker = code;
                    s.markerAt = s.next;
                    s.next = at + 1;
                    continue;
                }
                s.next = at + 1;
            }
            s.bits = (s.bits << 8) | b;
            s.count += 8;
            continue;
        }
        s.bits <<= 8;
        s.count += 8;
        s.padded += 8;
    }
    return true;
}

[[gnu::always_inline]] inline bool JpegDecodeSymbol(CJpegPieces& pieces, SJpegDecodeState& s, const SJpegHuffman& table,
                                                    uint64_t limit, int32_t& symbol)
{
    JpegFill(pieces, s, 16, limit);
    const uint32_t peek = static_cast<uint32_t>(s.bits >> (s.count - 16)) & 0xFFFF;
    const uint16_t fast = table.fast[peek >> 7];
    if (fast != 0) {
        s.count -= fast >> 8;
        symbol = fast & 0xFF;
        return true;
    }
    for (int32_t length = 10; length <= 16; ++length) {
        const auto code = static_cast<int32_t>(peek >> (16 - length));
        if (code <= table.maxCode[length]) {
            s.count -= length;
            const int32_t index = code + table.valueOffset[length];
            if (index < 0 || index > 255)
                return false;
            symbol = table.values[index];
            return true;
        }
    }
    return false;
}

[[gnu::always_inline]] inline bool JpegBits(CJpegPieces& pieces, SJpegDecodeState& s, int32_t count, uint64_t limit,
                                            uint32_t& value)
{
    if (count == 0) {
        value = 0;
        return true;
    }
    JpegFill(pieces, s, count, limit);
    value = static_cast<uint32_t>((s.bits >> (s.count - count)) & ((uint64_t{1} << count) - 1));
    s.count -= count;
    return true;
}

// A coefficient's value: `size` bits, the low half of their range standing for the negative
// values.
[[gnu::always_inline]] inline bool JpegReceive(CJpegPieces& pieces, SJpegDecodeState& s, int32_t size, uint64_t limit,
                                               int32_t& value)
{
    uint32_t raw = 0;
    JpegBits(pieces, s, size, limit, raw);
    const auto bits = static_cast<int32_t>(raw);
    value = size == 0 ? 0 : bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
    return true;
}
