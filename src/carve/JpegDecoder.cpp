/*
 * Decodes baseline MCUs from a resumable state and, with edges on, scores how smoothly blocks join
 * their neighbours. Run loops over the MCUs: it takes a marker when one is due, calls the visitor,
 * saves the state's scalars, decodes the blocks while staging their edges, then commits those
 * edges and adds the tally to a stream piece. What a later run needs lives in the caller's
 * SJpegDecodeState, so a copy made in the visitor can be taken up again. Running short of data
 * puts the saved scalars back, while bad data ends the run as an error. Progressive pictures go to
 * RunProgressive.
 */
#include "carve/JpegDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The inverse DCT's basis: K[y][v] = C(v) / 2 * cos((2y + 1) v pi / 16).
struct SBasis {
    // The first index is the pixel's place, the second the frequency. K[0][0] is about 0.3536, and
    // used once per axis it makes a lone DC value of 80 add 10 to each pixel.
    float k[8][8];
    SBasis()
    {
        for (int y = 0; y < 8; ++y)
            for (int v = 0; v < 8; ++v)
                k[y][v] = static_cast<float>((v == 0 ? std::sqrt(0.5) : 1.0) / 2.0 *
                                             std::cos((2 * y + 1) * v * 3.14159265358979323846 / 16.0));
    }
};
const SBasis kBasis;

}  // namespace

CJpegDecoder::EStop CJpegDecoder::FailedUnit(SJpegDecodeState& s, const SJpegScalars& before, uint64_t& errorAt)
{
    // Taken before the restore below, which moves `next` back. Filling reads ahead, so this can
    // lie some bytes past the code that failed.
    errorAt = s.next;
    // Zeros put in at the limit (not after a marker) were needed: the data ran out.
    if (s.marker == 0 && s.padded > 0) {
        RestoreScalars(s, before);
        return EStop::OutOfData;
    }
    return EStop::Error;
}

void CJpegDecoder::AddToPiece(const SJpegDecodeState& s, const SJpegEdgeTally& tally,
                              std::vector<SJpegEdgeTally>& tallies, uint32_t firstPiece) const
{
    // `next` is one past the last byte fetched: with pieces of 4096 bytes and `next` at 8192, the
    // last byte is 8191 and the tally goes to piece 1, not 2.
    const uint64_t lastByte = s.next > 0 ? s.next - 1 : 0;
    const uint64_t piece = lastByte / m_source.pieceSize;
    // Units ending before the first piece asked about are left out of the tallies.
    if (piece >= firstPiece) {
        const size_t slot = static_cast<size_t>(piece - firstPiece);
        if (slot >= tallies.size())
            tallies.resize(slot + 1);
        tallies[slot].Add(tally);
    }
}

CJpegDecoder::CJpegDecoder(const SJpegTables& tables, const SJpegByteSource& source)
    : m_tables(tables), m_source(source), m_pieces(source)
{
    // Blocks are listed in their coded order: component, then row, then column. Run relies on it
    // to find neighbours inside an MCU: with h = 2 and v = 2, block 2 lies under block 0 (b - h)
    // and block 3 to the right of block 2 (b - 1).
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
    // Sixteen bytes per block column: two rows of eight pixels. Run finds a component's share
    // through its edgeAt.
    for (uint32_t c = 0; c < m_tables.componentCount; ++c)
        edges += m_tables.components[c].blocksWide * 16;
    s.bottomEdges.assign(edges, 0);
    if (m_tables.progressive) {
        s.scan = m_tables.firstScan;
        s.scans = 1;
        s.interval = m_tables.restartInterval;
        // The tables travel with the state as a shared constant set, so copies of the state share
        // one set instead of duplicating it.
        auto huffman = std::make_shared<SJpegHuffmanSet>();
        huffman->dc = m_tables.dc;
        huffman->ac = m_tables.ac;
        s.huffman = std::move(huffman);
    }
    return s;
}

