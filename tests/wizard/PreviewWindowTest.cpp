// "Photo Preview" on a scanned card with pictures in two folders and a film that shows no
// frame: Previous and Next (buttons, arrows, Page Up and Down) step through the pictures the
// list shows, in its order, skipping what shows none, and stop at the ends; a larger window
// shows a larger picture decoded for it, never a small decode blown up; "Actual size" (1 and
// 0) shows one decoded pixel to a screen pixel; the side panel gives the picture's facts; and
// every control is named for a screen reader and reached by Tab.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <set>

#include "WizardApp.h"
#include "WizardDriver.h"
#include "items/DirEntry.h"
#include "preview/Picture.h"
#include "support/AviMaker.h"
#include "support/ExifMaker.h"
#include "support/JpegMaker.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "wizard/FolderFilter.h"
#include "wizard/FolderModel.h"
#include "wizard/PreviewDialog.h"
#include "wizard/ResultModel.h"
#include "wizard/Step1Page.h"
#include "wizard/Step2Page.h"
#include "wizard/Wizard.h"

namespace {

struct SFile {
    std::string folder, name;
    std::vector<uint8_t> bytes;
};

const SExifCamera kCamera{"Canon", "Canon EOS 20D", "2004:09:19 12:25:20", 250, 28, 200, 85};

// The card's files: the film's frames have no format chunk, so it shows no frame.
std::vector<SFile> CardFiles()
{
    SJpegOptions withExif = JpegOfSize(1600, 1200, 21);
    withExif.exif = CameraExif(kCamera);
    return {
        {"DCIM/100CANON", "IMG_0001.JPG", MakeJpeg(withExif)},
        {"DCIM/100CANON", "IMG_0002.JPG", MakeJpeg(JpegOfSize(640, 480, 22))},
        {"DCIM/100CANON", "MVI_0003.AVI", MakeAvi()},
        {"DCIM/100CANON", "IMG_0004.JPG", MakeJpeg(JpegOfSize(800, 600, 24))},
        {"DCIM/101CANON", "IMG_0101.JPG", MakeJpeg(JpegOfSize(1024, 768, 25))},
        {"DCIM/101CANON", "IMG_0102.JPG", MakeJpeg(JpegOfSize(320, 240, 26))},
    };
}

bool Previewable(const CFSFile* item)
{
    return item->m_nQuality == kQualityExcellent || item->m_nQuality == kQualityGood;
}

QString NameOf(const CFSFile* item) { return QString::fromStdString(item->m_strName); }

QString AccessibleName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

}  // namespace

class PreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"mkfs.fat", "mmd", "mcopy"})
            if (!HaveTool(tool))
                GTEST_SKIP() << "mkfs.fat and mtools are needed";
        m_image = m_dir.File("card.img");
        ASSERT_TRUE(MakeFatImage(m_image, 16u << 20, 16));
        for (const char* folder : {"::DCIM", "::DCIM/100CANON", "::DCIM/101CANON"})
            ASSERT_EQ(RunTool({"mmd", "-i", m_image, folder}), 0) << folder;
        for (const SFile& f : CardFiles()) {
            const std::string staged = m_dir.File(f.name);
            WriteFileBytes(staged, f.bytes);
            ASSERT_EQ(RunTool({"mcopy", "-i", m_image, staged, "::" + f.folder + "/" + f.name}), 0) << f.name;
        }
        App().SetImages({m_image});
        App().RefreshDevices();
        m_wizard = std::make_unique<CWizard>(App());
        ScanCard();
    }
    void TearDown() override
    {
        m_wizard.reset();
        App().SetImages({});
        App().RefreshDevices();
    }

    void ScanCard()
    {
        ScanWithTheWizard(*m_wizard, m_image);
        if (HasFatalFailure())
            return;
        // The film is listed, by its icon, once its frame did not decode.
        ASSERT_TRUE(WaitUntil([&] {
            for (int i = 0; i < Scan()->Results()->rowCount(); ++i)
                if (Scan()->Results()->IsCellWanted(i))
                    return false;
            return true;
        }));
    }
    CStep2Page* Scan() const { return m_wizard->Step2(); }

    // The items the list shows, in its order.
    std::vector<const CFSFile*> Listed() const
    {
        std::vector<const CFSFile*> items;
        const CFolderFilter* shown = Scan()->Shown();
        for (int row = 0; row < shown->rowCount(); ++row)
            items.push_back(Scan()->Results()->ItemAt(shown->mapToSource(shown->index(row, 0)).row()));
        return items;
    }
    std::vector<QString> PreviewableNames() const
    {
        std::vector<QString> names;
        for (const CFSFile* item : Listed())
            if (Previewable(item))
                names.push_back(NameOf(item));
        return names;
    }
    // Opens the preview on the tile of `name` and runs `inspect` while it is shown.
    void Preview(const QString& name, const std::function<void(CPreviewDialog*)>& inspect)
    {
        int row = -1;
        for (int i = 0; i < Scan()->Results()->rowCount(); ++i)
            if (NameOf(Scan()->Results()->ItemAt(i)) == name)
                row = i;
        ASSERT_GE(row, 0) << name.toStdString();
        Scan()->ResultList()->selectionModel()->select(TileOf(Scan(), row), QItemSelectionModel::ClearAndSelect);
        // The keys reach the window the user works in: once it is the active one.
        ASSERT_TRUE(WithNextModal<CPreviewDialog>([&] { Scan()->OnPreview(); },
                                                  [&](CPreviewDialog* dialog) {
                                                      dialog->activateWindow();
                                                      ASSERT_TRUE(WaitUntil(
                                                          [&] { return QApplication::activeWindow() == dialog; }));
                                                      inspect(dialog);
                                                  }))
            << name.toStdString();
    }
    void ShowFolder(const QString& folder)
    {
        const int row = Scan()->Folders()->RowOf(folder);
        ASSERT_GE(row, 0) << folder.toStdString();
        Scan()->FolderBox()->setCurrentIndex(row);
    }

    CTempDir m_dir;
    std::string m_image;
    std::unique_ptr<CWizard> m_wizard;
};

