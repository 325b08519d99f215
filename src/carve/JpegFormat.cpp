// JPEG: start-of-image FF D8; the length comes from walking the markers up to the start of
// scan, then the entropy-coded data marker by marker up to the end-of-image marker FF D9.
//
// Coded data can hold only stuffed FF 00, fill bytes before a marker, restart markers (in
// sequence when a restart interval is set) and, between the scans of a progressive or
// multi-scan picture, table and scan segments. Any other marker (a new start of image, an
// application segment, a start of frame) cannot be this picture's: its contiguous data ends
// there, and what follows belongs to whatever was written after it (a fragmented picture's
// next pictures, free space).
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "carve/ClusterCursor.h"
#include "carve/ClusterPrint.h"
#include "carve/JpegTrail.h"
#include "carve/PictureFormat.h"

namespace {

class CJpegFormat : public CPictureFormat {
public:
    FileType Type() const override { return kFileTypeJpg; }
    bool IsDecodedForDisplay() const override { return true; }
    bool MeasuresByItsData() const override { return true; }
    bool UsesExtension(const std::string& e) const override
    {
        return e == "jpg" || e == "jpeg" || e == "jpe" || e == "jfif";
    }
    bool MatchesSignature(const uint8_t* bytes, uint32_t available) const override
    {
        return available >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
    }
    bool MeasureLength(CClusterCursor& cursor, const uint8_t* first, SMeasure& measure) const override;

private:
    bool Walk(CClusterCursor& cursor, SMeasure& measure) const;
    static void CutAtCopy(CClusterCursor& cursor, uint32_t startCluster, uint32_t bpc, SMeasure& measure);
};

// A huffman-table segment this long is crossed table by table rather than by its length
// field, which damaged or oddly written files get wrong.
constexpr uint32_t kTableWalkLength = 0xD0;
// Bytes passed in search of a marker's FF in the header before the find is given up.
constexpr uint32_t kMaxExtraneous = 4096;

constexpr uint8_t kEoi = 0xD9, kSos = 0xDA, kDht = 0xC4, kDqt = 0xDB, kDri = 0xDD, kDnl = 0xDC,
                  kDac = 0xCC, kCom = 0xFE;

bool IsRestart(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }
// Segments that may stand between two scans of one picture.
bool MayFollowScan(uint8_t code)
{
    return code == kDht || code == kDqt || code == kDri || code == kDnl || code == kDac || code == kCom || code == kSos;
}

bool ReadWord(CClusterCursor& cursor, uint32_t& value)
{
    uint8_t b[2];
    if (!cursor.Read(b, 2))
        return false;
    value = (uint32_t{b[0]} << 8) | b[1];
    return true;
}

// What the segments told about the picture, for deciding whether it is a whole one: a frame
// whose numbers exist and scans that fit it. A decoder of ours may still refuse such a
// picture (12-bit samples, say); it is then listed by its icon rather than dropped.
struct SHeader {
    uint8_t frame = 0;            // its start-of-frame code, 0 before one was seen
    uint32_t frames = 0;          // a picture has exactly one
    bool frameSound = false;
    bool scansSound = true;
    bool quantTables = false;
    bool tablesSound = true;
    // A segment ran over a cluster that begins with a picture signature: either an embedded
    // picture happens to start there, or the header is a fragment's and runs on into the
    // pictures written after it. Not trusted as a whole picture unless it decodes.
    bool overranSignature = false;
    uint32_t restartInterval = 0;
    // The 8 x 8 blocks the frame's components cover, all of them and those of the largest.
    uint64_t blocks = 0, largestBlocks = 0;
    // The coded data's length fits the frame (see DataFitsFrame); set at the end of image.
    bool dataFits = true;
    bool WellFormed() const
    {
        return frames == 1 && frameSound && scansSound && quantTables && tablesSound && !overranSignature && dataFits;
    }
};

// Counts the blocks of a sound frame's components, each at its sampling (a component sampled
// 1x1 beside one at 2x2 covers a quarter of the picture).
void CountBlocks(const uint8_t* f, SHeader& header)
{
    const uint32_t height = (uint32_t{f[1]} << 8) | f[2];
    const uint32_t width = (uint32_t{f[3]} << 8) | f[4];
    const uint32_t components = f[5];
    uint32_t hMax = 1, vMax = 1;
    for (uint32_t i = 0; i < components; ++i) {
        hMax = std::max<uint32_t>(hMax, f[6 + 3 * i + 1] >> 4);
        vMax = std::max<uint32_t>(vMax, f[6 + 3 * i + 1] & 15);
    }
    header.blocks = header.largestBlocks = 0;
    for (uint32_t i = 0; i < components; ++i) {
        const uint64_t w = (uint64_t{width} * (f[6 + 3 * i + 1] >> 4) + hMax - 1) / hMax;
        const uint64_t h = (uint64_t{height} * (f[6 + 3 * i + 1] & 15) + vMax - 1) / vMax;
        const uint64_t blocks = ((w + 7) / 8) * ((h + 7) / 8);
        header.blocks += blocks;
        header.largestBlocks = std::max(header.largestBlocks, blocks);
    }
}

// Whether `codedBytes` can be the coded data of the frame: Huffman coding spends at least a
// bit on each block of a component (its DC difference) and at most about 240 bytes (every
// coefficient at its longest code and value, doubled for stuffed bytes; several times that
// over the scans of a progressive picture). A header joined to another picture's data seldom
// fits its frame. Arithmetic-coded and hierarchical frames are not judged.
bool DataFitsFrame(const SHeader& header, uint64_t codedBytes)
{
    const uint8_t f = header.frame;
    if (f == 0xC5 || f == 0xC6 || f == 0xC7 || f >= 0xC9)
        return true;
    const bool progressive = f == 0xC2;
    const uint64_t most = header.blocks * (progressive ? 2048 : 512) + (4u << 10);
    return codedBytes >= header.largestBlocks / 8 && codedBytes <= most;
}

bool FrameIsSound(const uint8_t* f, uint32_t rest)
{
    const uint32_t precision = f[0];
    const uint32_t height = (uint32_t{f[1]} << 8) | f[2];
    const uint32_t width = (uint32_t{f[3]} << 8) | f[4];
    const uint32_t components = f[5];
    if (!(precision == 8 || precision == 12 || precision == 16) || width == 0 || height == 0 || components < 1 ||
        components > 4 || rest != 6 + 3 * components)
        return false;
    for (uint32_t i = 0; i < components; ++i) {
        const uint8_t sampling = f[6 + 3 * i + 1];
        const uint32_t h = sampling >> 4, v = sampling & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4 || f[6 + 3 * i + 2] > 3)
            return false;
    }
    return true;
}

