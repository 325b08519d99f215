// The decode pipeline behind the scan: pictures are decoded on worker threads while the
// scan goes on, yet rows reach the view in the order found, on the scanning thread, and
// the count ends equal to the rows shown; a stop from another thread keeps what was found.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "JpegBytes.h"
#include "MemoryFat.h"
#include "RecordingViews.h"
#include "preview/FoundItemSink.h"
#include "preview/Picture.h"
#include "items/Catalog.h"
#include "jobs/JobRunner.h"
#include "jobs/ScanClusters.h"
#include "Makers.h"

namespace {

constexpr uint32_t kClusterBytes = 4096;

struct SPlaced {
    uint32_t cluster;
    int width, height;  // 0 for an item that is not shown
    bool film;
    bool playable = false;  // a film whose first frame decodes
};

// Large and tiny pictures in turn, so that decodes finish out of order, with films (one that
// plays, read by a decoder straight from the volume while the scan reads it too, and one
// without a frame to show) and an undecodable "JPG" among them.
std::vector<SPlaced> PlaceMixedItems(CMemoryFat& volume, int pictures)
{
    std::vector<SPlaced> placed;
    uint32_t cluster = 2;
    auto put = [&](const Bytes& bytes, SPlaced p) {
        p.cluster = cluster;
        volume.Put(cluster, bytes);
        cluster += static_cast<uint32_t>(bytes.size() / kClusterBytes + 1);
        placed.push_back(p);
    };
    for (int i = 0; i < pictures; ++i) {
        const bool large = i % 2 == 0;
        const int w = large ? 480 : 24, h = large ? 360 : 16;
        put(MakeJpeg(JpegOf(w, h, static_cast<uint32_t>(i + 1))), {0, w, h, false});
        if (i == pictures / 3)
            put(MakeAvi(AviOf(2, 32, 24)), {0, 1, 1, true});
        if (i == pictures / 4)
            put(MakeAvi(With(AviOf(3, 64, 48), [](SAviOptions& o) { o.streamFormat = true; })), {0, 64, 48, true, true});
        if (i == pictures / 2)
            put(UndecodableJpeg(), {0, 0, 0, false});
    }
    return placed;
}

std::vector<uint32_t> ShownClusters(const std::vector<SPlaced>& placed)
{
    std::vector<uint32_t> clusters;
    for (const SPlaced& p : placed)
        if (p.width != 0)
            clusters.push_back(p.cluster);
    return clusters;
}

std::vector<uint32_t> RowClusters(const std::vector<CFSFile*>& rows)
{
    std::vector<uint32_t> clusters;
    for (const CFSFile* row : rows)
        clusters.push_back(row->m_nFirstCluster);
    return clusters;
}

// The scan page's job: the driver's scan on the worker thread.
class CScanJob : public CJob {
public:
    CScanJob(CFSDriver& driver, CRecordingScanView& view) : m_driver(driver), m_view(view), m_catalog(driver) {}
    bool DoWork(std::stop_token stop) override
    {
        scanningThread = std::this_thread::get_id();
        completed = ScanClusters(m_driver, m_catalog, m_view, found, stop);
        return true;
    }
    std::thread::id scanningThread;
    bool completed = false;
    int found = -1;

private:
    CFSDriver& m_driver;
    CRecordingScanView& m_view;
    CCatalog m_catalog;
};

class DecodePipelineTest : public testing::Test {
protected:
    CJobRunner runner;
};

TEST_F(DecodePipelineTest, RowsArriveInOrderOnTheScanningThread)
{
    CMemoryFat volume(kClusterBytes, 2000);
    const std::vector<SPlaced> placed = PlaceMixedItems(volume, 16);
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);

    CRecordingScanView view;
    std::vector<std::thread::id> rowThreads;
    view.onRow = [&](size_t) { rowThreads.push_back(std::this_thread::get_id()); };
    CScanJob job(*driver, view);
    ASSERT_TRUE(runner.StartJob(&job));
    runner.WaitJob();

    EXPECT_TRUE(job.completed);
    EXPECT_EQ(RowClusters(view.rows), ShownClusters(placed));
    EXPECT_EQ(job.found, static_cast<int>(view.rows.size()));
    for (const std::thread::id& id : rowThreads)
        EXPECT_EQ(id, job.scanningThread);

