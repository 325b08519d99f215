/*
 * Reads the header of a sequential, Huffman-coded JPEG into tables, then decodes its data one MCU
 * at a time to see how far it holds together. ReadJpegTables must succeed first; Begin then gives
 * a state at the first coded byte, and Run advances it until the end marker, an error, a refusal
 * by the visitor or a lack of data. The state carries the position, the bit buffer and the edge
 * pixels of decoded blocks, so a run that lacked data can go on with a higher limit. Differences
 * across block borders are tallied by source piece on the way.
 */
#include "carve/JpegDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "carve/PictureFormat.h"

namespace {

// Maps a coefficient's place in the stream to its row-major place in the block: the third one, k =
// 2, belongs at 8, the start of the second row.
constexpr std::array<uint8_t, 64> kZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A header is read this far at most before it is taken for none.
constexpr uint64_t kMaxHeader = 4u << 20;

// The inverse DCT's basis: K[y][v] = C(v) / 2 * cos((2y + 1) v pi / 16).
struct SBasis {
    float k[8][8];
    SBasis()
    {
        // For v = 0 an entry is about 0.354, and two of them multiply to 1/8, so a lone DC value
        // of 80 raises each pixel by 10.
        for (int y = 0; y < 8; ++y)
            for (int v = 0; v < 8; ++v)
                k[y][v] = static_cast<float>((v == 0 ? std::sqrt(0.5) : 1.0) / 2.0 *
                                             std::cos((2 * y + 1) * v * 3.14159265358979323846 / 16.0));
    }
};
const SBasis kBasis;

// The stream read byte by byte, for the header.
class CHeaderReader {
public:
    explicit CHeaderReader(const SJpegByteSource& source) : m_source(source), m_pieces(source) {}
    bool Byte(uint8_t& b)
    {
        if (m_at >= kMaxHeader || !m_pieces.ByteAt(m_at, b))
            return false;
        ++m_at;
        return true;
    }
    bool Word(uint32_t& w)
    {
        uint8_t a = 0, b = 0;
        if (!Byte(a) || !Byte(b))
            return false;
        w = uint32_t{a} << 8 | b;
        return true;
    }
    bool Bytes(uint8_t* to, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            if (!Byte(to[i]))
                return false;
        return true;
    }
    bool Skip(uint32_t n)
    {
        // Moves on without reading the skipped bytes. Ending exactly at the source's size is
        // accepted here; the kMaxHeader limit is applied by the next Byte.
        m_at += n;
        return m_at <= m_source.size;
    }
    uint64_t At() const { return m_at; }

private:
    const SJpegByteSource& m_source;
    CJpegPieces m_pieces;
    uint64_t m_at = 0;
};

// Builds the lookup of a table HuffmanTableIsSound accepted.
void BuildHuffman(const uint8_t* counts, const uint8_t* symbols, uint32_t total, SJpegHuffman& table)
{
    table = SJpegHuffman{};
    int32_t code = 0;
    uint32_t k = 0;
    for (int32_t length = 1; length <= 16; ++length) {
        const uint32_t n = counts[length - 1];
        // Codes of one length are consecutive, so code + valueOffset is the symbol's index. With
        // two codes of length 2 and none of length 1, length 3 starts at code 4 with k = 2: the
        // offset is -2, and code 100 finds symbol 2.
        table.valueOffset[length] = static_cast<int32_t>(k) - code;
        for (uint32_t i = 0; i < n; ++i, ++k, ++code) {
            if (length <= 9) {
                const int32_t shift = 9 - length;
                // A short code fills each 9-bit index that begins with it: 100 has shift 6 and
                // fills entries 256 to 319. An entry holds the length above the symbol, so a
                // filled one is never 0 and 0 can mean "no short code".
                for (int32_t fill = 0; fill < (1 << shift); ++fill)
                    table.fast[(code << shift) | fill] = static_cast<uint16_t>(length << 8 | symbols[k]);
            }
        }
        // The largest code of this length; -1 lets no code match where the length has none.
        table.maxCode[length] = n == 0 ? -1 : code - 1;
        code <<= 1;
    }
    table.maxCode[17] = 0x7FFFFFFF;
    std::copy(symbols, symbols + total, table.values.begin());
    table.present = true;
}

bool ReadFrame(CHeaderReader& in, uint32_t length, SJpegTables& t)
{
    uint8_t f[6 + 3 * 4];
    // `length` counts its own two bytes. Its limit of 20 keeps the read within the 18-byte buffer;
    // three components make it 8 + 9 = 17.
    if (length < 8 || length > 8 + 3 * 4 - 2 + 2 || !in.Bytes(f, length - 2))
        return false;
    t.height = uint32_t{f[1]} << 8 | f[2];
    t.width = uint32_t{f[3]} << 8 | f[4];
    t.componentCount = f[5];
    if (f[0] != 8 || t.width == 0 || t.height == 0 || t.componentCount < 1 || t.componentCount > 4 ||
        length != 8 + 3 * t.componentCount)
        return false;
    uint32_t hMax = 1, vMax = 1;
    for (uint32_t i = 0; i < t.componentCount; ++i) {
        SJpegComponent& c = t.components[i];
        c.id = f[6 + 3 * i];
        // One byte holds both sampling factors: 0x21 means two blocks across and one down in each
        // MCU.
        c.h = f[7 + 3 * i] >> 4;
        c.v = f[7 + 3 * i] & 15;
        c.quant = f[8 + 3 * i];
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant > 3)
            return false;
        hMax = std::max<uint32_t>(hMax, c.h);
        vMax = std::max<uint32_t>(vMax, c.v);
    }
    if (t.componentCount == 1) {
        // A single component's scan is not interleaved: an MCU is one block.
        t.components[0].h = t.components[0].v = 1;
        hMax = vMax = 1;
    }
    // Rounded up, since partial MCUs are coded whole: a width of 1000 with hMax 2 gives 1015 / 16
    // = 63 MCUs, which cover 1008 pixels.
    t.mcusWide = (t.width + 8 * hMax - 1) / (8 * hMax);
    t.mcusHigh = (t.height + 8 * vMax - 1) / (8 * vMax);
    uint32_t edgeAt = 0;
    for (uint32_t i = 0; i < t.componentCount; ++i) {
        SJpegComponent& c = t.components[i];
        // Each block column keeps 16 bytes, two lines of 8 pixels, in one array shared by the
        // components. With 63 MCUs and h = 2 the first component has 126 columns, so the second
        // starts at 2016. Begin sizes the array by the same rule.
        c.blocksWide = t.mcusWide * c.h;
        c.edgeAt = edgeAt;
        edgeAt += c.blocksWide * 16;
    }
    return true;
}

