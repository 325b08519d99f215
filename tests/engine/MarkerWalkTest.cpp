// Picture detection at one cluster of a small volume in memory: the JPEG marker walk with
// its segments, table walk and end-of-image search across cluster ends, and the AVI header.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "JpegBytes.h"
#include "MemoryFat.h"
#include "catalog/PictureFormat.h"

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
    std::optional<uint32_t> length = {}; // empty: no picture
    FileType type = kFileTypeJpg;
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
        {"EntropyDataRunsIntoNewPicture", Cat({Soi(), Segment(0xDA, 12), Fill(600), Eoi()}),
         {{1, 0, Cat({Soi(), Segment(0xE0, 16)})}}},
        {"EntropyDataRunsIntoFilm", Cat({Soi(), Segment(0xDA, 12), Fill(600), Eoi()}),
         {{1, 0, Riff(1000, "AVI ")}}},
        // FF is the last byte of the start cluster, D9 the first of the next.
        {"EndOfImageSplitAcrossClusters", Cat({Soi(), Segment(0xDA, 12), Fill(495), Eoi()}), {}, false, 513},
        // A stuffed FF 00 on the cluster end is no end marker; the real one follows.
        {"StuffedByteOnClusterEnd", Cat({Soi(), Segment(0xDA, 12), Fill(495), Bytes{0xFF, 0x00}, Fill(100), Eoi()}),
         {}, false, 615},
        // The marker code is the very last byte of the scan range: nothing follows it.
        {"MarkerCodeOnLastByteOfRange", Cat({Soi(), Segment(0xE0, 506), Marker(0xDB)}), {}, true},
        // The end marker is the last two bytes of the scan range: found without a next cluster.
        {"EndOfImageOnLastBytesOfRange", Cat({Soi(), Segment(0xDA, 12), Fill(494), Eoi()}), {}, true, 512},
        {"SegmentLengthZero", Cat({Soi(), Segment(0xE0, 16), Segment(0xE1, 0), Segment(0xDA, 12), Fill(50), Eoi()})},
        {"SegmentLengthOne", Cat({Soi(), Segment(0xE0, 16), Segment(0xE1, 1), Segment(0xDA, 12), Fill(50), Eoi()})},
        {"SegmentLengthZeroRightAfterStart", Cat({Soi(), Segment(0xE0, 0), Segment(0xDA, 12), Fill(50), Eoi()})},
        {"AviSize1000", Riff(1000, "AVI "), {}, false, 1008, kFileTypeAvi},
        {"AviSizeWrapsToZero", Riff(0xFFFFFFF8u, "AVI "), {}, false, 0, kFileTypeAvi},
        {"AviFormAvix", Riff(1000, "AVIX"), {}, false, 1008, kFileTypeAvi},
        {"WaveIsNoPicture", Riff(1000, "WAVE")},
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

    FileType type = kFileTypeNone;
    uint32_t length = 0xDEADBEEF;
    const bool found = driver->DetectPictureAt(start, type, length);
    ASSERT_EQ(found, c.length.has_value());
    if (found) {
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(length, *c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkerWalkTest, testing::ValuesIn(WalkCases()),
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
