// exFAT boot regions built in memory: a sound one laid out as the format says, and every
// field made hostile in turn. Each hostile one is refused with a line that names what is
// wrong; a damaged main region falls back on the backup one; clusters of 32 MiB are read
// whole.
#include <gtest/gtest.h>

#include <functional>

#include "fs/DeviceList.h"
#include "fs/exfat/ExfatDriver.h"
#include "support/ExfatImage.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

std::unique_ptr<CExfatDriver> Open(const CExfatImage& image, std::string& problem)
{
    auto driver = std::make_unique<CExfatDriver>();
    const bool opened = driver->Open(image.Source(), kDriveRemovable, "card", "card.img");
    problem = driver->OpenProblem();
    return opened ? std::move(driver) : nullptr;
}

TEST(ExfatBoot, SoundVolumeIsLaidOutFromItsBootSector)
{
    CExfatImage image(4096, 300);
    std::string problem;
    auto driver = Open(image, problem);
    ASSERT_NE(driver, nullptr) << problem;
    EXPECT_EQ(driver->FileSystemKind(), kFsExfat);
    EXPECT_EQ(driver->FileSystemName(), "exFAT");
    EXPECT_FALSE(driver->UsesBackupBootRegion());
    EXPECT_EQ(driver->BytesPerSector(), 512u);
    EXPECT_EQ(driver->BytesPerCluster(), 4096u);
    EXPECT_EQ(driver->ClusterCount(), 300u);
    EXPECT_EQ(driver->FirstDataSector(), image.Fields().clusterHeapOffset);
    EXPECT_EQ(driver->RootDirCluster(), 3u);
    // The scan range is the cluster heap: clusters 2 to 301.
    EXPECT_EQ(driver->FirstCluster(), 2u);
    EXPECT_EQ(driver->LastCluster(), 301u);
    EXPECT_EQ(driver->ClusterOffset(2), image.Offset(2));
    EXPECT_EQ(driver->ClusterOffset(301), image.Offset(301));
    EXPECT_EQ(driver->ClusterOffset(1), kNoSector);
    EXPECT_EQ(driver->SizeOnDisk(1), 4096u);
    EXPECT_EQ(driver->SizeOnDisk(4097), 8192u);
    // The bitmap marks what the builder used: the bitmap's and the root's clusters.
    EXPECT_TRUE(driver->ClusterInUse(2));
    EXPECT_TRUE(driver->ClusterInUse(3));
    EXPECT_FALSE(driver->ClusterInUse(4));
    EXPECT_FALSE(driver->ClusterInUse(301));
    EXPECT_FALSE(driver->ClusterInUse(302));
    EXPECT_EQ(driver->GetFatEntry(3), 0xFFFFFFFFu);
    EXPECT_EQ(driver->GetFatEntry(302), 0u) << "past the heap";
    EXPECT_EQ(driver->GetCapacityText(), "1 MB");
}

TEST(ExfatBoot, FourKibSectorsAndTwoFats)
{
    CExfatImage image(32768, 100, 4096);
    image.Fields().numberOfFats = 2;
    image.Fields().fatLength = 1;
    image.Fields().volumeFlags = 1;  // the second FAT is the active one
    image.WriteBootRegions();
    // The second FAT copy lies right after the first; mark cluster 3's end there.
    const uint64_t second = (uint64_t{image.Fields().fatOffset} + 1) * 4096 + 3 * 4;
    image.Bytes()[second] = 0x07;
    std::string problem;
    auto driver = Open(image, problem);
    ASSERT_NE(driver, nullptr) << problem;
    EXPECT_EQ(driver->BytesPerSector(), 4096u);
    EXPECT_EQ(driver->GetFatEntry(3), 7u) << "read from the active FAT";
}