bool ReadScan(CHeaderReader& in, uint32_t length, SJpegTables& t)
{
    uint8_t s[1 + 2 * 4 + 3];
    if (length < 8 || length > 2 + sizeof s || !in.Bytes(s, length - 2))
        return false;
    const uint32_t n = s[0];
    // The scan must hold all the frame's components, and the loop below wants them in the frame's
    // order; a picture split into several scans is refused.
    if (n != t.componentCount || length != 6 + 2 * n)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        SJpegComponent& c = t.components[i];
        if (s[1 + 2 * i] != c.id)
            return false;
        c.dc = s[2 + 2 * i] >> 4;
        c.ac = s[2 + 2 * i] & 15;
        // The range checks come first because they guard the indexing, and a table must have been
        // defined before the scan that uses it.
        if (c.dc > 3 || c.ac > 3 || !t.dc[c.dc].present || !t.ac[c.ac].present)
            return false;
    }
    const uint8_t* p = s + 1 + 2 * n;
    // A sequential scan covers coefficients 0 to 63 in one pass, without successive approximation.
    return p[0] == 0 && p[1] == 63 && p[2] == 0;
}

bool ReadHuffmanTables(CHeaderReader& in, uint32_t rest, SJpegTables& t)
{
    while (rest > 0) {
        uint8_t head[17];
        uint8_t symbols[256];
        // A class and number byte, then 16 counts of codes, for lengths 1 to 16. One segment may
        // hold several tables.
        if (rest < 17 || !in.Bytes(head, 17))
            return false;
        rest -= 17;
        // Checked before anything is built: the lookup's size rests on it.
        uint32_t total = 0;
        if (!HuffmanTableIsSound(head[0], head + 1, total) || total > rest || !in.Bytes(symbols, total))
            return false;
        rest -= total;
        // The high half of the first byte picks DC (0) or AC, the low half the table's number. A
        // later definition replaces an earlier one.
        SJpegHuffman& table = (head[0] >> 4) == 0 ? t.dc[head[0] & 15] : t.ac[head[0] & 15];
        BuildHuffman(head + 1, symbols, total, table);
    }
    return true;
}

