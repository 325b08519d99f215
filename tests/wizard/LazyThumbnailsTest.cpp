// The scan page lists whole pictures by their structure and makes a tile's thumbnail only
// once the list shows it: a camera picture's EXIF thumbnail or the picture itself, in the
// background. A picture whose thumbnail cannot be made keeps its icon and is rated "Poor".
#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QScrollBar>

#include "TestCard.h"
#include "WizardApp.h"
#include "WizardDriver.h"
#include "fs/DeviceList.h"
#include "items/DirEntry.h"
#include "support/AviMaker.h"
#include "support/JpegMaker.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "wizard/ResultModel.h"
#include "wizard/Step2Page.h"
#include "wizard/Thumbnail.h"
#include "wizard/Wizard.h"

namespace {

SCardFile Jpeg(const std::string& name, int width, int height, uint32_t seed, bool exif = false)
{
    SJpegOptions options = JpegOfSize(width, height, seed);
    options.exifThumbnail = exif;
    return CardPicture(name, options);
}

// A film whose first frame decodes: 64 x 48, three frames.
SCardFile PlayableFilm(const std::string& name)
{
    SAviOptions options;
    options.frames = 3;
    options.width = 64;
    options.height = 48;
    options.streamFormat = true;
    SCardFile file;
    file.name = name;
    file.bytes = MakeAvi(options);
    file.film = true;
    return file;
}

// A whole JPEG whose frame claims 12-bit samples: its structure is sound, no decoder of ours
// reads it.
SCardFile TwelveBitPicture(const std::string& name)
{
    SCardFile file = Jpeg(name, 320, 240, 21);
    for (size_t i = 2; i + 4 < file.bytes.size(); ++i)
        if (file.bytes[i] == 0xFF && file.bytes[i + 1] == 0xC0) {
            file.bytes[i + 4] = 12;
            break;
        }
    return file;
}

QImage AsRgb(const QPixmap& cell) { return cell.toImage().convertToFormat(QImage::Format_RGB32); }

bool IsIconCell(const QPixmap& cell, const QString& name)
{
    return AsRgb(cell) == MakeIconCell(FileTypeIcon(name)).convertToFormat(QImage::Format_RGB32);
}

class LazyThumbnailsTest : public testing::Test {
protected:
    // The wizard on the scan page of a card holding `files`, once the scan has ended.
    void ScanCard(const std::vector<SCardFile>& files)
    {
        if (!HaveTool("mkfs.fat") || !HaveTool("mcopy"))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        const std::string image = m_dir.File("card.img");
        ASSERT_TRUE(MakeCard(image, files));
        SError error;
        const std::vector<SVolumeInfo> volumes = ProbeImage(image, error);
        ASSERT_FALSE(volumes.empty()) << error.message;
        m_driver = OpenProbedVolume(volumes.front(), error);
        ASSERT_NE(m_driver, nullptr) << error.message;
        m_wizard = std::make_unique<CWizard>(App());
        m_wizard->Step2()->m_pDriver = m_driver.get();
        m_wizard->setStartId(CWizard::kScan);
        m_wizard->resize(700, 520);
        m_wizard->show();
        ASSERT_TRUE(WaitUntil([&] { return Page()->StatusLabel()->text().startsWith("Found"); }));
        ASSERT_EQ(Rows()->rowCount(), int(files.size()));
    }

    CStep2Page* Page() const { return m_wizard->Step2(); }
    CResultModel* Rows() const { return Page()->Results(); }
    int RowNamed(const std::string& name) const
    {
        for (int row = 0; row < Rows()->rowCount(); ++row)
            if (Rows()->ItemAt(row)->m_strName == name)
                return row;
        return -1;
    }
    bool InView(int row) const
    {
        const QListView* list = Page()->ResultList();
        return list->viewport()->rect().intersects(list->visualRect(TileOf(Page(), row)));
    }

    CTempDir m_dir;
    std::unique_ptr<CFSDriver> m_driver;
    std::unique_ptr<CWizard> m_wizard;
};

TEST_F(LazyThumbnailsTest, ShownTilesGetThumbnailsAndOneThatFailsIsRatedPoor)
{
    ScanCard({Jpeg("CAMERA.JPG", 1024, 768, 1, true), Jpeg("PLAIN.JPG", 640, 480, 2),
              TwelveBitPicture("TWELVE.JPG"), PlayableFilm("CLIP.AVI")});
    // Listed by structure: each whole picture is "Excellent" until its thumbnail is tried.
    ASSERT_TRUE(WaitUntil([&] {
        for (int row = 0; row < Rows()->rowCount(); ++row)
            if (Rows()->IsCellWanted(row))
                return false;
        return true;
    }));
    // Once shown, the tooltip also tells the picture's own size (not its EXIF thumbnail's),
    // or the film's frame size.
    const std::pair<const char*, const char*> shown[] = {
        {"CAMERA.JPG", "Picture: 1024 x 768"}, {"PLAIN.JPG", "Picture: 640 x 480"}, {"CLIP.AVI", "Film: 64 x 48, 0:"}};
    for (const auto& [name, media] : shown) {
        const int row = RowNamed(name);
        ASSERT_GE(row, 0) << name;
        EXPECT_FALSE(IsIconCell(Rows()->CellAt(row), name)) << name << " shows its icon";
        EXPECT_EQ(Rows()->ItemAt(row)->m_nQuality, kQualityExcellent) << name;
        EXPECT_TRUE(Rows()->TextsAt(row).tip.contains(media)) << Rows()->TextsAt(row).tip.toStdString();
    }
    const int twelve = RowNamed("TWELVE.JPG");
    ASSERT_GE(twelve, 0);
    EXPECT_TRUE(IsIconCell(Rows()->CellAt(twelve), "TWELVE.JPG"));
    EXPECT_EQ(Rows()->ItemAt(twelve)->m_nQuality, kQualityPoor);
    EXPECT_TRUE(Rows()->TextsAt(twelve).tip.contains("Quality: Poor")) << Rows()->TextsAt(twelve).tip.toStdString();
}

TEST_F(LazyThumbnailsTest, TilesOutOfViewWaitUntilScrolledTo)
{
    std::vector<SCardFile> files;
    for (uint32_t i = 0; i < 150; ++i)
        files.push_back(Jpeg(QStringLiteral("P%1.JPG").arg(1000 + i).toStdString(), 48, 32, i + 1));
    ScanCard(files);
    const int last = Rows()->rowCount() - 1;
    ASSERT_TRUE(InView(0));
    ASSERT_FALSE(InView(last));
    ASSERT_TRUE(WaitUntil([&] { return Page()->WaitingTilesInView() == 0; }));
    int made = 0;
    for (int row = 0; row <= last; ++row)
        made += Rows()->IsCellWanted(row) ? 0 : 1;
    EXPECT_LT(made, 60) << "tiles never shown were decoded";
    const int middle = last / 2;
    ASSERT_FALSE(InView(middle));
    EXPECT_TRUE(Rows()->IsCellWanted(middle));

    Page()->ResultList()->scrollTo(TileOf(Page(), middle));
    ASSERT_TRUE(WaitUntil([&] { return !Rows()->IsCellWanted(middle); }));
    EXPECT_FALSE(IsIconCell(Rows()->CellAt(middle), QStringLiteral("P%1.JPG").arg(1000 + middle)));
}

}  // namespace
