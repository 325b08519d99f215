/*
 * Parses a JPEG's marker segments into the tables a decoder needs, rejecting anything it does not
 * take. ReadJpegTables walks the segments from the start of the stream and hands each known one to
 * its reader, all drawing bytes in order from one CJpegSegmentReader. The frame has to come before
 * the scan, because the scan readers match their component ids against it and check the Huffman
 * tables gathered so far. On false the output may be partly filled, so callers must not use it.
 */
#include "carve/JpegSegments.h"

#include <algorithm>

#include "carve/PictureFormat.h"

namespace {

// Builds the lookup of a table HuffmanTableIsSound accepted.
void BuildHuffman(const uint8_t* counts, const uint8_t* symbols, uint32_t total, SJpegHuffman& table)
{
    // Clearing the slot first matters because a later segment may define the same table again, and
    // stale fast entries would otherwise survive.
    table = SJpegHuffman{};
    int32_t code = 0;
    uint32_t k = 0;
    for (int32_t length = 1; length <= 16; ++length) {
        const uint32_t n = counts[length - 1];
        // Adding this offset to a code of this length gives its index in values. With one code of
        // length 2 and two of length 3, the length 3 codes are 2 and 3, and the offset is 1 - 2 =
        // -1, giving indexes 1 and 2.
        table.valueOffset[length] = static_cast<int32_t>(k) - code;
        for (uint32_t i = 0; i < n; ++i, ++k, ++code) {
            // A short code fills every 9-bit entry that begins with it, so one lookup finds it
            // whatever bits follow. Code 2 of length 3 has shift 6 and fills entries 128 to 191.
            if (length <= 9) {
                const int32_t shift = 9 - length;
                for (int32_t fill = 0; fill < (1 << shift); ++fill)
                    table.fast[(code << shift) | fill] = static_cast<uint16_t>(length << 8 | symbols[k]);
            }
        }
        // A length without codes gets -1, which no code can be at or below.
        table.maxCode[length] = n == 0 ? -1 : code - 1;
        code <<= 1;
    }
    // Larger than any 17-bit value, so a search up the lengths ends here at the latest. No
    // valueOffset exists for 17, so reaching it means no code matched.
    table.maxCode[17] = 0x7FFFFFFF;
    std::copy(symbols, symbols + total, table.values.begin());
    table.present = true;
}

// A header is read this far at most before it is taken for none.
constexpr uint64_t kMaxHeader = 4u << 20;

bool ReadFrame(CJpegSegmentReader& in, uint32_t length, SJpegTables& t)
{
    uint8_t f[6 + 3 * 4];
    // The upper bound is 20, so at most the 18 bytes of f are read; the lower bound makes sure
    // f[5], the component count, is among them.
    if (length < 8 || length > 8 + 3 * 4 - 2 + 2 || !in.Bytes(f, length - 2))
        return false;
    t.height = uint32_t{f[1]} << 8 | f[2];
    t.width = uint32_t{f[3]} << 8 | f[4];
    t.componentCount = f[5];
    // The exact length check also guarantees that the loop below reads only bytes of f that were
    // filled.
    if (f[0] != 8 || t.width == 0 || t.height == 0 || t.componentCount < 1 || t.componentCount > 4 ||
        length != 8 + 3 * t.componentCount)
        return false;
    uint32_t hMax = 1, vMax = 1;
    for (uint32_t i = 0; i < t.componentCount; ++i) {
        SJpegComponent& c = t.components[i];
        c.id = f[6 + 3 * i];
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
    // Rounded up, so a partly covered MCU counts: width 100 with hMax 2 gives 115 / 16 = 7.
    t.mcusWide = (t.width + 8 * hMax - 1) / (8 * hMax);
    t.mcusHigh = (t.height + 8 * vMax - 1) / (8 * vMax);
    uint32_t edgeAt = 0;
    uint64_t blocks = 0;
    for (uint32_t i = 0; i < t.componentCount; ++i) {
        SJpegComponent& c = t.components[i];
        c.blocksWide = t.mcusWide * c.h;
        c.blocksHigh = t.mcusHigh * c.v;
        // Scales the width to this component's sampling, then rounds up to blocks. Width 100 with
        // h 2 and hMax 2 gives 13 blocks, while the MCU grid above holds 14.
        c.ownWide = ((t.width * c.h + hMax - 1) / hMax + 7) / 8;
        c.ownHigh = ((t.height * c.v + vMax - 1) / vMax + 7) / 8;
        c.edgeAt = edgeAt;
        edgeAt += c.blocksWide * 16;
        c.blocksBefore = blocks;
        blocks += uint64_t{c.blocksWide} * c.blocksHigh;
    }
    return true;
}

bool ReadScan(CJpegSegmentReader& in, uint32_t length, SJpegTables& t)
{
    uint8_t s[1 + 2 * 4 + 3];
    if (length < 8 || length > 2 + sizeof s || !in.Bytes(s, length - 2))
        return false;
    const uint32_t n = s[0];
    // A baseline scan must carry all of the frame's components, and the loop below wants them in
    // the frame's order; a picture that splits them over several scans is refused.
    if (n != t.componentCount || length != 6 + 2 * n)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        SJpegComponent& c = t.components[i];
        if (s[1 + 2 * i] != c.id)
            return false;
        c.dc = s[2 + 2 * i] >> 4;
        c.ac = s[2 + 2 * i] & 15;
        if (c.dc > 3 || c.ac > 3 || !t.dc[c.dc].present || !t.ac[c.ac].present)
            return false;
    }
    const uint8_t* p = s + 1 + 2 * n;
    // The scan must cover the whole band 0 to 63 with no successive approximation.
    return p[0] == 0 && p[1] == 63 && p[2] == 0;
}

bool ReadQuantTables(CJpegSegmentReader& in, uint32_t rest, SJpegTables& t)
{
    while (rest > 0) {
        uint8_t pq = 0;
        if (!in.Byte(pq) || (pq & 15) > 3 || (pq >> 4) > 1)
            return false;
        const uint32_t size = (pq >> 4) == 0 ? 64 : 128;
        // Checked before the subtraction, since rest is unsigned and would wrap to a huge count.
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
            // Entries arrive in zigzag order and are stored in natural order: the third one read
            // goes to position 8.
            q[kJpegZigzag[i]] = static_cast<uint16_t>(value);
        }
    }
    return true;
}

}  // namespace