bool ReadQuantTables(CHeaderReader& in, uint32_t rest, SJpegTables& t)
{
    while (rest > 0) {
        uint8_t pq = 0;
        if (!in.Byte(pq) || (pq & 15) > 3 || (pq >> 4) > 1)
            return false;
        // The high half of `pq` gives the width of the values: 64 single bytes or 64 big-endian
        // words.
        const uint32_t size = (pq >> 4) == 0 ? 64 : 128;
        if (rest < 1 + size)
            return false;
        rest -= 1 + size;
        auto& q = t.quant[pq & 15];
        for (uint32_t i = 0; i < 64; ++i) {
            uint32_t value = 0;
            uint8_t b = 0;
            if ((pq >> 4) == 0) {
                if (!in.Byte(b))
                    return false;
                value = b;
            } else if (!in.Word(value)) {
                return false;
            }
            // Stored in row-major order, as DecodeBlock stores its coefficients, so that Run can
            // multiply the two at the same index.
            q[kZigzag[i]] = static_cast<uint16_t>(value);
        }
    }
    return true;
}

}  // namespace

bool ReadJpegTables(const SJpegByteSource& source, SJpegTables& tables)
{
    tables = SJpegTables{};
    if (source.pieceSize == 0)
        return false;
    CHeaderReader in(source);
    uint8_t a = 0, b = 0;
    if (!in.Byte(a) || !in.Byte(b) || a != 0xFF || b != 0xD8)
        return false;
    bool frame = false;
    for (;;) {
        uint8_t prefix = 0, code = 0;
        if (!in.Byte(prefix) || prefix != 0xFF || !in.Byte(code))
            return false;
        // A marker may be preceded by extra FF fill bytes.
        while (code == 0xFF)
            if (!in.Byte(code))
                return false;
        uint32_t length = 0;
        // These codes carry no length field and have no place between the start marker and the
        // scan, so they are ruled out before a length is read.
        if (code == 0xD8 || code == 0xD9 || (code >= 0xD0 && code <= 0xD7) || code == 0x01 || !in.Word(length) ||
            length < 2)
            return false;
        bool ok = true;
        if (code == 0xC0 || code == 0xC1) {
            // A second frame header is refused; it would change the components under tables
            // already laid out.
            ok = !frame && ReadFrame(in, length, tables);
            frame = true;
        } else if ((code >= 0xC2 && code <= 0xCF) && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            return false;  // progressive, lossless, hierarchical or arithmetic-coded
        } else if (code == 0xC4) {
            ok = ReadHuffmanTables(in, length - 2, tables);
        } else if (code == 0xDB) {
            ok = ReadQuantTables(in, length - 2, tables);
        } else if (code == 0xDD) {
            ok = length == 4 && in.Word(tables.restartInterval);
        } else if (code == 0xDA) {
            // The scan is checked against the frame's components and the Huffman tables, so both
            // must have come before it. The coded data begins right after its header.
            if (!frame || !ReadScan(in, length, tables))
                return false;
            tables.dataStart = in.At();
            return true;
        } else {
            ok = in.Skip(length - 2);
        }
        if (!ok)
            return false;
    }
}

