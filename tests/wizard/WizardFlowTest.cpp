// The whole wizard on a real card image: welcome, device, scan, selection, preview,
// destination, save and completion; the recovered files must equal the originals.
#include <gtest/gtest.h>

#include <filesystem>

#include <QPushButton>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <set>

#include "TestCard.h"
#include "WizardApp.h"
#include "WizardDriver.h"
#include "items/Catalog.h"
#include "items/DirEntry.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "fs/DeviceList.h"
#include "wizard/ElidedLabel.h"
#include "wizard/FolderModel.h"
#include "wizard/PreviewDialog.h"
#include "wizard/ResultModel.h"
#include "wizard/Step1Page.h"
#include "wizard/Step2Page.h"
#include "wizard/Step3Page.h"
#include "wizard/Step4Page.h"
#include "wizard/Step5Page.h"
#include "wizard/UrlOpener.h"
#include "io/SameDevice.h"
#include "wizard/ImageCopyDialog.h"
#include "wizard/TileFilterBar.h"
#include "wizard/Wizard.h"

namespace {
const QString kSameDrive = QStringLiteral(
    "You are about to restore picture to the same driver it was erased from, which is not recommended");

QString ReplaceQuestion(const std::string& name)
{
    return QString::fromStdString("This folder already contains a file called '" + name +
                                  "' \nWould you like to replace the existing file?");
}

// The capacity text of the card as the engine reports it for a volume it opens itself.
std::string CapacityOf(const std::string& image)
{
    SError error;
    const std::vector<SVolumeInfo> volumes = ProbeImage(image, error);
    if (volumes.empty())
        return {};
    const auto driver = OpenProbedVolume(volumes.front(), error);
    return driver ? driver->GetCapacityText() : std::string();
}

// Selects exactly row `row` of the result list.
void SelectOnly(CStep2Page* page, int row)
{
    page->ResultList()->selectionModel()->select(TileOf(page, row), QItemSelectionModel::ClearAndSelect);
}

int RowOfSize(CStep2Page* page, uint64_t size)
{
    for (int i = 0; i < page->Results()->rowCount(); ++i)
        if (page->Results()->ItemAt(i)->GetSize() == size)
            return i;
    return -1;
}

// A fresh home folder for the life of the object: HOME and XDG_CONFIG_HOME (where the user's
// folder settings, user-dirs.dirs, are read) point into a temporary folder.
class CTemporaryHome {
public:
    CTemporaryHome() : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", QByteArray::fromStdString(m_dir.Path()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_dir.File(".config")));
    }
    ~CTemporaryHome()
    {
        qputenv("HOME", m_oldHome);
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    QString Path(const std::string& relative = {}) const
    {
        return QString::fromStdString(relative.empty() ? m_dir.Path() : m_dir.File(relative));
    }
    void MakeFolder(const std::string& relative) const { QDir().mkpath(Path(relative)); }
    // The user's folder settings, as xdg-user-dirs writes them.
    void SetUserDirs(const std::string& lines) const
    {
        MakeFolder(".config");
        WriteFileBytes(m_dir.File(".config/user-dirs.dirs"), std::vector<uint8_t>(lines.begin(), lines.end()));
    }

private:
    CTempDir m_dir;
    QByteArray m_oldHome, m_oldConfig;
    bool m_hadConfig = false;
};

QString CreateQuestion(const QString& folder)
{
    return QStringLiteral("The folder %1 does not exist. Would you like to create it?").arg(folder);
}
}  // namespace

// The destination page starts at a folder that exists where it can: the pictures folder,
// else the documents folder; it makes none of them itself.
TEST(DestinationFolder, StartsAtThePicturesFolderElseTheDocumentsFolder)
{
    struct SCase {
        const char* what;
        std::vector<std::string> folders;  // made in the home folder
        std::string userDirs;              // user-dirs.dirs, when there is one
        std::string expected;              // in the home folder
    };
    const SCase cases[] = {
        {"both exist", {"Pictures", "Documents"}, "", "Pictures/"},
        {"only documents", {"Documents"}, "", "Documents/"},
        {"neither: the pictures folder, made only on Next", {}, "", "Pictures/"},
        {"a pictures folder of the user's settings", {"Photos", "Documents"},
         "XDG_PICTURES_DIR=\"$HOME/Photos\"\nXDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", "Photos/"},
        {"the settings' pictures folder is missing", {"Pictures", "Papers"},
         "XDG_PICTURES_DIR=\"$HOME/Photos\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", "Papers/"},
    };
    for (const SCase& c : cases) {
        CTemporaryHome home;
        for (const std::string& folder : c.folders)
            home.MakeFolder(folder);
        if (!c.userDirs.empty())
            home.SetUserDirs(c.userDirs);
        CStep3Page page;
        EXPECT_EQ(page.m_strFolder, home.Path(c.expected)) << c.what;
        QStringList made;
        for (const std::string& folder : c.folders)
            made << QString::fromStdString(folder);
        made.sort();
        EXPECT_EQ(QDir(home.Path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), made)
            << c.what << ": a folder was made";
    }
}

class WizardFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("mdel"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        m_files = StandardCardFiles();
        m_image = m_card.File("card.img");
        ASSERT_TRUE(MakeCard(m_image, m_files));
        App().SetImages({m_image});
        App().RefreshDevices();
        SetUrlOpener([this](const QUrl& url) {
            m_opened.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        SetUrlOpener(nullptr);
        App().SetImages({});
        App().RefreshDevices();
    }

    // From the welcome page to the end of the scan of the card.
    void ScanCard(CWizard& wizard) { ScanWithTheWizard(wizard, m_image); }

    CTempDir m_card;
    CTempDir m_destination;
    std::string m_image;
    std::vector<SCardFile> m_files;
    std::vector<QUrl> m_opened;
};

TEST_F(WizardFlowTest, RecoversEveryShownPictureByteForByte)
{
    CScriptedAnswers answers;
    CWizard wizard(App());
    wizard.show();

    // Welcome: only Next (and Cancel), the page's own caption.
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::NextButton); }));
    EXPECT_FALSE(IsEnabled(wizard, QWizard::BackButton));
    EXPECT_FALSE(wizard.button(QWizard::FinishButton)->isVisible());
    EXPECT_EQ(wizard.windowTitle(), "Corvane Lumisave Recover Wizzard");

    // Device: the card is listed with its label and capacity.
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kDevice);
    EXPECT_EQ(wizard.windowTitle(), "Corvane Lumisave");
    QTreeWidgetItem* device = FindDeviceRow(wizard, QString::fromStdString(m_image));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->text(0).toStdString(), m_image + " (CAMERA)");
    EXPECT_EQ(device->text(1).toStdString(), CapacityOf(m_image));
    EXPECT_FALSE(device->text(1).isEmpty());
    wizard.Step1()->DeviceList()->setCurrentItem(device);
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::BackButton); }));

    // Scan: while it runs only a disabled Finish stands in place of Next; at its end the
    // count equals the rows, and the JPG that does not decode has none.
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kScan);
    EXPECT_TRUE(wizard.button(QWizard::FinishButton)->isVisible());
    EXPECT_FALSE(wizard.button(QWizard::FinishButton)->isEnabled());
    EXPECT_FALSE(wizard.button(QWizard::NextButton)->isVisible());
    EXPECT_FALSE(IsEnabled(wizard, QWizard::BackButton));
    CStep2Page* scan = wizard.Step2();
    ASSERT_TRUE(WaitUntil([&] { return scan->StatusLabel()->text().startsWith("Found"); }));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::NextButton); }));
    const int expected = ExpectedRows(m_files);
    EXPECT_EQ(scan->StatusLabel()->text(), QString::asprintf("Found %d pictures", expected));
    ASSERT_EQ(scan->Results()->rowCount(), expected);
    EXPECT_TRUE(IsEnabled(wizard, QWizard::BackButton));
    EXPECT_TRUE(scan->SelectAllBox()->isVisible());
    EXPECT_FALSE(scan->CounterLabel()->isVisible());
    // Each tile's thumbnail is made once the list shows it; one that cannot be made rates
    // its item Poor.
    ASSERT_TRUE(WaitUntil([&] {
        for (int i = 0; i < expected; ++i)
            if (scan->Results()->IsCellWanted(i))
                return false;
        return true;
    }));
    uint32_t lastFirstCluster = 0;
    for (int i = 0; i < expected; ++i) {
        const CFSFile* item = scan->Results()->ItemAt(i);
        // In the order found; a file whose data is not the picture its name promises is
        // listed by its icon, as is a film whose frame does not decode.
        const bool damaged = item->m_found.overwritten;
        if (!damaged) {
            EXPECT_GT(item->m_nFirstCluster, lastFirstCluster) << item->m_strName;
            lastFirstCluster = item->m_nFirstCluster;
        }
        EXPECT_EQ(item->m_nQuality, item->m_strType == "JPG" && !damaged ? kQualityExcellent : kQualityPoor)
            << item->m_strName;
        EXPECT_EQ(scan->Results()->CellAt(i).size(), QSize(100, 90));
    }

    // Select all: every tile.
    scan->SelectAllBox()->click();
    EXPECT_EQ(scan->SelectedCount(), expected);

    // Preview of the 640 x 480 picture: its size and dimensions.
    const SCardFile& vga = m_files[0];
    const int vgaRow = RowOfSize(scan, vga.bytes.size());
    ASSERT_GE(vgaRow, 0);
    SelectOnly(scan, vgaRow);
    QString sizeText, dimensionsText;
    QRect drawn, canvas;
    ASSERT_TRUE(WithNextModal<CPreviewDialog>([&] { scan->PreviewAction()->trigger(); },
                                              [&](CPreviewDialog* dialog) {
                                                  EXPECT_EQ(dialog->windowTitle(),
                                                            QString::fromStdString(
                                                                scan->Results()->ItemAt(vgaRow)->m_strName) +
                                                                " - Photo Preview");
                                                  sizeText = dialog->SizeText();
                                                  dimensionsText = dialog->DimensionsText();
                                                  drawn = dialog->Canvas()->PictureRect();
                                                  canvas = dialog->Canvas()->contentsRect();
                                              }));
    EXPECT_EQ(dimensionsText, "640x480x24");
    EXPECT_EQ(sizeText, QString::asprintf("Size: %d KB", int(vga.bytes.size() / 1024)));
    // Larger than the canvas: scaled down until it meets two of its edges, proportions kept.
    EXPECT_TRUE(canvas.contains(drawn));
    EXPECT_TRUE(drawn.width() == canvas.width() || drawn.height() == canvas.height());
    EXPECT_LE(std::abs(drawn.width() * 480 - drawn.height() * 640), 640);

    // Back to all tiles, through the context menu's command.
    for (QAction* action : scan->ContextMenu()->actions())
        if (action->text() == "Select &All")
            action->trigger();
    ASSERT_EQ(scan->SelectedCount(), expected);

    // Two files already in the destination: one replace question, answered Yes to All.
    const std::string folder = m_destination.Path() + "/";
    WriteFileBytes(folder + scan->Results()->ItemAt(0)->m_strName, {1, 2, 3});
    WriteFileBytes(folder + scan->Results()->ItemAt(expected - 1)->m_strName, {4, 5, 6});

    // Destination: the temporary folder lies on the file system that holds the card image, so
    // the same-drive question comes after Browse (No keeps the old folder), and once only: a
    // Yes on Browse holds on Next.
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kDestination);
    CStep3Page* destination = wizard.Step3();
    const QString before = destination->m_strFolder;
    destination->SetFolderChooser([&](QWidget*) { return QString::fromStdString(m_destination.Path()); });
    answers.Answer(QMessageBox::No);
    destination->BrowseButton()->click();
    EXPECT_EQ(answers.CountOf(kSameDrive), 1);
    EXPECT_EQ(destination->m_strFolder, before);
    EXPECT_EQ(destination->FolderLabel()->FullText(), before);
    answers.Answer(QMessageBox::Yes);
    destination->BrowseButton()->click();
    EXPECT_EQ(destination->m_strFolder.toStdString(), folder);
    EXPECT_EQ(destination->FolderLabel()->FullText().toStdString(), folder);

    answers.Answer(QMessageBox::YesToAll);  // the first existing file
    Press(wizard, QWizard::NextButton);
    EXPECT_EQ(answers.CountOf(kSameDrive), 2);
    ASSERT_EQ(wizard.currentId(), CWizard::kSave);

    // Save: the counter ends at "n/n" with both bars full.
    CStep4Page* save = wizard.Step4();
    ASSERT_TRUE(WaitUntil([&] { return save->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    EXPECT_EQ(save->CounterLabel()->text(), QString::asprintf("%d/%d", expected, expected));
    EXPECT_EQ(save->OverallBar()->value(), save->OverallBar()->maximum());
    EXPECT_EQ(save->PictureBar()->value(), save->PictureBar()->maximum());
    EXPECT_EQ(answers.CountOf(ReplaceQuestion(scan->Results()->ItemAt(0)->m_strName)), 1);
    EXPECT_EQ(answers.CountOf(ReplaceQuestion(scan->Results()->ItemAt(expected - 1)->m_strName)), 0);

    // Completion: the count, Back and Finish; Finish opens the folder.
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kCompletion);
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::FinishButton); }));
    EXPECT_TRUE(IsEnabled(wizard, QWizard::BackButton));
    EXPECT_EQ(wizard.Step5()->CountLabel()->text(), QString::asprintf("Recover %d pictures", expected));
    EXPECT_TRUE(wizard.Step5()->BrowseBox()->isChecked());
    Press(wizard, QWizard::FinishButton);
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened.front(), QUrl::fromLocalFile(QString::fromStdString(folder)));

    // The folder holds exactly the shown items, each equal to its original.
    std::multiset<std::string> wanted, got;
    for (const SCardFile& f : m_files)
        if (f.shown)
            wanted.insert(Sha256(f.bytes));
    const QStringList names = QDir(QString::fromStdString(folder)).entryList(QDir::Files);
    for (const QString& name : names)
        got.insert(Sha256OfFile(folder + name.toStdString()));
    EXPECT_EQ(got, wanted);
    EXPECT_EQ(names.size(), expected);
}

