// A progressive picture's scans decoded one after another (see JpegDecoder.h).
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "carve/JpegDecoder.h"
#include "carve/JpegSegments.h"

namespace {
// The history counts scans in a byte, with one value for none.
constexpr uint32_t kMaxScans = 254;
constexpr uint8_t kNoScan = 0xFF;
// Segments between two scans (tables, restart intervals, comments) before the data is taken
// for none of the picture's.
constexpr uint32_t kMaxSegmentsBetweenScans = 64;
// Bits of a coefficient's magnitude in an 8-bit picture.
constexpr int32_t kMaxCoefficientBits = 10;
// The units of all scans together, in blocks of the picture: an encoder may code each
// coefficient in a scan of its own (63 per component), but a hostile stream of scans that are
// nothing but end-of-band runs would cost far more than its few bytes.
constexpr uint64_t kMaxUnitsPerBlock = 64;
// Segment bytes between two scans: a decode that runs out of data there reads them again
// from the scan's end with every piece.
constexpr uint64_t kMaxBytesBetweenScans = 256u << 10;

// Takes the values written by scans not reached yet (or by none) out of a block's band: its
// scan writes them anew.
void ForgetLater(uint8_t* history, const SJpegScan& scan, uint32_t ordinal)
{
    for (uint32_t k = scan.ss; k <= scan.se; ++k)
        if (history[k] >= ordinal)
            history[k] = kNoScan;
}
}  // namespace

uint64_t CJpegDecoder::UnitsOf(const SJpegScan& scan) const
{
    if (scan.count > 1)
        return m_tables.Mcus();
    const SJpegComponent& c = m_tables.components[scan.component[0]];
    return uint64_t{c.ownWide} * c.ownHigh;
}

uint8_t* CJpegDecoder::HistoryOf(uint32_t c, uint64_t column, uint64_t row)
{
    if (m_history.empty())
        return nullptr;
    const SJpegComponent& k = m_tables.components[c];
    return m_history.data() + (k.blocksBefore + row * k.blocksWide + column) * 64;
}

bool CJpegDecoder::DecodeDcFirst(SJpegDecodeState& s, uint32_t c, uint32_t table, uint64_t limit, int32_t& dc)
{
    int32_t symbol = 0, value = 0;
    if (!Decode(s, s.huffman->dc[table], limit, symbol) || symbol > 11 || !Receive(s, symbol, limit, value))
        return false;
    // A block's mean lies within the samples' range: a DC coefficient past it is no picture's
    // (nor is a picture whose quantisation table was never given).
    const int64_t q = m_tables.quant[m_tables.components[c].quant][0];
    const int64_t predictor = int64_t{s.dcPredictor[c]} + value;
    const int64_t scaled = predictor * (int64_t{1} << s.scan.al);
    if (q == 0 || std::abs(scaled * q) > 1024 + (q << s.scan.al))
        return false;
    s.dcPredictor[c] = static_cast<int32_t>(predictor);
    dc = static_cast<int32_t>(scaled);
    return true;
}

bool CJpegDecoder::EndOfBandRun(SJpegDecodeState& s, int32_t run, uint64_t left, uint64_t limit, uint32_t& blocks)
{
    // 2^run blocks and as many more as its extra bits say, this one the first; never past the
    // scan's blocks (or the restart interval's).
    uint32_t extra = 0;
    if (!Bits(s, run, limit, extra))
        return false;
    const uint64_t count = (uint64_t{1} << run) + extra;
    if (count > left)
        return false;
    blocks = static_cast<uint32_t>(count);
    return true;
}

