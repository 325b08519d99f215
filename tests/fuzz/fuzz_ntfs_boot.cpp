// The NTFS boot sector and layout: the input is the start of a volume held in memory.
// Opening must refuse it or give a layout whose clusters can be looked at safely.
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzVolumes.h"
#include "fs/ntfs/NTFSDriver.h"
#include "items/Catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A byte of boot code, which the driver never reads, picks the medium's sector size.
    const uint32_t mediumSector = size > 509 ? 512u << (data[509] & 3) : 512u;
    CNTFSDriver driver;
    auto source = std::make_unique<CMemorySource>(std::vector<uint8_t>(data, data + size), mediumSector);
    if (!driver.Open(std::move(source), kDriveFixed, "fuzz", "fuzz"))
        return 0;
    const CCatalog catalog(driver);
    FuzzCheck(catalog.DeletedFilesFolder() != nullptr && catalog.LostFilesFolder() != nullptr,
              "opened without folders");
    FuzzCheck(driver.FileSystemKind() == kFsNtfs, "not the NTFS kind");
    FuzzCheck(driver.LastCluster() <= driver.ClusterCount(), "scan range past the cluster count");
    ProbeFirstClusters(driver, 64);
    return 0;
}