[[gnu::always_inline]] inline bool CJpegDecoder::DecodeBlock(SJpegDecodeState& s, uint32_t c, uint64_t limit,
                               std::array<int32_t, 64>& coefficients, uint64_t& nonzero)
{
    const SJpegComponent& component = m_tables.components[c];
    int32_t symbol = 0, value = 0;
    // A DC symbol is the bit count of the difference from the component's previous DC value; 8-bit
    // samples never need more than 11.
    if (!Decode(s, m_tables.dc[component.dc], limit, symbol) || symbol > 11 || !Receive(s, symbol, limit, value))
        return false;
    s.dcPredictor[c] += value;
    // Only the coefficients `nonzero` names are written, and only those are read.
    coefficients[0] = s.dcPredictor[c];
    // Bit 0 is set even for a DC of zero, as coefficients[0] has been written anew; places whose
    // bit is clear may still hold an earlier block's values.
    nonzero = 1;
    for (int32_t k = 1; k < 64;) {
        if (!Decode(s, m_tables.ac[component.ac], limit, symbol))
            return false;
        const int32_t run = symbol >> 4, size = symbol & 15;
        if (size == 0) {
            if (run != 15)
                break;  // end of block
            // Run 15 with size 0 stands for sixteen zeros and has no value bits after it: from k =
            // 5 decoding goes on at 21.
            k += 16;
            continue;
        }
        // The high four bits of the symbol count the zeros to skip: symbol 0x32 at k = 1 puts a
        // 2-bit value at k = 4, and the next code starts from 5.
        k += run;
        if (k > 63 || size > 10 || !Receive(s, size, limit, value))
            return false;
        // The table turns the coded position into row * 8 + column, the order Run takes apart with
        // i / 8 and i % 8.
        coefficients[kJpegZigzag[k]] = value;
        nonzero |= uint64_t{1} << kJpegZigzag[k];
        ++k;
    }
    return true;
}

bool CJpegDecoder::TakeMarker(SJpegDecodeState& s, uint64_t limit, uint8_t code, bool& outOfData)
{
    outOfData = false;
    // Bits still unused that came from the stream. A negative number means the last unit consumed
    // zeros that were put in.
    const int32_t real = s.count - s.padded;
    if (real < 0)
        return false;
    const int32_t fraction = real % 8;
    if (real >= 8)
        return false;  // a whole byte of data where the marker belongs
    // The leftover bits sit above the zeros put in: with count 59 and padded 56, three real bits
    // remain, and shifting by 56 brings them down to compare with 7.
    const uint64_t ones = (uint64_t{1} << fraction) - 1;
    if (((s.bits >> (s.count - fraction)) & ones) != ones)
        return false;  // encoders pad with ones
    s.bits = 0;
    s.count = s.padded = 0;
    // Reading ahead may have met the marker already; only otherwise are more bytes fetched.
    if (s.marker == 0) {
        Fill(s, 8, limit);
        if (s.marker == 0) {
            // Zeros without a marker mean that the limit or an unreadable piece came first, which
            // is no proof of bad data.
            outOfData = s.padded > 0;
            return false;  // data where the marker belongs (or none to read)
        }
    }
    const bool right = s.marker == code;
    // `next` already stands past the marker. The zeros put in behind it must go and the marker be
    // cleared, or filling would keep giving zeros instead of the next interval's bytes.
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
    // Two rounds, so that one restart marker can be passed over before the end marker.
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
        // The marker stays set and `next` stands just past it, which Run records as the end
        // offset.
        if (s.marker == 0xD9)
            return true;
        if (s.marker < 0xD0 || s.marker > 0xD7)
            return false;
        s.marker = 0;
    }
    return false;
}