TEST_F(PreviewWindowTest, StepsThroughThePicturesTheListShowsAndStopsAtTheEnds)
{
    // Every picture of the card, the film apart: listed, but it shows no frame.
    const std::vector<QString> pictures = PreviewableNames();
    EXPECT_EQ(std::set<QString>(pictures.begin(), pictures.end()),
              (std::set<QString>{"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0004.JPG", "IMG_0101.JPG", "IMG_0102.JPG"}));
    bool filmListed = false;
    for (const CFSFile* item : Listed())
        filmListed = filmListed || NameOf(item) == "MVI_0003.AVI";
    EXPECT_TRUE(filmListed);
    ASSERT_EQ(pictures.size(), 5u);
    const int count = int(pictures.size());

    Preview(pictures[1], [&](CPreviewDialog* dialog) {
        size_t at = 1;
        auto expectAt = [&](const char* how) {
            const QString name = pictures[at];
            EXPECT_EQ(NameOf(dialog->ShownItem()), name) << how;
            EXPECT_EQ(dialog->PositionLabel()->text(), QStringLiteral("%1 of %2").arg(at + 1).arg(count)) << how;
            EXPECT_EQ(dialog->windowTitle(), name + " - Photo Preview") << how;
            EXPECT_EQ(dialog->FactText("Name"), name) << how;
            EXPECT_TRUE(dialog->Canvas()->accessibleName().contains(name)) << how;
            EXPECT_EQ(dialog->PreviousButton()->isEnabled(), at > 0) << how;
            EXPECT_EQ(dialog->NextButton()->isEnabled(), at + 1 < pictures.size()) << how;
            EXPECT_TRUE(dialog->Canvas()->Picture() != nullptr && dialog->Canvas()->Picture()->IsValid()) << how;
        };
        expectAt("opened");
        QTest::keyClick(dialog, Qt::Key_Left);
        at = 0;
        expectAt("Left");
        QTest::keyClick(dialog, Qt::Key_Left);
        expectAt("Left at the start");
        dialog->PreviousButton()->click();
        expectAt("Previous at the start");

        // Each way forward, to the end.
        const std::vector<std::pair<const char*, std::function<void()>>> forward = {
            {"Right", [&] { QTest::keyClick(dialog, Qt::Key_Right); }},
            {"Page Down", [&] { QTest::keyClick(dialog, Qt::Key_PageDown); }},
            {"Next", [&] { dialog->NextButton()->click(); }},
            {"Right with a button focused", [&] {
                 dialog->PreviousButton()->setFocus();
                 QTest::keyClick(dialog->PreviousButton(), Qt::Key_Right);
             }},
        };
        for (const auto& [how, step] : forward) {
            step();
            ++at;
            expectAt(how);
        }
        QTest::keyClick(dialog, Qt::Key_Right);
        expectAt("Right at the end");
        QTest::keyClick(dialog, Qt::Key_PageUp);
        --at;
        expectAt("Page Up");
    });

    // The list showing one folder: only its pictures.
    ShowFolder("DCIM/101CANON");
    ASSERT_TRUE(WaitUntil([&] { return Listed().size() == 2; }));
    Preview("IMG_0101.JPG", [&](CPreviewDialog* dialog) {
        EXPECT_EQ(dialog->PositionLabel()->text(), "1 of 2");
        QTest::keyClick(dialog, Qt::Key_Right);
        EXPECT_EQ(NameOf(dialog->ShownItem()), "IMG_0102.JPG");
        EXPECT_FALSE(dialog->NextButton()->isEnabled());
    });
}

TEST_F(PreviewWindowTest, ALargerWindowShowsTheLargePictureDecodedForItAndActualSizeOnePixelToOne)
{
    Preview("IMG_0001.JPG", [&](CPreviewDialog* dialog) {
        CPreviewCanvas* canvas = dialog->Canvas();
        ASSERT_TRUE(WaitUntil([&] { return canvas->isVisible() && canvas->width() >= CPreviewCanvas::kWidth; }));
        auto coversDrawn = [&] {
            const QRect drawn = canvas->PictureRect();
            return canvas->Picture()->PixelWidth() >= uint32_t(drawn.width()) &&
                   canvas->Picture()->PixelHeight() >= uint32_t(drawn.height());
        };
        const QSize before = canvas->contentsRect().size();
        const QRect drawnBefore = canvas->PictureRect();
        EXPECT_GE(before.width(), CPreviewCanvas::kWidth - 2);
        EXPECT_GE(before.height(), CPreviewCanvas::kHeight - 2);
        EXPECT_TRUE(coversDrawn());
        EXPECT_LT(canvas->Picture()->PixelWidth(), 1600u);  // decoded for the window, not whole

        // Larger: the canvas grows with the window, the picture with it (still fitted: the
        // picture is larger than the canvas), and its pixels are decoded for that size.
        dialog->resize(dialog->size() + QSize(700, 500));
        ASSERT_TRUE(WaitUntil([&] { return canvas->contentsRect().width() > before.width(); }));
        EXPECT_GT(canvas->contentsRect().height(), before.height());
        const QRect drawn = canvas->PictureRect();
        EXPECT_GT(drawn.width(), drawnBefore.width());
        EXPECT_TRUE(canvas->contentsRect().contains(drawn));
        EXPECT_TRUE(drawn.width() == canvas->contentsRect().width() || drawn.height() == canvas->contentsRect().height());
        EXPECT_TRUE(coversDrawn()) << canvas->Picture()->PixelWidth() << " pixels drawn " << drawn.width() << " wide";

        // Actual size: the picture's own pixels, scrollable.
        auto* area = dialog->findChild<QScrollArea*>("pictureArea");
        ASSERT_NE(area, nullptr);
        dialog->ActualSizeButton()->click();
        EXPECT_TRUE(dialog->ActualSizeButton()->isChecked());
        EXPECT_EQ(canvas->PictureRect().size(), QSize(1600, 1200));
        EXPECT_EQ(canvas->Picture()->PixelWidth(), 1600u);
        ASSERT_TRUE(WaitUntil([&] { return area->horizontalScrollBar()->maximum() > 0; }));
        EXPECT_GT(area->verticalScrollBar()->maximum(), 0);

        // It holds while stepping: the next picture at its own size too.
        QTest::keyClick(dialog, Qt::Key_Right);
        EXPECT_EQ(NameOf(dialog->ShownItem()), "IMG_0002.JPG");
        EXPECT_EQ(canvas->PictureRect().size(), QSize(640, 480));

        // 0 fits it again, 1 back to actual size.
        QTest::keyClick(dialog, Qt::Key_0);
        EXPECT_FALSE(dialog->ActualSizeButton()->isChecked());
        ASSERT_TRUE(WaitUntil([&] { return area->horizontalScrollBar()->maximum() == 0; }));
        EXPECT_TRUE(canvas->contentsRect().contains(canvas->PictureRect()));
        QTest::keyClick(dialog, Qt::Key_1);
        EXPECT_TRUE(dialog->ActualSizeButton()->isChecked());
        EXPECT_EQ(canvas->PictureRect().size(), QSize(640, 480));
    });
}

