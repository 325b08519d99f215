// Stops at random moments of scans and saves, through the job runner as the wizard's abort
// does: the worker must end, no deadlock (also when every call of the worker into its view
// waits for the test thread to serve it), the stop takes effect at once (at most one more step
// of the loop that was running), and what was found or saved before it stays consistent. The
// time from the request to StopJob's return is measured and printed, not asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "Card.h"
#include "UiThread.h"
#include "items/DirEntry.h"
#include "preview/FoundItemSink.h"
#include "jobs/JobRunner.h"
#include "items/Views.h"
#include "support/AviMaker.h"
#include "support/JpegMaker.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "io/PosixSource.h"
#include "items/Catalog.h"
#include "jobs/ScanClusters.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The runner of every job here: the views judge "after the stop" by its request.
CJobRunner& Runner()
{
    // The one runner is built on first use and lasts until the program ends, so every test here
    // shares it and runs its jobs one after another.
    static CJobRunner runner;
    return runner;
}


constexpr int kScanStops = 110;
constexpr int kSaveStops = 110;

// A card full of pictures with a few films between them.
bool MakeBusyCard(const CTempDir& dir, const std::string& image, std::string& why)
{
    // The slow card test works out its longest delay from these 72 MiB, so the two numbers must
    // change together.
    if (!MakeFatImage(image, 72u << 20, 32, 2)) {
        why = "mkfs.fat failed";
        return false;
    }
    for (int i = 0; i < 36; ++i) {
        std::vector<uint8_t> bytes;
        std::string name;
        // Items 11, 23 and 35 are films, which leaves 33 pictures. The twelve progressive ones
        // have a remainder of 1 when divided by 3 and the films a remainder of 2, so no film takes
        // the place of a progressive picture.
        if (i % 12 == 11) {
            SAviOptions film;
            film.frames = 20;
            film.width = 320;
            film.height = 240;
            film.seed = static_cast<uint32_t>(i);
            bytes = MakeAvi(film);
            name = "FILM" + std::to_string(i) + ".AVI";
        } else {
            SJpegOptions picture;
            picture.width = 640;
            picture.height = 480;
            picture.progressive = i % 3 == 1;
            picture.seed = static_cast<uint32_t>(i);
            bytes = MakeJpeg(picture);
            name = "PIC" + std::to_string(i) + ".JPG";
        }
        const std::string file = dir.File(name);
        WriteFileBytes(file, bytes);
        if (!FatCopyIn(image, file, name)) {
            why = "mcopy failed";
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // file_size throws when there is no file, so a caller that allows for a missing file must
    // check for it first. An empty file gives an empty vector.
    std::vector<uint8_t> bytes(static_cast<size_t>(fs::file_size(path)));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Counts what the worker did after the stop request, judged on the worker at the moment
// of each call.
class CStressScanView : public IScanView {
public:
    explicit CStressScanView(CUiThread& ui) : m_ui(ui) {}
    // Calls with nothing to record still go through Call, so that with the blocking view each of
    // them is a place where the worker waits for the test thread.
    void SetStatusText(const std::string&) override { m_ui.Call([] {}); }
    void SetCountText(const std::string&) override { m_ui.Call([] {}); }
    void SetProgressRange(uint32_t) override { m_ui.Call([] {}); }
    void SetProgressPos(uint32_t) override
    {
        // The flag is read before Call, not inside the lambda. With the blocking view the lambda
        // waits to be served and the stop may be requested meanwhile, so a step begun before the
        // stop would be counted as late.
        const bool late = Runner().IsStopRequested();
        m_ui.Call([this, late] { progressAfterStop += late; });
    }
    void AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture>) override
    {
        const bool late = Runner().IsStopRequested();
        m_ui.Call([this, late, item] {
            rowsAfterStop += late;
            // The name is copied, so the list can still be compared after the item and its catalog
            // are gone.
            rows.push_back(item->m_strName);
        });
    }

    std::vector<std::string> rows;
    int progressAfterStop = 0;
    int rowsAfterStop = 0;

private:
    CUiThread& m_ui;
};

class CStressSaveView : public ISaveView {
public:
    explicit CStressSaveView(CUiThread& ui) : m_ui(ui) {}
    // A new range marks the start of an item and a new position marks a written chunk, so the two
    // counters tell an item begun after the stop from one that merely ran on.
    void SetItemRange(uint64_t) override
    {
        const bool late = Runner().IsStopRequested();
        m_ui.Call([this, late] { itemsStartedAfterStop += late; });
    }
    void SetItemPos(uint64_t) override
    {
        const bool late = Runner().IsStopRequested();
        m_ui.Call([this, late] { chunksAfterStop += late; });
    }
    void StepSaveProgress() override { m_ui.Call([] {}); }
    // Every save here goes to a new folder, so no question is expected. Answering Yes lets the
    // worker go on, and the test then sees the mistake in the count.
    EReplaceAnswer AskReplace(const std::string&) override
    {
        m_ui.Call([this] { ++questions; });
        return EReplaceAnswer::Yes;
    }
    void ShowFileError(const std::string& message) override
    {
        m_ui.Call([this, message] { errors.push_back(message); });
    }

    int itemsStartedAfterStop = 0;
    int chunksAfterStop = 0;
    int questions = 0;
    std::vector<std::string> errors;

private:
    CUiThread& m_ui;
};

class CScanJob : public CJob {
public:
    // The catalog is shared so that the fixture can keep it after the job is gone, since the items
    // to save are plain pointers into it.
    CScanJob(CFSDriver& driver, IScanView& view) : catalog(std::make_shared<CCatalog>(driver)), m_driver(driver), m_view(view) {}
    bool DoWork(std::stop_token stop) override
    {
        // `completed` is false when the stop cut the scan short, while `done` is set either way.
        // Both are plain members, so the test reads them only after the worker has ended.
        completed = ScanClusters(m_driver, *catalog, m_view, found, stop);
        done = true;
        return true;
    }
    std::shared_ptr<CCatalog> catalog;
    int found = 0;
    bool completed = false;
    bool done = false;

private:
    CFSDriver& m_driver;
    IScanView& m_view;
};

class CSaveJob : public CJob {
public:
    // The item list is held by reference and must outlive the job; the folder name is copied.
    CSaveJob(CDriver& volume, const std::vector<CFSFile*>& items, const std::string& folder, ISaveView& view)
        : m_volume(volume), m_items(items), m_folder(folder), m_view(view)
    {
    }
    bool DoWork(std::stop_token stop) override
    {
        bool yesToAll = false;
        for (CFSFile* item : m_items) {
            // A stop seen between two items adds no outcome, so the list is then shorter than the
            // items and may hold nothing but Written.
            if (stop.stop_requested())
                break;
            // The token goes into the save as well, so that a long item can end in the middle with
            // the outcome Stopped.
            outcomes.push_back(item->SaveToFolder(m_volume, m_folder, m_view, yesToAll, stop));
        }
        done = true;
        return true;
    }
    std::vector<ESaveOutcome> outcomes;
    bool done = false;

private:
    CDriver& m_volume;
    const std::vector<CFSFile*>& m_items;
    std::string m_folder;
    ISaveView& m_view;
};

struct SLatency {
    std::vector<double> ms;
    void Add(Clock::duration d) { ms.push_back(std::chrono::duration<double, std::milli>(d).count()); }
    double Percentile(double p) const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        // The index is p times the count, rounded down and held to the last element. Of 110
        // values, 0.5 takes v[55], 0.99 takes v[108], and 1.0 would give 110 and is held to
        // v[109], the worst. Without values the result is 0.
        return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
    }
};

class StopStressTest : public testing::TestWithParam<bool> {
protected:
    // This runs once for the suite. When it returns early s_saveDriver stays null, and SetUp turns
    // that into a skip or a failure for each test.
    static void SetUpTestSuite()
    {
        if (!HaveCardTools(ECardKind::Fat32))
            return;
        s_dir = std::make_unique<CTempDir>();
        s_image = s_dir->File("busy.img");
        if (!MakeBusyCard(*s_dir, s_image, s_why))
            return;
        // The reference: one whole scan and one whole save, timed to place the stops.
        s_saveDriver = Open();
        // The view must be the direct one here: WaitJob does not serve the worker's calls, so a
        // blocking view would leave both threads waiting for each other.
        CUiThread ui(false);
        CStressScanView view(ui);
        CScanJob scan(*s_saveDriver, view);
        const Clock::time_point t0 = Clock::now();
        Runner().StartJob(&scan);
        Runner().WaitJob();
        s_scanTime = Clock::now() - t0;
        s_rows = view.rows;
        s_catalog = scan.catalog;
        // Items() reads s_rows and s_catalog, so both must be set before it is called.
        s_items = Items();
        s_reference = s_dir->File("reference");
        fs::create_directory(s_reference);
        CStressSaveView saveView(ui);
        // The files of this uninterrupted save are what the stopped saves are later compared with,
        // byte for byte.
        CSaveJob save(*s_saveDriver, s_items, s_reference + "/", saveView);
        const Clock::time_point t1 = Clock::now();
        Runner().StartJob(&save);
        Runner().WaitJob();
        s_saveTime = Clock::now() - t1;
    }
    static void TearDownTestSuite()
    {
        // The order matters: the items point into the catalog, the catalog was built on the
        // driver, and the driver reads an image that lies in the folder. Each goes before what it
        // depends on.
        Runner().StopJob();
        s_items.clear();
        s_catalog.reset();
        s_saveDriver.reset();
        s_dir.reset();
    }
    void SetUp() override
    {
        if (!HaveCardTools(ECardKind::Fat32))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        ASSERT_TRUE(s_saveDriver) << s_why;
        // With a short or empty reference list the comparisons in the tests would pass without
        // showing much.
        ASSERT_GE(s_rows.size(), 30u);
    }
    void TearDown() override
    {
        Runner().StopJob();
    }

    static std::unique_ptr<CFSDriver> Open()
    {
        int err = 0;
        return OpenCard(ECardKind::Fat32, CPosixSource::Open(s_image, 0, 0, err));
    }
    // The filed items of the reference scan that were listed, in list order.
    // The items the reference scan listed, by name, wherever the catalog filed them.
    static std::vector<CFSFile*> Items()
    {
        std::vector<CFSFile*> all;
        // The folders still to visit are kept on a stack, so the walk reaches every depth without
        // recursion, but not in the order of the list.
        std::vector<const CDirectory*> folders = {s_catalog->RootFolder()};
        while (!folders.empty()) {
            const CDirectory* folder = folders.back();
            folders.pop_back();
            for (const auto& child : folder->Children()) {
                if (auto* sub = dynamic_cast<const CDirectory*>(child.get()))
                    folders.push_back(sub);
                else if (auto* file = dynamic_cast<CFSFile*>(child.get()))
                    all.push_back(file);
            }
        }
        std::vector<CFSFile*> items;
        // Going through the rows by name restores the list's order. The names must be unique: two
        // files of one name would both be taken for each of their two rows, giving four entries.
        for (const std::string& name : s_rows)
            for (CFSFile* file : all)
                if (file->m_strName == name)
                    items.push_back(file);
        return items;
    }

    // Waits `delay` on the test thread, serving the worker's calls meanwhile as an event loop
    // would; then asks for the stop and returns how long StopJob took.
    static Clock::duration StopAfter(CUiThread& ui, Clock::duration delay)
    {
        const Clock::time_point until = Clock::now() + delay;
        // Without serving calls during the delay, a blocking worker would hang in its first call
        // and every stop would hit that same spot. A delay of zero skips the loop and stops the
        // job at once.
        while (Clock::now() < until) {
            ui.Pump();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const Clock::time_point request = Clock::now();
        // StopJob runs the callback while it waits. Without it a worker waiting inside a view call
        // could never return, and the stop would wait for it forever.
        Runner().StopJob([&] { ui.Pump(); });
        return Clock::now() - request;
    }

    static inline std::unique_ptr<CTempDir> s_dir;
    static inline std::shared_ptr<CCatalog> s_catalog;
    static inline std::string s_image;
    static inline std::string s_why;
    static inline std::unique_ptr<CFSDriver> s_saveDriver;
    static inline std::vector<std::string> s_rows;
    static inline std::vector<CFSFile*> s_items;
    static inline std::string s_reference;
    static inline Clock::duration s_scanTime{};
    static inline Clock::duration s_saveTime{};
};

TEST_P(StopStressTest, ScansStoppedAtRandomMomentsEndAtOnceAndKeepWhatWasFound)
{
    const bool blocking = GetParam();
    // The fixed seeds repeat the same delays on each run, though the point of the scan they hit
    // still depends on the machine.
    std::mt19937 random(blocking ? 11 : 12);
    // Up to a little past the scan's own length, so that some stops come after its end.
    std::uniform_int_distribution<int64_t> delayUs(0, std::chrono::duration_cast<std::chrono::microseconds>(
                                                          s_scanTime * 6 / 5).count());
    SLatency latency;
    int stoppedEarly = 0;
    for (int i = 0; i < kScanStops; ++i) {
        SCOPED_TRACE("stop " + std::to_string(i));
        std::unique_ptr<CFSDriver> driver = Open();
        ASSERT_TRUE(driver);
        // The job refers to the view and the view to the ui, so they are declared in this order
        // and destroyed in the reverse one.
        CUiThread ui(blocking);
        CStressScanView view(ui);
        CScanJob job(*driver, view);
        ASSERT_TRUE(Runner().StartJob(&job));
        latency.Add(StopAfter(ui, std::chrono::microseconds(delayUs(random))));
        ASSERT_FALSE(Runner().IsJobRunning()) << "the worker has ended when StopJob returns";
        ASSERT_TRUE(job.done) << "the job ran its tail, also when stopped before it began";
        // This holds as well when the scan had already ended before the stop was requested.
        EXPECT_TRUE(Runner().IsStopRequested()) << "the request belongs to the job it stopped";

        EXPECT_EQ(static_cast<size_t>(job.found), view.rows.size()) << "the count is the rows shown";
        // The comparison below reads as many reference rows as the view has, so a longer list must
        // end the test here.
        ASSERT_LE(view.rows.size(), s_rows.size());
        EXPECT_TRUE(std::equal(view.rows.begin(), view.rows.end(), s_rows.begin()))
            << "what was shown before the stop is what a whole scan shows first";
        if (!job.completed) {
            ++stoppedEarly;
            // The step that was running when the stop came may still report its position once,
            // hence 1 and not 0.
            EXPECT_LE(view.progressAfterStop, 1) << "the loop ended within one cluster";
            // With four decoding workers, for example, up to five rows may still arrive.
            EXPECT_LE(view.rowsAfterStop, static_cast<int>(CFoundItemSink::DefaultWorkers()) + 1)
                << "only the finds already being decoded are shown after the stop";
        } else {
            EXPECT_EQ(view.rows, s_rows);
        }
    }
    // A quarter of 110 is 27, so at least 28 stops must cut a scan short. The delays reach 1.2
    // times the scan's length, which puts about five in six of them inside it; the check catches a
    // run where nearly all came too late.
    EXPECT_GT(stoppedEarly, kScanStops / 4) << "many stops came while the scan ran";
    std::printf("scan stops: %d (%d during the scan), %s view; whole scan %.0f ms; StopJob took median %.2f ms, "
                "99th percentile %.2f ms, worst %.2f ms\n",
                kScanStops, stoppedEarly, blocking ? "blocking" : "direct",
                std::chrono::duration<double, std::milli>(s_scanTime).count(), latency.Percentile(0.5),
                latency.Percentile(0.99), latency.Percentile(1.0));
    RecordProperty("worst_scan_stop_ms", std::to_string(latency.Percentile(1.0)));
}

TEST_P(StopStressTest, SavesStoppedAtRandomMomentsEndAtOnceAndLeaveOnlyWholeFilesBeforeTheStop)
{
    const bool blocking = GetParam();
    std::mt19937 random(blocking ? 21 : 22);
    std::uniform_int_distribution<int64_t> delayUs(0, std::chrono::duration_cast<std::chrono::microseconds>(
                                                          s_saveTime * 6 / 5).count());
    SLatency latency;
    int stoppedEarly = 0;
    for (int i = 0; i < kSaveStops; ++i) {
        SCOPED_TRACE("stop " + std::to_string(i));
        // A new folder for each round keeps files of an earlier round from being taken for files
        // written after the stop.
        CTempDir out;
        const std::string folder = out.Path() + "/";
        CUiThread ui(blocking);
        CStressSaveView view(ui);
        // All rounds share the reference driver and its items, so saving must leave both fit to be
        // used again.
        CSaveJob job(*s_saveDriver, s_items, folder, view);
        ASSERT_TRUE(Runner().StartJob(&job));
        latency.Add(StopAfter(ui, std::chrono::microseconds(delayUs(random))));
        ASSERT_FALSE(Runner().IsJobRunning());
        ASSERT_TRUE(job.done);

        // Whole items, then at most the one the stop interrupted; no item after it.
        size_t written = 0;
        // Written, Written, Stopped gives 2 whole items and 1 stopped. An item written after the
        // interrupted one would raise the remainder above 1 and fail the next check.
        while (written < job.outcomes.size() && job.outcomes[written] == ESaveOutcome::Written)
            ++written;
        const size_t stopped = job.outcomes.size() - written;
        EXPECT_LE(stopped, 1u);
        if (stopped == 1) {
            EXPECT_EQ(job.outcomes.back(), ESaveOutcome::Stopped);
        }
        // A stop is not an error, so the view must not be shown one.
        EXPECT_TRUE(view.errors.empty());
        EXPECT_EQ(view.questions, 0);
        // Both conditions are needed: a stop between items leaves fewer outcomes than items, while
        // a stop inside the very last item leaves a full list that ends in Stopped.
        if (job.outcomes.size() < s_items.size() || stopped == 1) {
            ++stoppedEarly;
            EXPECT_LE(view.itemsStartedAfterStop, 1) << "no new item is begun after the stop";
            EXPECT_LE(view.chunksAfterStop, 1) << "the item being written ends within one chunk";
        }
        for (size_t k = 0; k < s_items.size(); ++k) {
            const std::string path = folder + s_items[k]->m_strName;
            // Items past the last outcome were never begun, so not even an empty file may exist
            // for them.
            if (k >= job.outcomes.size()) {
                EXPECT_FALSE(fs::exists(path)) << "a file after the stop: " << path;
                continue;
            }
            if (job.outcomes[k] == ESaveOutcome::Stopped && !fs::exists(path))
                continue;  // stopped before its file was made: nothing to compare
            const std::vector<uint8_t> saved = ReadWhole(path);
            const std::vector<uint8_t> whole = ReadWhole(s_reference + "/" + s_items[k]->m_strName);
            // A written file must equal the reference in full. For an interrupted one the size is
            // compared first, which keeps std::equal from reading past the end of the shorter
            // reference.
            if (job.outcomes[k] == ESaveOutcome::Written)
                EXPECT_TRUE(saved == whole) << path;
            else
                EXPECT_TRUE(saved.size() <= whole.size() && std::equal(saved.begin(), saved.end(), whole.begin()))
                    << "the interrupted file holds the item's first bytes: " << path;
        }
    }
    EXPECT_GT(stoppedEarly, kSaveStops / 4) << "many stops came while the save ran";
    std::printf("save stops: %d (%d during the save), %s view; whole save %.0f ms; StopJob took median %.2f ms, "
                "99th percentile %.2f ms, worst %.2f ms\n",
                kSaveStops, stoppedEarly, blocking ? "blocking" : "direct",
                std::chrono::duration<double, std::milli>(s_saveTime).count(), latency.Percentile(0.5),
                latency.Percentile(0.99), latency.Percentile(1.0));
    RecordProperty("worst_save_stop_ms", std::to_string(latency.Percentile(1.0)));
}

// A card read at the speed of a slow card reader: every read takes as long as its length
// needs at `bytesPerSecond`.
class CSlowSource : public CSectorSource {
public:
    CSlowSource(std::unique_ptr<CSectorSource> inner, uint64_t bytesPerSecond)
        : m_inner(std::move(inner)), m_nBytesPerSecond(bytesPerSecond)
    {
    }
    uint32_t BytesPerSector() const override { return m_inner->BytesPerSector(); }
    uint64_t SizeInBytes() const override { return m_inner->SizeInBytes(); }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override
    {
        // At 20,000,000 bytes per second a read of 1 MiB sleeps 52,428 microseconds and one of 512
        // bytes 25. The product is formed in 64 bits, as 32 would overflow from 4,295 bytes on.
        // The sleep cannot be interrupted, so a stop has to wait for a read that has begun.
        std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{length} * 1000000 / m_nBytesPerSecond));
        return m_inner->ReadAt(offset, buffer, length);
    }

private:
    std::unique_ptr<CSectorSource> m_inner;
    uint64_t m_nBytesPerSecond;
};