TEST(ExfatBoot, DamagedMainRegionFallsBackOnTheBackup)
{
    CExfatImage image(4096, 64);
    image.Bytes()[11 * 512 + 5] ^= 0xFF;  // the checksum sector
    std::string problem;
    auto driver = Open(image, problem);
    ASSERT_NE(driver, nullptr) << problem;
    EXPECT_TRUE(driver->UsesBackupBootRegion());
    EXPECT_EQ(driver->ClusterCount(), 64u);

    // A main boot sector wiped whole: the backup still tells everything.
    std::fill(image.Bytes().begin(), image.Bytes().begin() + 512, 0);
    driver = Open(image, problem);
    ASSERT_NE(driver, nullptr) << problem;
    EXPECT_TRUE(driver->UsesBackupBootRegion());
}

TEST(ExfatBoot, BothRegionsDamagedIsRefusedWithBothReasons)
{
    CExfatImage image(4096, 64);
    image.Bytes()[200] ^= 1;        // main: boot code changed, checksum no longer holds
    image.Bytes()[12 * 512 + 92] ^= 1;  // backup: cluster count changed
    std::string problem;
    EXPECT_EQ(Open(image, problem), nullptr);
    EXPECT_EQ(problem, "exFAT boot region: boot region checksum does not match; "
                       "backup boot region: boot region checksum does not match");
}

struct SHostileBoot {
    const char* name;
    std::function<void(SExfatFields&)> edit;
    const char* problem;  // what the refusal says
};
void PrintTo(const SHostileBoot& c, std::ostream* os) { *os << c.name; }

class ExfatHostileBoot : public testing::TestWithParam<SHostileBoot> {};

// Both regions carry the same hostile field (with sound checksums): refused, and the reason
// names the field.
TEST_P(ExfatHostileBoot, IsRefusedWithAClearReason)
{
    CExfatImage image(4096, 200);
    GetParam().edit(image.Fields());
    image.WriteBootRegions();
    std::string problem;
    EXPECT_EQ(Open(image, problem), nullptr);
    const std::string expected = GetParam().problem;
    EXPECT_EQ(problem, "exFAT boot region: " + expected + "; backup boot region: " + expected);
}

const SHostileBoot kHostileBoots[] = {
    {"sector_shift_8", [](SExfatFields& f) { f.sectorShift = 8; }, "no exFAT boot sector"},
    {"sector_shift_13", [](SExfatFields& f) { f.sectorShift = 13; }, "no exFAT boot sector"},
    {"clusters_of_64_MiB", [](SExfatFields& f) { f.clusterShift = 17; }, "clusters of 2^26 bytes (more than 32 MiB)"},
    {"three_fats", [](SExfatFields& f) { f.numberOfFats = 3; }, "number of FATs 3 not 1 or 2"},
    {"revision_2", [](SExfatFields& f) { f.revision = 0x0200; }, "file system revision 2.0 not supported"},
    {"volume_under_1_MiB", [](SExfatFields& f) { f.volumeLength = 100; },
     "volume length of 100 sectors (less than 1 MiB)"},
    {"volume_past_64_bits", [](SExfatFields& f) { f.volumeLength = ~uint64_t{0}; },
     "volume length of 18446744073709551615 sectors (more bytes than 64 bits count)"},
    {"fat_inside_the_boot_regions", [](SExfatFields& f) { f.fatOffset = 12; }, "FAT offset 12 inside the boot regions"},
    {"fat_too_short", [](SExfatFields& f) { f.fatLength = 1; }, "FAT of 1 sectors too short for 200 clusters"},
    {"heap_overlapping_the_fat", [](SExfatFields& f) { f.clusterHeapOffset = f.fatOffset; },
     "cluster heap at sector 24 overlaps the FAT"},
    {"heap_past_the_volume", [](SExfatFields& f) { f.clusterHeapOffset = 0xFFFFFFF0; },
     "cluster heap at sector 4294967280 past the volume's end"},
    {"no_clusters", [](SExfatFields& f) { f.clusterCount = 0; }, "cluster count 0 outside 1..4294967285"},
    {"cluster_count_2_to_the_32_minus_1", [](SExfatFields& f) { f.clusterCount = 0xFFFFFFFF; },
     "cluster count 4294967295 outside 1..4294967285"},
    {"more_clusters_than_the_volume_holds",
     [](SExfatFields& f) {
         f.fatLength = 2048;
         f.clusterHeapOffset = 2080;
         f.volumeLength = 4096;
         f.clusterCount = 100000;
     },
     "100000 clusters do not fit in the volume's 4096 sectors"},
    {"root_before_the_heap", [](SExfatFields& f) { f.rootCluster = 1; }, "root directory cluster 1 outside the cluster heap"},
    {"root_past_the_heap", [](SExfatFields& f) { f.rootCluster = 202; },
     "root directory cluster 202 outside the cluster heap"},
};

