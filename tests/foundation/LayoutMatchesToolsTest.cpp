// The layout the drivers derive from real volumes made by mkfs.fat and mkntfs equals what
// fsck.fat and the sleuthkit's fsstat report for the same image.
#include <gtest/gtest.h>

#include <algorithm>

#include "ToolReports.h"
#include "UnchangedImages.h"
#include "fs/fat/FATDriver.h"
#include "support/Tools.h"
#include "fs/DeviceList.h"

namespace {

// Opens the only volume of an image. It uses EXPECT because ASSERT macros return void and cannot
// stand in a function that returns a value, so a failure is recorded here and null is returned;
// the caller has to assert on the pointer before using it.
std::unique_ptr<CFSDriver> OpenImage(const std::string& image)
{
    SError error;
    const auto volumes = ProbeImage(image, error);
    EXPECT_EQ(volumes.size(), 1u) << error.message;
    // EXPECT_EQ does not leave the function, so this check is what keeps volumes[0] from being
    // read on an empty list.
    if (volumes.size() != 1)
        return nullptr;
    auto driver = OpenProbedVolume(volumes[0], error);
    EXPECT_NE(driver, nullptr) << error.message;
    return driver;
}

// One volume to make and what the tools and the driver must then say about it. The cluster size is
// given in sectors, as mkfs.fat takes it: 8 sectors of 512 bytes are a 4096-byte cluster.
struct SFatCase {
    const char* name;
    uint64_t bytes;
    int fatBits;
    int sectorsPerCluster;
    int sectorBytes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct; without it a failure would print the raw bytes of the case.
void PrintTo(const SFatCase& c, std::ostream* os) { *os << c.name; }

class FatLayoutMatchesTools : public CImageTest, public ::testing::WithParamInterface<SFatCase> {};

TEST_P(FatLayoutMatchesTools, OnAVolumeMadeByMkfsFat)
{
    const SFatCase& c = GetParam();
    // The skip returns from the function it stands in, so it must be in the test body and come
    // before any tool is run.
    if (!HaveTool("mkfs.fat") || !HaveTool("fsck.fat") || !HaveTool("fsstat"))
        GTEST_SKIP() << "dosfstools or sleuthkit missing";
    const std::string image = m_dir.File("fat.img");
    ASSERT_TRUE(MakeFatImage(image, c.bytes, c.fatBits, c.sectorsPerCluster, c.sectorBytes));
    Watch(image);
    std::string why;
    const auto fsck = RunFsckFat(image, why);
    // Fatal, because the report is dereferenced from here on; `why` carries the reason it could
    // not be had.
    ASSERT_TRUE(fsck) << why;
    const auto stat = RunFsstat(image, why);
    ASSERT_TRUE(stat) << why;
    // The tools agree with each other and with what was asked for.
    ASSERT_EQ(fsck->fatBits, static_cast<uint32_t>(c.fatBits));
    // The expected text is built from the case, for example "FAT" and 12 give "FAT12". These
    // checks are fatal: if the volume is not the one asked for, comparing the driver with it says
    // nothing.
    ASSERT_EQ(stat->type, "FAT" + std::to_string(c.fatBits));
    ASSERT_EQ(fsck->bytesPerSector, static_cast<uint32_t>(c.sectorBytes));
    ASSERT_EQ(fsck->bytesPerCluster, static_cast<uint32_t>(c.sectorBytes * c.sectorsPerCluster));

    auto driver = OpenImage(image);
    ASSERT_NE(driver, nullptr);
    // The cast gives null for any other driver class, so it also proves that the volume was
    // recognised as FAT.
    auto* fat = dynamic_cast<CFATDriver*>(driver.get());
    ASSERT_NE(fat, nullptr);
    EXPECT_EQ(fat->FileSystemName(), stat->type);
    EXPECT_EQ(fat->BytesPerSector(), fsck->bytesPerSector);
    EXPECT_EQ(fat->BytesPerSector(), stat->sectorSize);
    EXPECT_EQ(fat->BytesPerCluster(), fsck->bytesPerCluster);
    EXPECT_EQ(fat->BytesPerCluster(), stat->clusterSize);
    EXPECT_EQ(fat->SectorsPerCluster(), static_cast<uint32_t>(c.sectorsPerCluster));
    EXPECT_EQ(fat->FirstDataSector(), fsck->dataStartSector);
    EXPECT_EQ(fat->FirstDataSector(), stat->clusterAreaStart);
    EXPECT_EQ(fat->CountOfClusters(), fsck->dataClusters);
    // On FAT both counts mean the data clusters alone, so they must agree with the same figure
    // from fsck.fat.
    EXPECT_EQ(fat->ClusterCount(), fsck->dataClusters);
    // FAT numbers its data clusters from 2, so the last one is the count plus 1 and not the count.
    EXPECT_EQ(stat->firstCluster, 2u);
    // The scan reaches the last data cluster, the end of fsstat's cluster range.
    EXPECT_EQ(fat->LastCluster(), stat->lastCluster);
    // On FAT32 the root directory is a cluster chain, which mkfs.fat starts at cluster 2. On FAT12
    // and FAT16 it is a fixed area before the data clusters and has no cluster number, hence 0.
    EXPECT_EQ(fat->FirstCluster(), c.fatBits == 32 ? 2u : 0u);
    EXPECT_EQ(fat->RootDirCluster(), c.fatBits == 32 ? 2u : 0u);
    // Cluster 2 starts the data area.
    EXPECT_EQ(fat->ClusterOffset(2), fsck->dataStartSector * fsck->bytesPerSector);
}

// The FAT type follows from the cluster count: below 4085 is FAT12, below 65525 FAT16, anything
// more FAT32. A new case must keep to this: 300 MiB in 4 KiB clusters gives at most 76800, enough
// for FAT32, while 160 MiB in 32 KiB clusters gives at most 5120, which is FAT16. The case names
// become test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Volumes, FatLayoutMatchesTools,
    ::testing::Values(
        // FAT12: the smallest clusters, larger ones, and 4096-byte sectors.
        SFatCase{"Fat12Sectors512Cluster512", 2u << 20, 12, 1, 512},
        SFatCase{"Fat12Sectors512Cluster4K", 8u << 20, 12, 8, 512},
        SFatCase{"Fat12Sectors4096Cluster4K", 8u << 20, 12, 1, 4096},
        // FAT16: 2 KiB and the largest accepted cluster, 32 KiB.
        SFatCase{"Fat16Sectors512Cluster2K", 16u << 20, 16, 4, 512},
        SFatCase{"Fat16Sectors512Cluster32K", 160u << 20, 16, 64, 512},
        SFatCase{"Fat16Sectors4096Cluster8K", 64u << 20, 16, 2, 4096},
        // FAT32: enough clusters to be FAT32 by count.
        SFatCase{"Fat32Sectors512Cluster512", 40u << 20, 32, 1, 512},
        SFatCase{"Fat32Sectors512Cluster4K", 300u << 20, 32, 8, 512},
        SFatCase{"Fat32Sectors4096Cluster4K", 300u << 20, 32, 1, 4096}),
    [](const auto& info) { return info.param.name; });

// Unlike the FAT cases, the cluster size is in bytes here, because that is what mkntfs expects
// after -c.
struct SNtfsCase {
    const char* name;
    uint64_t bytes;
    int sectorBytes;
    int clusterBytes;
};

void PrintTo(const SNtfsCase& c, std::ostream* os) { *os << c.name; }

class NtfsLayoutMatchesTools : public CImageTest, public ::testing::WithParamInterface<SNtfsCase> {};

TEST_P(NtfsLayoutMatchesTools, OnAVolumeMadeByMkntfs)
{
    const SNtfsCase& c = GetParam();
    if (!HaveTool("mkntfs") || !HaveTool("fsstat"))
        GTEST_SKIP() << "ntfs-3g or sleuthkit missing";
    const std::string image = m_dir.File("ntfs.img");
    MakeEmptyImage(image, c.bytes);
    // -F lets mkntfs work on a plain file instead of a block device, and -f skips zeroing the
    // volume. The file must already have its full size, since mkntfs takes the volume size from
    // it.
    ASSERT_EQ(RunTool({"mkntfs", "-F", "-f", "-q", "-L", "CAMERA", "-s", std::to_string(c.sectorBytes), "-c",
                       std::to_string(c.clusterBytes), image}),
              0);
    Watch(image);
    std::string why;
    const auto stat = RunFsstat(image, why);
    ASSERT_TRUE(stat) << why;
    ASSERT_EQ(stat->type, "NTFS");
    ASSERT_EQ(stat->sectorSize, static_cast<uint32_t>(c.sectorBytes));
    ASSERT_EQ(stat->clusterSize, static_cast<uint32_t>(c.clusterBytes));

    auto driver = OpenImage(image);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->FileSystemName(), "NTFS");
    EXPECT_EQ(driver->BytesPerSector(), stat->sectorSize);
    EXPECT_EQ(driver->BytesPerCluster(), stat->clusterSize);
    EXPECT_EQ(driver->SectorsPerCluster(), stat->clusterSize / stat->sectorSize);
    // fsstat numbers the clusters 0 to count - 1.
    EXPECT_EQ(stat->firstCluster, 0u);
    EXPECT_EQ(driver->ClusterCount(), stat->lastCluster + 1);
    // This is where the driver's own scan starts, not the first cluster of the volume, so it is
    // held against a constant and not against fsstat's 0.
    EXPECT_EQ(driver->FirstCluster(), 2u);
    // The last cluster scanned is the cluster count, where the image holds it whole.
    const uint64_t wholeClustersInImage = c.bytes / stat->clusterSize;
    // A 16 MiB image holds 4096 whole clusters of 4 KiB, numbered 0 to 4095, so the limit is 4095.
    // Without the limit, a cluster count of 4096 would name a cluster beyond the end of the image.
    EXPECT_EQ(driver->LastCluster(), std::min<uint64_t>(driver->ClusterCount(), wholeClustersInImage - 1));
}

