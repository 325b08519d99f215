// The FAT directory tree: the input is a small FAT12 volume's table sector, root folder
// sector and data clusters, behind a fixed boot sector. Whatever the entries and chains say,
// the walk from the root and from any folder start must end, and every record must stay on
// the volume.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzVolumes.h"
#include "fs/fat/FATDriver.h"

namespace {
constexpr uint32_t kSector = 512;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the cluster size (1 or 2 sectors); the rest starts at the table.
    const uint32_t sectorsPerCluster = size > 0 && (data[0] & 1) ? 2 : 1;
    const uint8_t* body = size > 0 ? data + 1 : data;
    const size_t bodySize = size > 0 ? size - 1 : 0;
    // Table and root sectors first, then the data clusters.
    const size_t head = std::min<size_t>(bodySize, 2 * kSector);
    std::vector<uint8_t> volume = MakeFatVolumeAround(body + head, bodySize - head, sectorsPerCluster);
    std::memcpy(volume.data() + kSector, body, head);
    CFATDriver driver;
    if (!driver.Open(std::make_unique<CMemorySource>(volume), kDriveRemovable, "fuzz", "fuzz"))
        return 0;
    CheckFileRecords(driver, driver.ReadFileRecords({}));
    const uint32_t last = driver.LastCluster();
    for (uint32_t c = 2; c <= last && c < 2 + 64; ++c) {
        const uint8_t* cluster = driver.ClusterData(c);
        if (cluster != nullptr && driver.IsFolderStart(c, cluster))
            CheckFileRecords(driver, driver.ReadFolderTree(c, {}));
        (void)driver.ClusterInUse(c);
    }
    CheckFileRecords(driver, driver.ReadFolderTree(2, {}));
    return 0;
}
