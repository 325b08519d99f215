// The FAT boot sector and layout: the input is the start of a volume (boot sector, FATs,
// root folder, first clusters) held in memory. Whatever it says, opening must either refuse
// it or give a layout whose clusters can be looked at without reading out of bounds.
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzVolumes.h"
#include "fs/fat/FATDriver.h"
#include "items/Catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A byte of boot code, which the driver never reads, picks the medium's sector size.
    const uint32_t mediumSector = size > 509 ? 512u << (data[509] & 3) : 512u;
    CFATDriver driver;
    auto source = std::make_unique<CMemorySource>(std::vector<uint8_t>(data, data + size), mediumSector);
    if (!driver.Open(std::move(source), kDriveRemovable, "fuzz", "fuzz"))
        return 0;
    const CCatalog catalog(driver);
    FuzzCheck(catalog.RootFolder() != nullptr && catalog.LostFilesFolder() != nullptr, "opened without folders");
    FuzzCheck(driver.FileSystemKind() >= kFsFat12 && driver.FileSystemKind() <= kFsFat32, "not a FAT kind");
    FuzzCheck(driver.BytesPerCluster() > 0 && driver.BytesPerCluster() <= 32768, "cluster size out of bounds");
    for (uint32_t cluster : {0u, 1u, 2u, 3u, 341u, 342u, 4095u, driver.CountOfClusters(),
                             driver.CountOfClusters() + 1, driver.CountOfClusters() + 2})
        for (uint8_t copy : {0, 1, 2})
            (void)driver.GetFatEntry(cluster, copy);
    ProbeFirstClusters(driver, 64);
    return 0;
}