bool CJpegDecoder::DecodeAcFirst(SJpegDecodeState& s, const SJpegHuffman& table, uint8_t* history, uint64_t left,
                                 uint64_t limit)
{
    const SJpegScan& scan = s.scan;
    if (history != nullptr)
        ForgetLater(history, scan, s.scans);
    if (s.eobRun > 0) {
        --s.eobRun;
        return true;
    }
    for (int32_t k = scan.ss; k <= scan.se;) {
        int32_t symbol = 0;
        if (!Decode(s, table, limit, symbol))
            return false;
        const int32_t run = symbol >> 4, size = symbol & 15;
        if (size == 0) {
            if (run == 15) {  // sixteen zeros, inside the band
                k += 16;
                if (k > scan.se + 1)
                    return false;
                continue;
            }
            // This block and the ones after it end their band here.
            uint32_t blocks = 0;
            if (!EndOfBandRun(s, run, left, limit, blocks))
                return false;
            s.eobRun = blocks - 1;
            return true;
        }
        k += run;
        uint32_t bits = 0;
        if (k > scan.se || size > kMaxCoefficientBits || !Bits(s, size, limit, bits))
            return false;
        if (history != nullptr)
            history[k] = static_cast<uint8_t>(s.scans);
        ++k;
    }
    return true;
}

bool CJpegDecoder::DecodeAcRefine(SJpegDecodeState& s, const SJpegHuffman& table, uint8_t* history, uint64_t left,
                                  uint64_t limit)
{
    const SJpegScan& scan = s.scan;
    const uint32_t ordinal = s.scans;
    if (history == nullptr)
        return false;  // no scan before it coded what it refines
    ForgetLater(history, scan, ordinal);
    auto nonzero = [&](int32_t k) { return history[k] < ordinal; };
    uint32_t bit = 0;
    int32_t k = scan.ss;
    if (s.eobRun == 0) {
        while (k <= scan.se) {
            int32_t symbol = 0;
            if (!Decode(s, table, limit, symbol))
                return false;
            int32_t run = symbol >> 4;
            const int32_t size = symbol & 15;
            if (size > 1)
                return false;  // a refinement makes a coefficient one step from zero, or none
            if (size == 1 && !Bits(s, 1, limit, bit))
                return false;
            if (size == 0 && run != 15) {
                if (!EndOfBandRun(s, run, left, limit, s.eobRun))
                    return false;
                break;
            }
            // `run` coefficients still zero are passed over, each nonzero one on the way takes
            // its correction bit; a new coefficient goes at the next zero one.
            while (k <= scan.se) {
                if (nonzero(k)) {
                    if (!Bits(s, 1, limit, bit))
                        return false;
                } else {
                    if (run == 0)
                        break;
                    --run;
                }
                ++k;
            }
            if (size == 1) {
                if (k > scan.se)
                    return false;
                history[k] = static_cast<uint8_t>(ordinal);
            }
            ++k;
        }
    }
    if (s.eobRun > 0) {
        for (; k <= scan.se; ++k)
            if (nonzero(k) && !Bits(s, 1, limit, bit))
                return false;
        --s.eobRun;
    }
    return true;
}