bool ScanIsSound(const uint8_t* s, uint32_t rest, uint8_t frame)
{
    const uint32_t components = s[0];
    if (components < 1 || components > 4 || rest != 4 + 2 * components)
        return false;
    for (uint32_t i = 0; i < components; ++i)
        if ((s[1 + 2 * i + 1] >> 4) > 3 || (s[1 + 2 * i + 1] & 15) > 3)
            return false;
    const uint8_t* p = s + 1 + 2 * components;
    const uint32_t ss = p[0], se = p[1], ah = p[2] >> 4, al = p[2] & 15;
    const bool progressive = frame == 0xC2 || frame == 0xC6 || frame == 0xCA || frame == 0xCE;
    if (progressive)
        return ss <= se && se <= 63 && (ss != 0 || se == 0) && ah <= 13 && al <= 13;
    if (frame == 0xC3 || frame == 0xC7 || frame == 0xCB || frame == 0xCF)  // lossless
        return true;
    return ss == 0 && se == 63 && ah == 0 && al == 0;
}

// A huffman-table segment of `rest` bytes after its length field, read table by table.
bool ReadHuffmanSegment(CClusterCursor& cursor, uint32_t rest, SHeader& header)
{
    uint8_t t[17];
    while (rest >= 17) {
        if (!cursor.Read(t, 17))
            return false;
        rest -= 17;
        uint32_t symbols = 0;
        if (!HuffmanTableIsSound(t[0], t + 1, symbols) || symbols > rest) {
            header.tablesSound = false;
            return cursor.Skip(rest);
        }
        if (!cursor.Skip(symbols))
            return false;
        rest -= symbols;
    }
    if (rest != 0)
        header.tablesSound = false;
    return cursor.Skip(rest);
}

