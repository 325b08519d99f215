// The device list's capacity column: clusters times cluster size, in MB up to 1 GiB
// (rounded down), in GB with one decimal above it.
#include <gtest/gtest.h>

#include "BootSectorBuilder.h"
#include "fs/ntfs/NTFSDriver.h"

namespace {

struct SCapacityCase {
    const char* name;
    uint16_t bytesPerSector;
    uint8_t sectorsPerCluster;
    uint64_t clusters;
    const char* text;
};

void PrintTo(const SCapacityCase& c, std::ostream* os) { *os << c.name; }

class CapacityText : public ::testing::TestWithParam<SCapacityCase> {};

TEST_P(CapacityText, FromTheBootSectorsClusterCount)
{
    const SCapacityCase& c = GetParam();
    SNtfsBootFields f;
    f.bytesPerSector = c.bytesPerSector;
    f.sectorsPerCluster = c.sectorsPerCluster;
    f.totalSectors = c.clusters * c.sectorsPerCluster;
    // The capacity is what the boot sector declares, however little of it the device holds.
    CNTFSDriver driver;
    ASSERT_TRUE(driver.Open(std::make_unique<CMemorySource>(MakeVolumeBytes(MakeNtfsBootSector(f), 1 << 20)),
                            kDriveRemovable, "x", "x"));
    ASSERT_EQ(driver.ClusterCount(), static_cast<uint32_t>(c.clusters));
    EXPECT_EQ(driver.GetCapacityText(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CapacityText,
    ::testing::Values(SCapacityCase{"NoClusters", 512, 8, 0, "0 MB"},
                      SCapacityCase{"BelowOneMegabyte", 512, 1, 2047, "0 MB"},
                      SCapacityCase{"ThreeThousandSmallClusters", 512, 1, 3000, "1 MB"},
                      SCapacityCase{"JustBelowOneGigabyte", 512, 1, (1u << 21) - 1, "1023 MB"},
                      SCapacityCase{"ExactlyOneGigabyte", 1024, 128, 8192, "1024 MB"},
                      SCapacityCase{"OneGigabyteAndOneCluster", 1024, 128, 8193, "1.0 GB"},
                      SCapacityCase{"OneAndAHalfGigabytes", 512, 8, 393216, "1.5 GB"},
                      SCapacityCase{"RoundsToOneDecimal", 512, 1, 4110418, "2.0 GB"},
                      // The product of two 32-bit fields needs 64 bits.
                      SCapacityCase{"MostClustersOfTheLargestSize", 1024, 128, 0xFFFFFFFFull, "524288.0 GB"}),
    [](const ::testing::TestParamInfo<SCapacityCase>& info) { return info.param.name; });

}  // namespace