INSTANTIATE_TEST_SUITE_P(Volumes, NtfsLayoutMatchesTools,
                         ::testing::Values(SNtfsCase{"Sectors512Cluster512", 16u << 20, 512, 512},
                                           SNtfsCase{"Sectors512Cluster4K", 16u << 20, 512, 4096},
                                           SNtfsCase{"Sectors512Cluster64K", 32u << 20, 512, 65536},
                                           SNtfsCase{"Sectors1024Cluster4K", 16u << 20, 1024, 4096}),
                         [](const auto& info) { return info.param.name; });

// The engine reads NTFS volumes of 512- and 1024-byte sectors only; mkntfs also makes
// 4096-byte ones, which are refused with a clear reason rather than misread.
class NtfsSectorSize : public CImageTest {};

// Probing must still find the volume and name its type; only opening it is refused, and the
// message has to tell the user why.
TEST_F(NtfsSectorSize, VolumeOf4096ByteSectorsIsRefused)
{
    if (!HaveTool("mkntfs"))
        GTEST_SKIP() << "ntfs-3g missing";
    const std::string image = m_dir.File("ntfs4k.img");
    MakeEmptyImage(image, 16u << 20);
    ASSERT_EQ(RunTool({"mkntfs", "-F", "-f", "-q", "-s", "4096", "-c", "4096", image}), 0);
    Watch(image);
    SError error;
    const auto volumes = ProbeImage(image, error);
    ASSERT_EQ(volumes.size(), 1u) << error.message;
    EXPECT_EQ(volumes[0].type, "ntfs");
    EXPECT_EQ(OpenProbedVolume(volumes[0], error), nullptr);
    EXPECT_NE(error.message.find("damaged or not supported"), std::string::npos) << error.message;
}

}  // namespace