CJpegDecoder::CJpegDecoder(const SJpegTables& tables, const SJpegByteSource& source)
    : m_tables(tables), m_source(source), m_pieces(source)
{
    // Lists an MCU's blocks in coded order: by component, then row, then column. Components of
    // 2x2, 1x1 and 1x1 give 4 + 1 + 1 = 6 blocks. Run relies on this order to find neighbours
    // inside the MCU.
    for (uint32_t c = 0; c < tables.componentCount; ++c) {
        const SJpegComponent& component = tables.components[c];
        for (uint32_t y = 0; y < component.v; ++y)
            for (uint32_t x = 0; x < component.h; ++x) {
                m_blocks.emplace_back(c, y);
                m_blockColumn.push_back(x);
            }
    }
}

SJpegDecodeState CJpegDecoder::Begin() const
{
    SJpegDecodeState s;
    s.next = m_tables.dataStart;
    uint32_t edges = 0;
    for (uint32_t c = 0; c < m_tables.componentCount; ++c)
        edges += m_tables.components[c].blocksWide * 16;
    s.bottomEdges.assign(edges, 0);
    return s;
}

bool CJpegPieces::Fetch(uint64_t offset)
{
    if (offset >= m_source.size || m_source.pieceSize == 0)
        return false;
    const uint32_t index = static_cast<uint32_t>(offset / m_source.pieceSize);
    m_piece = m_source.piece(index);
    m_start = uint64_t{index} * m_source.pieceSize;
    // The last piece may be short: a source of 10000 bytes in pieces of 4096 leaves 1808 for piece
    // 2. An unreadable piece gets length 0.
    m_length = m_piece == nullptr ? 0 : std::min<uint64_t>(m_source.pieceSize, m_source.size - m_start);
    return m_piece != nullptr;
}

