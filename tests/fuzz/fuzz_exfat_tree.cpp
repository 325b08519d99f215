// The exFAT directory tree: the input is a small exFAT volume's first FAT sector and its
// cluster heap (bitmap, root folder, data clusters), behind sound boot regions. Whatever the
// entry sets, checksums, chains and sizes say, the walk from the root and from any folder
// start must end, and every record must stay on the volume.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzVolumes.h"
#include "fs/exfat/ExfatDriver.h"

namespace {
constexpr size_t kFatBytes = 512;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the cluster size (512 or 1024 bytes); then the FAT sector, then
    // the heap from cluster 2 on.
    const uint32_t clusterBytes = size > 0 && (data[0] & 1) ? 1024 : 512;
    const uint8_t* body = size > 0 ? data + 1 : data;
    const size_t bodySize = size > 0 ? size - 1 : 0;
    const size_t fatSize = std::min(bodySize, kFatBytes);
    const size_t heapSize = bodySize - fatSize;
    const auto clusters = static_cast<uint32_t>(std::clamp<size_t>((heapSize + clusterBytes - 1) / clusterBytes, 8, 128));
    CExfatDriver driver;
    auto source = std::make_unique<CMemorySource>(
        MakeExfatVolumeAround(body, fatSize, body + fatSize, heapSize, clusterBytes, clusters));
    FuzzCheck(driver.Open(std::move(source), kDriveRemovable, "fuzz", "fuzz"), "sound boot regions refused");
    CheckFileRecords(driver, driver.ReadFileRecords({}));
    const uint32_t last = driver.LastCluster();
    for (uint32_t c = 2; c <= last; ++c) {
        const uint8_t* cluster = driver.ClusterData(c);
        if (cluster != nullptr && driver.IsFolderStart(c, cluster))
            CheckFileRecords(driver, driver.ReadFolderTree(c, {}));
        (void)driver.ClusterInUse(c);
    }
    return 0;
}
