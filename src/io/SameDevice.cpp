#include "io/SameDevice.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "io/SectorSource.h"

namespace {
// The whole disk a block device number belongs to (itself when it is not a partition).
std::string DiskOf(dev_t device)
{
    const std::string link =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    char resolved[PATH_MAX];
    // A number sysfs does not know keeps its own link path, so it equals no other device's.
    if (::realpath(link.c_str(), resolved) == nullptr)
        return link;
    std::string path = resolved;
    // Only a partition's directory has a `partition` file, and its parent is the disk:
    // .../block/sda/sda1 becomes .../block/sda.
    if (::access((path + "/partition").c_str(), F_OK) == 0)
        path = path.substr(0, path.rfind('/'));
    return path;
}
}  // namespace

bool IsOnScannedDevice(const std::string& folder, const CSectorSource* scannedSource)
{
    struct stat st {};
    if (scannedSource == nullptr || scannedSource->DeviceId() == 0 || ::stat(folder.c_str(), &st) != 0)
        return false;
    const auto scanned = static_cast<dev_t>(scannedSource->DeviceId());
    if (st.st_dev == scanned)
        return true;
    // A card's other partitions share its free space no more than its own does, but they are
    // the same card. An image file is only where it is: another partition of its disk is
    // another place.
    return scannedSource->IsBlockDevice() && DiskOf(st.st_dev) == DiskOf(scanned);
}
