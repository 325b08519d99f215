// Picture detection at one cluster of a small volume in memory: the JPEG marker walk with
// its segments, table walk and end-of-image search across cluster ends, and the AVI header.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "JpegBytes.h"
#include "MemoryFat.h"
#include "carve/PictureFormat.h"
#include "carve/Detect.h"

namespace {

constexpr uint32_t kClusterBytes = 512;
constexpr uint32_t kClusters = 64;
constexpr uint32_t kStart = 10;

struct SPlacement {
    int32_t clusterDelta;  // from the cluster the picture starts at
    uint32_t at;
    Bytes bytes;
};

struct SWalkCase {
    std::string name;
    Bytes picture;                       // written from the start cluster on
    std::vector<SPlacement> also = {};   // written afterwards, over it
    bool atLastCluster = false;          // start at the last cluster instead of kStart
    std::optional<uint64_t> length = {}; // empty: no picture
    FileType type = kFileTypeJpg;
    bool complete = true;                // ends at its end marker rather than being cut
    bool wellFormed = false;             // listed even when it does not decode
};
void PrintTo(const SWalkCase& c, std::ostream* os) { *os << c.name; }

Bytes Riff(uint32_t size, const char* form)
{
    Bytes b = {'R', 'I', 'F', 'F', static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
               static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    b.insert(b.end(), form, form + 4);
    return Cat({b, Fill(64, 0)});
}

std::vector<SWalkCase> WalkCases()
{
    return {
        {"LayoutOf1157Bytes",
         Cat({Soi(), Segment(0xE0, 16), Segment(0xDB, 67), Segment(0xC0, 17), Segment(0xC4, 31), Segment(0xDA, 12),
              Fill(1000), Eoi()}),
         {}, false, 1157},
        // 2 + 420 + 14 + 100 + 2: the four tables are crossed one by one and add L + 2.
        {"HuffmanTablesCrossedTableByTable",
         Cat({Soi(), StandardHuffmanTables(), Segment(0xDA, 12), Fill(100), Eoi()}), {}, false, 538},
        // The tables, not the length field, end the segment: a wrong field changes nothing.
        {"HuffmanTableWalkIgnoresLengthField",
         Cat({Soi(), StandardHuffmanTables(0xFFF0), Segment(0xDA, 12), Fill(100), Eoi()}), {}, false, 538},
        // The tables themselves run over the cluster end: 2 + 302 + 420 + 14 + 100 + 2.
        {"HuffmanTablesAcrossClusterEnd",
         Cat({Soi(), Segment(0xE0, 300), StandardHuffmanTables(), Segment(0xDA, 12), Fill(100), Eoi()}), {}, false,
         840},
        {"EndOfImageBeforeStartOfScan",
         Cat({Soi(), Segment(0xE0, 16), Eoi(), Segment(0xDA, 12), Fill(50), Eoi()})},
        {"EmptyApp1Segment",
         Cat({Soi(), Segment(0xE1, 2), Segment(0xDB, 67), Segment(0xDA, 12), Fill(200), Eoi()}), {}, false, 291},
        // The DQT length field's bytes are the last of one cluster and the first of the next.
        {"LengthFieldStraddlesClusterEnd",
         Cat({Soi(), Segment(0xE0, 505), Segment(0xDB, 67), Segment(0xDA, 12), Fill(100), Eoi()}), {}, false, 694},
        // The APP0 segment ends on the cluster's last byte; the next marker opens the next one.
        {"SegmentEndsExactlyAtClusterEnd",
         Cat({Soi(), Segment(0xE0, 508), Segment(0xDB, 67), Segment(0xDA, 12), Fill(10), Eoi()}), {}, false, 607},
        {"EntropyDataCrossesClusterEnd", Cat({Soi(), Segment(0xDA, 12), Fill(600), Eoi()}), {}, false, 618},
        // A new picture or film at a cluster start ends the data: the picture keeps its clusters
        // before it and is cut there.
        {"EntropyDataRunsIntoNewPicture", Cat({Soi(), Segment(0xDA, 12), Fill(600), Eoi()}),
         {{1, 0, Cat({Soi(), Segment(0xE0, 16)})}}, false, 512, kFileTypeJpg, false},
        {"EntropyDataRunsIntoFilm", Cat({Soi(), Segment(0xDA, 12), Fill(600), Eoi()}),
         {{1, 0, Riff(1000, "AVI ")}}, false, 512, kFileTypeJpg, false},
        // FF is the last byte of the start cluster, D9 the first of the next.
        {"EndOfImageSplitAcrossClusters", Cat({Soi(), Segment(0xDA, 12), Fill(495), Eoi()}), {}, false, 513},
        // A stuffed FF 00 on the cluster end is no end marker; the real one follows.
        {"StuffedByteOnClusterEnd", Cat({Soi(), Segment(0xDA, 12), Fill(495), Bytes{0xFF, 0x00}, Fill(100), Eoi()}),
         {}, false, 615},
        // The marker code is the very last byte of the scan range: nothing follows it.
        {"MarkerCodeOnLastByteOfRange", Cat({Soi(), Segment(0xE0, 506), Marker(0xDB)}), {}, true},
        // The end marker is the last two bytes of the scan range: found without a next cluster.
        {"EndOfImageOnLastBytesOfRange", Cat({Soi(), Segment(0xDA, 12), Fill(494), Eoi()}), {}, true, 512},
        // A length field that falls short: the bytes up to the next FF are passed, as a decoder does.
        {"ExtraneousBytesBeforeMarker", Cat({Soi(), Segment(0xE0, 16), Fill(7), Segment(0xDA, 12), Fill(50), Eoi()}),
         {}, false, 93},
        {"NoMarkerWithinReach", Cat({Soi(), Segment(0xE0, 16), Fill(5000), Segment(0xDA, 12), Fill(50), Eoi()})},
        {"SegmentLengthZero", Cat({Soi(), Segment(0xE0, 16), Segment(0xE1, 0), Segment(0xDA, 12), Fill(50), Eoi()})},
        {"SegmentLengthOne", Cat({Soi(), Segment(0xE0, 16), Segment(0xE1, 1), Segment(0xDA, 12), Fill(50), Eoi()})},
        {"SegmentLengthZeroRightAfterStart", Cat({Soi(), Segment(0xE0, 0), Segment(0xDA, 12), Fill(50), Eoi()})},
        {"AviSize1000", Riff(1000, "AVI "), {}, false, 1008, kFileTypeAvi, true, true},
        // A size field that wraps to an empty film claims nothing: no item.
        {"AviSizeWrapsToZero", Riff(0xFFFFFFF8u, "AVI ")},
        {"AviFormAvix", Riff(1000, "AVIX"), {}, false, 1008, kFileTypeAvi, true, true},
        // A picture that begins at a cluster inside the range a film claims ends the film there
        // (a deleted film whose clusters were reused)...
        {"FilmEndsWhereAPictureBegins", Riff(5000, "AVI "), {{3, 0, Cat({Soi(), Segment(0xE0, 16)})}}, false, 1536,
         kFileTypeAvi, false, true},
        // ...but not the film's own Motion-JPEG frame, which follows a stream chunk header.
        {"FilmFrameAfterStreamChunkHeaderIsNoCut", Riff(5000, "AVI "),
         {{2, 504, Bytes{'0', '0', 'd', 'c', 0x10, 0x27, 0, 0}}, {3, 0, Cat({Soi(), Segment(0xE0, 16)})}}, false, 5008,
         kFileTypeAvi, true, true},
        {"WaveIsNoPicture", Riff(1000, "WAVE")},
    };
}

// The entropy-coded data after a start of scan: what it may hold, and where a marker it
// cannot hold shows that the picture's own data has ended.
std::vector<SWalkCase> CodedDataCases()
{
    const Bytes tables = Segment(0xDB, 67);
    const Bytes frame = FrameHeader();
    const Bytes sos = ScanHeader();
    const Bytes head = Cat({Soi(), tables, frame, sos});
    const Bytes rst = Cat({Soi(), tables, frame, RestartInterval(4), sos});
    const uint64_t h = head.size(), r = rst.size();
    const FileType jpg = kFileTypeJpg;
    return {
        {"SoundFrameIsWellFormed", Cat({head, Fill(100), Eoi()}), {}, false, h + 102, jpg, true, true},
        {"TwelveBitFrameIsWellFormed", Cat({Soi(), tables, FrameHeader(0xC1, 12), sos, Fill(100), Eoi()}), {}, false,
         h + 102, jpg, true, true},
        {"FrameOfWidthZeroIsNot", Cat({Soi(), tables, FrameHeader(0xC0, 8, 0), sos, Fill(100), Eoi()}), {}, false,
         h + 102},
        // 4000 x 48: at least 375 bytes of data; 8 x 48 in three components: at most 13 KiB.
        {"FrameTooLargeForItsDataIsNot", Cat({Soi(), tables, FrameHeader(0xC0, 8, 4000), sos, Fill(100), Eoi()}), {},
         false, h + 102},
        {"DataTooLongForItsFrameIsNot", Cat({Soi(), tables, FrameHeader(0xC0, 8, 8), sos, Coded(20000), Eoi()}), {},
         false, h + 20002},
        {"TwoFramesAreNot", Cat({Soi(), tables, frame, frame, sos, Fill(100), Eoi()}), {}, false, h + 121},
        {"NoFrameIsNot", Cat({Soi(), tables, sos, Fill(100), Eoi()}), {}, false, h - 19 + 102},
        {"NoQuantisationTableIsNot", Cat({Soi(), frame, sos, Fill(100), Eoi()}), {}, false, h - 69 + 102},
        {"ScanOfFiveComponentsIsNot", Cat({Soi(), tables, frame, ScanHeader(5), Fill(100), Eoi()}), {}, false,
         h + 4 + 102},
        {"StuffedBytesAndFillBeforeEnd",
         Cat({head, Fill(50), Bytes{0xFF, 0x00}, Fill(50), Bytes{0xFF, 0xFF}, Eoi()}), {}, false, h + 106, jpg, true,
         true},
        {"RestartsInSequence",
         Cat({rst, Fill(30), Marker(0xD0), Fill(30), Marker(0xD1), Fill(30), Marker(0xD2), Fill(30), Eoi()}), {}, false,
         r + 128, jpg, true, true},
        {"RestartsWrapAfterSeven",
         Cat({rst, Marker(0xD0), Marker(0xD1), Marker(0xD2), Marker(0xD3), Marker(0xD4), Marker(0xD5), Marker(0xD6),
              Marker(0xD7), Marker(0xD0), Fill(10), Eoi()}),
         {}, false, r + 30, jpg, true, true},
        // Cut at the FF of the stray marker while still in the first cluster.
        {"RestartOutOfSequence", Cat({rst, Fill(30), Marker(0xD0), Fill(30), Marker(0xD2), Fill(30), Eoi()}), {}, false,
         r + 62, jpg, false},
        {"RestartWithoutInterval", Cat({head, Fill(30), Marker(0xD0), Fill(30), Eoi()}), {}, false, h + 30, jpg, false},
        {"StartOfImageInsideData", Cat({head, Fill(30), Soi(), Fill(30), Eoi()}), {}, false, h + 30, jpg, false},
        {"ApplicationSegmentInsideData", Cat({head, Fill(30), Segment(0xE1, 16), Fill(30), Eoi()}), {}, false, h + 30,
         jpg, false},
        {"StartOfFrameInsideData", Cat({head, Fill(30), frame, Fill(30), Eoi()}), {}, false, h + 30, jpg, false},
        // A foreign marker in a later cluster: the clusters before it are the picture's own.
        {"ForeignMarkerInThirdCluster", Cat({head, Coded(1100), Segment(0xE1, 16), Fill(30), Eoi()}), {}, false, 1024,
         jpg, false},
        // Free space (a cluster of one byte value) inside the data: where a cut picture ends...
        {"BlankClusterBeforeForeignMarker", Cat({head, Fill(1100), Segment(0xE1, 16), Fill(30), Eoi()}), {}, false,
         512, jpg, false},
        {"BlankClusterBeforeNewPicture", Cat({head, Fill(1100)}), {{3, 0, Cat({Soi(), Segment(0xE0, 16)})}}, false, 512,
         jpg, false},
        // ...but a picture that reaches its end marker is whole, however flat its data.
        {"BlankClusterThenEndMarker", Cat({head, Fill(1100), Eoi()}), {}, false, h + 1102, jpg, true, true},
        // FF ends the first cluster, the code opens the next: cut at the cluster holding the code.
        {"ForeignMarkerAcrossClusterEnd", Cat({head, Fill(511 - h), Soi(), Fill(30), Eoi()}), {}, false, 512, jpg,
         false},
        // A progressive picture: tables and further scans between the scans.
        {"ProgressiveScansWithTablesBetween",
         Cat({Soi(), tables, FrameHeader(0xC2), ScanHeader(3, 0, 0), Fill(40), StandardHuffmanTables(),
              ScanHeader(1, 1, 5), Fill(40), tables, ScanHeader(1, 6, 63), Fill(40), Eoi()}),
         {}, false, h + 40 + 420 + 10 + 40 + 69 + 10 + 40 + 2, jpg, true, true},
        {"ProgressiveScanOfReversedBandIsNot",
         Cat({Soi(), tables, FrameHeader(0xC2), ScanHeader(1, 9, 5), Fill(40), Eoi()}), {}, false, h - 4 + 42},
        {"CommentAndRestartIntervalBetweenScans",
         Cat({rst, Fill(20), Marker(0xD0), Fill(20), Segment(0xFE, 10), RestartInterval(8), sos, Fill(20),
              Marker(0xD0), Fill(20), Eoi()}),
         {}, false, r + 20 + 2 + 20 + 12 + 6 + 14 + 20 + 2 + 20 + 2, jpg, true, true},
        // No end marker before the range ends: everything to the range's end, cut.
        {"RangeEndsBeforeEndMarker", Cat({head, Fill(400)}), {}, true, 512, jpg, false},
    };
}

class MarkerWalkTest : public testing::TestWithParam<SWalkCase> {};

TEST_P(MarkerWalkTest, MeasuresOrRejects)
{
    const SWalkCase& c = GetParam();
    CMemoryFat volume(kClusterBytes, kClusters);
    const uint32_t start = c.atLastCluster ? volume.LastDataCluster() : kStart;
    volume.Put(start, c.picture);
    for (const SPlacement& p : c.also)
        volume.Put(start + static_cast<uint32_t>(p.clusterDelta), p.bytes, p.at);
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->LastCluster(), volume.LastDataCluster());

    const CPictureFormat* format = nullptr;
    SMeasure measure;
    const bool found = DetectPictureAt(*driver, start, format, measure);
    ASSERT_EQ(found, c.length.has_value());
    if (found) {
        EXPECT_EQ(format->Type(), c.type);
        EXPECT_EQ(measure.length, *c.length);
        EXPECT_EQ(measure.complete, c.complete);
        EXPECT_EQ(measure.wellFormed, c.wellFormed);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkerWalkTest, testing::ValuesIn(WalkCases()),
                         [](const testing::TestParamInfo<SWalkCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(CodedData, MarkerWalkTest, testing::ValuesIn(CodedDataCases()),
                         [](const testing::TestParamInfo<SWalkCase>& info) { return info.param.name; });

TEST(PictureSignatureTest, JpegFirstThenRiffFormAvi)
{
    struct SCase {
        Bytes bytes;
        uint32_t available;
        FileType type;
    } cases[] = {
        {{0xFF, 0xD8, 0xFF, 0xE0}, 4, kFileTypeJpg},
        {{0xFF, 0xD8}, 1, kFileTypeNone},
        {{0xFF, 0xD9, 0xFF, 0xE0}, 4, kFileTypeNone},
        {Riff(10, "AVI "), 12, kFileTypeAvi},
        {Riff(10, "AVIX"), 12, kFileTypeAvi},
        {Riff(10, "AVI "), 10, kFileTypeNone},  // too short to hold the form type
        {Riff(10, "WAVE"), 12, kFileTypeNone},
        {{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'A', 'V', 'I', ' '}, 12, kFileTypeNone},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(GetSignatureType(c.bytes.data(), c.available), c.type) << testing::PrintToString(c.bytes);
}

}  // namespace