// Brings `need` bits into the buffer. After a marker (or at the limit) zeros are put in: a
// decode that then uses them has run past the data.
[[gnu::always_inline]] inline bool CJpegDecoder::Fill(SJpegDecodeState& s, int32_t need, uint64_t limit)
{
    // The result is true in each case, even when zeros were put in; missing data shows in
    // `padded`, which callers compare with `count`.
    if (s.count >= need)
        return true;
    // Most of the time the next bytes lie in the piece at hand and hold no FF: taken at once.
    if (s.marker == 0) {
        // Whole bytes that still fit in the 64-bit buffer: with 20 bits held, 44 / 8 = 5.
        const uint32_t n = static_cast<uint32_t>(64 - s.count) / 8;
        const uint8_t* p = nullptr;
        if (n > 0 && s.next + n <= limit && m_pieces.AtHand(s.next, p) >= n) {
            // An FF may be a stuffed data byte or open a marker, so a stretch that holds one goes
            // through the loop below.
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
        if (s.marker == 0 && s.next < limit && m_pieces.ByteAt(s.next, b)) {
            if (b != 0xFF) {
                ++s.next;
            } else {
                // FF 00 stands for a data byte FF; FF with another code, after any fill FFs, is a
                // marker.
                uint64_t at = s.next + 1;
                uint8_t code = 0xFF;
                while (code == 0xFF && at < limit && m_pieces.ByteAt(at, code))
                    at += code == 0xFF ? 1 : 0;
                // `next` stays on the first FF, so the sequence is read again from its start once
                // the limit is higher.
                if (code == 0xFF) {  // the limit (or an unreadable piece) inside the fill bytes
                    s.bits <<= 8;
                    s.count += 8;
                    s.padded += 8;
                    continue;
                }
                if (code != 0x00) {
                    // Once a marker is noted no more bytes are read, only zeros added, until
                    // TakeMarker or TakeEnd clears it. `next` already stands behind it.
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
        // `padded` counts these zeros, which lie at the low end of the buffer, below the real
        // bits.
        s.bits <<= 8;
        s.count += 8;
        s.padded += 8;
    }
    return true;
}

[[gnu::always_inline]] inline bool CJpegDecoder::Decode(SJpegDecodeState& s, const SJpegHuffman& table, uint64_t limit, int32_t& symbol)
{
    // No code is longer than 16 bits, so one fill serves both the lookup and the search.
    Fill(s, 16, limit);
    const uint32_t peek = static_cast<uint32_t>(s.bits >> (s.count - 16)) & 0xFFFF;
    const uint16_t fast = table.fast[peek >> 7];
    if (fast != 0) {
        s.count -= fast >> 8;
        symbol = fast & 0xFF;
        return true;
    }
    // Codes of up to 9 bits were settled by the lookup. The first length whose largest code is not
    // below the prefix is the code's length.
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

[[gnu::always_inline]] inline bool CJpegDecoder::Receive(SJpegDecodeState& s, int32_t size, uint64_t limit, int32_t& value)
{
    if (size == 0) {
        value = 0;
        return true;
    }
    Fill(s, size, limit);
    const auto raw = static_cast<int32_t>((s.bits >> (s.count - size)) & ((1u << size) - 1));
    s.count -= size;
    // A value whose top bit is 0 is negative: with 3 bits, 101 is 5, while 010 is 2 - 8 + 1 = -5.
    value = raw < (1 << (size - 1)) ? raw - (1 << size) + 1 : raw;
    return true;
}

[[gnu::always_inline]] inline bool CJpegDecoder::DecodeBlock(SJpegDecodeState& s, uint32_t c, uint64_t limit,
                               std::array<int32_t, 64>& coefficients, uint64_t& nonzero)
{
    const SJpegComponent& component = m_tables.components[c];
    int32_t symbol = 0, value = 0;
    if (!Decode(s, m_tables.dc[component.dc], limit, symbol) || symbol > 11 || !Receive(s, symbol, limit, value))
        return false;
    // The stream holds only the difference from the component's previous block, so one wrong block
    // shifts all that follow until a restart.
    s.dcPredictor[c] += value;
    // Only the coefficients `nonzero` names are written, and only those are read.
    coefficients[0] = s.dcPredictor[c];
    nonzero = 1;
    for (int32_t k = 1; k < 64;) {
        if (!Decode(s, m_tables.ac[component.ac], limit, symbol))
            return false;
        const int32_t run = symbol >> 4, size = symbol & 15;
        if (size == 0) {
            // Size 0 with run 15 means sixteen zeros; with another run it ends the block.
            if (run != 15)
                break;  // end of block
            k += 16;
            continue;
        }
        // Symbol 0x32 at k = 1 skips 3 zeros and reads a 2-bit value for k = 4, which is place 9
        // in the block. The check on k must come before kZigzag is indexed.
        k += run;
        if (k > 63 || size > 10 || !Receive(s, size, limit, value))
            return false;
        coefficients[kZigzag[k]] = value;
        nonzero |= uint64_t{1} << kZigzag[k];
        ++k;
    }
    return true;
}

bool CJpegDecoder::TakeMarker(SJpegDecodeState& s, uint64_t limit, uint8_t code, bool& outOfData)
{
    outOfData = false;
    // Bits that came from the data. A negative number means the last MCU used up zeros put in
    // after its end.
    const int32_t real = s.count - s.padded;
    if (real < 0)
        return false;
    const int32_t fraction = real % 8;
    if (real >= 8)
        return false;  // a whole byte of data where the marker belongs
    const uint64_t ones = (uint64_t{1} << fraction) - 1;
    // With 21 bits held, 16 of them zeros put in, the 5 real bits on top must all be 1.
    if (((s.bits >> (s.count - fraction)) & ones) != ones)
        return false;  // encoders pad with ones
    s.bits = 0;
    s.count = s.padded = 0;
    // The data may have ended on a byte border with the marker not yet seen, so it is read now.
    // Zeros without a marker mean the limit came first, and the caller may try again with more
    // data.
    if (s.marker == 0) {
        Fill(s, 8, limit);
        if (s.marker == 0) {
            outOfData = s.padded > 0;
            return false;  // data where the marker belongs (or none to read)
        }
    }
    const bool right = s.marker == code;
    // Clearing the marker lets Fill read on from `next`, just behind it. This is done for a wrong
    // marker too.
    s.bits = 0;
    s.count = s.padded = 0;
    s.marker = 0;
    return right;
}

// The end-of-image marker after the last MCU. Some encoders leave a byte or two, or a last
// restart marker, before it: a few are passed over.
bool CJpegDecoder::TakeEnd(SJpegDecodeState& s, uint64_t limit, bool& outOfData)
{
    outOfData = false;
    for (int tries = 0; tries < 2; ++tries) {
        // Up to 4 bytes of whatever before a marker.
        for (int extra = 0; s.marker == 0 && extra < 5; ++extra) {
            s.bits = 0;
            s.count = s.padded = 0;
            Fill(s, 8, limit);
            if (s.marker == 0 && s.padded > 0) {
                outOfData = true;
                return false;
            }
        }
        if (s.marker == 0xD9)
            return true;
        // No marker at all (0) fails here as well. A restart marker is passed over once; the
        // second try must then meet D9.
        if (s.marker < 0xD0 || s.marker > 0xD7)
            return false;
        s.marker = 0;
    }
    return false;
}

// Decodes from the state `s` up to `limit`, which is cut to the source's size. On OutOfData the
// state is back at the start of the unfinished step, so a later call with a higher limit repeats
// that step whole; on Error it is left where decoding failed.
CJpegDecoder::EStop CJpegDecoder::Run(SJpegDecodeState& s, uint64_t limit, std::vector<SJpegEdgeTally>& tallies,
                                      uint32_t firstPiece, const std::function<bool(const SJpegDecodeState&)>& visit,
                                      uint64_t& errorAt)
{
    limit = std::min(limit, m_source.size);
    m_pieces.Forget();  // pieces may have moved since the last run
    const uint64_t total = m_tables.Mcus();
    const uint32_t interval = m_tables.restartInterval;
    std::array<int32_t, 64> coef{};
    // The edges of this MCU's blocks, staged until the whole MCU has decoded.
    // Each edge as two lines: the outer one, then the one beside it inside the block.
    struct SStaged {
        uint8_t top[16], bottom[16], left[16], right[16];
    };
    std::vector<SStaged> staged(m_blocks.size());
    const auto& K = kBasis.k;
    // What an MCU or a marker changes but its edges: put back when it ran out of data.
    struct SScalars {
        uint64_t next, bits;
        int32_t count, padded;
        uint8_t marker;
        uint64_t markerAt;
        std::array<int32_t, 4> predictor;
        uint32_t nextRestart;
        bool restartTaken;
    };
    auto save = [&s] {
        return SScalars{s.next, s.bits, s.count, s.padded, s.marker, s.markerAt, s.dcPredictor, s.nextRestart,
                        s.restartTaken};
    };
    auto restore = [&s](const SScalars& k) {
        s.next = k.next;
        s.bits = k.bits;
        s.count = k.count;
        s.padded = k.padded;
        s.marker = k.marker;
        s.markerAt = k.markerAt;
        s.dcPredictor = k.predictor;
        s.nextRestart = k.nextRestart;
        s.restartTaken = k.restartTaken;
    };
    while (true) {
        // Zeros put in at the limit are no data: they are dropped between MCUs, so that the
        // state holds only bytes that were read.
        if (s.marker == 0 && s.padded > 0) {
            s.bits >>= s.padded;
            s.count -= s.padded;
            s.padded = 0;
        }
        const bool end = s.mcu == total;
        // With an interval of 4 a marker is due before MCU 4, 8 and so on. `restartTaken` keeps it
        // from being asked for twice when a run stopped or ran out at that same MCU is taken up
        // again.
        if (end || (interval != 0 && s.mcu != 0 && s.mcu % interval == 0 && !s.restartTaken)) {
            // The end-of-image marker after the last MCU; the restart marker due after an
            // interval's.
            const SScalars before = save();
            bool outOfData = false;
            if (!(end ? TakeEnd(s, limit, outOfData)
                      : TakeMarker(s, limit, static_cast<uint8_t>(0xD0 + s.nextRestart), outOfData))) {
                errorAt = s.next;
                if (outOfData)
                    restore(before);
                return outOfData ? EStop::OutOfData : EStop::Error;
            }
            if (end) {
                m_endOffset = s.next;
                return EStop::End;
            }
            // Restart markers count D0 to D7 and begin again at D0. Each one resets the DC
            // predictors, since differences start afresh behind it.
            s.nextRestart = (s.nextRestart + 1) & 7;
            s.dcPredictor.fill(0);
            s.restartTaken = true;
        }
        // The visitor sees the state between two MCUs, after any restart marker, with no zeros in
        // the buffer unless a marker was met.
        if (visit && !visit(s))
            return EStop::Stopped;
        const SScalars before = save();
        SJpegEdgeTally tally;
        bool failed = false;
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            const uint32_t c = m_blocks[b].first;
            uint64_t nonzero = 0;
            // Fewer bits left than were padded means that some of the zeros were used as data,
            // even though each code was valid.
            if (!DecodeBlock(s, c, limit, coef, nonzero) || s.count < s.padded) {
                failed = true;
                break;
            }
            // Without edges only the bit stream is checked, and the tally gets no pixel pairs.
            if (!m_edges)
                continue;
            // The block's four edges and the lines beside them, from its coefficients that are
            // not zero: rows 0, 1, 6 and 7, columns 0, 1, 6 and 7.
            const auto& q = m_tables.quant[m_tables.components[c].quant];
            float top[16] = {}, bottom[16] = {}, left[16] = {}, right[16] = {};
            // Visits the set bits from the lowest up; m & (m - 1) clears the one just handled. Bit
            // i is the coefficient in row v = i / 8 and column u = i % 8.
            for (uint64_t m = nonzero; m != 0; m &= m - 1) {
                const int i = __builtin_ctzll(m);
                const float f = static_cast<float>(coef[i] * q[i]);
                const int v = i / 8, u = i % 8;
                const float r0 = f * K[0][v], r1 = f * K[1][v], r6 = f * K[6][v], r7 = f * K[7][v];
                const float c0 = f * K[0][u], c1 = f * K[1][u], c6 = f * K[6][u], c7 = f * K[7][u];
                for (int x = 0; x < 8; ++x) {
                    const float ku = K[x][u], kv = K[x][v];
                    // Each coefficient adds f * K[y][v] * K[x][u] to pixel (x, y). Fixing y or x
                    // to a line near the edge avoids working out all 64 pixels.
                    top[x] += r0 * ku;
                    top[8 + x] += r1 * ku;
                    bottom[x] += r7 * ku;
                    bottom[8 + x] += r6 * ku;
                    left[x] += c0 * kv;
                    left[8 + x] += c1 * kv;
                    right[x] += c7 * kv;
                    right[8 + x] += c6 * kv;
                }
            }
            SStaged& e = staged[b];
            auto pixel = [](float value) {
                // Samples are coded around 0, so 128 is added back; the further 0.5 rounds.
                return static_cast<uint8_t>(std::clamp(static_cast<int>(value + 128.5f), 0, 255));
            };
            for (int x = 0; x < 16; ++x) {
                e.top[x] = pixel(top[x]);
                e.bottom[x] = pixel(bottom[x]);
                e.left[x] = pixel(left[x]);
                e.right[x] = pixel(right[x]);
            }
            // Its neighbours above and to the left: in this MCU, or decoded before it.
            const SJpegComponent& component = m_tables.components[c];
            const uint32_t row = m_blocks[b].second, column = m_blockColumn[b];
            const uint64_t blockRow = (s.mcu / m_tables.mcusWide) * component.v + row;
            const uint64_t blockColumn = (s.mcu % m_tables.mcusWide) * component.h + column;
            const uint8_t* above = nullptr;
            const uint8_t* leftOf = nullptr;
            // Blocks of a component follow each other row by row, so the one above lies
            // component.h earlier: in a 2x2 component, block 2 is below block 0. Otherwise the
            // edge is from the MCU row above, and counts only if that MCU, mcusWide back, is not
            // before `edgesFrom`.
            if (row > 0)
                above = staged[b - component.h].bottom;
            else if (blockRow > 0 && s.mcu >= s.edgesFrom + m_tables.mcusWide)
                above = &s.bottomEdges[component.edgeAt + blockColumn * 16];
            // The same rule to the left: the MCU before this one must be at `edgesFrom` or later,
            // and the first block column has no neighbour.
            if (column > 0)
                leftOf = staged[b - 1].right;
            else if (blockColumn > 0 && s.mcu > s.edgesFrom)
                leftOf = &s.rightEdges[c][row * 16];
            auto compare = [&tally](const uint8_t* mine, const uint8_t* theirs) {
                for (int x = 0; x < 8; ++x) {
                    // `difference` is the step across the border, `activity` the steps beside it
                    // within both blocks. Pixels 100 (inner 98) and 110 (inner 109) add 10 and 2 +
                    // 1 = 3. A step far above the activity hints at blocks that do not belong
                    // together.
                    tally.difference += static_cast<uint64_t>(std::abs(int{mine[x]} - int{theirs[x]}));
                    tally.activity += static_cast<uint64_t>(std::abs(int{mine[x]} - int{mine[8 + x]}) +
                                                            std::abs(int{theirs[x]} - int{theirs[8 + x]}));
                }
            };
            if (above != nullptr)
                compare(e.top, above);
            if (leftOf != nullptr)
                compare(e.left, leftOf);
            tally.pairs += (above != nullptr ? 8 : 0) + (leftOf != nullptr ? 8 : 0);
        }
        if (failed) {
            // Fill reads ahead, so this may lie some bytes past the code that failed.
            errorAt = s.next;
            // Zeros put in at the limit (not after a marker) were needed: the data ran out.
            if (s.marker == 0 && s.padded > 0) {
                restore(before);
                return EStop::OutOfData;
            }
            return EStop::Error;
        }
        // Written only now, because the comparisons above still needed the previous MCUs' edges
        // and a failed MCU must leave them unchanged. In each row the last column overwrites the
        // others, so `rightEdges` keeps the MCU's right border.
        for (size_t b = 0; b < m_blocks.size() && m_edges; ++b) {
            const uint32_t c = m_blocks[b].first;
            const SJpegComponent& component = m_tables.components[c];
            const uint32_t row = m_blocks[b].second, column = m_blockColumn[b];
            const uint64_t blockColumn = (s.mcu % m_tables.mcusWide) * component.h + column;
            std::copy(staged[b].bottom, staged[b].bottom + 16, &s.bottomEdges[component.edgeAt + blockColumn * 16]);
            std::copy(staged[b].right, staged[b].right + 16, &s.rightEdges[c][row * 16]);
        }
        s.restartTaken = false;
        ++s.mcu;
        tally.mcus = 1;
        // The MCU counts for the piece of the last byte read: with pieces of 4096 and `next` at
        // 8192, byte 8191 is in piece 1. Slot 0 stands for `firstPiece`, and MCUs before it are
        // not tallied.
        const uint64_t lastByte = s.next > 0 ? s.next - 1 : 0;
        const uint64_t piece = lastByte / m_source.pieceSize;
        if (piece >= firstPiece) {
            const size_t slot = static_cast<size_t>(piece - firstPiece);
            if (slot >= tallies.size())
                tallies.resize(slot + 1);
            tallies[slot].Add(tally);
        }
    }
}
