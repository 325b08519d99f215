// Thumbnails made on demand for the rows a list shows: a camera picture shows the small JPEG
// of its EXIF block, a plain one its own reduced decode, bytes that are no picture get no
// thumbnail; the request asked last is made first; a queue destroyed answers no more.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "JpegBytes.h"
#include "Makers.h"
#include "MemoryFat.h"
#include "RecordingViews.h"
#include "jobs/ScanClusters.h"
#include "preview/Picture.h"
#include "preview/ThumbnailQueue.h"

namespace {

constexpr uint32_t kClusterBytes = 4096;

struct SAnswer {
    const CFSFile* item;
    std::shared_ptr<const CPicture> thumbnail;
};

class CAnswers {
public:
    void Add(const CFSFile* item, std::shared_ptr<const CPicture> thumbnail)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back({item, std::move(thumbnail)});
        m_changed.notify_all();
    }
    // The answers once there are `count`, or what came within 20 s.
    std::vector<SAnswer> WaitFor(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_answers.size() >= count; });
        return m_answers;
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_answers.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SAnswer> m_answers;
};

class ThumbnailQueueTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A camera picture with its EXIF thumbnail (160 x 120), a plain one, then free clusters.
        m_volume.Put(2, MakeJpeg(With(JpegOf(480, 360, 1), [](SJpegOptions& o) { o.exifThumbnail = true; })));
        m_volume.Put(80, MakeJpeg(JpegOf(400, 300, 2)));
        m_volume.Put(160, RandomBytes(40 * kClusterBytes, 3));
        m_driver = m_volume.Open();
        ASSERT_NE(m_driver, nullptr);
        m_catalog = std::make_unique<CCatalog>(*m_driver);
        SScanOptions options;
        options.thumbnails = false;
        int found = 0;
        ASSERT_TRUE(ScanClusters(*m_driver, *m_catalog, m_view, found, options));
        ASSERT_EQ(m_view.rows.size(), 2u);
        for (const auto& thumbnail : m_view.thumbnails)
            ASSERT_EQ(thumbnail, nullptr) << "listed by its structure, not decoded";
        // The same entry with its extents moved onto the random bytes: no picture there.
        m_noise.m_found = m_view.rows[1]->m_found;
        for (SExtent& extent : m_noise.m_found.extents)
            extent.offset += m_volume.Offset(160) - m_volume.Offset(80);
    }

    CFSFile* Camera() const { return m_view.rows[0]; }
    CFSFile* Plain() const { return m_view.rows[1]; }

    CMemoryFat m_volume{kClusterBytes, 400};
    std::unique_ptr<CFATDriver> m_driver;
    std::unique_ptr<CCatalog> m_catalog;
    CRecordingScanView m_view;
    CFSFile m_noise;
    CAnswers m_answers;
};

TEST_F(ThumbnailQueueTest, EachItemGetsItsThumbnailOrNone)
{
    CThumbnailQueue queue(*m_driver, [&](const CFSFile* item, auto thumbnail) { m_answers.Add(item, thumbnail); });
    queue.Request(*Camera());
    queue.Request(*Plain());
    queue.Request(m_noise);
    const std::vector<SAnswer> answers = m_answers.WaitFor(3);
    ASSERT_EQ(answers.size(), 3u);
    for (const SAnswer& answer : answers) {
        if (answer.item == &m_noise) {
            EXPECT_EQ(answer.thumbnail, nullptr);
            continue;
        }
        ASSERT_NE(answer.thumbnail, nullptr);
        EXPECT_TRUE(answer.thumbnail->IsValid());
        // The EXIF thumbnail decodes at its own 160 x 120; the plain picture at its size.
        const uint32_t width = answer.item == Camera() ? 160 : 400;
        EXPECT_EQ(answer.thumbnail->Width(), width);
        EXPECT_LE(answer.thumbnail->PixelWidth(), width);
    }
}

TEST_F(ThumbnailQueueTest, LatestRequestIsMadeFirst)
{
    // The one worker holds its first answer until four more requests wait; one of them is
    // asked again and so moves to the front.
    std::mutex gate;
    std::unique_lock closed(gate);
    std::atomic<bool> holding{false};
    CFSFile copies[3];
    for (CFSFile& copy : copies)
        copy.m_found = Plain()->m_found;
    CThumbnailQueue queue(
        *m_driver,
        [&](const CFSFile* item, auto thumbnail) {
            if (item == Camera()) {
                holding = true;
                std::lock_guard wait(gate);
            }
            m_answers.Add(item, thumbnail);
        },
        1);
    queue.Request(*Camera());
    while (!holding)
        std::this_thread::yield();
    queue.Request(copies[0]);
    queue.Request(copies[1]);
    queue.Request(copies[2]);
    queue.Request(copies[0]);
    queue.Request(*Camera());  // being made: not asked twice
    closed.unlock();
    const std::vector<SAnswer> answers = m_answers.WaitFor(4);
    ASSERT_EQ(answers.size(), 4u);
    const std::vector<const CFSFile*> order{answers[0].item, answers[1].item, answers[2].item, answers[3].item};
    EXPECT_EQ(order, (std::vector<const CFSFile*>{Camera(), &copies[0], &copies[2], &copies[1]}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_answers.Count(), 4u) << "an item being made was asked for again";
}

TEST_F(ThumbnailQueueTest, DestroyedQueueAnswersNoMore)
{
    std::vector<CFSFile> many(400);
    size_t atDestruction = 0;
    {
        CThumbnailQueue queue(*m_driver, [&](const CFSFile* item, auto thumbnail) { m_answers.Add(item, thumbnail); });
        for (CFSFile& item : many) {
            item.m_found = Camera()->m_found;
            queue.Request(item);
        }
        m_answers.WaitFor(1);
    }
    atDestruction = m_answers.Count();
    EXPECT_LT(atDestruction, many.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_answers.Count(), atDestruction);
}

}  // namespace
