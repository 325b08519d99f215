// The device page with a drive that only the system's disk service can open for this user:
// listed with its label and capacity, opened on Next and scanned, or, when the authority
// refuses, left on the page with the reason under the list. The drive, the service and the
// authority's rule are set up by the system test, which runs this test as a user who may not
// read the device node; elsewhere it is skipped.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>
#include <cstdlib>

#include "WizardApp.h"
#include "WizardDriver.h"
#include "wizard/Step1Page.h"
#include "wizard/Step2Page.h"
#include "wizard/Wizard.h"

namespace {
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}
}  // namespace

TEST(ServiceDrive, IsListedAndOpenedThroughTheDiskServiceOrRefusedWithTheReason)
{
    const std::string device = Env("LUMISAVE_SERVICE_DEVICE");
    const std::string expect = Env("LUMISAVE_SERVICE_EXPECT");  // "refused", or the scan page's last words
    if (device.empty() || expect.empty())
        GTEST_SKIP() << "run by the system test, which starts the disk service with a card in it";
    App().SetImages({});
    App().RefreshDevices();
    CScriptedAnswers answers;
    CWizard wizard(App());
    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::NextButton); }));
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kDevice);

    QTreeWidgetItem* row = FindDeviceRow(wizard, QString::fromStdString(device + " (CAMERA)"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(1), QStringLiteral("32 MB"));
    EXPECT_TRUE(wizard.Step1()->SourceNote()->text().startsWith("Drives as the system's disk service lists them"))
        << wizard.Step1()->SourceNote()->text().toStdString();
    wizard.Step1()->DeviceList()->setCurrentItem(row);
    Press(wizard, QWizard::NextButton);

    if (expect == "refused") {
        EXPECT_EQ(wizard.currentId(), CWizard::kDevice);
        EXPECT_TRUE(answers.Asked().isEmpty()) << "the reason is said under the list, not asked";
        const QLabel* note = wizard.Step1()->AccessNote();
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text().toStdString(), device + ": the system did not allow this user to read the drive");
        return;
    }
    ASSERT_EQ(wizard.currentId(), CWizard::kScan);
    CStep2Page* scan = wizard.Step2();
    ASSERT_TRUE(WaitUntil([&] { return scan->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    EXPECT_EQ(scan->StatusLabel()->text().toStdString(), expect);
}
