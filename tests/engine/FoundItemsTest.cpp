// What the scan shows and counts: a "JPG" that does not decode is filed but neither listed
// nor counted, wherever it lies; the progress texts; a stop asked for from the view keeps
// what was found so far.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JpegBytes.h"
#include "MemoryFat.h"
#include "RecordingViews.h"
#include "Makers.h"

namespace {

// Item i starts at cluster 5 + 4 * i, so the longest list used here, twelve items, starts its last
// one at cluster 49, well inside the 160 clusters.
constexpr uint32_t kClusterBytes = 2048;
constexpr uint32_t kClusters = 160;
constexpr uint32_t kFirstItemCluster = 5;
constexpr uint32_t kClustersPerItem = 4;

enum class EItem { Picture, Undecodable, Film };

// The seed goes to the picture and film makers only; an undecodable item ignores it.
Bytes ItemBytes(EItem kind, uint32_t seed)
{
    switch (kind) {
    case EItem::Picture: return MakeJpeg(JpegOf(64, 48, seed));
    case EItem::Undecodable: return UndecodableJpeg();
    case EItem::Film: return MakeAvi(AviOf(2, 32, 24, seed));
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler that
    // warns about unhandled enumerators can point at a kind added later.
    return {};
}

// Puts the items on a volume, one every kClustersPerItem clusters; returns their clusters.
std::vector<uint32_t> PlaceItems(CMemoryFat& volume, const std::vector<EItem>& items)
{
    std::vector<uint32_t> clusters;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto cluster = static_cast<uint32_t>(kFirstItemCluster + i * kClustersPerItem);
        const Bytes bytes = ItemBytes(items[i], static_cast<uint32_t>(i + 1));
        // An item has 4 * 2048 = 8192 bytes to itself. A larger one would run into the next item's
        // first cluster and have its tail written over by the next Put, so the test stops here
        // instead.
        if (bytes.size() > kClustersPerItem * kClusterBytes)
            throw std::length_error("test item too large");
        volume.Put(cluster, bytes);
        clusters.push_back(cluster);
    }
    return clusters;
}

// Keeps the order of the rows, so comparing the result checks their order as well as which items
// are listed.
std::vector<uint32_t> RowClusters(const std::vector<CFSFile*>& rows)
{
    std::vector<uint32_t> clusters;
    for (const CFSFile* row : rows)
        clusters.push_back(row->m_nFirstCluster);
    return clusters;
}

class FoundItemsTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so a stop requested in one test cannot reach
    // another; a stop_source cannot be reset once asked.
    std::stop_source stop;
};

struct SCountCase {
    std::string name;
    std::vector<EItem> items;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SCountCase.
void PrintTo(const SCountCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class UndecodablePictureTest : public FoundItemsTest, public testing::WithParamInterface<SCountCase> {};

TEST_P(UndecodablePictureTest, IsFiledButNeitherListedNorCounted)
{
    const SCountCase& c = GetParam();
    CMemoryFat volume(kClusterBytes, kClusters);
    const std::vector<uint32_t> clusters = PlaceItems(volume, c.items);
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);

    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*driver, view);
    EXPECT_TRUE(scan.completed);

    // The clusters expected as rows, in volume order: the case "Between" places items at 5, 9 and
    // 13 and expects 5 and 13.
    std::vector<uint32_t> shown;
    for (size_t i = 0; i < c.items.size(); ++i)
        if (c.items[i] != EItem::Undecodable)
            shown.push_back(clusters[i]);
    EXPECT_EQ(RowClusters(scan.rows), shown);
    EXPECT_EQ(scan.found, static_cast<int>(shown.size()));