// Reads a segment's body (after its length field) as far as the walk needs it and moves past
// it. False when the bytes run out.
bool ReadSegmentBody(CClusterCursor& cursor, uint8_t code, uint32_t segment, SHeader& header)
{
    uint32_t rest = segment - 2;
    uint8_t f[6 + 3 * 4];
    if (IsJpegStartOfFrame(code)) {
        ++header.frames;
        header.frame = code;
        const uint32_t n = rest < sizeof f ? rest : static_cast<uint32_t>(sizeof f);
        if (!cursor.Read(f, n))
            return false;
        header.frameSound = n >= 6 && FrameIsSound(f, rest);
        if (header.frameSound)
            CountBlocks(f, header);
        rest -= n;
    } else if (code == kSos) {
        const uint32_t n = rest < 12 ? rest : 12;
        if (!cursor.Read(f, n))
            return false;
        header.scansSound = header.scansSound && n >= 6 && ScanIsSound(f, rest, header.frame);
        rest -= n;
    } else if (code == kDri && rest == 2) {
        if (!ReadWord(cursor, header.restartInterval))
            return false;
        rest = 0;
    } else if (code == kDqt && rest >= 65) {
        header.quantTables = true;
    } else if (code == kDht) {
        return ReadHuffmanSegment(cursor, rest, header);
    }
    return cursor.SkipWatching(rest, header.overranSignature);
}

// Crosses a long huffman-table segment table by table; `length` grows by the bytes passed.
// The cursor ends after the FF that opens the next marker.
bool WalkHuffmanTables(CClusterCursor& cursor, uint64_t& length, SHeader& header)
{
    uint8_t tableId = 0;
    if (!cursor.Read(&tableId, 1))
        return false;
    length += 3;
    while (tableId != 0xFF) {
        uint8_t counts[16];
        if (!cursor.Read(counts, 16))
            return false;
        uint32_t symbols = 0;
        if (!HuffmanTableIsSound(tableId, counts, symbols))
            header.tablesSound = false;
        if (!cursor.Skip(symbols) || !cursor.Read(&tableId, 1))
            return false;
        length += symbols + 17;
    }
    // The FF just read is the next marker's prefix.
    length -= 1;
    return true;
}

// The picture's data stopped being its own at `cluster` (where foreign data or a new item
// begins), or at byte `at` when that is still in its first cluster.
void CutAt(SMeasure& measure, uint32_t cluster, uint32_t startCluster, uint32_t bytesPerCluster, uint64_t at)
{
    measure.complete = false;
    measure.wellFormed = false;
    measure.length = cluster > startCluster ? uint64_t{cluster - startCluster} * bytesPerCluster : at;
}

// The marker walk, then the coded data decoded along what it measured: a walk reaches an end
// marker through another picture's data as readily as through its own, and finds no cut where
// the data goes on as another picture's coded data. The decode tells both.
bool CJpegFormat::MeasureLength(CClusterCursor& cursor, const uint8_t*, SMeasure& measure) const
{
    const uint32_t startCluster = cursor.Cluster();
    const uint32_t bpc = cursor.BytesPerCluster();
    if (!Walk(cursor, measure))
        return false;
    if (bpc == 0 || cursor.StopRequested() || cursor.KnownLayout())
        return true;
    const uint64_t pieces = (measure.length + bpc - 1) / bpc;
    if (pieces == 0 || pieces > ~uint32_t{0})
        return true;
    CJpegTrail trail(bpc, [&cursor, startCluster](uint32_t index) {
        return cursor.ClusterAt(startCluster + index);
    });
    if (!trail.Begin(static_cast<uint32_t>(pieces)))
        return true;  // a kind of JPEG the decoder does not take: the walk alone tells
    const CJpegTrail::SFollow follow = trail.Follow(static_cast<uint32_t>(pieces));
    if (cursor.StopRequested())
        return false;
    if (follow.unreadable)
        return true;  // the decode could not get past a cluster the card refuses: the walk tells
    switch (follow.verdict) {
    case CJpegTrail::EVerdict::Whole:
        measure = SMeasure{follow.length, true, true};
        measure.decoded = true;
        break;
    case CJpegTrail::EVerdict::Cut:
        if (follow.own > 0 && (follow.own < pieces || measure.complete))
            CutAt(measure, startCluster + follow.own, startCluster, bpc, 0);
        break;
    case CJpegTrail::EVerdict::Damaged:
        measure.wellFormed = false;  // decoded before it is listed
        break;
    }
    CutAtCopy(cursor, startCluster, bpc, measure);
    return true;
}

