// Boot sectors no camera writes: zero fields, huge counts, wrong signatures, clusters too
// large or of odd sizes, volumes that claim more than the device holds. Each is refused or
// laid out with its scan range clamped to the device; none may crash or read out of bounds.
#include <gtest/gtest.h>

#include <functional>

#include "BootSectorBuilder.h"
#include "NullScanView.h"
#include "fs/fat/FATDriver.h"
#include "fs/ntfs/NTFSDriver.h"
#include "items/Catalog.h"
#include "jobs/ScanClusters.h"

namespace {

constexpr uint64_t kSector = 512;

struct SExpectedLayout {
    int32_t kind;
    uint32_t countOfClusters;
    uint64_t firstDataSector;
    uint32_t bytesPerCluster;
    uint32_t firstCluster;
    uint32_t lastCluster;
    bool emptyScan = false;  // no cluster lies on the device: first and last do not matter
};

struct SHostileCase {
    const char* name;
    std::function<void(SFatBootFields&, SNtfsBootFields&)> edit;
    uint64_t deviceBytes;
    bool accepted;
    SExpectedLayout layout{};  // when accepted
    uint32_t mediumSectorBytes = 512;
};

void PrintTo(const SHostileCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<SHostileCase>& info) { return info.param.name; }

// Every accepted volume: the layout as expected, its scan range on the device, and a full
// scan of its (empty) clusters that finds nothing.
void CheckAccepted(CFSDriver& driver, const SHostileCase& c)
{
    const SExpectedLayout& e = c.layout;
    EXPECT_EQ(driver.FileSystemKind(), e.kind);
    EXPECT_EQ(driver.ClusterCount(), e.countOfClusters);
    EXPECT_EQ(driver.FirstDataSector(), e.firstDataSector);
    EXPECT_EQ(driver.BytesPerCluster(), e.bytesPerCluster);
    if (e.emptyScan) {
        EXPECT_GT(driver.FirstCluster(), driver.LastCluster()) << "the scan range should be empty";
    } else {
        EXPECT_EQ(driver.FirstCluster(), e.firstCluster);
        EXPECT_EQ(driver.LastCluster(), e.lastCluster);
    }
    if (driver.FirstCluster() <= driver.LastCluster()) {
        EXPECT_NE(driver.ClusterOffset(driver.FirstCluster()), kNoSector) << "first cluster of the scan is off the device";
        EXPECT_NE(driver.ClusterOffset(driver.LastCluster()), kNoSector) << "last cluster of the scan is off the device";
        EXPECT_NE(driver.ClusterData(driver.LastCluster()), nullptr);
    }
    // Where the device ends before the volume's last cluster, the next one is off it.
    const uint64_t unclampedLast = uint64_t{e.countOfClusters} + (e.kind == kFsNtfs ? 0 : 1);
    if (!e.emptyScan && e.lastCluster < unclampedLast) {
        EXPECT_EQ(driver.ClusterOffset(driver.LastCluster() + 1), kNoSector) << "clamped short of the device's end";
    }
    CRowsScanView view;
    int found = -1;
    CCatalog catalog(driver);
    EXPECT_TRUE(ScanClusters(driver, catalog, view, found));
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(view.rows.empty());
}

// ---------------------------------------------------------------------------------------
// FAT. The base volume: 40000 sectors, data region at 436, 9891 clusters of 2 KiB, FAT16.

class HostileFatBootSector : public ::testing::TestWithParam<SHostileCase> {};

TEST_P(HostileFatBootSector, IsRefusedOrClampedToTheDevice)
{
    const SHostileCase& c = GetParam();
    SFatBootFields fat;
    SNtfsBootFields unused;
    c.edit(fat, unused);
    CFATDriver driver;
    const bool opened =
        driver.Open(std::make_unique<CMemorySource>(MakeVolumeBytes(MakeFatBootSector(fat), c.deviceBytes),
                                                    c.mediumSectorBytes),
                    kDriveRemovable, "hostile", "hostile");
    ASSERT_EQ(opened, c.accepted);
    if (!opened)
        return;
    CheckAccepted(driver, c);
    EXPECT_EQ(driver.CountOfClusters(), c.layout.countOfClusters);
    // Table entries of any cluster, in range or not, answer without harm.
    for (uint32_t cluster : {0u, 1u, 2u, 3u, c.layout.countOfClusters + 1, c.layout.countOfClusters + 2, UINT32_MAX})
        (void)driver.GetFatEntry(cluster, 0), (void)driver.GetFatEntry(cluster, 255);
    EXPECT_EQ(driver.GetFatEntry(UINT32_MAX, 0), 0u);
}

const uint64_t kBaseDevice = 40000 * kSector;
const uint64_t kCountDevice = 2048 * kSector;

// One sector per cluster, 1 reserved sector, 2 FATs of 20 sectors, 512 root entries (32
// sectors): the data region starts at sector 73 and holds `clusters` clusters.
void CountOnly(SFatBootFields& f, uint32_t clusters)
{
    f.sectorsPerCluster = 1;
    f.reservedSectors = 1;
    f.fatSize16 = 20;
    f.totalSectors32 = 73 + clusters;
}
const SExpectedLayout kBase{kFsFat16, 9891, 436, 2048, 0, 9892};

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFatBootSector,
    ::testing::Values(
        SHostileCase{"WellFormed", [](auto&, auto&) {}, kBaseDevice, true, kBase},
        SHostileCase{"TotalSectors16UsedWhenNotZero",
                     [](auto& f, auto&) {
                         f.totalSectors16 = 40000;
                         f.totalSectors32 = 0xFFFFFFFF;
                     },
                     kBaseDevice, true, kBase},
        SHostileCase{"FatSize32UsedWhenFatSize16IsZero",
                     [](auto& f, auto&) {
                         f.fatSize16 = 0;
                         f.fatSize32 = 200;
                     },
                     kBaseDevice, true, kBase},
        SHostileCase{"WrongSignature", [](auto& f, auto&) { f.signature = 0x55AA; }, kBaseDevice, false},
        SHostileCase{"NoSignature", [](auto& f, auto&) { f.signature = 0; }, kBaseDevice, false},
        SHostileCase{"ZeroBytesPerSector", [](auto& f, auto&) { f.bytesPerSector = 0; }, kBaseDevice, false},
        SHostileCase{"ZeroSectorsPerCluster", [](auto& f, auto&) { f.sectorsPerCluster = 0; }, kBaseDevice, false},
        SHostileCase{"ThreeSectorsPerCluster", [](auto& f, auto&) { f.sectorsPerCluster = 3; }, kBaseDevice, false},
        SHostileCase{"255SectorsPerCluster", [](auto& f, auto&) { f.sectorsPerCluster = 255; }, kBaseDevice, false},
        SHostileCase{"513BytesPerSector",
                     [](auto& f, auto&) {
                         f.bytesPerSector = 513;
                         f.sectorsPerCluster = 1;
                     },
                     kBaseDevice, false},
        SHostileCase{"768BytesPerSector",
                     [](auto& f, auto&) {
                         f.bytesPerSector = 768;
                         f.sectorsPerCluster = 2;
                     },
                     kBaseDevice, false},
        SHostileCase{"Clusters64KiBOf512ByteSectors", [](auto& f, auto&) { f.sectorsPerCluster = 128; }, kBaseDevice,
                     false},
        SHostileCase{"Clusters64KiBOf1024ByteSectors",
                     [](auto& f, auto&) {
                         f.bytesPerSector = 1024;
                         f.sectorsPerCluster = 64;
                     },
                     kBaseDevice, false},
        // 32 KiB clusters are the largest accepted: (40000 - 436) / 64 = 618 clusters, FAT12.
        SHostileCase{"Clusters32KiB", [](auto& f, auto&) { f.sectorsPerCluster = 64; }, kBaseDevice, true,
                     {kFsFat12, 618, 436, 32768, 0, 619}},
        // 32 KiB sectors: the boot sector claims 1.3 GB, the device holds 20 MB, so the scan
        // stops at the last cluster the device holds: (625 - 405) + 2 - 1 = 221.
        SHostileCase{"HugeSectorsOnASmallDevice",
                     [](auto& f, auto&) {
                         f.bytesPerSector = 32768;
                         f.sectorsPerCluster = 1;
                     },
                     kBaseDevice, true, {kFsFat16, 39595, 405, 32768, 0, 221}},
        SHostileCase{"TotalSectorsZero", [](auto& f, auto&) { f.totalSectors32 = 0; }, kBaseDevice, false},
        SHostileCase{"TotalSectorsBelowDataRegion", [](auto& f, auto&) { f.totalSectors32 = 400; }, kBaseDevice,
                     false},
        SHostileCase{"TotalSectorsEqualDataRegion", [](auto& f, auto&) { f.totalSectors32 = 436; }, kBaseDevice,
                     false},
        // Three data sectors: not one whole cluster, yet a data region.
        SHostileCase{"DataRegionSmallerThanACluster", [](auto& f, auto&) { f.totalSectors32 = 439; }, kBaseDevice,
                     true, {kFsFat12, 0, 436, 2048, 0, 1}},
        SHostileCase{"HugeFatsPushTheDataRegionPastTheTotal",
                     [](auto& f, auto&) {
                         f.numFats = 255;
                         f.fatSize16 = 0;
                         f.fatSize32 = 0xFFFFFFFF;
                     },
                     kBaseDevice, false},
        SHostileCase{"HugeReservedArea", [](auto& f, auto&) { f.reservedSectors = 0xFFFF; }, kBaseDevice, false},
        // 65535 root entries take 4096 sectors: data at 4500, (40000 - 4500) / 4 clusters.
        SHostileCase{"HugeRootDirectory", [](auto& f, auto&) { f.rootEntries = 0xFFFF; }, kBaseDevice, true,
                     {kFsFat16, 8875, 4500, 2048, 0, 8876}},
        // No FAT at all still lays out; the table reads as whatever lies there.
        SHostileCase{"NoFats", [](auto& f, auto&) { f.numFats = 0; }, kBaseDevice, true,
                     {kFsFat16, 9991, 36, 2048, 0, 9992}},
        // A total of 2^32 - 1 sectors counts as FAT32; the device holds 20 MB of it.
        SHostileCase{"HugeTotalSectors", [](auto& f, auto&) { f.totalSectors32 = 0xFFFFFFFF; }, kBaseDevice, true,
                     {kFsFat32, 1073741714, 436, 2048, 2, 9892}},
        // The device is shorter than the volume: the scan ends at its last whole cluster.
        SHostileCase{"DeviceHalfAsLong", [](auto&, auto&) {}, 20000 * kSector, true,
                     {kFsFat16, 9891, 436, 2048, 0, 4892}},
        SHostileCase{"DeviceOneByteShort", [](auto&, auto&) {}, kBaseDevice - 1, true,
                     {kFsFat16, 9891, 436, 2048, 0, 9891}},
        SHostileCase{"DeviceEndsBeforeTheDataRegion", [](auto&, auto&) {}, 400 * kSector, true,
                     {kFsFat16, 9891, 436, 2048, 0, 0, true}},
        SHostileCase{"DeviceShorterThanTheBootSector", [](auto&, auto&) {}, 300, false},
        SHostileCase{"EmptyDevice", [](auto&, auto&) {}, 0, false},
        SHostileCase{"MediumWithoutSectorSize", [](auto&, auto&) {}, kBaseDevice, false, {}, 0},
        // The FAT type follows the cluster count alone. One sector per cluster, data at
        // sector 73; the 1 MiB device holds clusters up to 1976.
        SHostileCase{"Fat12WithMostClusters", [](auto& f, auto&) { CountOnly(f, 4084); }, kCountDevice, true,
                     {kFsFat12, 4084, 73, 512, 0, 1976}},
        SHostileCase{"Fat16WithFewestClusters", [](auto& f, auto&) { CountOnly(f, 4085); }, kCountDevice, true,
                     {kFsFat16, 4085, 73, 512, 0, 1976}},
        SHostileCase{"Fat16WithMostClusters", [](auto& f, auto&) { CountOnly(f, 65524); }, kCountDevice, true,
                     {kFsFat16, 65524, 73, 512, 0, 1976}},
        // FAT32 scans from cluster 2, whatever root cluster the boot sector names.
        SHostileCase{"Fat32WithFewestClusters",
                     [](auto& f, auto&) {
                         CountOnly(f, 65525);
                         f.rootCluster = 5;
                     },
                     kCountDevice, true, {kFsFat32, 65525, 73, 512, 2, 1976}},
        // A medium of 4096-byte sectors still reads the 512-byte boot sector.
        SHostileCase{"MediumOf4096ByteSectors", [](auto&, auto&) {}, kBaseDevice, true, kBase, 4096},
        SHostileCase{"MediumOf256ByteSectors", [](auto&, auto&) {}, kBaseDevice, true, kBase, 256}),
    CaseName);

