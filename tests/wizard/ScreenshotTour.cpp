// Walks the wizard through every page on a card image and saves a picture of each page
// (and of the preview and the About box) into a folder. Used by scripts/screenshots.sh.
//   lumisave_screenshot_tour CARD.img OUTPUT-FOLDER
#include <QPushButton>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QTreeWidget>
#include <cstdio>

#include "WizardDriver.h"
#include "support/TempDir.h"
#include "wizard/AboutDialog.h"
#include "wizard/PreviewDialog.h"
#include "wizard/RecoveryApp.h"
#include "wizard/ResultModel.h"
#include "wizard/Step1Page.h"
#include "wizard/Step2Page.h"
#include "wizard/Step3Page.h"
#include "wizard/Step4Page.h"
#include "wizard/UrlOpener.h"
#include "wizard/Wizard.h"

namespace {
// Drives one wizard from the welcome page to the last, as a user would, and stops at the first
// step that fails. The order matters, as later pages work on what earlier ones left: the chosen
// device, the scan's results, the selection and the destination. Save runs pending events before
// it grabs the window, so that the picture shows the latest state. Save and Fail report on the
// error output and return false, which Tour passes on and main turns into exit status 1.
bool Save(QWidget* window, const QString& folder, const QString& name)
{
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name + ".png");
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool Fail(const char* what)
{
    std::fprintf(stderr, "screenshot tour: %s\n", what);
    return false;
}

bool Tour(CRecoveryApp& app, const QString& image, const QString& out)
{
    CScriptedAnswers answers(QMessageBox::Yes);  // same drive: yes; replace: yes
    // A link opened during the tour counts as opened, and nothing starts on the desktop.
    SetUrlOpener([](const QUrl&) { return true; });
    app.SetImages({image.toStdString()});
    app.RefreshDevices();

    CWizard wizard(app);
    wizard.resize(760, 560);
    wizard.show();
    if (!WaitUntil([&] { return IsEnabled(wizard, QWizard::NextButton); }, 20000))
        return Fail("the welcome page did not offer Next");
    if (!Save(&wizard, out, "1-welcome"))
        return false;

    Press(wizard, QWizard::NextButton);
    QTreeWidgetItem* row = FindDeviceRow(wizard, image);
    if (row == nullptr)
        return Fail("the card is not in the device list");
    wizard.Step1()->DeviceList()->setCurrentItem(row);
    if (!Save(&wizard, out, "2-device"))
        return false;

    Press(wizard, QWizard::NextButton);
    CStep2Page* scan = wizard.Step2();
    // Waits for the button as well as the job flag, because the next Press needs Next enabled.
    if (!WaitUntil([&] { return scan->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }, 300000))
        return Fail("the scan did not end");
    if (scan->Results()->rowCount() == 0)
        return Fail("the scan found nothing");
    // The tiles in view are drawn once their thumbnails come.
    if (!WaitUntil([&] { return scan->WaitingTilesInView() == 0; }, 60000))
        return Fail("the thumbnails in view did not come");
    // A few tiles chosen, the others as they look unselected.
    for (int row = 1; row < scan->Results()->rowCount(); row += 3)
        scan->ResultList()->selectionModel()->select(TileOf(scan, row), QItemSelectionModel::Select);
    // With eight results, rows 1, 4 and 7 are selected here; with a single result none is.
    if (!Save(&wizard, out, "3-scan"))
        return false;

    // Stays -1 when no row is rated Excellent. The preview is then left out and the tour goes on,
    // so a successful run may lack 4-preview.
    int picture = -1;
    for (int i = 0; i < scan->Results()->rowCount() && picture < 0; ++i)
        if (scan->Results()->ItemAt(i)->m_nQuality == kQualityExcellent)
            picture = i;
    if (picture >= 0) {
        scan->ResultList()->selectionModel()->select(TileOf(scan, picture),
                                                     QItemSelectionModel::ClearAndSelect);
        bool saved = false;
        // The dialog is modal, so its picture is taken in the callback while OnPreview is still
        // running. If no dialog comes up, saved stays false and the tour fails.
        WithNextModal<CPreviewDialog>([&] { scan->OnPreview(); },
                                      [&](CPreviewDialog* dialog) { saved = Save(dialog, out, "4-preview"); });
        if (!saved)
            return Fail("no preview");
    }
    // The preview narrowed the selection to one tile; this widens it again for the save.
    scan->SelectAll();

    Press(wizard, QWizard::NextButton);
    // Has to outlive the save job, since the destination lies inside it.
    CTempDir scratch;
    const QString destination = QString::fromStdString(scratch.Path()) + "/Recovered pictures";
    QDir().mkpath(destination);
    // Stands in for the folder dialog, so the click on Browse gets its answer without a user.
    wizard.Step3()->SetFolderChooser([&](QWidget*) { return destination; });
    wizard.Step3()->BrowseButton()->click();
    if (!Save(&wizard, out, "5-destination"))
        return false;

    Press(wizard, QWizard::NextButton);
    if (!WaitUntil([&] { return wizard.Step4()->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }, 300000))
        return Fail("the save did not end");
    if (!Save(&wizard, out, "6-save"))
        return false;

    Press(wizard, QWizard::NextButton);
    if (!WaitUntil([&] { return IsEnabled(wizard, QWizard::FinishButton); }, 20000))
        return Fail("the completion page did not offer Finish");
    if (!Save(&wizard, out, "7-completion"))
        return false;

    bool saved = false;
    WithNextModal<CAboutDialog>([&] { wizard.ShowAbout(); },
                                [&](CAboutDialog* about) { saved = Save(about, out, "8-about"); });
    return saved;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CARD-IMAGE OUTPUT-FOLDER\n", argv[0]);
        // Status 2 tells wrong usage from a failed tour, which ends with 1.
        return 2;
    }
    const QString image = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    // A count of 1 shows the application only the program name, not the image and folder. It is a
    // variable declared before app because Qt keeps a reference to it for the application's
    // lifetime.
    int appArgc = 1;
    CRecoveryApp app(appArgc, argv);
    // Creates missing parent folders too. The result is not looked at here: a folder that could
    // not be made shows up when the first Save fails.
    QDir().mkpath(out);
    return Tour(app, image, out) ? 0 : 1;
}