// Whether `data` repeats itself with a period of at most half its length, as the coded data
// of a plain area does (every block coded alike): such clusters are equal at many distances.
bool RepeatsItself(const uint8_t* data, uint32_t count)
{
    if (count < 2)
        return true;
    std::vector<uint32_t> border(count, 0);  // the longest proper border of each prefix
    for (uint32_t i = 1, k = 0; i < count; ++i) {
        while (k > 0 && data[i] != data[k])
            k = border[k - 1];
        if (data[i] == data[k])
            ++k;
        border[i] = k;
    }
    return count - border[count - 1] <= count / 2;
}

// A cluster equal byte for byte to an earlier one of the picture, but for the one just before
// it, holds a copy's data: copies of one picture differ only in their headers, so a copy
// written after this picture's first clusters decodes on as its own, at the wrong place. The
// picture's own data ends before it. (Clusters of a plain area repeat themselves and may be
// equal at many distances: they are no copy's.)
void CJpegFormat::CutAtCopy(CClusterCursor& cursor, uint32_t startCluster, uint32_t bpc, SMeasure& measure)
{
    // Sector-sized pieces (a raw scan) are too small to tell a copy by; and the earlier pieces
    // compared with each are few, whatever a hostile picture's hashes collide on.
    constexpr uint32_t kMinCopyPiece = 4096, kMaxCompared = 4;
    if (bpc < kMinCopyPiece)
        return;
    const uint64_t pieces = (measure.length + bpc - 1) / bpc;
    std::unordered_multimap<uint64_t, uint32_t> seen;
    std::vector<uint8_t> piece(bpc);
    auto equals = [&](uint32_t index) {
        const uint8_t* data = cursor.ClusterAt(startCluster + index);
        return data != nullptr && std::memcmp(data, piece.data(), bpc) == 0;
    };
    for (uint32_t p = 0; p < pieces && !cursor.StopRequested(); ++p) {
        const uint8_t* data = cursor.ClusterAt(startCluster + p);
        if (data == nullptr)
            return;
        std::memcpy(piece.data(), data, bpc);
        const uint64_t hash = ClusterPrint(piece.data(), bpc);
        auto [begin, end] = seen.equal_range(hash);
        uint32_t compared = 0;
        const bool copy = std::any_of(begin, end, [&](const auto& s) {
                              return s.second + 2 <= p && ++compared <= kMaxCompared && equals(s.second);
                          }) &&
                          !equals(p - 1) && !RepeatsItself(piece.data(), bpc);
        if (copy) {
            CutAt(measure, startCluster + p, startCluster, bpc, 0);
            return;
        }
        seen.emplace(hash, p);
    }
}