// On a card read at 20 MB/s the scan spends its time waiting for the reader: a stop must not
// wait for a whole read-ahead window to arrive.
TEST_P(StopStressTest, ScansOfASlowCardStoppedAtRandomMomentsEndAtOnce)
{
    constexpr int kStops = 20;
    constexpr uint64_t kCardSpeed = 20'000'000;
    const bool blocking = GetParam();
    std::mt19937 random(blocking ? 31 : 32);
    // 72 MiB at this speed take 3,774,873 microseconds, about 3.8 seconds, before any time for
    // decoding. No delay is longer than that, which is why each scan is expected to be cut short.
    const int64_t slowScanUs = int64_t{72} * 1000000 * (1 << 20) / int64_t{kCardSpeed};
    std::uniform_int_distribution<int64_t> delayUs(0, slowScanUs);
    SLatency latency;
    for (int i = 0; i < kStops; ++i) {
        SCOPED_TRACE("stop " + std::to_string(i));
        int err = 0;
        // Each round opens the card anew, so no scan profits from what an earlier one had read.
        std::unique_ptr<CFSDriver> driver =
            OpenCard(ECardKind::Fat32, std::make_unique<CSlowSource>(CPosixSource::Open(s_image, 0, 0, err), kCardSpeed));
        ASSERT_TRUE(driver);
        CUiThread ui(blocking);
        CStressScanView view(ui);
        CScanJob job(*driver, view);
        ASSERT_TRUE(Runner().StartJob(&job));
        latency.Add(StopAfter(ui, std::chrono::microseconds(delayUs(random))));
        ASSERT_FALSE(Runner().IsJobRunning());
        ASSERT_TRUE(job.done);
        EXPECT_FALSE(job.completed) << "a slow scan is stopped before its end";
        EXPECT_LE(view.progressAfterStop, 1);
        EXPECT_TRUE(std::equal(view.rows.begin(), view.rows.end(), s_rows.begin()));
    }
    std::printf("slow card (20 MB/s) scan stops: %d, %s view; StopJob took median %.2f ms, worst %.2f ms\n", kStops,
                blocking ? "blocking" : "direct", latency.Percentile(0.5), latency.Percentile(1.0));
    RecordProperty("worst_slow_card_stop_ms", std::to_string(latency.Percentile(1.0)));
}

