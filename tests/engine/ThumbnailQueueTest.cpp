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
#include "support/AviMaker.h"
#include "RecordingViews.h"
#include "io/SectorSource.h"
#include "jobs/ScanClusters.h"
#include "preview/Picture.h"
#include "preview/ThumbnailQueue.h"

namespace {

constexpr uint32_t kClusterBytes = 4096;

struct SAnswer {
    const CFSFile* item;
    SThumbnail made;
};

class CAnswers {
public:
    void Add(const CFSFile* item, SThumbnail made)
    {
        std::lock_guard lock(m_mutex);
        m_answers.push_back({item, std::move(made)});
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
        m_volume.Put(300, MakeAvi(With(AviOf(3, 64, 48), [](SAviOptions& o) { o.streamFormat = true; })));
        m_driver = m_volume.Open();
        ASSERT_NE(m_driver, nullptr);
        m_catalog = std::make_unique<CCatalog>(*m_driver);
        SScanOptions options;
        options.thumbnails = false;
        int found = 0;
        ASSERT_TRUE(ScanClusters(*m_driver, *m_catalog, m_view, found, options));
        ASSERT_EQ(m_view.rows.size(), 3u);
        ASSERT_EQ(m_view.thumbnails[0], nullptr) << "listed by its structure, not decoded";
        ASSERT_EQ(m_view.thumbnails[1], nullptr) << "listed by its structure, not decoded";
        // The same entry with its extents moved onto the random bytes: no picture there.
        m_noise.m_found = m_view.rows[1]->m_found;
        for (SExtent& extent : m_noise.m_found.extents)
            extent.offset += m_volume.Offset(160) - m_volume.Offset(80);
    }

    CFSFile* Camera() const { return m_view.rows[0]; }
    CFSFile* Plain() const { return m_view.rows[1]; }
    CFSFile* Film() const { return m_view.rows[2]; }

    CMemoryFat m_volume{kClusterBytes, 400};
    std::unique_ptr<CFATDriver> m_driver;
    std::unique_ptr<CCatalog> m_catalog;
    CRecordingScanView m_view;
    CFSFile m_noise;
    CAnswers m_answers;
};

TEST_F(ThumbnailQueueTest, EachItemGetsItsThumbnailOrNone)
{
    CThumbnailQueue queue(*m_driver, [&](const CFSFile* item, SThumbnail made) { m_answers.Add(item, made); });
    queue.Request(*Camera());
    queue.Request(*Plain());
    queue.Request(m_noise);
    queue.Request(*Film());
    const std::vector<SAnswer> answers = m_answers.WaitFor(4);
    ASSERT_EQ(answers.size(), 4u);
    for (const SAnswer& answer : answers) {
        const std::shared_ptr<const CPicture>& thumbnail = answer.made.picture;
        if (answer.item == &m_noise) {
            EXPECT_EQ(thumbnail, nullptr);
            EXPECT_EQ(answer.made.width, 0u);
            continue;
        }
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_TRUE(thumbnail->IsValid());
        if (answer.item == Film()) {  // its first frame, its frame size and duration
            EXPECT_EQ(answer.made.width, 64u);
            EXPECT_EQ(answer.made.height, 48u);
            EXPECT_GT(answer.made.seconds, 0.0);
            continue;
        }
        // The EXIF thumbnail decodes at its own 160 x 120, the plain picture at its size; the
        // size told is the picture's own either way.
        const bool camera = answer.item == Camera();
        EXPECT_EQ(thumbnail->Width(), camera ? 160u : 400u);
        EXPECT_LE(thumbnail->PixelWidth(), thumbnail->Width());
        EXPECT_EQ(answer.made.width, camera ? 480u : 400u);
        EXPECT_EQ(answer.made.height, camera ? 360u : 300u);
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
        [&](const CFSFile* item, SThumbnail made) {
            if (item == Camera()) {
                holding = true;
                std::lock_guard wait(gate);
            }
            m_answers.Add(item, made);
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

// Reads from `gate` on wait until the gate opens; `reached` tells that one waits.
class CGatedSource : public CMemorySource {
public:
    using CMemorySource::CMemorySource;
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override
    {
        if (offset + length > gate) {
            std::unique_lock lock(m_mutex);
            reached = true;
            m_opened.wait(lock, [&] { return m_open; });
        }
        return CMemorySource::ReadAt(offset, buffer, length);
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    std::atomic<uint64_t> gate{UINT64_MAX};
    std::atomic<bool> reached{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Destroyed while a worker is inside a read and others wait: the read's end is not taken
// for an answer, and nothing is answered after the destruction began.
TEST_F(ThumbnailQueueTest, DestroyedQueueAnswersNothingItStopped)
{
    auto owned = std::make_unique<CGatedSource>(m_volume.Bytes());
    CGatedSource* source = owned.get();
    auto driver = CMemoryFat::Open(std::move(owned));
    ASSERT_NE(driver, nullptr);
    source->gate = m_volume.Offset(2);  // the pictures' data, not the file system's
    auto queue = std::make_unique<CThumbnailQueue>(
        *driver, [&](const CFSFile* item, SThumbnail made) { m_answers.Add(item, made); }, 1);
    std::vector<CFSFile> waiting(20);
    queue->Request(*Camera());
    for (CFSFile& item : waiting) {
        item.m_found = Plain()->m_found;
        queue->Request(item);
    }
    while (!source->reached)
        std::this_thread::yield();
    std::thread destroying([&] { queue.reset(); });  // waits for the read
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    source->Open();
    destroying.join();
    EXPECT_EQ(m_answers.Count(), 0u);
}

}  // namespace
