// Cluster numbers to sectors without 32-bit wrap-around, a scan range that reaches the last
// data cluster, and a marker walk that stops at a segment length that cannot be.
#include <gtest/gtest.h>

#include <fstream>

#include "BootSectorBuilder.h"
#include "NullScanView.h"
#include "ToolReports.h"
#include "UnchangedImages.h"
#include "items/DirEntry.h"
#include "carve/PictureFormat.h"
#include "fs/fat/FATDriver.h"
#include "fs/ntfs/NTFSDriver.h"
#include "support/JpegMaker.h"
#include "support/Tools.h"
#include "fs/DeviceList.h"
#include "items/Catalog.h"
#include "jobs/ScanClusters.h"
#include "carve/Detect.h"

namespace {

// Takes the bytes by value and moves them into the source, so a caller can hand over a whole
// volume without a second copy. Null means that Open refused the volume.
std::unique_ptr<CFATDriver> OpenFat(std::vector<uint8_t> bytes)
{
    auto driver = std::make_unique<CFATDriver>();
    if (!driver->Open(std::make_unique<CMemorySource>(std::move(bytes)), kDriveRemovable, "m", "m"))
        return nullptr;
    return driver;
}

TEST(ClusterAddressing, FatClustersMapTo64BitSectors)
{
    auto driver = OpenFat(MakeVolumeBytes(MakeFatBootSector({}), 40000 * 512));
    ASSERT_NE(driver, nullptr);
    // The data region of the default volume starts at sector 436 and holds cluster 2, the first
    // one FAT numbers. With 4 sectors per cluster, cluster 3 starts at 440.
    EXPECT_EQ(driver->ClusterToSector(2), 436u);
    EXPECT_EQ(driver->ClusterToSector(3), 440u);
    // Clusters 0 and 1 lie just before the data region.
    EXPECT_EQ(driver->ClusterToSector(0), 428u);
    // Counting back from cluster 2 must not wrap: 436 - 4 is 432 for cluster 1, and 436 - 8 is 428
    // for cluster 0.
    EXPECT_EQ(driver->ClusterToSector(1), 432u);
    // The result is 17179869608, which does not fit in 32 bits, so the product has to be formed in
    // 64 bits.
    EXPECT_EQ(driver->ClusterToSector(UINT32_MAX), 436u + uint64_t{UINT32_MAX - 2} * 4);

    SFatBootFields big;
    big.sectorsPerCluster = 64;
    auto large = OpenFat(MakeVolumeBytes(MakeFatBootSector(big), 40000 * 512));
    ASSERT_NE(large, nullptr);
    // 0x4000002 - 2 is 2^26, and times 64 sectors that is 2^32. Cut to 32 bits the product would
    // be 0, and this cluster would be taken for cluster 2 at sector 436.
    EXPECT_EQ(large->ClusterToSector(0x4000002), 436u + (uint64_t{1} << 32));
    EXPECT_EQ(large->ClusterOffset(0x4000002), kNoSector);  // far past this device
}

TEST(ClusterAddressing, NtfsClustersMapTo64BitSectors)
{
    CNTFSDriver driver;
    ASSERT_TRUE(driver.Open(std::make_unique<CMemorySource>(MakeVolumeBytes(MakeNtfsBootSector({}), 8008 * 512)),
                            kDriveFixed, "n", "n"));
    EXPECT_EQ(driver.ClusterToSector(0), 0u);
    EXPECT_EQ(driver.ClusterToSector(1000), 8000u);
    // NTFS clusters count from the start of the volume, so there is no offset to add: 2^29 times 8
    // sectors is 2^32, which would become sector 0 in 32 bits.
    EXPECT_EQ(driver.ClusterToSector(0x20000000), uint64_t{1} << 32);
    EXPECT_EQ(driver.ClusterToSector(UINT32_MAX), uint64_t{UINT32_MAX} * 8);
}

// ---------------------------------------------------------------------------------------
// A picture that starts in the last data cluster (numbered CountOfClusters + 1) is found.

struct SLastClusterCase {
    const char* name;
    uint64_t bytes;
    int fatBits;
    int sectorsPerCluster;
};

// GoogleTest finds this overload by its name and uses it to print the parameter, which otherwise
// would appear as raw bytes.
void PrintTo(const SLastClusterCase& c, std::ostream* os) { *os << c.name; }

class PictureInLastCluster : public CImageTest, public ::testing::WithParamInterface<SLastClusterCase> {};

TEST_P(PictureInLastCluster, IsFoundByTheScan)
{
    const SLastClusterCase& c = GetParam();
    if (!HaveTool("mkfs.fat") || !HaveTool("fsck.fat"))
        GTEST_SKIP() << "dosfstools missing";
    const std::string image = m_dir.File("card.img");
    ASSERT_TRUE(MakeFatImage(image, c.bytes, c.fatBits, c.sectorsPerCluster));
    std::string why;
    const auto fsck = RunFsckFat(image, why);
    ASSERT_TRUE(fsck) << why;

    // A picture small enough for one cluster, written where fsck.fat says the last data
    // cluster lies.
    SJpegOptions small;
    small.width = 16;
    small.height = 16;
    const std::vector<uint8_t> jpeg = MakeJpeg(small);
    // Nothing follows the last cluster, so a picture that needed a second one could not be stored
    // whole.
    ASSERT_LE(jpeg.size(), fsck->bytesPerCluster);
    // The first data cluster lies at the start of the data region, so the last one is dataClusters
    // - 1 clusters further on. The count is widened before it is multiplied. The position comes
    // from fsck.fat's figures and not from the driver under test.
    const uint64_t lastClusterByte =
        fsck->dataStartSector * fsck->bytesPerSector + uint64_t{fsck->dataClusters - 1} * fsck->bytesPerCluster;
    {
        // Opened for both reading and writing, because an output stream opened for writing alone
        // would cut the image to zero length.
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(lastClusterByte));
        f.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        ASSERT_TRUE(f.good());
    }
    Watch(image);

