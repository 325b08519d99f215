// The scan page's folders and names on a catalog built by hand: the items reach the page
// through its scan view as the engine hands them over (shown, then perhaps renamed), so
// these cases hold whatever the file-system readers find on a real card.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>

#include "WizardApp.h"
#include "WizardDriver.h"
#include "carve/PictureFormat.h"
#include "fs/DeviceList.h"
#include "items/Catalog.h"
#include "support/JpegMaker.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "wizard/ElidedLabel.h"
#include "wizard/FolderFilter.h"
#include "wizard/FolderModel.h"
#include "wizard/PreviewDialog.h"
#include "wizard/ResultModel.h"
#include "wizard/Step2Page.h"
#include "wizard/Thumbnail.h"

namespace {
constexpr int64_t kTaken = 1714572180;  // 2024-05-01 14:03 UTC

SFoundItem Found(const std::string& name, uint64_t length)
{
    SFoundItem found;
    found.format = PictureFormatForName(name);
    found.length = length;
    return found;
}

SFileRecord Record(const std::string& folder, const std::string& name, bool deleted = false)
{
    SFileRecord record;
    record.folder = folder;
    record.name = name;
    record.created = record.modified = kTaken;
    record.deleted = deleted;
    return record;
}

QString Label(const QString& folder, int count) { return QStringLiteral("%1 (%2)").arg(folder).arg(count); }
}  // namespace

class CardFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("mkfs.fat"))
            GTEST_SKIP() << "mkfs.fat is needed";
        const std::string image = m_dir.File("blank.img");
        ASSERT_TRUE(MakeFatImage(image, 16u << 20, 16));
        SError error;
        const std::vector<SVolumeInfo> volumes = ProbeImage(image, error);
        ASSERT_FALSE(volumes.empty()) << error.message;
        m_driver = OpenProbedVolume(volumes.front(), error);
        ASSERT_NE(m_driver, nullptr) << error.message;
        m_catalog = std::make_unique<CCatalog>(*m_driver);
        m_page = std::make_unique<CStep2Page>();
    }

    CFSFile* Entry(const SFileRecord& record, const std::string& lostFolder = {})
    {
        return m_catalog->FileRecordItem(record, Found(record.name, 3000), lostFolder);
    }
    CFSFile* Carved(uint32_t cluster) { return m_catalog->FileFoundItem(cluster, Found("x.JPG", 5000)); }
    // As the scan files an entry whose data later files took.
    CFSFile* WrittenOver(const SFileRecord& record)
    {
        SFoundItem found;
        found.overwritten = true;
        found.complete = false;
        return m_catalog->FileRecordItem(record, std::move(found), {});
    }

    // As the scan's view hears of them; returns once the list holds them all.
    void Show(const std::vector<CFSFile*>& items)
    {
        const int before = m_page->Results()->rowCount();
        for (CFSFile* item : items)
            m_page->AddFoundRow(item, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return m_page->Results()->rowCount() == before + int(items.size()); }));
    }
    // As the engine renames a row it has shown; returns once the folder list says so.
    void Rename(CFSFile* item, const SFileRecord& record, const std::string& lostFolder,
                const QStringList& foldersAfter)
    {
        m_catalog->Rename(*item, record, lostFolder);
        m_page->RowRenamed(item);
        ASSERT_TRUE(WaitUntil([&] { return FolderTexts() == foldersAfter; })) << FolderTexts().join(" | ").toStdString();
    }
    void Choose(const QString& folder)
    {
        const int row = m_page->Folders()->RowOf(folder);
        ASSERT_GE(row, 0) << folder.toStdString();
        m_page->FolderBox()->setCurrentIndex(row);
    }

    QStringList FolderTexts() const
    {
        QStringList texts;
        for (int i = 0; i < m_page->FolderBox()->count(); ++i)
            texts << m_page->FolderBox()->itemText(i);
        return texts;
    }
    // The tiles' texts in the list's order.
    QStringList ShownNames() const
    {
        QStringList names;
        const QAbstractItemModel* shown = m_page->ResultList()->model();
        for (int i = 0; i < shown->rowCount(); ++i)
            names << shown->index(i, 0).data(Qt::DisplayRole).toString();
        return names;
    }
    QString TipOf(const CFSFile* item) const
    {
        for (int i = 0; i < m_page->Results()->rowCount(); ++i)
            if (m_page->Results()->ItemAt(i) == item)
                return m_page->Results()->index(i).data(Qt::ToolTipRole).toString();
        return {};
    }

    CTempDir m_dir;
    std::unique_ptr<CFSDriver> m_driver;
    std::unique_ptr<CCatalog> m_catalog;
    std::unique_ptr<CStep2Page> m_page;  // its rows point into the catalog: gone first
};