INSTANTIATE_TEST_SUITE_P(Fields, ExfatHostileBoot, testing::ValuesIn(kHostileBoots),
                         [](const testing::TestParamInfo<SHostileBoot>& info) { return std::string(info.param.name); });

TEST(ExfatBoot, BadSignatureAndNonZeroFieldsAreRefused)
{
    CExfatImage image(4096, 64);
    image.Bytes()[510] = 0;
    image.Bytes()[12 * 512 + 40] = 1;  // inside bytes 11-63, which must be zero
    std::string problem;
    EXPECT_EQ(Open(image, problem), nullptr);
    EXPECT_EQ(problem, "exFAT boot region: boot sector signature missing; "
                       "backup boot region: boot sector bytes 11-63 not zero");
}

TEST(ExfatBoot, ClustersOf32MiBOnATinyImageAreRefused)
{
    // A sound boot region claiming 32 MiB clusters over a 2 GiB volume; the image ends with
    // its FAT.
    CExfatImage image(4096, 64);
    SExfatFields& f = image.Fields();
    f.clusterShift = 16;
    f.clusterCount = 60;
    f.clusterHeapOffset = 65536;
    f.volumeLength = 65536 + 61 * 65536;
    image.WriteBootRegions();
    image.Bytes().resize(64 * 1024);
    std::string problem;
    EXPECT_EQ(Open(image, problem), nullptr);
    EXPECT_EQ(problem, "not one cluster of the cluster heap lies on the device: the heap starts at byte 33554432 "
                       "with clusters of 33554432 bytes, the device holds 65536 bytes");
}

TEST(ExfatBoot, ClustersOf32MiBAreReadWhole)
{
    // Three 32 MiB clusters: the read-ahead holds a whole one, and its last byte is there.
    const uint32_t cluster = 32u << 20;
    CExfatImage image(cluster, 3);
    std::vector<uint8_t>& bytes = image.Bytes();
    bytes[image.Offset(4) + cluster - 1] = 0x5A;
    bytes[image.Offset(4)] = 0xA5;
    std::string problem;
    auto driver = Open(image, problem);
    ASSERT_NE(driver, nullptr) << problem;
    EXPECT_EQ(driver->BytesPerCluster(), cluster);
    EXPECT_EQ(driver->LastCluster(), 4u);
    const uint8_t* data = driver->ClusterData(4);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[0], 0xA5);
    EXPECT_EQ(data[cluster - 1], 0x5A);
    EXPECT_TRUE(driver->ReadFileRecords({}).files.empty());
}

TEST(ExfatBoot, RefusalReachesTheDeviceListLine)
{
    CTempDir dir;
    CExfatImage image(4096, 400);
    image.Fields().rootCluster = 999;
    image.WriteBootRegions();
    const std::string path = dir.File("card.img");
    WriteFileBytes(path, image.Bytes());
    SError error;
    const std::vector<SVolumeInfo> volumes = ProbeImage(path, error);
    if (volumes.empty())
        GTEST_SKIP() << "libblkid does not take this boot sector for exFAT: " << error.message;
    ASSERT_EQ(volumes.front().type, "exfat");
    EXPECT_EQ(OpenProbedVolume(volumes.front(), error), nullptr);
    EXPECT_EQ(error.message, path + ": the boot sector of this exfat volume is damaged or not supported (exFAT boot "
                                    "region: root directory cluster 999 outside the cluster heap; backup boot region: "
                                    "root directory cluster 999 outside the cluster heap)");
}

}  // namespace