CJpegDecoder::EStop CJpegDecoder::Run(SJpegDecodeState& s, uint64_t limit, std::vector<SJpegEdgeTally>& tallies,
                                      uint32_t firstPiece, const std::function<bool(const SJpegDecodeState&)>& visit,
                                      uint64_t& errorAt)
{
    if (m_tables.progressive)
        return RunProgressive(s, limit, tallies, firstPiece, visit, errorAt);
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
    while (true) {
        DropPadding(s);
        const bool end = s.mcu == total;
        // With an interval of 4, markers are due before MCUs 4, 8 and so on. restartTaken keeps a
        // state saved in the visitor, after its marker was read, from expecting that marker again.
        if (end || (interval != 0 && s.mcu != 0 && s.mcu % interval == 0 && !s.restartTaken)) {
            // The end-of-image marker after the last MCU; the restart marker due after an
            // interval's.
            const SJpegScalars before = SaveScalars(s);
            bool outOfData = false;
            if (!(end ? TakeEnd(s, limit, outOfData)
                      : TakeMarker(s, limit, static_cast<uint8_t>(0xD0 + s.nextRestart), outOfData))) {
                errorAt = s.next;
                // Put back to before the marker, so that a later run with more data can read it
                // from the start.
                if (outOfData)
                    RestoreScalars(s, before);
                return outOfData ? EStop::OutOfData : EStop::Error;
            }
            if (end) {
                m_endOffset = s.next;
                return EStop::End;
            }
            // Restart markers count from 0xD0 to 0xD7 and then begin again; DC prediction starts
            // from zero after each.
            s.nextRestart = (s.nextRestart + 1) & 7;
            s.dcPredictor.fill(0);
            s.restartTaken = true;
        }
        if (visit && !visit(s))
            return EStop::Stopped;
        const SJpegScalars before = SaveScalars(s);
        SJpegEdgeTally tally;
        bool failed = false;
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            const uint32_t c = m_blocks[b].first;
            uint64_t nonzero = 0;
            // Fewer bits left than zeros put in means that some of those zeros were decoded as
            // data: count 5 with padded 8 shows three used.
            if (!DecodeBlock(s, c, limit, coef, nonzero) || s.count < s.padded) {
                failed = true;
                break;
            }
            if (!m_edges)
                continue;
            // The block's four edges and the lines beside them, from its coefficients that are
            // not zero: rows 0, 1, 6 and 7, columns 0, 1, 6 and 7.
            const auto& q = m_tables.quant[m_tables.components[c].quant];
            float top[16] = {}, bottom[16] = {}, left[16] = {}, right[16] = {};
            // Each turn clears the lowest set bit, so the work grows with the nonzero coefficients
            // rather than with all 64.
            for (uint64_t m = nonzero; m != 0; m &= m - 1) {
                const int i = __builtin_ctzll(m);
                const float f = static_cast<float>(coef[i] * q[i]);
                const int v = i / 8, u = i % 8;
                // The transform is separable: a coefficient at (v, u) adds f * K[y][v] * K[x][u]
                // to pixel (y, x). Fixing y or x at 0, 1, 6 or 7 gives just the lines needed.
                const float r0 = f * K[0][v], r1 = f * K[1][v], r6 = f * K[6][v], r7 = f * K[7][v];
                const float c0 = f * K[0][u], c1 = f * K[1][u], c6 = f * K[6][u], c7 = f * K[7][u];
                for (int x = 0; x < 8; ++x) {
                    const float ku = K[x][u], kv = K[x][v];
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
                // Adds the level shift of 128 and a half for rounding, then clamps: 10.0 becomes
                // 138, and -130.0 becomes 0.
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
            // The block's place in its component's own grid: with 10 MCUs per row and v = 2, row 1
            // of MCU 23 is block row 2 * 2 + 1 = 5.
            const uint64_t blockRow = (s.mcu / m_tables.mcusWide) * component.v + row;
            const uint64_t blockColumn = (s.mcu % m_tables.mcusWide) * component.h + column;
            const uint8_t* above = nullptr;
            const uint8_t* leftOf = nullptr;
            // Edges kept from the row above count only if that MCU was itself decoded with edges:
            // with edgesFrom 5 and 10 MCUs per row, the first such comparison is at MCU 15.
            if (row > 0)
                above = staged[b - component.h].bottom;
            else if (blockRow > 0 && s.mcu >= s.edgesFrom + m_tables.mcusWide)
                above = &s.bottomEdges[component.edgeAt + blockColumn * 16];
            // rightEdges holds the previous MCU's blocks, which at column 0 belong to the far end
            // of the row above, so the first block column has no left neighbour.
            if (column > 0)
                leftOf = staged[b - 1].right;
            else if (blockColumn > 0 && s.mcu > s.edgesFrom)
                leftOf = &s.rightEdges[c][row * 16];
            // Both arguments hold the outer line in places 0 to 7 and the inner one in 8 to 15.
            // Pixels 100 (beside it 98) and 104 (beside it 105) add 4 to difference and 3 to
            // activity.
            auto compare = [&tally](const uint8_t* mine, const uint8_t* theirs) {
                for (int x = 0; x < 8; ++x) {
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
        // The kept edges are still untouched here, which is why the saved scalars suffice to undo
        // an unfinished MCU.
        if (failed)
            return FailedUnit(s, before, errorAt);
        for (size_t b = 0; b < m_blocks.size() && m_edges; ++b) {
            const uint32_t c = m_blocks[b].first;
            const SJpegComponent& component = m_tables.components[c];
            const uint32_t row = m_blocks[b].second, column = m_blockColumn[b];
            const uint64_t blockColumn = (s.mcu % m_tables.mcusWide) * component.h + column;
            // Blocks come top to bottom and left to right, so in an MCU of several rows or columns
            // the later copies overwrite the earlier ones, leaving its lowest row and rightmost
            // column for the neighbours to come.
            std::copy(staged[b].bottom, staged[b].bottom + 16, &s.bottomEdges[component.edgeAt + blockColumn * 16]);
            std::copy(staged[b].right, staged[b].right + 16, &s.rightEdges[c][row * 16]);
        }
        // Cleared once an MCU has followed the marker, so that the next interval's marker is
        // looked for again.
        s.restartTaken = false;
        ++s.mcu;
        tally.mcus = 1;
        AddToPiece(s, tally, tallies, firstPiece);
    }
}