bool CJpegFormat::Walk(CClusterCursor& cursor, SMeasure& measure) const
{
    const uint32_t startCluster = cursor.Cluster();
    const uint32_t bpc = cursor.BytesPerCluster();
    if (!cursor.Skip(2))  // FF D8
        return false;
    uint64_t length = 2;
    SHeader header;
    bool expectPrefix = true;
    // The header, up to the first start of scan.
    for (;;) {
        if (expectPrefix) {
            // The FF before the marker code. A damaged length field leaves the walk short of
            // it: as a decoder does, pass the extraneous bytes up to the next FF.
            uint8_t prefix = 0;
            for (uint32_t extraneous = 0;; ++extraneous) {
                if (extraneous > kMaxExtraneous || !cursor.Read(&prefix, 1))
                    return false;
                if (prefix == 0xFF)
                    break;
                // A segment that ran over a cluster beginning with a picture's signature and
                // missed its next marker ran on into the picture written after a header cut
                // short (it then finds that picture's own markers and decodes through them):
                // unless the file system lays the file out, it is joined as a cut header.
                if (header.overranSignature && !cursor.KnownLayout())
                    return false;
                ++length;
            }
        }
        uint8_t code = 0;
        if (!cursor.Read(&code, 1))
            return false;
        length += 2;
        while (code == 0xFF) {  // fill bytes before the marker code
            if (!cursor.Read(&code, 1))
                return false;
            ++length;
        }
        if (code == kEoi)  // end of image before any scan
            return false;
        uint32_t segment = 0;
        if (!ReadWord(cursor, segment))
            return false;
        // A length field counts itself: below 2 no valid segment exists, and following it
        // would walk backwards.
        if (segment < 2)
            return false;
        if (code == kDht && segment >= kTableWalkLength) {
            if (!WalkHuffmanTables(cursor, length, header))
                return false;
            expectPrefix = false;
            continue;
        }
        if (!ReadSegmentBody(cursor, code, segment, header))
            return false;
        length += segment;
        expectPrefix = true;
        if (code == kSos)
            break;
    }

    // The entropy-coded data, scan after scan, to the end of image. A picture that does not
    // reach its end marker is cut where its data stopped being its own: at the cluster holding
    // a marker no coded data can hold, where a new item begins, or at the first cluster of one
    // repeated byte (free space) passed on the way, whichever comes first.
    using SMarker = CClusterCursor::SCodedMarker;
    uint32_t nextRestart = 0;
    uint32_t blank = SMarker::kNone;
    uint64_t codedBytes = 0;  // the scans' data and markers, not the segments between them
    for (;;) {
        const SMarker m = cursor.NextCodedMarker();
        codedBytes += m.passed;
        if (blank == SMarker::kNone)
            blank = m.blankCluster;
        if (m.kind == SMarker::End) {
            if (cursor.StopRequested())
                return false;
            // The range ended (or its last cluster cannot be read) before the end marker.
            if (blank != SMarker::kNone)
                CutAt(measure, blank, startCluster, bpc, 0);
            else
                measure = SMeasure{length + m.passed, false, false};
            return true;
        }
        if (m.kind == SMarker::NewItem) {
            CutAt(measure, std::min(m.cluster, blank), startCluster, bpc, length + m.passed);
            return true;
        }
        const uint64_t markerStart = length + m.passed - 2;  // where its FF lies, fill aside
        length += m.passed;
        if (m.code == kEoi) {
            header.dataFits = DataFitsFrame(header, codedBytes);
            measure = SMeasure{length, true, header.WellFormed()};
            return true;
        }
        if (IsRestart(m.code) && header.restartInterval != 0 && m.code == 0xD0 + nextRestart) {
            nextRestart = (nextRestart + 1) & 7;
            continue;
        }
        if (MayFollowScan(m.code)) {
            uint32_t segment = 0;
            if (ReadWord(cursor, segment) && segment >= 2 && ReadSegmentBody(cursor, m.code, segment, header)) {
                length += segment;
                nextRestart = 0;
                continue;
            }
        }
        // A marker no coded data can hold: foreign data begins in this cluster.
        CutAt(measure, std::min(m.cluster, blank), startCluster, bpc, markerStart);
        return true;
    }
}

}  // namespace

ECodedData ReadAsJpegCodedData(const uint8_t* bytes, uint32_t count)
{
    if (HoldsOneValue(bytes, count))
        return ECodedData::Blank;
    const uint8_t* end = bytes + count;
    for (const uint8_t* p = bytes;; ++p) {
        p = static_cast<const uint8_t*>(std::memchr(p, 0xFF, static_cast<size_t>(end - p)));
        if (p == nullptr || p + 1 == end)
            return ECodedData::RunsOn;
        const uint8_t code = p[1];
        if (code == kEoi)
            return ECodedData::Ends;  // what follows is the slack after the picture's end
        if (code != 0x00 && code != 0xFF && !IsRestart(code) && !MayFollowScan(code))
            return ECodedData::Foreign;
    }
}

const CPictureFormat& JpegPictureFormat()
{
    static const CJpegFormat format;
    return format;
}

// One huffman table's class and id byte and its 16 code counts: codes that a decoder can
// build (no more than 256 symbols, and never the all-ones code of a length).
bool HuffmanTableIsSound(uint8_t classAndId, const uint8_t* counts, uint32_t& symbols)
{
    symbols = 0;
    uint32_t code = 0;
    for (uint32_t l = 1; l <= 16; ++l) {
        symbols += counts[l - 1];
        code += counts[l - 1];
        if (code >= (1u << l))
            return false;
        code <<= 1;
    }
    return (classAndId >> 4) <= 1 && (classAndId & 15) <= 3 && symbols <= 256;
}

bool IsJpegStartOfFrame(uint8_t code)
{
    return code >= 0xC0 && code <= 0xCF && code != kDht && code != 0xC8 && code != kDac;
}