std::optional<CJpegDecoder::EStop> CJpegDecoder::NextScan(SJpegDecodeState& s, uint64_t limit, uint64_t& errorAt)
{
    errorAt = s.next;
    // The padding to the byte's end must be ones, and a marker must follow with no data before.
    const int32_t real = s.count - s.padded;
    if (real < 0 || real >= 8)
        return EStop::Error;
    const uint64_t ones = (uint64_t{1} << real) - 1;
    if (((s.bits >> (s.count - real)) & ones) != ones)
        return EStop::Error;
    s.bits = 0;
    s.count = s.padded = 0;
    if (s.marker == 0) {
        Fill(s, 8, limit);
        if (s.count > s.padded)
            return EStop::Error;
        if (s.marker == 0)
            return EStop::OutOfData;
    }
    uint8_t code = s.marker;
    uint64_t at = s.next;  // just past the marker
    m_pieces.Forget();
    const uint64_t scanEnd = at;
    for (uint32_t segments = 0;; ++segments) {
        errorAt = at;
        if (segments > kMaxSegmentsBetweenScans || at - scanEnd > kMaxBytesBetweenScans)
            return EStop::Error;
        CJpegSegmentReader in(m_source, at, limit);
        auto failed = [&in] { return in.Short() ? EStop::OutOfData : EStop::Error; };
        if (code == 0xD9) {
            m_endOffset = at;
            s.marker = 0;
            return EStop::End;
        }
        if (code < 0xD0 || code > 0xD7) {  // a last restart marker has no segment
            uint32_t length = 0;
            if (!in.Word(length))
                return failed();
            if (length < 2)
                return EStop::Error;
            if (code == 0xDA) {
                SJpegScan scan;
                if (!ReadProgressiveScan(in, length, m_tables, s.huffman->dc, s.huffman->ac, scan))
                    return failed();
                if (s.scans >= kMaxScans)
                    return EStop::Error;
                s.scan = scan;
                ++s.scans;
                s.unit = 0;
                s.eobRun = 0;
                s.dcPredictor.fill(0);
                s.nextRestart = 0;
                s.restartTaken = false;
                s.next = in.At();
                s.bits = 0;
                s.count = s.padded = 0;
                s.marker = 0;
                // What the AC scans coded with a point transform leave for their refining scans.
                if (scan.ss > 0 && (scan.al > 0 || scan.ah > 0) && m_history.empty())
                    m_history.assign(m_tables.Blocks() * 64, kNoScan);
                return std::nullopt;
            }
            if (code == 0xC4) {
                auto huffman = std::make_shared<SJpegHuffmanSet>(*s.huffman);
                if (!ReadHuffmanTables(in, length - 2, huffman->dc, huffman->ac))
                    return failed();
                s.huffman = std::move(huffman);
            } else if (code == 0xDD) {
                if (length != 4 || !in.Word(s.interval))
                    return failed();
            } else if (code == 0xDB || code == 0xFE || (code >= 0xE0 && code <= 0xEF)) {
                if (!in.Skip(length - 2))
                    return failed();
            } else {
                return EStop::Error;
            }
        }
        // The next marker, after any fill bytes.
        uint8_t prefix = 0;
        if (!in.Byte(prefix))
            return failed();
        if (prefix != 0xFF)
            return EStop::Error;
        do {
            if (!in.Byte(code))
                return failed();
        } while (code == 0xFF);
        if (code == 0x00)
            return EStop::Error;
        at = in.At();
    }
}