TEST_F(WizardFlowTest, NextIsRefusedWithTheReasonOnEachCheckedPage)
{
    CScriptedAnswers answers;
    CWizard wizard(App());
    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::NextButton); }));
    Press(wizard, QWizard::NextButton);

    // No device selected.
    wizard.Step1()->DeviceList()->clearSelection();
    Press(wizard, QWizard::NextButton);
    EXPECT_EQ(wizard.currentId(), CWizard::kDevice);
    EXPECT_EQ(answers.Asked(), QStringList{"Please select a storage device to scan"});

    // No picture selected.
    answers.Clear();
    wizard.Step1()->DeviceList()->setCurrentItem(FindDeviceRow(wizard, QString::fromStdString(m_image)));
    Press(wizard, QWizard::NextButton);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step2()->StatusLabel()->text().startsWith("Found"); }));
    ASSERT_GT(wizard.Step2()->Results()->rowCount(), 0);
    ASSERT_TRUE(IsEnabled(wizard, QWizard::NextButton));
    wizard.Step2()->ResultList()->clearSelection();
    Press(wizard, QWizard::NextButton);
    EXPECT_EQ(wizard.currentId(), CWizard::kScan);
    EXPECT_EQ(answers.Asked(), QStringList{"Please select one or more pictures you want to recover"});

    // No folder.
    answers.Clear();
    wizard.Step2()->SelectAll();
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kDestination);
    wizard.Step3()->m_strFolder.clear();
    Press(wizard, QWizard::NextButton);
    EXPECT_EQ(wizard.currentId(), CWizard::kDestination);
    EXPECT_EQ(answers.Asked(), QStringList{"Please select a location to save pictures"});

    // Same drive, answered No: the page stays.
    answers.Clear();
    wizard.Step3()->m_strFolder = QString::fromStdString(m_destination.Path() + "/");
    answers.Answer(QMessageBox::No);
    Press(wizard, QWizard::NextButton);
    EXPECT_EQ(wizard.currentId(), CWizard::kDestination);
    EXPECT_EQ(answers.Asked(), QStringList{kSameDrive});
}

