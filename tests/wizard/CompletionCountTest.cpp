// The completion page says what became of the chosen pictures: how many were written, how
// many of those hold unreadable parts written as zeros, how many were kept because a file of
// the name was there already, and how many could not be written.
#include <gtest/gtest.h>

#include <QLabel>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "TestCard.h"
#include "WizardApp.h"
#include "WizardDriver.h"
#include "items/DirEntry.h"
#include "fs/fat/FATDriver.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "wizard/ResultModel.h"
#include "wizard/Step2Page.h"
#include "wizard/Step3Page.h"
#include "wizard/Step4Page.h"
#include "wizard/Step5Page.h"
#include "wizard/Wizard.h"

namespace {

TEST(CompletionCountTest, SaysWhatWasWrittenDamagedKeptAndNotWritten)
{
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("mdel"))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    const std::vector<SCardFile> files = StandardCardFiles();
    CTempDir dir;
    ASSERT_TRUE(MakeCard(dir.File("card.img"), files));
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("card.img"));

    // One sector in the middle of the first picture's data cannot be read.
    const SCardFile& hurt = files[0];
    ASSERT_FALSE(hurt.film);
    std::unique_ptr<CSectorSource> source = SourceWithBadSectorIn(bytes, hurt);
    ASSERT_NE(source, nullptr);
    CFATDriver driver;
    ASSERT_TRUE(driver.Open(std::move(source), kDriveRemovable, "damaged card", "damaged"));

    CScriptedAnswers answers;
    CWizard wizard(App());
    wizard.Step2()->m_pDriver = &driver;
    wizard.setStartId(CWizard::kScan);
    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step2()->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    const CResultModel* rows = wizard.Step2()->Results();
    const int count = rows->rowCount();
    ASSERT_EQ(count, ExpectedRows(files));
    int hurtRow = -1;
    for (int i = 0; i < count; ++i)
        if (rows->ItemAt(i)->GetSize() == hurt.bytes.size())
            hurtRow = i;
    ASSERT_GE(hurtRow, 0) << "the damaged picture is listed";
    // Two other rows: one whose file exists (answered No), one where a folder takes its name
    // (answered Yes, so writing it fails), in that order.
    std::vector<int> others;
    for (int i = 0; i < count; ++i)
        if (i != hurtRow)
            others.push_back(i);
    ASSERT_GE(others.size(), 2u);
    const std::string keptName = rows->ItemAt(others.front())->m_strName;
    const std::string blockedName = rows->ItemAt(others.back())->m_strName;
    const QString n = QString::number(count);

    struct SCase {
        const char* what;
        bool allExist;    // every file is there already, and each question is answered No
        bool keptAndBad;  // keptName exists (No), blockedName is a folder (Yes)
        QString text;
    };
    const SCase cases[] = {
        {"all written", false, false,
         QStringLiteral("Recover %1 pictures\n1 of them holds unreadable parts written as zeros.").arg(n)},
        {"all kept", true, false, QStringLiteral("Recover 0 pictures\n%1 already existed in the folder and were kept.").arg(n)},
        {"one kept, one not written", false, true,
         QStringLiteral("Recover %1 pictures\n1 of them holds unreadable parts written as zeros.\n"
                        "1 already existed in the folder and was kept.\n1 could not be written.")
             .arg(count - 2)},
    };
    wizard.Step2()->SelectAll();
    Press(wizard, QWizard::NextButton);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(wizard.currentId(), CWizard::kDestination);
        CTempDir destination;
        const std::string folder = destination.Path() + "/";
        for (int i = 0; c.allExist && i < count; ++i)
            WriteFileBytes(folder + rows->ItemAt(i)->m_strName, {1});
        if (c.keptAndBad) {
            WriteFileBytes(folder + keptName, {1});
            std::filesystem::create_directory(folder + blockedName);
            answers.Answer(QMessageBox::No);
            answers.Answer(QMessageBox::Yes);
        }
        for (int i = 0; c.allExist && i < count; ++i)
            answers.Answer(QMessageBox::No);
        wizard.Step3()->m_strFolder = QString::fromStdString(folder);
        Press(wizard, QWizard::NextButton);
        ASSERT_EQ(wizard.currentId(), CWizard::kSave);
        ASSERT_TRUE(WaitUntil([&] { return wizard.Step4()->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
        Press(wizard, QWizard::NextButton);
        ASSERT_EQ(wizard.currentId(), CWizard::kCompletion);
        EXPECT_EQ(wizard.Step5()->CountLabel()->text(), c.text);
        // Back to the destination for the next case: from the completion page through the
        // save page, which does not save again on the way back.
        Press(wizard, QWizard::BackButton);
        Press(wizard, QWizard::BackButton);
        answers.Clear();
    }
}

}  // namespace
