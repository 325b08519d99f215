// Carving on FAT: every cluster is looked at, allocated or not. The allocation table is not
// consulted to skip any: on a damaged card it cannot be trusted, and a picture may lie in a
// cluster a later format marked bad.
#include "carve/PictureFormat.h"
#include "fs/fat/FATDriver.h"

void CFATDriver::CreateRootFolders() { CreateCommonFolders<CFATDirectory>(); }

bool CFATDriver::ScanCluster(uint32_t cluster, CVisitedBitmap& visited, CFoundItemSink& sink,
                              const std::stop_token& stop)
{
    const CPictureFormat* format = nullptr;
    SMeasure measure;
    if (!DetectPictureAt(cluster, format, measure, stop))
        return false;
    return FileFoundItem(std::make_unique<CFATFile>(), cluster, *format, measure, visited, sink);
}