TEST_F(WizardFlowTest, SelectAllBoxShowsWhetherAllThatIsShownIsChosen)
{
    CScriptedAnswers answers;
    CWizard wizard(App());
    ScanCard(wizard);
    if (HasFatalFailure())
        return;
    CStep2Page* scan = wizard.Step2();
    const int rows = scan->Results()->rowCount();
    ASSERT_GE(rows, 3);

    // Invert with nothing selected selects every tile.
    scan->ResultList()->clearSelection();
    scan->InvertSelection();
    EXPECT_EQ(scan->SelectedCount(), rows);

    scan->ResultList()->clearSelection();
    scan->SelectAllBox()->click();
    EXPECT_EQ(scan->SelectedCount(), rows);
    EXPECT_TRUE(scan->SelectAllBox()->isChecked());
    // One tile less: the box is clear at once, so that it never claims more than is chosen.
    scan->ResultList()->selectionModel()->select(TileOf(scan, 1), QItemSelectionModel::Deselect);
    EXPECT_FALSE(scan->SelectAllBox()->isChecked());
    EXPECT_EQ(scan->SelectedCount(), rows - 1);
    // Ticked again: every tile; unticked: none.
    scan->SelectAllBox()->click();
    EXPECT_TRUE(scan->SelectAllBox()->isChecked());
    EXPECT_EQ(scan->SelectedCount(), rows);
    scan->SelectAllBox()->click();
    EXPECT_FALSE(scan->SelectAllBox()->isChecked());
    EXPECT_EQ(scan->SelectedCount(), 0);
    // Chosen one by one up to the last tile: ticked.
    for (int row = 0; row < rows; ++row) {
        EXPECT_FALSE(scan->SelectAllBox()->isChecked()) << row;
        scan->ResultList()->selectionModel()->select(TileOf(scan, row), QItemSelectionModel::Select);
    }
    EXPECT_TRUE(scan->SelectAllBox()->isChecked());
}

TEST_F(WizardFlowTest, BackAndNextScansAgainAndShowsOnlyTheNewTiles)
{
    CScriptedAnswers answers;
    CWizard wizard(App());
    ScanCard(wizard);
    if (HasFatalFailure())
        return;
    const int rows = wizard.Step2()->Results()->rowCount();
    wizard.Step2()->SelectAllBox()->click();

    Press(wizard, QWizard::BackButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kDevice);
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kScan);
    EXPECT_FALSE(wizard.Step2()->SelectAllBox()->isChecked());
    EXPECT_FALSE(IsEnabled(wizard, QWizard::NextButton));
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step2()->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    EXPECT_EQ(wizard.Step2()->Results()->rowCount(), rows);
    EXPECT_EQ(wizard.Step2()->StatusLabel()->text(), QString::asprintf("Found %d pictures", rows));
    EXPECT_EQ(wizard.Step2()->SelectedCount(), 0);
}

TEST_F(WizardFlowTest, PreviewNeedsOneDecodedPictureAndAFinishedScan)
{
    CScriptedAnswers answers;
    CWizard wizard(App());
    ScanCard(wizard);
    if (HasFatalFailure())
        return;
    CStep2Page* scan = wizard.Step2();
    int film = -1;
    for (int i = 0; i < scan->Results()->rowCount(); ++i)
        if (scan->Results()->ItemAt(i)->m_strType == "AVI")
            film = i;
    ASSERT_GE(film, 0);
    const int picture = film == 0 ? 1 : 0;

    const bool firstIsPicture = scan->Results()->ItemAt(std::min(picture, film))->m_strType == "JPG";

    struct SCase {
        const char* what;
        std::vector<int> rows;
        bool scanRunning;
        bool available;  // the menu command's test: the first selected tile decoded
        bool opens;      // what OnPreview (the double click) does
    };
    const SCase cases[] = {
        {"row 0 alone", {0}, false, picture == 0, picture == 0},
        {"a decoded picture", {picture}, false, true, true},
        {"the film", {film}, false, false, false},
        {"a picture and the film", {picture, film}, false, firstIsPicture, false},
        {"a picture while the scan runs", {picture}, true, false, false},
    };
    for (const SCase& c : cases) {
        scan->ResultList()->clearSelection();
        for (int row : c.rows)
            scan->ResultList()->selectionModel()->select(TileOf(scan, row), QItemSelectionModel::Select);
        scan->m_bJobDone = !c.scanRunning;
        EXPECT_EQ(scan->OnUpdatePreview(), c.available) << c.what;
        const bool opened = WithNextModal<CPreviewDialog>([&] { scan->OnPreview(); }, [](CPreviewDialog*) {});
        EXPECT_EQ(opened, c.opens) << c.what;
    }
    scan->m_bJobDone = true;
}

