// Leaving the wizard: Cancel, Escape and the close box ask first; during a job they offer
// to abort it instead, and the wizard stays with what the job had done. Also what a page
// does when its job cannot start.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "TestCard.h"
#include "WizardApp.h"
#include "WizardDriver.h"
#include "fs/fat/FATDriver.h"
#include "jobs/JobRunner.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "wizard/JobPage.h"
#include "wizard/ResultModel.h"
#include "wizard/Step2Page.h"
#include "wizard/Step3Page.h"
#include "wizard/Step4Page.h"
#include "wizard/Step5Page.h"
#include "wizard/Wizard.h"

namespace {
// Compared whole with what the wizard asked, so a change of its wording must be made here too.
// kAbort is expected while a job runs, kClose when none does.
const QString kAbort = QStringLiteral("Abort current operation?");
const QString kClose = QStringLiteral("Do you really want to close the program?");

// A card whose reads that reach past `gate` wait until the job is asked to stop: the job is
// caught in the middle, at a known place, however fast the machine. The gate can be moved
// (or opened, with kNoGate) between jobs. It watches the stop requests of the wizard's scan
// and save pages (Watch, before the first job starts).
class CGatedSource : public CSectorSource {
public:
    // The largest 64-bit value: no offset + length can exceed it, so every read passes.
    static constexpr uint64_t kNoGate = ~uint64_t{0};
    // StopRequested answers false until Watch has been called, so a read past the gate before that
    // would wait forever. The gate given here must lie beyond whatever CFATDriver::Open reads.
    CGatedSource(std::vector<uint8_t> bytes, uint64_t gate) : m_inner(std::move(bytes)), m_nGate(gate) {}
    uint32_t BytesPerSector() const override { return m_inner.BytesPerSector(); }
    uint64_t SizeInBytes() const override { return m_inner.SizeInBytes(); }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override
    {
        // A read that ends exactly at the gate passes, one that goes further waits: with the gate
        // at 16,777,216, 512 bytes from 16,776,704 go through and 1,024 bytes from there are held.
        // The flag is raised before the wait, so the test can see that the job is caught. Once a
        // stop is requested the read is still carried out and returns its data, not an error.
        if (offset + length > m_nGate) {
            m_bReached = true;
            while (!StopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return m_inner.ReadAt(offset, buffer, length);
    }
    bool Reached() const { return m_bReached; }
    void Watch(const CWizard& wizard) { m_pWizard = &wizard; }
    // Only while no job runs.
    void MoveGate(uint64_t gate)
    {
        m_nGate = gate;
        m_bReached = false;
    }

private:
    bool StopRequested() const
    {
        // Either page's request releases the read, since one source serves the scan and the save
        // after it. A request still set from an earlier job would make the gate hold nothing.
        return m_pWizard != nullptr && (m_pWizard->Step2()->IsStopRequested() || m_pWizard->Step4()->IsStopRequested());
    }
    CMemorySource m_inner;
    const CWizard* m_pWizard = nullptr;
    // Both are atomic because the job's worker goes through ReadAt while the test polls Reached()
    // from its own thread.
    std::atomic<uint64_t> m_nGate;
    std::atomic<bool> m_bReached{false};
};

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    // Opened at the end so that tellg() gives the size. A file that cannot be opened gives an
    // empty vector, just as an empty file does.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> bytes(size_t(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

enum class EClose { CancelButton, EscapeKey, CloseBox };

// Also names the parameterised tests below, where GoogleTest takes only letters, digits and
// underscores and wants each name to be different.
const char* NameOf(EClose how)
{
    switch (how) {
    case EClose::CancelButton: return "CancelButton";
    case EClose::EscapeKey: return "EscapeKey";
    case EClose::CloseBox: return "CloseBox";
    }
    return "";
}

void PrintTo(EClose how, std::ostream* os) { *os << NameOf(how); }

void Close(CWizard& wizard, EClose how)
{
    switch (how) {
    case EClose::CancelButton: Press(wizard, QWizard::CancelButton); break;
    case EClose::EscapeKey: QTest::keyClick(&wizard, Qt::Key_Escape); break;
    case EClose::CloseBox: wizard.close(); break;
    }
}

// Replaces the starter used by the job pages for one scope. The destructor sets it to null, so a
// starter that refuses jobs does not carry over into the next test, even when an ASSERT leaves
// this one early.
class CStarterOverride {
public:
    explicit CStarterOverride(CJobPage::Starter starter) { CJobPage::SetStarter(std::move(starter)); }
    ~CStarterOverride() { CJobPage::SetStarter(nullptr); }
    CStarterOverride(const CStarterOverride&) = delete;
    CStarterOverride& operator=(const CStarterOverride&) = delete;
};
}  // namespace

// Makes a new card for each test in a directory of its own. A skip or a failed ASSERT in SetUp
// keeps the test body from running, so the bodies can count on card.img.
class CardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("mdel"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        m_files = StandardCardFiles();
        ASSERT_TRUE(MakeCard(m_dir.File("card.img"), m_files, 32u << 20));
    }
    CTempDir m_dir;
    std::vector<SCardFile> m_files;
};

class WizardCloseTest : public CardFixture, public ::testing::WithParamInterface<EClose> {};

TEST_P(WizardCloseTest, DuringAScanAsksToAbortAndKeepsTheRowsFound)
{
    // The gate stands at 16 MiB, halfway through the 32 MiB card: far enough for Open to get
    // through, early enough to catch the scan before its end.
    auto source = std::make_unique<CGatedSource>(ReadWholeFile(m_dir.File("card.img")), 16u << 20);
    CGatedSource* gate = source.get();
    // Declared before the wizard and so destroyed after it: the scan page holds a plain pointer to
    // the driver, and the driver owns the source `gate` points to.
    CFATDriver driver;
    ASSERT_TRUE(driver.Open(std::move(source), kDriveRemovable, "gated card", "gated"));

    CScriptedAnswers answers;
    CWizard wizard(App());
    gate->Watch(wizard);
    wizard.Step2()->m_pDriver = &driver;
    wizard.setStartId(CWizard::kScan);
    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return gate->Reached(); }));
    // The worker can reach the gate before the page has changed its buttons, so their state is
    // waited for separately.
    ASSERT_TRUE(WaitUntil([&] { return wizard.button(QWizard::FinishButton)->isVisible(); }));
    EXPECT_FALSE(wizard.button(QWizard::FinishButton)->isEnabled());
    EXPECT_FALSE(IsEnabled(wizard, QWizard::BackButton));
    EXPECT_FALSE(wizard.button(QWizard::NextButton)->isVisible());

    // No: the scan goes on.
    answers.Answer(QMessageBox::No);
    Close(wizard, GetParam());
    EXPECT_EQ(answers.Asked(), QStringList{kAbort});
    EXPECT_TRUE(wizard.isVisible());
    // A scan ending by itself cannot upset this check: the gate holds the read until a stop is
    // requested, and No requests none.
    EXPECT_FALSE(wizard.Step2()->m_bJobDone);
    EXPECT_TRUE(wizard.Step2()->IsJobRunning());

    // Yes: stopped, the wizard stays on the page with every picture found before the stop.
    answers.Clear();
    answers.Answer(QMessageBox::Yes);
    // Yes requests the stop, which is also what frees the read held in CGatedSource. The worker
    // must have ended when Close returns, so that is checked without waiting; the status text
    // arrives through the event loop and is waited for.
    Close(wizard, GetParam());
    EXPECT_EQ(answers.Asked(), QStringList{kAbort});
    EXPECT_FALSE(wizard.Step2()->IsJobRunning());
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.currentId(), CWizard::kScan);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step2()->StatusLabel()->text().startsWith("Found"); }));
    EXPECT_TRUE(IsEnabled(wizard, QWizard::NextButton));
    EXPECT_TRUE(IsEnabled(wizard, QWizard::BackButton));
    const int rows = ExpectedRows(m_files);
    // The full count, although the scan was cut short: the expected pictures are all found by the
    // time it is stopped at the gate, so an abort that dropped rows would show here.
    EXPECT_EQ(wizard.Step2()->Results()->rowCount(), rows);
    EXPECT_EQ(wizard.Step2()->StatusLabel()->text(), QString::asprintf("Found %d pictures", rows));

    // Now nothing runs: the question is whether to close the program.
    answers.Clear();
    answers.Answer(QMessageBox::No);
    Close(wizard, GetParam());
    EXPECT_EQ(answers.Asked(), QStringList{kClose});
    EXPECT_TRUE(wizard.isVisible());
    answers.Answer(QMessageBox::Yes);
    Close(wizard, GetParam());
    EXPECT_FALSE(wizard.isVisible());
}

