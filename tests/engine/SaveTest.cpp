// Saving found items into a folder: the replace question and its three answers, a file
// that cannot be created, and a stop in the middle of a save run.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "MemoryFat.h"
#include "RecordingViews.h"
#include "VolumeBuilder.h"
#include "Makers.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kClusterBytes = 4096;

// A volume with a film that claims 3 MiB (saving it takes several chunks), then three
// pictures.
class SaveTest : public testing::Test {
protected:
    void SetUp() override
    {
        CMemoryFat volume(kClusterBytes, 1200);
        volume.Put(10, MakeAvi(AviOf(2, 32, 24, 7, (3u << 20) - 8)));
        for (uint32_t i = 0; i < 3; ++i) {
            m_pictures.push_back(MakeJpeg(JpegOf(96, 64, 20 + i)));
            volume.Put(1000 + 4 * i, m_pictures.back());
        }
        m_driver = volume.Open();
        ASSERT_NE(m_driver, nullptr);
        m_scan = ScanVolume(*m_driver);
        ASSERT_EQ(m_scan.rows.size(), 4u);
        m_items = m_scan.rows;
        ASSERT_EQ(m_items[0]->GetSize(), 3u << 20);
        m_folder = FolderArg(m_dir.Path());
    }
    std::stop_source m_stop;

    std::string PathOf(size_t i) const { return m_folder + m_items[i]->m_strName; }
    // The pictures are items 1 to 3.
    CFSFile* Picture(size_t i) const { return m_items[i + 1]; }
    std::string PicturePath(size_t i) const { return PathOf(i + 1); }
    static std::string Question(const CFSFile* item)
    {
        return "This folder already contains a file called '" + item->m_strName +
               "' \nWould you like to replace the existing file?";
    }

    CTempDir m_dir;
    std::string m_folder;
    std::vector<std::vector<uint8_t>> m_pictures;
    std::unique_ptr<CFATDriver> m_driver;
    SScanResult m_scan;  // its catalog holds the items
    std::vector<CFSFile*> m_items;
};

struct SReplaceCase {
    std::string name;
    std::vector<EReplaceAnswer> answers;
    std::vector<ESaveOutcome> outcomes;  // of the three pictures, all of which exist already
};
void PrintTo(const SReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplaceQuestionTest : public SaveTest, public testing::WithParamInterface<SReplaceCase> {};

TEST_P(ReplaceQuestionTest, AnswersDecideWhichExistingFilesAreReplaced)
{
    const SReplaceCase& c = GetParam();
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    for (size_t i = 0; i < 3; ++i)
        WriteFileBytes(PicturePath(i), old);

    CScriptedSaveView view;
    view.answers.assign(c.answers.begin(), c.answers.end());
    bool yesToAll = false;
    std::vector<std::string> expectedQuestions;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(Picture(i)->m_strName);
        if (!yesToAll)
            expectedQuestions.push_back(Question(Picture(i)));
        const ESaveOutcome outcome = Picture(i)->SaveToFolder(*m_driver, m_folder, view, yesToAll, m_stop.get_token());
        EXPECT_EQ(outcome, c.outcomes[i]);
        EXPECT_TRUE(IsRecovered(outcome));
        EXPECT_TRUE(ReadFileBytes(PicturePath(i)) == (outcome == ESaveOutcome::Written ? m_pictures[i] : old));
    }
    EXPECT_EQ(view.questions, expectedQuestions);
    EXPECT_TRUE(view.answers.empty()) << "fewer questions than scripted answers";
    EXPECT_TRUE(view.errors.empty());
}

using A = EReplaceAnswer;
using O = ESaveOutcome;
INSTANTIATE_TEST_SUITE_P(
    Answers, ReplaceQuestionTest,
    testing::Values(SReplaceCase{"NoKeepsEach", {A::No, A::No, A::No}, {O::KeptExisting, O::KeptExisting, O::KeptExisting}},
                    SReplaceCase{"YesReplacesEachAndAsksAgain", {A::Yes, A::Yes, A::No}, {O::Written, O::Written, O::KeptExisting}},
                    SReplaceCase{"YesToAllStopsAsking", {A::YesToAll}, {O::Written, O::Written, O::Written}},
                    SReplaceCase{"NoThenYesToAll", {A::No, A::YesToAll}, {O::KeptExisting, O::Written, O::Written}}),
    [](const testing::TestParamInfo<SReplaceCase>& info) { return info.param.name; });

