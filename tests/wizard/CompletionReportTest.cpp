// "Save a report..." on the completion page writes the DFXML record of the save just done:
// one file object per picture written, with the hashes of the file on the disk, the damaged
// one marked, the scan's times; a report that cannot be written is said, and nothing else.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QXmlStreamReader>
#include <algorithm>
#include <map>

#include "TestCard.h"
#include "WizardApp.h"
#include "WizardDriver.h"
#include "fs/fat/FATDriver.h"
#include "io/Digest.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "wizard/ResultModel.h"
#include "wizard/Step2Page.h"
#include "wizard/Step3Page.h"
#include "wizard/Step4Page.h"
#include "wizard/Step5Page.h"
#include "wizard/Wizard.h"

namespace {

// One file object as the report gives it, kept as plain text. A field whose element is missing
// from the report stays empty.
struct SReported {
    std::string filename, md5, sha256, damaged;
};

// The report's file objects, read by Qt's XML reader; false when it is not well formed.
bool ReadReport(const std::string& path, std::vector<SReported>& files, std::map<std::string, std::string>& source)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    QXmlStreamReader xml(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    // Tells a child of the source element from an element of a file object: both are leaves read
    // by name, and this flag decides which of the two outputs gets them.
    bool inSource = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == u"source")
            inSource = false;
        if (!xml.isStartElement())
            continue;
        // Copied, because name() is a view into the reader and readElementText() below moves the
        // reader on.
        const QString name = xml.name().toString();
        if (name == u"source") {
            inSource = true;
        } else if (name == u"fileobject") {
            // Starts an empty entry; the elements that follow fill files.back() until the next
            // file object starts.
            files.emplace_back();
        } else if (inSource) {
            // Reads up to the child's own end tag, so the end tag of the source element is still
            // to come and clears the flag. A child with elements nested in it raises a reader
            // error, and the function then returns false.
            source[name.toStdString()] = xml.readElementText().toStdString();
        } else if (!files.empty()) {
            if (name == u"filename")
                files.back().filename = xml.readElementText().toStdString();
            else if (name == u"damaged")
                files.back().damaged = xml.readElementText().toStdString();
            else if (name == u"hashdigest") {
                // Must be taken before the text is read: after readElementText() the reader stands
                // on the end tag, which has no attributes. A type other than "md5" lands in
                // sha256.
                const QString type = xml.attributes().value(QStringLiteral("type")).toString();
                (type == u"md5" ? files.back().md5 : files.back().sha256) = xml.readElementText().toStdString();
            }
        }
    }
    // atEnd() is also true after an error, so the loop stops on broken XML too and only this check
    // tells the two endings apart. What was read before the error stays in the outputs.
    return !xml.hasError();
}

TEST(CompletionReportTest, SavesTheRecordOfWhatWasWrittenOrSaysWhyNot)
{
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("mdel"))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    const std::vector<SCardFile> files = StandardCardFiles();
    CTempDir dir;
    ASSERT_TRUE(MakeCard(dir.File("card.img"), files));
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("card.img"));
    // One sector of the first picture cannot be read.
    std::unique_ptr<CSectorSource> source = SourceWithBadSectorIn(bytes, files[0]);
    ASSERT_NE(source, nullptr);
    // Declared before the wizard, which gets a bare pointer to it, so that it is destroyed after
    // the wizard.
    CFATDriver driver;
    ASSERT_TRUE(driver.Open(std::move(source), kDriveRemovable, "damaged card", "damaged"));

    CScriptedAnswers answers;
    CWizard wizard(App());
    wizard.Step2()->m_pDriver = &driver;
    // Set before show(), which starts the wizard at this page.
    wizard.setStartId(CWizard::kScan);
    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step2()->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    wizard.Step2()->SelectAll();
    Press(wizard, QWizard::NextButton);
    CTempDir destination;
    wizard.Step3()->m_strFolder = QString::fromStdString(destination.Path() + "/");
    Press(wizard, QWizard::NextButton);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step4()->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kCompletion);
    CStep5Page* page = wizard.Step5();
    ASSERT_TRUE(page->ReportButton()->isEnabled());

    // A folder where the report should go: it cannot be written, and the user is told.
    QString suggested;
    // The chooser stands in for the file dialog: it records the suggested path and returns the
    // destination folder itself, which cannot be opened as a file.
    page->SetReportChooser([&](QWidget*, const QString& s) {
        suggested = s;
        return QString::fromStdString(destination.Path());
    });
    page->ReportButton()->click();
    EXPECT_EQ(suggested, QString::fromStdString(destination.File("report.xml")));
    // One message in the whole run: the scan and the save asked nothing, since the destination
    // folder was empty.
    ASSERT_EQ(answers.Asked().size(), 1);
    EXPECT_TRUE(answers.Asked().front().startsWith(QStringLiteral("Cannot write the report"))) << answers.Asked().front().toStdString();
    // isVisibleTo() asks about the label's own hidden state relative to the page, whether or not
    // the window is on screen.
    EXPECT_FALSE(page->ReportLabel()->isVisibleTo(page));

    const std::string reportPath = dir.File("report.xml");
    page->SetReportChooser([&](QWidget*, const QString&) { return QString::fromStdString(reportPath); });
    page->ReportButton()->click();
    EXPECT_TRUE(page->ReportLabel()->isVisibleTo(page));
    EXPECT_EQ(answers.Asked().size(), 1) << "nothing more was asked";

    std::vector<SReported> reported;
    std::map<std::string, std::string> facts;
    ASSERT_TRUE(ReadReport(reportPath, reported, facts));
    EXPECT_EQ(int(reported.size()), wizard.SaveCounts().written);
    // operator[] adds an empty string for a name that was not reported, so a missing time fails
    // here as well.
    EXPECT_FALSE(facts["scan_start"].empty());
    EXPECT_FALSE(facts["scan_end"].empty());
    int damaged = 0;
    for (const SReported& r : reported) {
        SCOPED_TRACE(r.filename);
        // The expected hashes come from the saved file read back from the disk, zeros in place of
        // the unreadable part included.
        const std::vector<uint8_t> written = ReadFileBytes(destination.File(r.filename));
        CFileHasher hasher;
        hasher.Add(written.data(), written.size());
        const SFileHashes hashes = hasher.Finish();
        EXPECT_EQ(r.md5, hashes.md5);
        EXPECT_EQ(r.sha256, hashes.sha256);
        // Adds 1 for a marked picture and 0 for one with no mark, so marks of "1", "" and "" give
        // 1.
        damaged += r.damaged == "1";
    }
    EXPECT_EQ(damaged, 1);
}

}  // namespace