// A slow card: each read takes a few milliseconds, and the reads are counted.
class CSlowSource : public CSectorSource {
public:
    explicit CSlowSource(std::vector<uint8_t> bytes) : m_inner(std::move(bytes)) {}
    uint32_t BytesPerSector() const override { return m_inner.BytesPerSector(); }
    uint64_t SizeInBytes() const override { return m_inner.SizeInBytes(); }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override
    {
        // At 15 ms a read, a scan that did not pause would make about 26 reads one after another
        // in the 400 ms the test watches, so a count of zero cannot be mere slowness.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        ++m_reads;
        return m_inner.ReadAt(offset, buffer, length);
    }
    uint64_t Reads() const { return m_reads; }

private:
    CMemorySource m_inner;
    std::atomic<uint64_t> m_reads{0};
};

// While the user is asked whether to abort, the scan waits; No lets it go on to the end.
TEST_F(CardFixture, TheScanWaitsWhileTheAbortQuestionIsAsked)
{
    auto source = std::make_unique<CSlowSource>(ReadWholeFile(m_dir.File("card.img")));
    const CSlowSource* slow = source.get();
    CFATDriver driver;
    ASSERT_TRUE(driver.Open(std::move(source), kDriveRemovable, "slow card", "slow"));
    CScriptedAnswers answers;
    CWizard wizard(App());
    wizard.Step2()->m_pDriver = &driver;
    wizard.setStartId(CWizard::kScan);
    wizard.show();
    const uint64_t opened = slow->Reads();
    // Four more reads show that the scan is under way; without a running job, Cancel would ask
    // about closing the program instead.
    ASSERT_TRUE(WaitUntil([&] { return slow->Reads() > opened + 3; }));
    uint64_t whileAsked = 0;
    // The action runs inside the question hook, before No is returned, so both sleeps fall within
    // the time the question is open. They block the test's thread and its event loop; only the
    // worker could read meanwhile.
    answers.OnNextQuestion([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the reads under way end
        const uint64_t before = slow->Reads();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        whileAsked = slow->Reads() - before;
    });
    answers.Answer(QMessageBox::No);
    Press(wizard, QWizard::CancelButton);
    EXPECT_EQ(answers.Asked(), QStringList{kAbort});
    EXPECT_EQ(whileAsked, 0u) << "the card was read on behind the question";
    // No has to wake the waiting scan; if it stayed paused, this would give up after 60 seconds.
    // The row count then shows that the pause lost no picture and listed none twice.
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step2()->StatusLabel()->text().startsWith("Found"); }, 60000));
    EXPECT_EQ(wizard.Step2()->Results()->rowCount(), ExpectedRows(m_files));
}