TEST_F(SaveTest, NewFileIsWrittenWithoutAQuestion)
{
    CScriptedSaveView view;
    bool yesToAll = false;
    EXPECT_EQ(Picture(0)->SaveToFolder(*m_driver, m_folder, view, yesToAll, m_stop.get_token()), ESaveOutcome::Written);
    EXPECT_TRUE(view.questions.empty());
    EXPECT_TRUE(ReadFileBytes(PicturePath(0)) == m_pictures[0]);
    EXPECT_EQ(view.itemRange, m_pictures[0].size());
    EXPECT_EQ(view.itemPos, m_pictures[0].size());
    EXPECT_EQ(view.steps, 1);
}

TEST_F(SaveTest, FileThatCannotBeCreatedIsReportedOnceAndTheNextItemIsSaved)
{
    // A folder of the item's name: the question comes, then creating the file fails.
    fs::create_directory(PicturePath(0));
    CScriptedSaveView view;
    view.answers = {EReplaceAnswer::Yes};
    bool yesToAll = false;
    EXPECT_EQ(Picture(0)->SaveToFolder(*m_driver, m_folder, view, yesToAll, m_stop.get_token()), ESaveOutcome::Failed);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find(PicturePath(0)), std::string::npos) << view.errors[0];
    EXPECT_EQ(view.steps, 0);

    EXPECT_EQ(Picture(1)->SaveToFolder(*m_driver, m_folder, view, yesToAll, m_stop.get_token()), ESaveOutcome::Written);
    EXPECT_EQ(view.errors.size(), 1u);
    EXPECT_TRUE(ReadFileBytes(PicturePath(1)) == m_pictures[1]);
}

TEST_F(SaveTest, MissingDestinationFolderFailsEachItemWithItsOwnMessage)
{
    const std::string missing = m_folder + "gone/";
    CScriptedSaveView view;
    bool yesToAll = false;
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(Picture(i)->SaveToFolder(*m_driver, missing, view, yesToAll), ESaveOutcome::Failed);
    EXPECT_EQ(view.errors.size(), 2u);
    EXPECT_FALSE(fs::exists(missing));
}

// A save run tells each item's end in the order of the items, once its file is whole and
// closed, with a file's error told just before the end of the item it belongs to; the files
// are synced behind the copy of the next ones.
TEST_F(SaveTest, SaveRunTellsEachEndInOrderWithItsOwnError)
{
    using O = ESaveOutcome;
    class CEventView : public CScriptedSaveView {
    public:
        explicit CEventView(std::string folder) : m_folder(std::move(folder)) {}
        void ShowFileError(const std::string& message) override
        {
            CScriptedSaveView::ShowFileError(message);
            events.push_back("error");
        }
        void ItemEnded(const CFSFile& item, ESaveOutcome outcome) override
        {
            events.push_back(item.m_strName + " " + std::to_string(static_cast<int>(outcome)));
            const std::string path = m_folder + item.m_strName;
            if (outcome == ESaveOutcome::Written)
                sizesAtEnd.push_back(fs::file_size(path) == item.GetSize());
        }
        std::vector<std::string> events;
        std::vector<bool> sizesAtEnd;

    private:
        std::string m_folder;
    };
    fs::create_directory(PicturePath(1));  // in the way of the second picture
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteFileBytes(PicturePath(2), old);
    CEventView view(m_folder);
    view.answers = {EReplaceAnswer::Yes, EReplaceAnswer::No};  // replace the folder (it fails), keep the file
    const SSaveCounts counts = SaveItems(*m_driver, m_items, m_folder, view, m_stop.get_token());
    auto end = [](const CFSFile* item, ESaveOutcome outcome) {
        return item->m_strName + " " + std::to_string(static_cast<int>(outcome));
    };
    EXPECT_EQ(view.events, (std::vector<std::string>{end(m_items[0], O::Written), end(Picture(0), O::Written), "error",
                                                     end(Picture(1), O::Failed), end(Picture(2), O::KeptExisting)}));
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find(PicturePath(1)), std::string::npos) << view.errors[0];
    EXPECT_EQ(view.sizesAtEnd, (std::vector<bool>{true, true}));
    EXPECT_EQ(counts.written, 2);
    EXPECT_EQ(counts.failed, 1);
    EXPECT_EQ(counts.kept, 1);
    EXPECT_EQ(counts.handled, 4u);
    EXPECT_TRUE(ReadFileBytes(PicturePath(0)) == m_pictures[0]);
    EXPECT_TRUE(ReadFileBytes(PicturePath(2)) == old);
}