// ---------------------------------------------------------------------------------------
// NTFS. The base volume: 512-byte sectors, 8 per cluster, 8003 sectors: 1000 clusters.

class HostileNtfsBootSector : public ::testing::TestWithParam<SHostileCase> {};

TEST_P(HostileNtfsBootSector, IsRefusedOrClampedToTheDevice)
{
    const SHostileCase& c = GetParam();
    SFatBootFields unused;
    SNtfsBootFields ntfs;
    c.edit(unused, ntfs);
    CNTFSDriver driver;
    const bool opened =
        driver.Open(std::make_unique<CMemorySource>(MakeVolumeBytes(MakeNtfsBootSector(ntfs), c.deviceBytes),
                                                    c.mediumSectorBytes),
                    kDriveRemovable, "hostile", "hostile");
    ASSERT_EQ(opened, c.accepted);
    if (opened)
        CheckAccepted(driver, c);
}

const uint64_t kNtfsDevice = 8008 * kSector;
const SExpectedLayout kNtfsBase{kFsNtfs, 1000, 16, 4096, 2, 1000};

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileNtfsBootSector,
    ::testing::Values(
        SHostileCase{"WellFormed", [](auto&, auto&) {}, kNtfsDevice, true, kNtfsBase},
        // Cluster 1000 begins at sector 8000 and would end past the device's 8003 sectors.
        SHostileCase{"DeviceEndsInsideTheLastCluster", [](auto&, auto&) {}, 8003 * kSector, true,
                     {kFsNtfs, 1000, 16, 4096, 2, 999}},
        SHostileCase{"DeviceEndsBeforeTheFirstScannedCluster", [](auto&, auto&) {}, 20 * kSector, true,
                     {kFsNtfs, 1000, 16, 4096, 0, 0, true}},
        SHostileCase{"DeviceShorterThanTheBootSector", [](auto&, auto&) {}, 511, false},
        SHostileCase{"EmptyDevice", [](auto&, auto&) {}, 0, false},
        SHostileCase{"1024BytesPerSector",
                     [](auto&, auto& n) {
                         n.bytesPerSector = 1024;
                         n.totalSectors = 4002;
                     },
                     kNtfsDevice, true, {kFsNtfs, 500, 16, 8192, 2, 499}},
        SHostileCase{"2048BytesPerSector", [](auto&, auto& n) { n.bytesPerSector = 2048; }, kNtfsDevice, false},
        SHostileCase{"4096BytesPerSector", [](auto&, auto& n) { n.bytesPerSector = 4096; }, kNtfsDevice, false},
        SHostileCase{"513BytesPerSector", [](auto&, auto& n) { n.bytesPerSector = 513; }, kNtfsDevice, false},
        SHostileCase{"256BytesPerSector", [](auto&, auto& n) { n.bytesPerSector = 256; }, kNtfsDevice, false},
        SHostileCase{"ZeroBytesPerSector", [](auto&, auto& n) { n.bytesPerSector = 0; }, kNtfsDevice, false},
        SHostileCase{"ZeroSectorsPerCluster", [](auto&, auto& n) { n.sectorsPerCluster = 0; }, kNtfsDevice, false},
        SHostileCase{"ThreeSectorsPerCluster", [](auto&, auto& n) { n.sectorsPerCluster = 3; }, kNtfsDevice, false},
        SHostileCase{"255SectorsPerCluster", [](auto&, auto& n) { n.sectorsPerCluster = 255; }, kNtfsDevice, false},
        SHostileCase{"OneSectorPerCluster", [](auto&, auto& n) { n.sectorsPerCluster = 1; }, kNtfsDevice, true,
                     {kFsNtfs, 8003, 2, 512, 2, 8003}},
        // 64 KiB clusters are fine on NTFS: 8003 / 128 = 62 clusters, of which the device
        // holds the first 62 (0 to 61) in 8008 sectors.
        SHostileCase{"Clusters64KiB", [](auto&, auto& n) { n.sectorsPerCluster = 128; }, kNtfsDevice, true,
                     {kFsNtfs, 62, 256, 65536, 2, 61}},
        SHostileCase{"OemLowerCase", [](auto&, auto& n) { n.oem = "ntfs    "; }, kNtfsDevice, false},
        SHostileCase{"OemOfAFatVolume", [](auto&, auto& n) { n.oem = "MSDOS5.0"; }, kNtfsDevice, false},
        SHostileCase{"OemWithoutSpaces", [](auto&, auto& n) { n.oem = std::string("NTFS\0\0\0\0", 8); }, kNtfsDevice,
                     false},
        SHostileCase{"WrongSignature", [](auto&, auto& n) { n.signature = 0x55AA; }, kNtfsDevice, false},
        SHostileCase{"NoSignature", [](auto&, auto& n) { n.signature = 0; }, kNtfsDevice, false},
        SHostileCase{"TotalSectorsZero", [](auto&, auto& n) { n.totalSectors = 0; }, kNtfsDevice, true,
                     {kFsNtfs, 0, 16, 4096, 0, 0, true}},
        SHostileCase{"TotalBelowOneCluster", [](auto&, auto& n) { n.totalSectors = 7; }, kNtfsDevice, true,
                     {kFsNtfs, 0, 16, 4096, 0, 0, true}},
        // The division is 64-bit: 0x100000010 / 8 = 0x20000002.
        SHostileCase{"TotalSectorsAbove32Bits", [](auto&, auto& n) { n.totalSectors = 0x100000010ull; }, kNtfsDevice,
                     true, {kFsNtfs, 0x20000002, 16, 4096, 2, 1000}},
        SHostileCase{"TotalSectorsAllOnes",
                     [](auto&, auto& n) {
                         n.totalSectors = UINT64_MAX;
                         n.sectorsPerCluster = 1;
                     },
                     kNtfsDevice, true, {kFsNtfs, 0xFFFFFFFF, 2, 512, 2, 8007}},
        SHostileCase{"MediumOf4096ByteSectors", [](auto&, auto&) {}, kNtfsDevice, true, kNtfsBase, 4096},
        SHostileCase{"MediumWithoutSectorSize", [](auto&, auto&) {}, kNtfsDevice, false, {}, 0}),
    CaseName);

}  // namespace