TEST_P(WizardCloseTest, OutsideAJobAsksWhetherToCloseTheProgram)
{
    CScriptedAnswers answers;
    CWizard wizard(App());
    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::NextButton); }));
    answers.Answer(QMessageBox::No);
    Close(wizard, GetParam());
    EXPECT_EQ(answers.Asked(), QStringList{kClose});
    EXPECT_TRUE(wizard.isVisible());
    answers.Answer(QMessageBox::Yes);
    Close(wizard, GetParam());
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
}

INSTANTIATE_TEST_SUITE_P(EachWay, WizardCloseTest,
                         ::testing::Values(EClose::CancelButton, EClose::EscapeKey, EClose::CloseBox),
                         [](const ::testing::TestParamInfo<EClose>& info) { return std::string(NameOf(info.param)); });

using JobStartFailureTest = CardFixture;

// Three pictures far apart: reading one (with the reader's read-ahead) never reaches the next.
TEST(SaveAbortTest, StopsInTheSecondPictureAndCreatesNothingAfterIt)
{
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy"))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    std::vector<SCardFile> files = StandardCardFiles();
    SCardFile first = files[0], second = files[2], third = files[5];
    SCardFile filler;
    filler.name = "FILLER.BIN";
    // Each filler is 9 MiB (9,437,184 bytes) and is copied between two pictures to keep them
    // apart. Two of them take 18 MiB, hence a card of 48 MiB instead of the usual 32.
    filler.bytes.assign(9u << 20, 0);
    filler.shown = false;
    SCardFile filler2 = filler;
    filler2.name = "FILLER2.BIN";
    const std::vector<SCardFile> card = {first, filler, second, filler2, third};
    CTempDir dir;
    ASSERT_TRUE(MakeCard(dir.File("card.img"), card, 48u << 20));

    auto source = std::make_unique<CGatedSource>(ReadWholeFile(dir.File("card.img")), CGatedSource::kNoGate);
    CGatedSource* gate = source.get();
    CFATDriver driver;
    ASSERT_TRUE(driver.Open(std::move(source), kDriveRemovable, "gated card", "gated"));

    CScriptedAnswers answers;
    CWizard wizard(App());
    gate->Watch(wizard);
    wizard.Step2()->m_pDriver = &driver;
    wizard.setStartId(CWizard::kScan);
    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step2()->StatusLabel()->text().startsWith("Found"); }));
    ASSERT_EQ(wizard.Step2()->Results()->rowCount(), 3);
    // The tiles' thumbnails are read before the gate is set: only the save reaches it.
    ASSERT_TRUE(WaitUntil([&] {
        for (int row = 0; row < 3; ++row)
            if (wizard.Step2()->Results()->IsCellWanted(row))
                return false;
        return true;
    }));
    wizard.Step2()->SelectAll();
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kDestination);
    CTempDir destination;
    const std::string folder = destination.Path() + "/";
    wizard.Step3()->m_strFolder = QString::fromStdString(folder);

    const CFSFile* secondItem = wizard.Step2()->Results()->ItemAt(1);
    // Holds the first read that goes more than one byte into the second picture. If its cluster
    // starts at 12,582,912, the gate is 12,582,913: a read ending at 12,582,912 passes, and one
    // that takes 512 bytes of the picture ends at 12,583,424 and waits. The first picture lies
    // before it and is saved unhindered.
    gate->MoveGate(driver.ClusterOffset(secondItem->m_nFirstCluster) + 1);
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kSave);
    ASSERT_TRUE(WaitUntil([&] { return gate->Reached(); }));

    answers.Answer(QMessageBox::Yes);
    Press(wizard, QWizard::CancelButton);
    EXPECT_EQ(answers.Asked(), QStringList{kAbort});
    EXPECT_FALSE(wizard.Step4()->IsJobRunning());
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step4()->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    EXPECT_TRUE(IsEnabled(wizard, QWizard::BackButton));

    // The first picture whole, the second begun and left as far as it got, no third.
    const CResultModel* rows = wizard.Step2()->Results();
    EXPECT_EQ(Sha256OfFile(folder + rows->ItemAt(0)->m_strName), Sha256(first.bytes));
    const std::vector<uint8_t> partial = ReadWholeFile(folder + rows->ItemAt(1)->m_strName);
    EXPECT_LT(partial.size(), second.bytes.size());
    EXPECT_FALSE(std::ifstream(folder + rows->ItemAt(2)->m_strName).good());

    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kCompletion);
    // Only the picture saved whole is counted; the second, cut short by the abort, does not raise
    // the number.
    EXPECT_EQ(wizard.Step5()->CountLabel()->text(), "Recover 1 pictures");
}