    // Every find stays filed under LostFiles, the undecodable ones rated Poor.
    const auto& filed = scan.catalog->LostFilesFolder()->Children();
    // Must hold before the loop, which indexes the filed entries by item.
    ASSERT_EQ(filed.size(), c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) {
        const CDirEntry& entry = *filed[i];
        EXPECT_EQ(entry.m_strName, "Cluster_" + std::to_string(clusters[i]) +
                                       (c.items[i] == EItem::Film ? ".AVI" : ".JPG"));
        // A film is expected to be Poor too and yet is listed above, so a Poor rating alone does
        // not keep a find out of the rows.
        EXPECT_EQ(entry.m_nQuality, c.items[i] == EItem::Picture ? kQualityExcellent : kQualityPoor)
            << entry.m_strName;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, UndecodablePictureTest,
    testing::Values(SCountCase{"First", {EItem::Undecodable, EItem::Picture, EItem::Film}},
                    SCountCase{"Between", {EItem::Picture, EItem::Undecodable, EItem::Picture}},
                    SCountCase{"Last", {EItem::Picture, EItem::Film, EItem::Undecodable}},
                    SCountCase{"Alone", {EItem::Undecodable}},
                    SCountCase{"Several",
                               {EItem::Undecodable, EItem::Undecodable, EItem::Picture, EItem::Undecodable,
                                EItem::Film, EItem::Picture}}),
    [](const testing::TestParamInfo<SCountCase>& info) { return info.param.name; });

// Whatever the allocation table says of a cluster (bad, end of chain, an odd value, free,
// in use), a picture starting there is found: the table of a damaged card is not trusted.
TEST_F(FoundItemsTest, AllocationTableExcludesNoCluster)
{
    struct SMark {
        uint32_t fat12, fat16;
    };
    // The same mark in both entry widths. The links 4 and 3 point below cluster 5, where no item
    // lies.
    const std::vector<SMark> marks = {{0xFF7, 0xFFF7}, {0xFFF, 0xFFFF}, {4, 4}, {0, 0}, {3, 3}};
    // A FAT volume with fewer than 4085 clusters has 12-bit entries, one with more has 16-bit
    // ones; 160 and 4200 fall on either side of that limit.
    for (const uint32_t clusters : {kClusters, 4200u}) {
        SCOPED_TRACE(clusters < 4085 ? "FAT12" : "FAT16");
        CMemoryFat volume(kClusterBytes, clusters);
        const std::vector<uint32_t> placed = PlaceItems(volume, std::vector<EItem>(marks.size(), EItem::Picture));
        for (size_t i = 0; i < marks.size(); ++i)
            volume.SetFatEntry(placed[i], clusters < 4085 ? marks[i].fat12 : marks[i].fat16);
        auto driver = volume.Open();
        ASSERT_NE(driver, nullptr);
        // Reads the marks back through the driver first; otherwise the test could pass with marks
        // that never reached the table.
        for (size_t i = 0; i < marks.size(); ++i)
            ASSERT_EQ(driver->GetFatEntry(placed[i], 0), clusters < 4085 ? marks[i].fat12 : marks[i].fat16);
        const SScanResult scan = ScanVolume(*driver);
        EXPECT_EQ(RowClusters(scan.rows), placed);
    }
}

TEST_F(FoundItemsTest, ProgressTextsRunFromFirstToLastCluster)
{
    CMemoryFat volume(kClusterBytes, kClusters);
    PlaceItems(volume, {EItem::Picture});
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);
    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*driver, view);
    ASSERT_TRUE(scan.completed);

    const uint32_t first = driver->FirstCluster(), last = driver->LastCluster();
    EXPECT_EQ(view.statusTexts, (std::vector<std::string>{"Calculating...", "Scanning..."}));
    ASSERT_FALSE(view.countTexts.empty());
    EXPECT_EQ(view.countTexts.front(), std::to_string(first) + "/" + std::to_string(last));
    EXPECT_EQ(view.countTexts.back(), std::to_string(last) + "/" + std::to_string(last));
    // The range is the distance between the clusters, not their count: clusters 2 to 161 would
    // give 159, reached when the last one is done.
    EXPECT_EQ(view.range, last - first);
    EXPECT_EQ(view.position, last - first);
}

TEST_F(FoundItemsTest, StopAskedForFromTheViewKeepsWhatWasFound)
{
    // Far more items than the three rows that trigger the stop, so that some are left unlisted
    // when the scan ends.
    const std::vector<EItem> items(12, EItem::Picture);
    CMemoryFat volume(kClusterBytes, kClusters);
    const std::vector<uint32_t> clusters = PlaceItems(volume, items);
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);

    CRecordingScanView view;
    view.onRow = [&](size_t rows) {
        if (rows == 3)
            stop.request_stop();
    };
    const SScanResult scan = ScanVolume(*driver, view, stop.get_token());
    EXPECT_FALSE(scan.completed);
    // Items already being decoded when the stop came are still shown, and counted.
    ASSERT_GE(scan.rows.size(), 3u);
    // Only bounds are checked, since how many items are in decoding at the stop is not fixed. This
    // one also keeps the iterator range below inside clusters.
    ASSERT_LT(scan.rows.size(), items.size());
    EXPECT_EQ(scan.found, static_cast<int>(scan.rows.size()));
    // The rows must be the first items in order, without a gap: a stop may cut the list short but
    // not skip an item.
    EXPECT_EQ(RowClusters(scan.rows), std::vector<uint32_t>(clusters.begin(), clusters.begin() + scan.rows.size()));
}

TEST_F(FoundItemsTest, StopBeforeTheScanVisitsNothing)
{
    CMemoryFat volume(kClusterBytes, kClusters);
    PlaceItems(volume, {EItem::Picture, EItem::Film});
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);
    stop.request_stop();
    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*driver, view, stop.get_token());
    EXPECT_FALSE(scan.completed);
    EXPECT_EQ(scan.found, 0);
    EXPECT_TRUE(scan.rows.empty());
    // Nothing is filed either, so the empty rows do not come from finds that were merely left
    // unlisted.
    EXPECT_TRUE(scan.catalog->LostFilesFolder()->Children().empty());
    EXPECT_EQ(view.statusTexts.back(), "Scanning...");
}

TEST_F(FoundItemsTest, SecondScanFindsEverythingAgain)
{
    CMemoryFat volume(kClusterBytes, kClusters);
    const std::vector<uint32_t> clusters = PlaceItems(volume, {EItem::Picture, EItem::Film, EItem::Picture});
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);
    const SScanResult first = ScanVolume(*driver);
    const SScanResult second = ScanVolume(*driver);
    // Read only after the second scan has run, so the first result's rows must also survive a new
    // scan on the same driver.
    EXPECT_EQ(RowClusters(first.rows), clusters);
    EXPECT_EQ(RowClusters(second.rows), clusters);
    EXPECT_EQ(second.found, 3);
}

}  // namespace