bool ReadHuffmanTables(CJpegSegmentReader& in, uint32_t rest, std::array<SJpegHuffman, 4>& dc,
                       std::array<SJpegHuffman, 4>& ac)
{
    while (rest > 0) {
        uint8_t head[17];
        uint8_t symbols[256];
        if (rest < 17 || !in.Bytes(head, 17))
            return false;
        rest -= 17;
        // Checked before anything is built: the lookup's size rests on it.
        uint32_t total = 0;
        // The order counts: the soundness check sets total before it is compared and used. Nothing
        // below bounds the slot number or total against the size of symbols, so both rest on that
        // check.
        if (!HuffmanTableIsSound(head[0], head + 1, total) || total > rest || !in.Bytes(symbols, total))
            return false;
        rest -= total;
        SJpegHuffman& table = (head[0] >> 4) == 0 ? dc[head[0] & 15] : ac[head[0] & 15];
        BuildHuffman(head + 1, symbols, total, table);
    }
    return true;
}

bool ReadProgressiveScan(CJpegSegmentReader& in, uint32_t length, const SJpegTables& tables,
                         const std::array<SJpegHuffman, 4>& dc, const std::array<SJpegHuffman, 4>& ac,
                         SJpegScan& scan)
{
    uint8_t s[1 + 2 * 4 + 3];
    if (length < 8 || length > 2 + sizeof s || !in.Bytes(s, length - 2))
        return false;
    scan = SJpegScan{};
    scan.count = s[0];
    if (scan.count < 1 || scan.count > tables.componentCount || length != 6 + 2 * scan.count)
        return false;
    const uint8_t* p = s + 1 + 2 * scan.count;
    scan.ss = p[0];
    scan.se = p[1];
    scan.ah = p[2] >> 4;
    scan.al = p[2] & 15;
    // A DC scan codes every component it names; a scan of AC coefficients codes one band of
    // one component. A refining scan takes one more bit of what an earlier one coded.
    const bool dcScan = scan.ss == 0;
    // A refining scan lowers the bit position by exactly one: ah 2 with al 1 passes, ah 3 with al
    // 1 does not.
    if ((dcScan && scan.se != 0) || (!dcScan && (scan.se < scan.ss || scan.se > 63 || scan.count != 1)) ||
        scan.al > 13 || (scan.ah != 0 && scan.ah != scan.al + 1))
        return false;
    // The components in the frame's order, each once.
    uint32_t next = 0;
    for (uint32_t i = 0; i < scan.count; ++i) {
        // The search never goes back, so a repeated or misordered id runs off the end. With frame
        // ids 1, 2, 3, a scan naming 3 then 1 fails at the 1.
        while (next < tables.componentCount && tables.components[next].id != s[1 + 2 * i])
            ++next;
        if (next == tables.componentCount)
            return false;
        scan.component[i] = static_cast<uint8_t>(next);
        scan.dc[i] = s[2 + 2 * i] >> 4;
        scan.ac[i] = s[2 + 2 * i] & 15;
        if (scan.dc[i] > 3 || scan.ac[i] > 3)
            return false;
        // A DC refinement reads raw bits; every other scan its Huffman table.
        if (dcScan ? scan.ah == 0 && !dc[scan.dc[i]].present : !ac[scan.ac[i]].present)
            return false;
        ++next;
    }
    return true;
}