TEST_F(JobStartFailureTest, ScanPageSaysSoAndGivesBackBackAndNext)
{
    SError error;
    const std::vector<SVolumeInfo> volumes = ProbeImage(m_dir.File("card.img"), error);
    ASSERT_FALSE(volumes.empty()) << error.message;
    const auto driver = OpenProbedVolume(volumes.front(), error);
    ASSERT_NE(driver, nullptr) << error.message;

    CScriptedAnswers answers;
    // Must be in place before the wizard is shown, because entering the scan page starts the job.
    // Returning false reports the start as failed, while the driver itself is a working one.
    CStarterOverride failing([](CJob*) { return false; });
    CWizard wizard(App());
    wizard.Step2()->m_pDriver = driver.get();
    wizard.setStartId(CWizard::kScan);
    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::NextButton); }));
    EXPECT_TRUE(IsEnabled(wizard, QWizard::BackButton));
    // The failure is reported once. The box is answered by the fallback, Ok, since no answer was
    // queued.
    ASSERT_EQ(answers.Asked().size(), 1);
    EXPECT_TRUE(answers.Asked().front().startsWith("The scan could not be started"));
    EXPECT_TRUE(wizard.Step2()->m_bJobDone);
    EXPECT_EQ(wizard.Step2()->StatusLabel()->text(), "Found 0 pictures");
    EXPECT_FALSE(wizard.Step2()->IsJobRunning());

    // Nothing runs, so Cancel is the plain close question.
    answers.Clear();
    answers.Answer(QMessageBox::No);
    Press(wizard, QWizard::CancelButton);
    EXPECT_EQ(answers.Asked(), QStringList{kClose});
}

TEST_F(JobStartFailureTest, SavePageSaysSoAndTheCompletionCountsNothing)
{
    SError error;
    const std::vector<SVolumeInfo> volumes = ProbeImage(m_dir.File("card.img"), error);
    ASSERT_FALSE(volumes.empty()) << error.message;
    const auto driver = OpenProbedVolume(volumes.front(), error);
    ASSERT_NE(driver, nullptr) << error.message;

    CScriptedAnswers answers(QMessageBox::Yes);
    CWizard wizard(App());
    wizard.Step2()->m_pDriver = driver.get();
    wizard.setStartId(CWizard::kScan);
    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::NextButton); }));
    wizard.Step2()->SelectAll();
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kDestination);
    CTempDir destination;
    wizard.Step3()->m_strFolder = QString::fromStdString(destination.Path() + "/");

    // Installed only now: the scan above needed a working start to fill the rows, and just the
    // save is to be refused.
    CStarterOverride failing([](CJob*) { return false; });
    answers.Clear();
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kSave);
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::NextButton); }));
    EXPECT_TRUE(IsEnabled(wizard, QWizard::BackButton));
    EXPECT_TRUE(answers.Asked().last().startsWith("The pictures could not be saved"));
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kCompletion);
    EXPECT_EQ(wizard.Step5()->CountLabel()->text(), "Recover 0 pictures");
}