TEST_F(PreviewWindowTest, ThePanelGivesThePicturesFactsAndEveryControlIsNamedAndReachedByTab)
{
    Preview("IMG_0001.JPG", [&](CPreviewDialog* dialog) {
        struct SFact {
            const char* label;
            QString text;  // empty: no row
        };
        const SFact withExif[] = {
            {"Name", "IMG_0001.JPG"},
            {"Folder", "DCIM/100CANON"},
            {"State", "existing"},
            {"Date taken", "2004-09-19 12:25:20"},
            {"Camera", "Canon EOS 20D"},
            {"Exposure", "1/250 s, f/2.8, ISO 200, 85 mm"},
            {"Pixel size", "1600 x 1200"},
            {"Codec", ""},
        };
        for (const SFact& f : withExif)
            EXPECT_EQ(dialog->FactText(f.label), f.text) << f.label;
        // Without a block: no rows for what it would have told.
        QTest::keyClick(dialog, Qt::Key_Right);
        for (const char* label : {"Date taken", "Camera", "Exposure"})
            EXPECT_EQ(dialog->FactText(label), QString()) << label;
        EXPECT_EQ(dialog->FactText("Pixel size"), "640 x 480");

        // Named for a screen reader: every button, the picture (by its name), the position.
        const QList<QAbstractButton*> buttons = dialog->findChildren<QAbstractButton*>();
        ASSERT_GE(buttons.size(), 4);
        for (QAbstractButton* button : buttons)
            EXPECT_FALSE(AccessibleName(button).isEmpty()) << button->text().toStdString();
        EXPECT_TRUE(AccessibleName(dialog->Canvas()).contains("IMG_0002.JPG"));
        EXPECT_TRUE(AccessibleName(dialog->PositionLabel()).contains("2 of 5"));

        // Tab reaches every enabled button.
        std::set<QWidget*> reached;
        dialog->PreviousButton()->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), dialog->PreviousButton());
        for (int i = 0; i < 20; ++i) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (QAbstractButton* button : buttons) {
            if (button->isEnabled()) {
                EXPECT_TRUE(reached.count(button)) << button->text().toStdString();
            }
        }

        // Escape closes it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible());
    });
}