bool ReadJpegTables(const SJpegByteSource& source, SJpegTables& tables)
{
    tables = SJpegTables{};
    if (source.pieceSize == 0)
        return false;
    CJpegSegmentReader in(source, 0, kMaxHeader);
    uint8_t a = 0, b = 0;
    if (!in.Byte(a) || !in.Byte(b) || a != 0xFF || b != 0xD8)
        return false;
    bool frame = false;
    for (;;) {
        uint8_t prefix = 0, code = 0;
        if (!in.Byte(prefix) || prefix != 0xFF || !in.Byte(code))
            return false;
        // Extra 0xFF bytes before a marker code are fill and are passed over.
        while (code == 0xFF)
            if (!in.Byte(code))
                return false;
        uint32_t length = 0;
        // Markers without a length are refused before Word would take the bytes after them for
        // one. The length counts its own two bytes, so less than 2 would make length - 2 wrap.
        if (code == 0xD8 || code == 0xD9 || (code >= 0xD0 && code <= 0xD7) || code == 0x01 || !in.Word(length) ||
            length < 2)
            return false;
        bool ok = true;
        if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
            // A second frame header fails here, before it can overwrite the first one's
            // components.
            ok = !frame && ReadFrame(in, length, tables);
            frame = true;
            tables.progressive = code == 0xC2;
            // What the progressive scans' history would take, bounded.
            if (tables.progressive && tables.Blocks() * 64 > kMaxProgressiveHistoryBytes)
                return false;
        } else if ((code >= 0xC3 && code <= 0xCF) && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            return false;  // progressive, lossless, hierarchical or arithmetic-coded
        } else if (code == 0xC4) {
            ok = ReadHuffmanTables(in, length - 2, tables.dc, tables.ac);
        } else if (code == 0xDB) {
            ok = ReadQuantTables(in, length - 2, tables);
        } else if (code == 0xDD) {
            ok = length == 4 && in.Word(tables.restartInterval);
        } else if (code == 0xDA) {
            if (!frame || !(tables.progressive
                                ? ReadProgressiveScan(in, length, tables, tables.dc, tables.ac, tables.firstScan)
                                : ReadScan(in, length, tables)))
                return false;
            // A progressive picture begins with the first bits of its DC coefficients.
            if (tables.progressive && (tables.firstScan.ss != 0 || tables.firstScan.ah != 0))
                return false;
            // Both scan readers insist on the exact segment length, so the reader now stands on
            // the first coded byte.
            tables.dataStart = in.At();
            return true;
        } else {
            // Other segments are passed over unread; one that reaches beyond the header limit or
            // the stream's end fails.
            ok = in.Skip(length - 2);
        }
        if (!ok)
            return false;
    }
}