// "Copy the card to an image first": the chosen drive copied byte for byte beside its map,
// then the copy listed, selected and scanned at once, the image and not the card.
TEST_F(WizardFlowTest, CopyTheCardToAnImageFirstListsTheCopyAndScansIt)
{
    CScriptedAnswers answers;
    App().SetImages({m_image});
    App().RefreshDevices();
    CWizard wizard(App());
    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::NextButton); }));
    Press(wizard, QWizard::NextButton);
    QTreeWidgetItem* card = FindDeviceRow(wizard, QString::fromStdString(m_image));
    ASSERT_NE(card, nullptr);
    wizard.Step1()->DeviceList()->setCurrentItem(card);

    const std::string copy = m_card.File("copy.img");
    QString suggested;
    wizard.Step1()->SetImageTargetChooser([&](QWidget*, const QString& s) {
        suggested = s;
        return QString::fromStdString(copy);
    });
    EImageCopyEnd end = EImageCopyEnd::Failed;
    QString said;
    ASSERT_TRUE(WithNextModal<CImageCopyDialog>([&] { wizard.Step1()->CopyToImageButton()->click(); },
                                                [&](CImageCopyDialog* dialog) {
                                                    ASSERT_TRUE(WaitUntil([&] { return dialog->Ended(); }));
                                                    end = dialog->End();
                                                    said = dialog->StatusLabel()->text();
                                                }));
    EXPECT_TRUE(suggested.endsWith(QStringLiteral(".img"))) << suggested.toStdString();
    EXPECT_EQ(end, EImageCopyEnd::Complete);
    EXPECT_TRUE(said.startsWith(QStringLiteral("The card was copied"))) << said.toStdString();
    EXPECT_EQ(Sha256OfFile(copy), Sha256OfFile(m_image));
    EXPECT_TRUE(std::filesystem::exists(copy + ".map"));
    QTreeWidgetItem* row = FindDeviceRow(wizard, QString::fromStdString(copy));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isSelected());
    // The whole copy is scanned at once, not the card.
    ASSERT_EQ(wizard.currentId(), CWizard::kScan);
    EXPECT_TRUE(WaitUntil([&] { return wizard.Step2()->StatusLabel()->text().startsWith("Found"); }))
        << wizard.Step2()->StatusLabel()->text().toStdString();
    CFSDriver* scanned = wizard.Step1()->GetSelectedDriver();
    ASSERT_NE(scanned, nullptr);
    EXPECT_EQ(scanned->DevicePath().rfind(copy, 0), 0u) << scanned->DevicePath();
}

// Among the tiles: a name searched for narrows what is shown, the counts say so, "Select all"
// chooses what is shown and the selection says how much it is; the destination page says
// what will be written and refuses a drive without room for it.
TEST_F(WizardFlowTest, SearchNarrowsTheTilesSelectAllChoosesThemAndTheDestinationMustHoldThem)
{
    CScriptedAnswers answers(QMessageBox::Yes);  // the same-drive question
    CWizard wizard(App());
    ScanCard(wizard);
    if (HasFatalFailure())
        return;
    CStep2Page* scan = wizard.Step2();
    const int rows = scan->Results()->rowCount();
    ASSERT_GE(rows, 3);
    EXPECT_EQ(scan->ShownCountLabel()->text(), QStringLiteral("%1 of %1 shown").arg(rows));
    const CFSFile* wanted = scan->Results()->ItemAt(1);
    const QString name = QString::fromStdString(wanted->m_strName);
    scan->FilterBar()->SearchEdit()->setText(name.toLower());
    ASSERT_EQ(scan->Shown()->rowCount(), 1);
    EXPECT_EQ(scan->ShownCountLabel()->text(), QStringLiteral("1 of %1 shown").arg(rows));
    EXPECT_TRUE(scan->SelectionLabel()->text().isEmpty());
    scan->SelectAllBox()->click();
    ASSERT_EQ(scan->SelectedItems(), std::vector<CFSFile*>{scan->Results()->ItemAt(1)});
    EXPECT_EQ(scan->SelectionLabel()->text(), QStringLiteral("1 selected, %1").arg(BytesText(wanted->GetSize())));
    // The search cleared: every tile is shown again, the one chosen still chosen, the box clear.
    scan->FilterBar()->SearchEdit()->clear();
    EXPECT_EQ(scan->Shown()->rowCount(), rows);
    EXPECT_EQ(scan->SelectedCount(), 1);
    EXPECT_FALSE(scan->SelectAllBox()->isChecked());

    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kDestination);
    CStep3Page* destination = wizard.Step3();
    destination->SetFolderChooser([&](QWidget*) { return QString::fromStdString(m_destination.Path()); });
    destination->SetFreeSpaceProbe([](const QString&) { return std::optional<uint64_t>(1000); });
    destination->BrowseButton()->click();
    EXPECT_TRUE(destination->SpaceLabel()->text().startsWith(QStringLiteral("1 picture, ")))
        << destination->SpaceLabel()->text().toStdString();
    EXPECT_TRUE(destination->SpaceLabel()->text().endsWith(QStringLiteral("; 1 KB are free there.")))
        << destination->SpaceLabel()->text().toStdString();
    answers.Clear();
    Press(wizard, QWizard::NextButton);
    EXPECT_EQ(wizard.currentId(), CWizard::kDestination) << "the save started without room for it";
    ASSERT_FALSE(answers.Asked().isEmpty());
    EXPECT_TRUE(answers.Asked().back().startsWith(QStringLiteral("The picture chosen needs")))
        << answers.Asked().back().toStdString();
    destination->SetFreeSpaceProbe([](const QString&) { return std::optional<uint64_t>(uint64_t{1} << 40); });
    Press(wizard, QWizard::NextButton);
    EXPECT_EQ(wizard.currentId(), CWizard::kSave);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step4()->m_bJobDone.load(); }));
}