// No to All at the first file that exists keeps it and every later one that exists, without
// asking again; the files that do not exist are still written.
TEST_F(SaveTest, NoToAllKeepsEveryExistingFileAskingOnce)
{
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteFileBytes(PicturePath(0), old);
    WriteFileBytes(PicturePath(2), old);
    CScriptedSaveView view;
    view.answers = {EReplaceAnswer::NoToAll};
    const SSaveCounts counts = SaveItems(*m_driver, m_items, m_folder, view, m_stop.get_token());
    EXPECT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(counts.kept, 2);
    EXPECT_EQ(counts.written, int(m_items.size()) - 2);
    EXPECT_TRUE(ReadFileBytes(PicturePath(0)) == old);
    EXPECT_TRUE(ReadFileBytes(PicturePath(2)) == old);
    EXPECT_TRUE(ReadFileBytes(PicturePath(1)) == m_pictures[1]);
}

// A destination that refuses more bytes (here a file size limit, as a full disk does): the
// item being written fails with the reason, its partial file stays, the run goes on.
TEST_F(SaveTest, WriteRefusedFailsThatItemAndTheRunGoesOn)
{
    struct SFileSizeLimit {
        rlimit old{};
        sighandler_t oldHandler = SIG_DFL;
        explicit SFileSizeLimit(rlim_t bytes)
        {
            getrlimit(RLIMIT_FSIZE, &old);
            oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
            rlimit limit = old;
            limit.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        ~SFileSizeLimit()
        {
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        }
    };
    CScriptedSaveView view;
    SSaveCounts counts;
    {
        SFileSizeLimit limit(1u << 20);  // the film is 3 MiB, the pictures a few KiB
        counts = SaveItems(*m_driver, m_items, m_folder, view, m_stop.get_token());
    }
    EXPECT_EQ(counts.failed, 1);
    EXPECT_EQ(counts.written, 3);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find("Cannot write " + PathOf(0)), std::string::npos) << view.errors[0];
    EXPECT_LE(fs::file_size(PathOf(0)), 1u << 20);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(ReadFileBytes(PicturePath(i)) == m_pictures[i]) << i;
}

struct SStopCase {
    std::string name;
    int stopAfterSteps;         // stop once this many items were written (-1: not)
    int stopInsideItem;         // stop after the first chunk of this item (-1: not)
    std::vector<ESaveOutcome> outcomes;
};
void PrintTo(const SStopCase& c, std::ostream* os) { *os << c.name; }

class StopMidSaveTest : public SaveTest, public testing::WithParamInterface<SStopCase> {};

TEST_P(StopMidSaveTest, LeavesNoFileForTheItemsAfterIt)
{
    const SStopCase& c = GetParam();
    CScriptedSaveView view;
    view.onStep = [&](int steps) {
        if (steps == c.stopAfterSteps)
            m_stop.request_stop();
    };
    size_t current = 0;
    view.onItemPos = [&](uint64_t pos) {
        if (static_cast<int>(current) == c.stopInsideItem && pos > 0)
            m_stop.request_stop();
    };
    // Every item is offered, as a careless caller would: the writer itself refuses after a stop.
    bool yesToAll = false;
    for (current = 0; current < m_items.size(); ++current) {
        SCOPED_TRACE(m_items[current]->m_strName);
        EXPECT_EQ(m_items[current]->SaveToFolder(*m_driver, m_folder, view, yesToAll, m_stop.get_token()), c.outcomes[current]);
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        SCOPED_TRACE(m_items[i]->m_strName);
        const bool written = c.outcomes[i] == ESaveOutcome::Written;
        const bool interrupted = static_cast<int>(i) == c.stopInsideItem;
        EXPECT_EQ(fs::exists(PathOf(i)), written || interrupted);
        if (interrupted) {
            // The file keeps what was written before the stop: part of the item, not all.
            const auto size = fs::file_size(PathOf(i));
            EXPECT_GT(size, 0u);
            EXPECT_LT(size, m_items[i]->GetSize());
        }
    }
    EXPECT_TRUE(view.questions.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StopMidSaveTest,
    testing::Values(SStopCase{"BetweenItems", 2, -1, {O::Written, O::Written, O::Stopped, O::Stopped}},
                    SStopCase{"InsideTheFilm", -1, 0, {O::Stopped, O::Stopped, O::Stopped, O::Stopped}}),
    [](const testing::TestParamInfo<SStopCase>& info) { return info.param.name; });

}  // namespace
