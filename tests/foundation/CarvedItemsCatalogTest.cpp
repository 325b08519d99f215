// What a scan leaves in the catalog of a real volume: every find is an item of the driver's
// own kind under LostFiles, named after its first cluster, with its size and size on disk;
// on NTFS, DeletedFiles stays empty.
#include <gtest/gtest.h>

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

TEST_P(CarvedItemsCatalog, EveryFindIsAnItemUnderLostFiles)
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

    const uint64_t length = JpegLengthToEoi(jpeg);
    const uint32_t cluster = driver->BytesPerCluster();
    int photos = 0;
    for (CFSFile* item : view.rows) {
        EXPECT_EQ(item->m_pParent, catalog.LostFilesFolder());
        // No pointer back to the driver: its bytes are one run from its first cluster on.
        EXPECT_EQ(item->m_pOwner, nullptr);
        const std::vector<SExtent> run = {{driver->ClusterOffset(item->m_nFirstCluster), item->GetSize()}};
        EXPECT_EQ(item->m_found.extents, run);
        EXPECT_EQ(item->m_found.length, item->GetSize());
        if (ntfs)
            EXPECT_NE(dynamic_cast<CNTFSFile*>(item), nullptr);
        else
            EXPECT_NE(dynamic_cast<CFATFile*>(item), nullptr);
        EXPECT_EQ(item->m_strName, "Cluster_" + std::to_string(item->m_nFirstCluster) + "." + item->m_strType);
        EXPECT_EQ(item->GetPath(), image + ":/LostFiles/");
        EXPECT_NE(item->m_tCreated, 0);
        EXPECT_EQ(item->m_tModified, item->m_tCreated);
        // NTFS keeps the size itself; FAT the whole clusters the item covers.
        const uint64_t onDisk = ntfs ? item->GetSize() : (item->GetSize() + cluster - 1) / cluster * cluster;
        EXPECT_EQ(item->GetSizeOnDisk(), onDisk);
        if (item->m_strType == "JPG" && item->GetSize() == length) {
            ++photos;
            EXPECT_EQ(item->GetQualityText(), "Excellent");
            EXPECT_EQ(item->GetSizeText(true), FormatSizeText(length, true));
        }
    }
    EXPECT_EQ(photos, 1) << "the copied picture is found once";
    if (ntfs) {
        ASSERT_NE(catalog.DeletedFilesFolder(), nullptr);
        EXPECT_TRUE(catalog.DeletedFilesFolder()->Children().empty());
        EXPECT_EQ(catalog.RootFolder()->Children().size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, CarvedItemsCatalog,
                         ::testing::Values(SVolumeKind{"Fat16", false}, SVolumeKind{"Ntfs", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