CJpegDecoder::EStop CJpegDecoder::RunProgressive(SJpegDecodeState& s, uint64_t limit,
                                                 std::vector<SJpegEdgeTally>& tallies, uint32_t firstPiece,
                                                 const std::function<bool(const SJpegDecodeState&)>& visit,
                                                 uint64_t& errorAt)
{
    limit = std::min(limit, m_source.size);
    m_pieces.Forget();
    // A DC scan's block means of this unit, staged until the whole unit has decoded.
    struct SStaged {
        uint32_t component, row;
        uint64_t column;
        uint8_t mean;
    };
    std::vector<SStaged> staged;
    while (true) {
        DropPadding(s);
        const uint64_t units = UnitsOf(s.scan);
        if (s.unit >= units) {
            SJpegDecodeState before = s;
            if (const std::optional<EStop> stop = NextScan(s, limit, errorAt)) {
                m_pieces.Forget();
                if (*stop == EStop::OutOfData)
                    s = std::move(before);
                return *stop;
            }
            m_pieces.Forget();
            continue;
        }
        if (s.interval != 0 && s.unit != 0 && s.unit % s.interval == 0 && !s.restartTaken) {
            const SJpegScalars before = SaveScalars(s);
            bool outOfData = false;
            if (!TakeMarker(s, limit, static_cast<uint8_t>(0xD0 + s.nextRestart), outOfData)) {
                errorAt = s.next;
                if (outOfData)
                    RestoreScalars(s, before);
                return outOfData ? EStop::OutOfData : EStop::Error;
            }
            s.nextRestart = (s.nextRestart + 1) & 7;
            s.dcPredictor.fill(0);
            s.eobRun = 0;
            s.restartTaken = true;
        }
        if (visit && !visit(s))
            return EStop::Stopped;
        if (s.mcu >= kMaxUnitsPerBlock * m_tables.Blocks()) {
            errorAt = s.next;
            return EStop::Error;
        }
        const SJpegScalars before = SaveScalars(s);
        const SJpegScan& scan = s.scan;
        const bool interleaved = scan.count > 1;
        const uint64_t left = std::min<uint64_t>(
            units - s.unit, s.interval != 0 ? s.interval - s.unit % s.interval : units - s.unit);
        SJpegEdgeTally tally;
        staged.clear();
        bool failed = false;
        for (uint32_t i = 0; i < scan.count && !failed; ++i) {
            const uint32_t c = scan.component[i];
            const SJpegComponent& component = m_tables.components[c];
            const uint32_t wide = interleaved ? component.h : 1, high = interleaved ? component.v : 1;
            const uint64_t unitsWide = interleaved ? m_tables.mcusWide : component.ownWide;
            for (uint32_t y = 0; y < high && !failed; ++y) {
                for (uint32_t x = 0; x < wide && !failed; ++x) {
                    const uint64_t column = (s.unit % unitsWide) * wide + x;
                    const uint64_t row = (s.unit / unitsWide) * high + y;
                    bool ok = false;
                    int32_t dc = 0;
                    uint32_t bit = 0;
                    if (scan.ss == 0 && scan.ah == 0)
                        ok = DecodeDcFirst(s, c, scan.dc[i], limit, dc);
                    else if (scan.ss == 0)
                        ok = Bits(s, 1, limit, bit);
                    else if (scan.ah == 0)
                        ok = DecodeAcFirst(s, s.huffman->ac[scan.ac[i]], HistoryOf(c, column, row), left, limit);
                    else
                        ok = DecodeAcRefine(s, s.huffman->ac[scan.ac[i]], HistoryOf(c, column, row), left, limit);
                    if (!ok || s.count < s.padded) {
                        failed = true;
                        break;
                    }
                    if (!m_edges || scan.ss != 0 || scan.ah != 0)
                        continue;
                    // The block's mean against its neighbours' to the left and above: in this
                    // unit, or decoded before it in this scan.
                    const int32_t q = m_tables.quant[component.quant][0];
                    const auto mean = static_cast<uint8_t>(std::clamp(dc * q / 8 + 128, 0, 255));
                    std::optional<uint8_t> leftOf, above;
                    const size_t at = staged.size();
                    if (x > 0)
                        leftOf = staged[at - 1].mean;
                    else if (column > 0 && s.mcu > s.edgesFrom)
                        leftOf = s.rightEdges[c][y * 16];
                    if (y > 0)
                        above = staged[at - wide].mean;
                    else if (s.unit >= unitsWide && s.mcu >= s.edgesFrom + unitsWide)
                        above = s.bottomEdges[component.edgeAt + column * 16];
                    for (const std::optional<uint8_t>& n : {leftOf, above}) {
                        if (n) {
                            tally.difference += static_cast<uint64_t>(std::abs(int{mean} - int{*n}));
                            ++tally.pairs;
                        }
                    }
                    staged.push_back({c, y, column, mean});
                }
            }
        }
        if (failed)
            return FailedUnit(s, before, errorAt);
        for (const SStaged& b : staged) {
            const SJpegComponent& component = m_tables.components[b.component];
            s.bottomEdges[component.edgeAt + b.column * 16] = b.mean;
            s.rightEdges[b.component][b.row * 16] = b.mean;
        }
        s.restartTaken = false;
        ++s.unit;
        ++s.mcu;
        tally.mcus = 1;
        AddToPiece(s, tally, tallies, firstPiece);
    }
}