// The abort that comes before the worker has even looked: the job's tail still runs (a
// page shows its count and marks itself done) and nothing else happens.
TEST(StopAtStartTest, JobsTailRunsAndNothingElse)
{
    class CTailJob : public CJob {
    public:
        bool DoWork(std::stop_token stop) override
        {
            ++calls;
            sawStop = stop.stop_requested();
            return true;
        }
        int calls = 0;
        bool sawStop = false;
    };
    int stoppedBeforeWork = 0;
    for (int i = 0; i < 50; ++i) {
        CTailJob job;
        ASSERT_TRUE(Runner().StartJob(&job));
        // No callback is needed here, since this job calls no view that the test thread would have
        // to serve.
        Runner().StopJob();
        // Exactly one call: a stop that comes first must not drop the job, nor may it run the job
        // twice.
        EXPECT_EQ(job.calls, 1);
        // Whether the worker sees the stop depends on how the threads are scheduled, so the number
        // is printed and not asserted.
        stoppedBeforeWork += job.sawStop;
    }
    std::printf("stops before the worker began: %d of 50\n", stoppedBeforeWork);
}

// Each parameterized test runs twice, with false for the direct view and true for the blocking
// one, and the value becomes a readable part of the test's name.
INSTANTIATE_TEST_SUITE_P(Views, StopStressTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "BlockingView" : "DirectView";
                         });

}  // namespace
