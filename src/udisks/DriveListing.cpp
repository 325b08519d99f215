/*
 * Sorts the service's volumes into those opened at once and those left closed, and opens a closed
 * one later through the service's descriptor. If the service is missing or its query fails, the
 * kernel's list is used instead.
 */
#include "udisks/DriveListing.h"

#include <unistd.h>

SDriveListing ListDrives(CDeviceList& list)
{
    SDriveListing listing;
    if (!CDiskService::IsRunning(&listing.serviceProblem)) {
        list.EnumerateDrives();
        return listing;
    }
    SError error;
    std::vector<SServiceVolume> volumes = CDiskService::Volumes(error);
    // Reached when the service seemed available but the query failed; the reason is kept for the
    // front end.
    if (error.Failed()) {
        listing.serviceProblem = error.message;
        list.EnumerateDrives();
        return listing;
    }
    listing.throughService = true;
    for (SServiceVolume& v : volumes) {
        if (::access(v.volume.filePath.c_str(), R_OK) == 0) {
            // Root, or a member of the group that owns the node: no need to ask anyone.
            SError why;
            if (auto driver = OpenProbedVolume(v.volume, why))
                list.AddDriver(std::move(driver));
            continue;
        }
        // Only listed: asking the authority here would prompt the user for every drive.
        listing.closed.push_back(std::move(v));
    }
    return listing;
}

std::unique_ptr<CFSDriver> OpenClosedDrive(const SServiceVolume& volume, SError& error)
{
    const int fd = CDiskService::OpenForBackup(volume, error);
    if (fd < 0)
        return nullptr;
    return OpenVolumeOnDescriptor(fd, volume.volume, error);
}