// Each folder with its count; choosing one shows its tiles alone, and "Select all" then
// chooses exactly those. Coming back to all tiles keeps the choice made in the folder.
TEST_F(CardFoldersTest, AFolderShowsOnlyItsTilesAndSelectAllChoosesOnlyThem)
{
    CFSFile* first = Entry(Record("DCIM/100CANON", "IMG_0001.JPG"));
    CFSFile* carved = Carved(500);
    CFSFile* deleted = Entry(Record("DCIM/100CANON", "_MG_0002.JPG", true));
    CFSFile* top = Entry(Record("", "TOP.JPG"));
    CFSFile* lost = Entry(Record("", "IMG_0009.JPG"), "Folder_7");
    Show({first, carved, deleted, top, lost});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(FolderTexts(), (QStringList{"All pictures (5)", Label("Top folder of the card", 1),
                                          Label("DCIM/100CANON", 2), Label("Lost folders/Folder_7", 1),
                                          Label("LostFiles", 1)}));

    struct SCase {
        QString folder;
        QStringList names;
        std::vector<CFSFile*> items;
    };
    const SCase cases[] = {
        {"DCIM/100CANON", {"IMG_0001.JPG", "_MG_0002.JPG"}, {first, deleted}},
        {"LostFiles", {"Cluster_500.JPG"}, {carved}},
        {"", {"TOP.JPG"}, {top}},
        {"Lost folders/Folder_7", {"IMG_0009.JPG"}, {lost}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        Choose(c.folder);
        EXPECT_EQ(ShownNames(), c.names);
        // What another folder had chosen is hidden, and so not chosen any more.
        EXPECT_FALSE(m_page->SelectAllBox()->isChecked());
        EXPECT_EQ(m_page->SelectedCount(), 0);
        m_page->SelectAllBox()->click();
        EXPECT_TRUE(m_page->SelectAllBox()->isChecked());
        EXPECT_EQ(m_page->SelectedItems(), c.items);
        EXPECT_EQ(m_page->SelectedCount(), int(c.items.size()));
    }

    m_page->FolderBox()->setCurrentIndex(0);
    EXPECT_EQ(ShownNames().size(), 5);
    EXPECT_EQ(m_page->SelectedItems(), std::vector<CFSFile*>{lost});
    EXPECT_FALSE(m_page->SelectAllBox()->isChecked());
    m_page->SelectAllBox()->click();
    EXPECT_EQ(m_page->SelectedItems(), (std::vector<CFSFile*>{first, carved, deleted, top, lost}));
}

// Entries whose data later files took are no pictures: counted in no folder and shown only
// on their own, under "Written over" (listed once there is one), each by its type's icon with
// a tooltip that says why it cannot be recovered. Neither the selection model nor "Select
// all" nor "Invert Selection" chooses one, and the box stays clear over them.
TEST_F(CardFoldersTest, WrittenOverEntriesAreShownApartAndNeverChosen)
{
    CFSFile* picture = Entry(Record("DCIM/100CANON", "IMG_0001.JPG"));
    CFSFile* carved = Carved(500);
    Show({picture, carved});
    if (HasFatalFailure())
        return;
    const QStringList pictureFolders = {"All pictures (2)", Label("DCIM/100CANON", 1), Label("LostFiles", 1)};
    EXPECT_EQ(FolderTexts(), pictureFolders);

    CFSFile* gone = WrittenOver(Record("DCIM/100CANON", "_MG_0002.JPG", true));
    CFSFile* film = WrittenOver(Record("", "_VI_0003.AVI", true));
    Show({gone, film});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(FolderTexts(), pictureFolders + QStringList{"Written over"});
    EXPECT_EQ(ShownNames(), (QStringList{"IMG_0001.JPG", "Cluster_500.JPG"}));
    Choose("DCIM/100CANON");
    EXPECT_EQ(ShownNames(), QStringList{"IMG_0001.JPG"});

    m_page->FolderBox()->setCurrentIndex(m_page->FolderBox()->findText("Written over"));
    EXPECT_EQ(ShownNames(), (QStringList{"_MG_0002.JPG", "_VI_0003.AVI"}));
    for (CFSFile* item : {gone, film}) {
        SCOPED_TRACE(item->m_strName);
        const QString name = QString::fromStdString(item->m_strName);
        const QString tip = TipOf(item);
        EXPECT_TRUE(tip.startsWith(QString::fromStdString(ItemPath(*item)) + "\n")) << tip.toStdString();
        EXPECT_TRUE(tip.contains("written over by later pictures and cannot be recovered")) << tip.toStdString();
        EXPECT_TRUE(tip.contains("Date: " + QString::fromStdString(DateText(kTaken)))) << tip.toStdString();
        const QImage cell = m_page->Results()->CellAt(m_page->Results()->RowOf(item)).toImage();
        EXPECT_EQ(cell.convertToFormat(QImage::Format_RGB32),
                  MakeIconCell(FileTypeIcon(name)).convertToFormat(QImage::Format_RGB32));
    }

    const QModelIndex goneTile = TileOf(m_page.get(), m_page->Results()->RowOf(gone));
    ASSERT_TRUE(goneTile.isValid());
    m_page->ResultList()->selectionModel()->select(goneTile, QItemSelectionModel::Select);
    EXPECT_EQ(m_page->SelectedCount(), 0);
    m_page->SelectAllBox()->click();
    EXPECT_EQ(m_page->SelectedCount(), 0);
    EXPECT_FALSE(m_page->SelectAllBox()->isChecked());
    m_page->InvertSelection();
    EXPECT_TRUE(m_page->SelectedItems().empty());
}

// A row renamed after it was shown takes its name, folder and tooltip; it leaves the folder
// shown (and the selection with it); when the folder shown empties, all tiles are shown.
TEST_F(CardFoldersTest, RenamedRowsTakeTheirNameAndMoveToTheirFolder)
{
    CFSFile* named = Entry(Record("DCIM/100CANON", "IMG_0001.JPG"));
    CFSFile* early = Carved(500);
    CFSFile* late = Carved(600);
    Show({named, early, late});
    if (HasFatalFailure())
        return;
    const QString carvedTip = TipOf(late);
    EXPECT_TRUE(carvedTip.startsWith("LostFiles/Cluster_600.JPG\n")) << carvedTip.toStdString();
    EXPECT_TRUE(carvedTip.contains("State: lost"));
    EXPECT_FALSE(carvedTip.contains("Date:")) << "a carved item's times are the scan's";

    Choose("LostFiles");
    m_page->ResultList()->selectionModel()->select(TileOf(m_page.get(), 1), QItemSelectionModel::Select);
    ASSERT_EQ(m_page->SelectedItems(), std::vector<CFSFile*>{early});

    Rename(early, Record("DCIM/100CANON", "IMG_0002.JPG", true), {},
           {"All pictures (3)", Label("DCIM/100CANON", 2), Label("LostFiles", 1)});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(ShownNames(), QStringList{"Cluster_600.JPG"});
    EXPECT_TRUE(m_page->SelectedItems().empty());
    EXPECT_EQ(m_page->Results()->index(1).data(Qt::DisplayRole).toString(), "IMG_0002.JPG");
    const QString tip = TipOf(early);
    EXPECT_TRUE(tip.startsWith("DCIM/100CANON/IMG_0002.JPG\n")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("State: deleted"));
    EXPECT_TRUE(tip.contains("Date: " + QString::fromStdString(DateText(kTaken))));

    // The last tile of the folder shown goes: all of them are shown, not some other folder.
    Rename(late, Record("", "IMG_0003.JPG"), "Folder_9",
           {"All pictures (3)", Label("DCIM/100CANON", 2), Label("Lost folders/Folder_9", 1)});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(m_page->FolderBox()->currentIndex(), 0);
    EXPECT_EQ(ShownNames(), (QStringList{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}));
    EXPECT_TRUE(TipOf(late).contains("State: lost"));
}

// The line under the picture: where it lies on the card, then its date when the file system
// kept one (a carved item's times are only the scan's) and its exact size.
TEST_F(CardFoldersTest, PreviewNamesThePictureAndDatesItOnlyByTheFileSystem)
{
    SJpegOptions options;
    options.width = 64;
    options.height = 48;
    const std::vector<uint8_t> jpeg = MakeJpeg(options);
    CFSFile* carved = Carved(500);
    CFSFile* entry = Entry(Record("DCIM/100CANON", "IMG_0001.JPG"));
    for (CFSFile* item : {carved, entry})
        item->m_nSize = jpeg.size();
    const QString size = QString::fromStdString(FormatSizeText(jpeg.size(), true));

    struct SCase {
        CFSFile* item;
        QString title, path, details;
    };
    const SCase cases[] = {
        {carved, "Cluster_500.JPG - Photo Preview", "LostFiles/Cluster_500.JPG", size},
        {entry, "IMG_0001.JPG - Photo Preview", "DCIM/100CANON/IMG_0001.JPG",
         QString::fromStdString(DateText(kTaken)) + "    " + size},
    };
    for (const SCase& c : cases) {
        CPreviewDialog dialog(*c.item, jpeg.data(), uint32_t(jpeg.size()));
        ASSERT_TRUE(dialog.IsValid());
        EXPECT_EQ(dialog.windowTitle(), c.title);
        EXPECT_EQ(dialog.PathLabel()->FullText(), c.path);
        EXPECT_EQ(dialog.DetailsLabel()->text(), c.details);
    }
}
