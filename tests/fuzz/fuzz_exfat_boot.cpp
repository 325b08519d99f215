// The exFAT boot regions and layout: the input is the start of a volume held in memory (main
// and backup boot regions, FAT, the first clusters). Opening must refuse it with a reason or
// give a layout whose clusters, bitmap and tree can be looked at safely.
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzVolumes.h"
#include "fs/exfat/ExfatDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A byte of boot code, which the driver never reads, picks the medium's sector size.
    const uint32_t mediumSector = size > 509 ? 512u << (data[509] & 3) : 512u;
    CExfatDriver driver;
    auto source = std::make_unique<CMemorySource>(std::vector<uint8_t>(data, data + size), mediumSector);
    if (!driver.Open(std::move(source), kDriveFixed, "fuzz", "fuzz")) {
        FuzzCheck(!driver.OpenProblem().empty(), "refused without a reason");
        return 0;
    }
    FuzzCheck(driver.FileSystemKind() == kFsExfat, "not the exFAT kind");
    FuzzCheck(driver.FirstCluster() <= driver.LastCluster(), "opened without one cluster on the device");
    FuzzCheck(uint64_t{driver.LastCluster()} <= uint64_t{driver.ClusterCount()} + 1, "scan range past the heap");
    FuzzCheck(driver.BytesPerCluster() <= (32u << 20), "clusters larger than 32 MiB");
    ProbeFirstClusters(driver, 64);
    CheckFileRecords(driver, driver.ReadFileRecords({}));
    return 0;
}
