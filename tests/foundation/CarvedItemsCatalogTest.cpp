// What a scan leaves in the catalog of a real volume: a picture its file system still names is
// an item in its folder under its name, with the file's times and size; a picture nothing
// names is an item under LostFiles, named after its first cluster; every item is of the
// driver's own kind; on NTFS, DeletedFiles stays empty.
#include <gtest/gtest.h>

#include <fstream>

#include "NullScanView.h"
#include "UnchangedImages.h"
#include "fs/fat/FATDriver.h"
#include "fs/ntfs/NTFSDriver.h"
#include "support/JpegMaker.h"
#include "support/Tools.h"
#include "fs/DeviceList.h"
#include "items/Catalog.h"
#include "items/FileEntries.h"
#include "jobs/ScanClusters.h"

namespace {

struct SVolumeKind {
    const char* name;
    bool ntfs;
};

void PrintTo(const SVolumeKind& k, std::ostream* os) { *os << k.name; }

class CarvedItemsCatalog : public CImageTest, public ::testing::WithParamInterface<SVolumeKind> {};

TEST_P(CarvedItemsCatalog, NamedPicturesSitInTheirFoldersAndTheRestUnderLostFiles)
{
    const bool ntfs = GetParam().ntfs;
    if (!HaveTool(ntfs ? "mkntfs" : "mkfs.fat") || !HaveTool(ntfs ? "ntfscp" : "mcopy"))
        GTEST_SKIP() << "ntfs-3g or dosfstools/mtools missing";
    const std::string image = m_dir.File("card.img");
    const std::vector<uint8_t> jpeg = MakeJpeg();
    WriteFileBytes(m_dir.File("photo.jpg"), jpeg);
    if (ntfs) {
        ASSERT_TRUE(MakeNtfsImage(image, 16u << 20, 4096));
        ASSERT_TRUE(NtfsCopyIn(image, m_dir.File("photo.jpg"), "PHOTO.JPG"));
    } else {
        ASSERT_TRUE(MakeFatImage(image, 16u << 20, 16, 4, 512));
        ASSERT_TRUE(FatCopyIn(image, m_dir.File("photo.jpg"), "PHOTO.JPG"));
    }
    // A second picture written straight into free space near the volume's end: no entry
    // names it.
    SJpegOptions looseOptions;
    looseOptions.seed = 90;
    const std::vector<uint8_t> loose = MakeJpeg(looseOptions);
    uint32_t looseCluster = 0;
    {
        SError error;
        const auto volumes = ProbeImage(image, error);
        ASSERT_EQ(volumes.size(), 1u) << error.message;
        auto driver = OpenProbedVolume(volumes[0], error);
        ASSERT_NE(driver, nullptr) << error.message;
        looseCluster = driver->LastCluster() - 40;
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(driver->ClusterOffset(looseCluster)));
        file.write(reinterpret_cast<const char*>(loose.data()), static_cast<std::streamsize>(loose.size()));
        ASSERT_TRUE(file.good());
    }
    Watch(image);

    SError error;
    const auto volumes = ProbeImage(image, error);
    ASSERT_EQ(volumes.size(), 1u) << error.message;
    auto driver = OpenProbedVolume(volumes[0], error);
    ASSERT_NE(driver, nullptr) << error.message;
    CRowsScanView view;
    int found = 0;
    CCatalog catalog(*driver);
    ASSERT_TRUE(ScanClusters(*driver, catalog, view, found));
    ASSERT_EQ(static_cast<size_t>(found), view.rows.size());
    ASSERT_EQ(view.rows.size(), 2u);

    const uint32_t cluster = driver->BytesPerCluster();
    for (CFSFile* item : view.rows) {
        SCOPED_TRACE(item->m_strName);
        // No pointer back to the driver.
        EXPECT_EQ(item->m_pOwner, nullptr);
        if (ntfs)
            EXPECT_NE(dynamic_cast<CNTFSFile*>(item), nullptr);
        else
            EXPECT_NE(dynamic_cast<CFATFile*>(item), nullptr);
        EXPECT_EQ(item->m_found.length, item->GetSize());
        EXPECT_EQ(item->GetQualityText(), "Excellent");
        // NTFS keeps the size itself; FAT the whole clusters the item covers.
        const uint64_t onDisk = ntfs ? item->GetSize() : (item->GetSize() + cluster - 1) / cluster * cluster;
        EXPECT_EQ(item->GetSizeOnDisk(), onDisk);
        EXPECT_NE(item->m_tCreated, 0);
        if (item->m_nFirstCluster == looseCluster) {
            EXPECT_EQ(item->m_pParent, catalog.LostFilesFolder());
            EXPECT_EQ(item->m_strName, "Cluster_" + std::to_string(looseCluster) + ".JPG");
            EXPECT_EQ(item->GetPath(), image + ":/LostFiles/");
            EXPECT_EQ(item->m_found.state, EItemState::Lost);
            EXPECT_FALSE(item->m_bFileTimes);
            EXPECT_EQ(item->GetSize(), JpegLengthToEoi(loose));
            // Carved: one run from its first cluster on.
            const std::vector<SExtent> run = {{driver->ClusterOffset(looseCluster), item->GetSize()}};
            EXPECT_EQ(item->m_found.extents, run);
        } else {
            EXPECT_EQ(item->m_pParent, catalog.RootFolder());
            EXPECT_EQ(item->m_strName, "PHOTO.JPG");
            EXPECT_EQ(item->GetPath(), image + ":/");
            EXPECT_EQ(item->m_found.state, EItemState::Existing);
            EXPECT_TRUE(item->m_bFileTimes);
            EXPECT_EQ(item->GetSize(), jpeg.size());
            EXPECT_EQ(item->GetSizeText(true), FormatSizeText(jpeg.size(), true));
        }
    }
    if (ntfs) {
        ASSERT_NE(catalog.DeletedFilesFolder(), nullptr);
        EXPECT_TRUE(catalog.DeletedFilesFolder()->Children().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, CarvedItemsCatalog,
                         ::testing::Values(SVolumeKind{"Fat16", false}, SVolumeKind{"Ntfs", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