TEST_F(WizardFlowTest, OpenDiskImageListsTheImageAndSelectsIt)
{
    CScriptedAnswers answers;
    App().SetImages({});
    App().RefreshDevices();
    CWizard wizard(App());
    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::NextButton); }));
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(FindDeviceRow(wizard, QString::fromStdString(m_image)), nullptr);

    wizard.Step1()->SetImageChooser([&](QWidget*) { return QString::fromStdString(m_image); });
    wizard.Step1()->OpenImageButton()->click();
    QTreeWidgetItem* row = FindDeviceRow(wizard, QString::fromStdString(m_image));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->isSelected());
    EXPECT_FALSE(row->text(1).isEmpty());

    // Refresh keeps the image and selects the first row again.
    wizard.Step1()->RefreshButton()->click();
    ASSERT_NE(FindDeviceRow(wizard, QString::fromStdString(m_image)), nullptr);
    EXPECT_TRUE(wizard.Step1()->DeviceList()->topLevelItem(0)->isSelected());

    // A file that holds no volume is listed for a raw scan, and selected.
    const std::string junk = m_card.File("junk.img");
    WriteFileBytes(junk, std::vector<uint8_t>(64 * 1024, 0x5A));
    wizard.Step1()->SetImageChooser([&](QWidget*) { return QString::fromStdString(junk); });
    wizard.Step1()->OpenImageButton()->click();
    QTreeWidgetItem* raw = FindDeviceRow(wizard, QString::fromStdString(junk + " (unknown file system, raw scan)"));
    ASSERT_NE(raw, nullptr);
    EXPECT_TRUE(raw->isSelected());

    // One with nothing to scan: said in the page, not in an empty silence.
    const std::string empty = m_card.File("empty.img");
    WriteFileBytes(empty, {});
    wizard.Step1()->SetImageChooser([&](QWidget*) { return QString::fromStdString(empty); });
    wizard.Step1()->OpenImageButton()->click();
    EXPECT_TRUE(wizard.Step1()->AccessNote()->isVisible());
    EXPECT_TRUE(wizard.Step1()->AccessNote()->text().contains(QString::fromStdString(empty)));
}

// Next on a folder that does not exist asks whether to make it: No proposes the home folder
// and stays; Yes makes it, or says it could not and stays; once made, the pictures go there.
// A folder made on Next and then refused at the same-drive question is taken back: a No
// leaves nothing behind.
TEST_F(WizardFlowTest, NoToTheSameDriveQuestionTakesBackTheFolderJustMade)
{
    CTemporaryHome home;
    CScriptedAnswers answers(QMessageBox::Yes);
    CWizard wizard(App());
    ScanCard(wizard);
    if (HasFatalFailure())
        return;
    wizard.Step2()->SelectAll();
    Press(wizard, QWizard::NextButton);
    CStep3Page* page = wizard.Step3();
    const QString pictures = home.Path("Pictures/");
    ASSERT_EQ(page->m_strFolder, pictures);
    if (!IsOnScannedDevice(home.Path().toStdString(), wizard.Step2()->m_pDriver->Source()))
        GTEST_SKIP() << "the temporary folder is not on the card image's file system here";
    answers.Answer(QMessageBox::Yes);  // make the folder
    answers.Answer(QMessageBox::No);   // not on the same drive
    Press(wizard, QWizard::NextButton);
    EXPECT_EQ(wizard.currentId(), CWizard::kDestination);
    EXPECT_EQ(answers.Asked(), (QStringList{CreateQuestion(pictures), kSameDrive}));
    EXPECT_FALSE(QFileInfo::exists(pictures));
}

TEST_F(WizardFlowTest, NextOffersToCreateAFolderThatDoesNotExist)
{
    CTemporaryHome home;
    CScriptedAnswers answers(QMessageBox::Yes);
    CWizard wizard(App());
    ScanCard(wizard);
    if (HasFatalFailure())
        return;
    wizard.Step2()->SelectAll();
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kDestination);
    CStep3Page* page = wizard.Step3();
    const QString pictures = home.Path("Pictures/");
    ASSERT_EQ(page->m_strFolder, pictures);
    ASSERT_FALSE(QFileInfo::exists(pictures));

    answers.Answer(QMessageBox::No);
    Press(wizard, QWizard::NextButton);
    EXPECT_EQ(wizard.currentId(), CWizard::kDestination);
    EXPECT_EQ(answers.Asked(), QStringList{CreateQuestion(pictures)});
    EXPECT_FALSE(QFileInfo::exists(pictures));
    EXPECT_EQ(page->m_strFolder, home.Path() + "/");
    EXPECT_EQ(page->FolderLabel()->FullText(), home.Path() + "/");

    // Below a file: no folder can be made there.
    answers.Clear();
    WriteFileBytes(home.Path("file").toStdString(), {1});
    const QString blocked = home.Path("file/Pictures/");
    page->m_strFolder = blocked;
    answers.Answer(QMessageBox::Yes);
    Press(wizard, QWizard::NextButton);
    EXPECT_EQ(wizard.currentId(), CWizard::kDestination);
    EXPECT_EQ(answers.Asked(),
              (QStringList{CreateQuestion(blocked),
                           QStringLiteral("The folder %1 could not be created. Please select another location.")
                               .arg(blocked)}));
    EXPECT_EQ(page->m_strFolder, blocked);

    // Yes: made, and the pictures are saved into it (the same-drive question, if any, is
    // answered Yes too).
    answers.Clear();
    page->m_strFolder = pictures;
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kSave);
    EXPECT_EQ(answers.Asked().value(0), CreateQuestion(pictures));
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step4()->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files).size(), ExpectedRows(m_files));
}