    // Each picture's row carries its decode at the scale a 100 x 90 cell needs.
    size_t row = 0;
    for (const SPlaced& p : placed) {
        if (p.width == 0)
            continue;
        const CFSFile* item = view.rows[row];
        const auto& thumb = view.thumbnails[row++];
        if (p.film) {
            if (!p.playable) {
                EXPECT_EQ(thumb, nullptr);
                continue;
            }
            // Its first frame, and the frame size and duration its headers give.
            ASSERT_NE(thumb, nullptr);
            EXPECT_EQ(thumb->Width(), 64u);
            EXPECT_EQ(item->m_nPixelWidth, 64u);
            EXPECT_EQ(item->m_nPixelHeight, 48u);
            EXPECT_GT(item->m_dDurationSeconds, 0);
            continue;
        }
        EXPECT_EQ(item->m_nPixelWidth, static_cast<uint32_t>(p.width));
        ASSERT_NE(thumb, nullptr);
        EXPECT_EQ(thumb->Width(), static_cast<uint32_t>(p.width));
        EXPECT_EQ(thumb->Height(), static_cast<uint32_t>(p.height));
        EXPECT_GE(thumb->PixelWidth(), std::min<uint32_t>(p.width, CFoundItemSink::kCellWidth));
        EXPECT_GE(thumb->PixelHeight(), std::min<uint32_t>(p.height, CFoundItemSink::kCellHeight));
        if (p.width > 200) {
            EXPECT_LT(thumb->PixelWidth(), static_cast<uint32_t>(p.width)) << "decoded at full size";
        }
    }
}

TEST_F(DecodePipelineTest, StopJobFromAnotherThreadKeepsWhatWasFound)
{
    CMemoryFat volume(kClusterBytes, 2000);
    const std::vector<SPlaced> placed = PlaceMixedItems(volume, 16);
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);

    // The second row waits until the stop has been asked for: the stop lands mid-scan.
    CRecordingScanView view;
    std::atomic<size_t> rowsSoFar{0};
    view.onRow = [&](size_t rows) {
        rowsSoFar = rows;
        if (rows == 2)
            while (!runner.IsStopRequested())
                std::this_thread::yield();
    };
    CScanJob job(*driver, view);
    ASSERT_TRUE(runner.StartJob(&job));
    while (rowsSoFar < 2)
        std::this_thread::yield();
    EXPECT_TRUE(runner.StopJob());
    EXPECT_FALSE(runner.IsJobRunning());

    EXPECT_FALSE(job.completed);
    const std::vector<uint32_t> shown = ShownClusters(placed);
    ASSERT_GE(view.rows.size(), 2u);
    ASSERT_LT(view.rows.size(), shown.size());
    EXPECT_EQ(job.found, static_cast<int>(view.rows.size()));
    EXPECT_EQ(RowClusters(view.rows), std::vector<uint32_t>(shown.begin(), shown.begin() + view.rows.size()));
}

class DecoderCountTest : public testing::TestWithParam<unsigned> {};

TEST_P(DecoderCountTest, SameRowsAndCountWithAnyNumberOfDecoders)
{
    CMemoryFat volume(kClusterBytes, 2000);
    const std::vector<SPlaced> placed = PlaceMixedItems(volume, 10);
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);

    // The scan with a sink of the chosen size.
    CRecordingScanView view;
    int found = 0;
    CCatalog catalog(*driver);
    EXPECT_TRUE(ScanClusters(*driver, catalog, view, found, {}, GetParam()));
    EXPECT_EQ(RowClusters(view.rows), ShownClusters(placed));
    EXPECT_EQ(found, static_cast<int>(view.rows.size()));
    EXPECT_EQ(catalog.LostFilesFolder()->Children().size(), placed.size());
}

INSTANTIATE_TEST_SUITE_P(Decoders, DecoderCountTest, testing::Values(0u, 1u, 3u));

// A listing without thumbnails (the command line's) lists the same rows, but decodes no
// picture whose structure proves it whole: those rows come without a picture, rated
// Excellent; what is not a picture is still left out, as the decode check finds.
TEST(ListingWithoutThumbnailsTest, SameRowsAndWholePicturesAreNotDecoded)
{
    CMemoryFat volume(kClusterBytes, 2000);
    const std::vector<SPlaced> placed = PlaceMixedItems(volume, 10);
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);
    CCatalog shownCatalog(*driver), listedCatalog(*driver);  // they hold the rows
    auto scan = [&](bool thumbnails, CRecordingScanView& view, CCatalog& catalog) {
        SScanOptions options;
        options.thumbnails = thumbnails;
        int found = 0;
        EXPECT_TRUE(ScanClusters(*driver, catalog, view, found, options));
        EXPECT_EQ(found, static_cast<int>(view.rows.size()));
        std::vector<std::string> qualities;
        for (CFSFile* row : view.rows)
            qualities.push_back(row->GetQualityText());
        return qualities;
    };
    CRecordingScanView shown, listed;
    const std::vector<std::string> shownQualities = scan(true, shown, shownCatalog);
    const std::vector<std::string> listedQualities = scan(false, listed, listedCatalog);
    EXPECT_EQ(RowClusters(listed.rows), ShownClusters(placed));
    EXPECT_EQ(RowClusters(listed.rows), RowClusters(shown.rows));
    EXPECT_EQ(listedQualities, shownQualities);
    for (size_t i = 0; i < listed.rows.size(); ++i)
        if (listed.rows[i]->m_strType == "JPG") {
            EXPECT_NE(shown.thumbnails[i], nullptr);
            EXPECT_EQ(listed.thumbnails[i], nullptr) << "a whole picture was decoded";
        }
}

}  // namespace
