// Carving on FAT: every cluster is looked at, allocated or not. The allocation table is not
// consulted to skip any: on a damaged card it cannot be trusted, and a picture may lie in a
// cluster a later format marked bad.
#include "catalog/PictureFormat.h"
#include "fat/FATDriver.h"

void CFATDriver::CreateRootFolders() { CreateCommonFolders<CFATDirectory>(); }

bool CFATDriver::ScanCluster(uint32_t cluster, CVisitedBitmap& visited, CFoundItemSink& sink)
{
    FileType type = kFileTypeNone;
    uint32_t length = 0;
    if (!DetectPictureAt(cluster, type, length))
        return false;
    return FileFoundItem(std::make_unique<CFATFile>(), cluster, type, length, visited, sink);
}
