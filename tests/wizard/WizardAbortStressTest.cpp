// Aborts at random moments through the frame's Cancel and "Abort current operation?": scans
// re-armed and aborted again and again, then saves likewise. Every abort ends the worker
// while the event loop keeps serving it, the page then stands done with Back and Next, and
// the wizard stays usable. The time each abort took is printed, not asserted.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <random>

#include "TestCard.h"
#include "WizardApp.h"
#include "WizardDriver.h"
#include "fs/fat/FATDriver.h"
#include "jobs/JobRunner.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "io/PosixSource.h"
#include "wizard/MessageBoxes.h"
#include "wizard/ResultModel.h"
#include "wizard/Step2Page.h"
#include "wizard/Step3Page.h"
#include "wizard/Step4Page.h"
#include "wizard/Wizard.h"

namespace {

constexpr int kScanAborts = 80;
constexpr int kSaveAborts = 60;

// Yes to the abort question and to replacing files; never closes the program.
class CAbortingAnswers {
public:
    CAbortingAnswers()
    {
        SetQuestionHook([this](const QString& text, QMessageBox::StandardButtons) {
            if (text == QLatin1String("Abort current operation?")) {
                ++aborts;
                return QMessageBox::Yes;
            }
            if (text.startsWith(QLatin1String("Do you really want to close")))
                return QMessageBox::No;
            return QMessageBox::Yes;
        });
    }
    ~CAbortingAnswers() { SetQuestionHook(nullptr); }
    CAbortingAnswers(const CAbortingAnswers&) = delete;
    CAbortingAnswers& operator=(const CAbortingAnswers&) = delete;
    int aborts = 0;
};

struct STimes {
    std::vector<double> ms;
    double Worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double Median() const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
};

// Presses Cancel as the user would and returns how long the wizard took to handle it
// (the question is answered at once).
double CancelAndTime(CWizard& wizard)
{
    QElapsedTimer timer;
    timer.start();
    Press(wizard, QWizard::CancelButton);
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

TEST(WizardAbortStressTest, ScansAndSavesAbortedAtRandomMomentsLeaveTheWizardUsable)
{
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("mdel"))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    CTempDir dir;
    const std::vector<SCardFile> files = StandardCardFiles();
    ASSERT_TRUE(MakeCard(dir.File("card.img"), files, 32u << 20));
    int err = 0;
    CFATDriver driver;
    ASSERT_TRUE(driver.Open(CPosixSource::Open(dir.File("card.img"), 0, 0, err), kDriveRemovable, "card", "card"));

    CAbortingAnswers answers;
    CWizard wizard(App());
    CStep2Page* scan = wizard.Step2();
    scan->m_pDriver = &driver;
    wizard.setStartId(CWizard::kScan);

    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return scan->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    // One whole scan of the re-armed page, timed, to place the aborts within it.
    QElapsedTimer whole;
    whole.start();
    scan->m_bJobDone = false;
    wizard.restart();
    ASSERT_TRUE(WaitUntil([&] { return scan->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    const int scanMs = std::max<int>(1, int(whole.elapsed()));
    const int rows = ExpectedRows(files);
    ASSERT_EQ(scan->Results()->rowCount(), rows);

    std::mt19937 random(5);
    STimes scanTimes;
    int abortedScans = 0;
    for (int i = 0; i < kScanAborts; ++i) {
        SCOPED_TRACE("scan " + std::to_string(i));
        scan->m_bJobDone = false;  // as the frame arms the page
        wizard.restart();
        ASSERT_EQ(wizard.currentId(), CWizard::kScan);
        QTest::qWait(std::uniform_int_distribution<int>(0, scanMs)(random));
        if (scan->m_bJobDone)
            continue;  // it ended first: nothing to abort
        const int before = answers.aborts;
        const double took = CancelAndTime(wizard);
        if (answers.aborts == before && scan->m_bJobDone)
            continue;  // it ended between the look and the press: Cancel asked to close instead
        scanTimes.ms.push_back(took);
        ASSERT_EQ(answers.aborts, before + 1);
        ++abortedScans;
        ASSERT_FALSE(scan->IsJobRunning()) << "the worker has ended when the abort returns";
        // What the worker posted before it ended (the page's count and buttons) is now due.
        QCoreApplication::processEvents();
        EXPECT_TRUE(scan->m_bJobDone);
        EXPECT_TRUE(IsEnabled(wizard, QWizard::NextButton));
        EXPECT_TRUE(IsEnabled(wizard, QWizard::BackButton));
        EXPECT_EQ(scan->StatusLabel()->text(), QString::asprintf("Found %d pictures", scan->Results()->rowCount()));
        EXPECT_LE(scan->Results()->rowCount(), rows);
        EXPECT_TRUE(wizard.isVisible());
    }

    // A whole scan again, then saves of every picture aborted likewise.
    scan->m_bJobDone = false;
    wizard.restart();
    ASSERT_TRUE(WaitUntil([&] { return scan->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    ASSERT_EQ(scan->Results()->rowCount(), rows);
    scan->SelectAll();
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kDestination);
    CTempDir destination;
    wizard.Step3()->m_strFolder = QString::fromStdString(destination.Path() + "/");
    CStep4Page* save = wizard.Step4();
    whole.restart();
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kSave);
    ASSERT_TRUE(WaitUntil([&] { return save->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    const int saveMs = std::max<int>(1, int(whole.elapsed()));
    EXPECT_EQ(save->m_nSaved.load(), rows);

    STimes saveTimes;
    int abortedSaves = 0;
    for (int i = 0; i < kSaveAborts; ++i) {
        SCOPED_TRACE("save " + std::to_string(i));
        Press(wizard, QWizard::BackButton);
        ASSERT_EQ(wizard.currentId(), CWizard::kDestination);
        Press(wizard, QWizard::NextButton);  // re-arms the save and starts it
        ASSERT_EQ(wizard.currentId(), CWizard::kSave);
        QTest::qWait(std::uniform_int_distribution<int>(0, saveMs)(random));
        if (save->m_bJobDone) {
            ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::BackButton); }));
            continue;
        }
        saveTimes.ms.push_back(CancelAndTime(wizard));
        ++abortedSaves;
        ASSERT_FALSE(save->IsJobRunning());
        QCoreApplication::processEvents();
        EXPECT_TRUE(save->m_bJobDone);
        EXPECT_TRUE(IsEnabled(wizard, QWizard::BackButton));
        EXPECT_TRUE(IsEnabled(wizard, QWizard::NextButton));
        EXPECT_LE(save->m_nSaved.load(), rows);
    }
    EXPECT_GT(abortedScans + abortedSaves, 0);
    std::printf("wizard aborts: %d of %d scans (whole scan %d ms), abort took median %.1f ms, worst %.1f ms; "
                "%d of %d saves (whole save %d ms), median %.1f ms, worst %.1f ms\n",
                abortedScans, kScanAborts, scanMs, scanTimes.Median(), scanTimes.Worst(), abortedSaves, kSaveAborts,
                saveMs, saveTimes.Median(), saveTimes.Worst());
}