// The real replace question, not the scripted one: only Yes replaces the existing file; No,
// No to All, Escape and the close box keep it. Each way is one save of the same picture.
TEST_F(WizardFlowTest, OnlyYesToTheReplaceQuestionReplacesTheFile)
{
    CWizard wizard(App());
    ScanCard(wizard);
    if (HasFatalFailure())
        return;
    CStep2Page* scan = wizard.Step2();
    SelectOnly(scan, 0);
    const std::string name = scan->Results()->ItemAt(0)->m_strName;
    const std::string file = m_destination.Path() + "/" + name;
    const std::vector<uint8_t> old = {'o', 'l', 'd'};

    enum class EAnswer { EscapeKey, CloseBox, NoButton, NoToAllButton, YesButton };
    struct SCase {
        const char* what;
        EAnswer answer;
        bool replaced;
    };
    const SCase cases[] = {
        {"Escape", EAnswer::EscapeKey, false},  {"close box", EAnswer::CloseBox, false},
        {"No", EAnswer::NoButton, false},       {"No to All", EAnswer::NoToAllButton, false},
        {"Yes", EAnswer::YesButton, true},
    };
    for (const SCase& c : cases) {
        WriteFileBytes(file, old);
        // The boxes as they come: the same-drive question (the card image and the folder
        // share a drive) is answered Yes, the replace question the case's way.
        QStringList asked;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            asked << box->text();
            if (box->text() == kSameDrive)
                box->button(QMessageBox::Yes)->click();
            else if (c.answer == EAnswer::EscapeKey)
                QTest::keyClick(box, Qt::Key_Escape);
            else if (c.answer == EAnswer::CloseBox)
                box->close();
            else if (c.answer == EAnswer::NoToAllButton)
                box->button(QMessageBox::NoToAll)->click();
            else if (c.answer == EAnswer::YesButton)
                box->button(QMessageBox::Yes)->click();
            else
                box->button(QMessageBox::No)->click();
        });
        poll.start();
        if (wizard.currentId() == CWizard::kSave)
            Press(wizard, QWizard::BackButton);
        else
            Press(wizard, QWizard::NextButton);
        ASSERT_EQ(wizard.currentId(), CWizard::kDestination) << c.what;
        wizard.Step3()->m_strFolder = QString::fromStdString(m_destination.Path() + "/");
        Press(wizard, QWizard::NextButton);
        ASSERT_EQ(wizard.currentId(), CWizard::kSave) << c.what;
        ASSERT_TRUE(WaitUntil([&] { return wizard.Step4()->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }))
            << c.what;
        poll.stop();
        EXPECT_EQ(asked.count(ReplaceQuestion(name)), 1) << c.what << ": " << asked.join(" | ").toStdString();
        const std::vector<uint8_t> now = ReadFileBytes(file);
        EXPECT_EQ(now == old, !c.replaced) << c.what;
        if (c.replaced) {
            EXPECT_EQ(now.size(), scan->Results()->ItemAt(0)->GetSize()) << c.what;
        }
    }
}