    SError error;
    const auto volumes = ProbeImage(image, error);
    ASSERT_EQ(volumes.size(), 1u) << error.message;
    auto driver = OpenProbedVolume(volumes[0], error);
    ASSERT_NE(driver, nullptr) << error.message;
    // FAT numbers its data clusters from 2, so a volume with N of them ends at N + 1. A scan that
    // stopped at N would miss the picture.
    const uint32_t last = fsck->dataClusters + 1;
    ASSERT_EQ(driver->LastCluster(), last);

    CRowsScanView view;
    int found = 0;
    CCatalog catalog(*driver);
    ASSERT_TRUE(ScanClusters(*driver, catalog, view, found));
    ASSERT_EQ(found, 1);
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0]->m_strName, "Cluster_" + std::to_string(last) + ".JPG");
    EXPECT_EQ(view.rows[0]->m_nFirstCluster, last);
    // The size must end at the picture's end marker and not be rounded up to the whole cluster.
    EXPECT_EQ(view.rows[0]->GetSize(), JpegLengthToEoi(jpeg));
}

// One volume for each FAT width. The cluster count decides the width, so the FAT32 volume is large
// with small clusters: with 512-byte sectors, 80 MiB in 1 KiB clusters gives about 81,900, above
// the roughly 65,500 that FAT16 can hold.
INSTANTIATE_TEST_SUITE_P(Volumes, PictureInLastCluster,
                         ::testing::Values(SLastClusterCase{"Fat12", 2u << 20, 12, 4},
                                           SLastClusterCase{"Fat16", 16u << 20, 16, 4},
                                           SLastClusterCase{"Fat32", 80u << 20, 32, 2}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// A JPEG segment length field counts its own two bytes: 0 or 1 cannot be, and the walk ends
// there instead of following it.

struct SSegmentCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool isPicture;
    // Checked only when isPicture is true; the cases that are refused leave it at 0.
    uint32_t length;
};

void PrintTo(const SSegmentCase& c, std::ostream* os) { *os << c.name; }

class JpegSegmentLength : public ::testing::TestWithParam<SSegmentCase> {};

TEST_P(JpegSegmentLength, BelowTwoEndsTheMarkerWalk)
{
    const SSegmentCase& c = GetParam();
    std::vector<uint8_t> volume = MakeVolumeBytes(MakeFatBootSector({}), 40000 * 512);
    std::copy(c.bytes.begin(), c.bytes.end(), volume.begin() + 436 * 512);  // cluster 2
    auto driver = OpenFat(std::move(volume));
    ASSERT_NE(driver, nullptr);
    const CPictureFormat* format = nullptr;
    SMeasure measure;
    EXPECT_EQ(DetectPictureAt(*driver, 2, format, measure), c.isPicture);
    if (c.isPicture) {
        // Formats are compared by address, so JpegPictureFormat must return the same object on
        // each call.
        EXPECT_EQ(format, &JpegPictureFormat());
        EXPECT_EQ(measure.length, c.length);
    }
}

// The three inputs differ in the length field at offset 4. Length 2 leads to offset 6, where the
// next marker stands, and the picture is 2 + 4 + 4 + 2 = 12 bytes long. Lengths 0 and 1 would lead
// back into the field itself, to offsets 4 and 5. Their remaining bytes are a valid scan header
// and end marker, so the length alone causes the refusal.
INSTANTIATE_TEST_SUITE_P(
    Segments, JpegSegmentLength,
    ::testing::Values(
        SSegmentCase{"LengthZero", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}, false, 0},
        SSegmentCase{"LengthOne", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}, false, 0},
        // Two is an empty segment, and the walk goes on to the scan and its end marker.
        SSegmentCase{"LengthTwo", {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x02, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}, true, 12}),
    [](const auto& info) { return info.param.name; });

}  // namespace