// Half the tiles are renamed into a card folder after the scan showed them (as the engine
// does for entries it reads late); that folder alone is shown and all of it chosen. Only its
// pictures reach the destination, side by side or in their card folder as the destination
// page says (off at first in every wizard), with the entries' times.
TEST_F(WizardFlowTest, SavesOnlyTheFolderShownAndKeepsItsFoldersWhenAsked)
{
    constexpr int64_t kTaken = 1714572180;
    const QString cardFolder = QStringLiteral("DCIM/100TEST");
    // Kept first: the second wizard must start with the box off again.
    for (const bool keepFolders : {true, false}) {
        SCOPED_TRACE(keepFolders ? "folders kept" : "side by side");
        CScriptedAnswers answers(QMessageBox::Yes);  // the same-drive question
        CWizard wizard(App());
        ScanCard(wizard);
        if (HasFatalFailure())
            return;
        CStep2Page* scan = wizard.Step2();
        const CResultModel* rows = scan->Results();
        ASSERT_GE(rows->rowCount(), 3);
        std::vector<CFSFile*> renamed;
        for (int i = 0; i < rows->rowCount(); i += 2) {
            CFSFile* item = rows->ItemAt(i);
            SFileRecord record;
            record.folder = cardFolder.toStdString();
            record.name = "PIC_" + std::to_string(i) + "." + item->m_strType;
            record.created = record.modified = kTaken + i;
            scan->m_pCatalog->Rename(*item, record);
            scan->RowRenamed(item);
            renamed.push_back(item);
        }
        const QString listed = QStringLiteral("%1 (%2)").arg(cardFolder).arg(renamed.size());
        ASSERT_TRUE(WaitUntil([&] {
            const int row = scan->Folders()->RowOf(cardFolder);
            return row >= 0 && scan->FolderBox()->itemText(row) == listed;
        }));
        scan->FolderBox()->setCurrentIndex(scan->Folders()->RowOf(cardFolder));
        EXPECT_EQ(scan->ResultList()->model()->rowCount(), int(renamed.size()));
        scan->SelectAllBox()->click();
        ASSERT_EQ(scan->SelectedItems(), renamed);

        // What must arrive: each renamed item under its path, equal to its original file.
        struct SWanted {
            std::string sha;
            int64_t modified;
        };
        std::map<std::string, SWanted> wanted;
        for (const CFSFile* item : renamed) {
            const auto original = std::find_if(m_files.begin(), m_files.end(), [&](const SCardFile& f) {
                return f.bytes.size() == item->GetSize();
            });
            ASSERT_NE(original, m_files.end()) << item->m_strName;
            wanted[keepFolders ? ItemPath(*item) : item->m_strName] = {Sha256(original->bytes), item->m_tModified};
        }

        Press(wizard, QWizard::NextButton);
        ASSERT_EQ(wizard.currentId(), CWizard::kDestination);
        EXPECT_FALSE(wizard.Step3()->KeepFoldersBox()->isChecked());
        wizard.Step3()->KeepFoldersBox()->setChecked(keepFolders);
        CTempDir destination;
        wizard.Step3()->m_strFolder = QString::fromStdString(destination.Path() + "/");
        Press(wizard, QWizard::NextButton);
        ASSERT_EQ(wizard.currentId(), CWizard::kSave);
        ASSERT_TRUE(WaitUntil([&] { return wizard.Step4()->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));

        std::map<std::string, SWanted> got;
        const QDir root(QString::fromStdString(destination.Path()));
        QDirIterator files(root.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            got[root.relativeFilePath(path).toStdString()] = {
                Sha256OfFile(path.toStdString()), QFileInfo(path).lastModified().toSecsSinceEpoch()};
        }
        ASSERT_EQ(got.size(), wanted.size());
        for (const auto& [path, file] : wanted) {
            ASSERT_TRUE(got.count(path)) << path;
            EXPECT_EQ(got[path].sha, file.sha) << path;
            EXPECT_EQ(got[path].modified, file.modified) << path;
        }
    }
}

// A card on which a later picture took the data of two deleted ones. Their entries are no
// pictures: not counted, listed only under "Written over", chosen by no click, neither by
// "Select all" nor by its menu command, so that only the pictures reach the destination.
TEST_F(WizardFlowTest, EntriesWrittenOverAreListedApartAndNeverChosenOrSaved)
{
    SWrittenOverCard card;
    ASSERT_TRUE(MakeWrittenOverCard(m_image, card));
    App().RefreshDevices();
    CScriptedAnswers answers(QMessageBox::Yes);  // the same-drive question
    CWizard wizard(App());
    ScanCard(wizard);
    if (HasFatalFailure())
        return;
    CStep2Page* scan = wizard.Step2();
    QListView* list = scan->ResultList();
    const int pictures = int(card.pictures.size());
    EXPECT_EQ(scan->StatusLabel()->text(), QString::asprintf("Found %d pictures", pictures));
    ASSERT_EQ(scan->Results()->rowCount(), pictures + int(card.writtenOver.size()));
    EXPECT_EQ(scan->FolderBox()->itemText(0), QStringLiteral("All pictures (%1)").arg(pictures));
    EXPECT_EQ(list->model()->rowCount(), pictures);

    // The tiles shown, by name in name order.
    auto shownNames = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < list->model()->rowCount(); ++i)
            names.push_back(list->model()->index(i, 0).data().toString().toStdString());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Clicks the shown tile `row` (in the list's order) as the user would.
    auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
        const QModelIndex tile = list->model()->index(row, 0);
        EXPECT_TRUE(WaitUntil([&] { return list->viewport()->rect().contains(list->visualRect(tile).center()); }));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualRect(tile).center());
    };

    // The same click that chooses a picture's tile chooses no written-over one.
    list->clearSelection();
    click(0, Qt::NoModifier);
    EXPECT_EQ(scan->SelectedCount(), 1);
    const int writtenOverRow = scan->FolderBox()->findText("Written over");
    ASSERT_EQ(writtenOverRow, scan->FolderBox()->count() - 1);
    scan->FolderBox()->setCurrentIndex(writtenOverRow);
    EXPECT_EQ(shownNames(), card.writtenOver);
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        click(row, Qt::NoModifier);
        EXPECT_EQ(scan->SelectedCount(), 0) << shownNames()[size_t(row)];
    }
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(scan->SelectedCount(), 0);
    answers.Clear();
    Press(wizard, QWizard::NextButton);
    EXPECT_EQ(wizard.currentId(), CWizard::kScan);
    EXPECT_EQ(answers.Asked(), QStringList{"Please select one or more pictures you want to recover"});

    // Among all pictures, the box and the menu's command choose the pictures alone.
    scan->FolderBox()->setCurrentIndex(0);
    QAction* selectAll = nullptr;
    for (QAction* action : scan->ContextMenu()->actions())
        if (action->text() == "Select &All")
            selectAll = action;
    ASSERT_NE(selectAll, nullptr);
    for (const bool byMenu : {true, false}) {
        SCOPED_TRACE(byMenu ? "menu" : "box");
        list->clearSelection();
        scan->SelectAllBox()->setChecked(false);
        if (byMenu)
            selectAll->trigger();
        else
            scan->SelectAllBox()->click();
        const std::vector<CFSFile*> chosen = scan->SelectedItems();
        EXPECT_EQ(int(chosen.size()), pictures);
        EXPECT_TRUE(std::none_of(chosen.begin(), chosen.end(),
                                 [](const CFSFile* item) { return item->m_found.WrittenOver(); }));
    }
    EXPECT_TRUE(scan->SelectAllBox()->isChecked());  // the box last

    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kDestination);
    const std::string folder = m_destination.Path() + "/";
    wizard.Step3()->m_strFolder = QString::fromStdString(folder);
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kSave);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step4()->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
    std::multiset<std::string> wanted, got;
    for (const SCardFile& f : card.pictures)
        wanted.insert(Sha256(f.bytes));
    for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files))
        got.insert(Sha256OfFile(folder + name.toStdString()));
    EXPECT_EQ(got, wanted);
}
