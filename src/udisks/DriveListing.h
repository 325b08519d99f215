#pragma once
// The drives a front end offers. Where the system's disk service runs, its list is used and a
// drive this user may not read is listed closed, to be opened through the service when it is
// chosen; elsewhere (a server, a container) the kernel's list of the drives this user may read.
#include <memory>
#include <string>
#include <vector>

#include "fs/DeviceList.h"
#include "udisks/DiskService.h"

struct SDriveListing {
    bool throughService = false;
    // Why the kernel's list was used instead, when it was.
    std::string serviceProblem;
    // Listed, not yet opened: the device node is not readable by this user.
    std::vector<SServiceVolume> closed;
};

// Puts every drive that opens directly into `list` and returns the closed ones.
SDriveListing ListDrives(CDeviceList& list);

// Opens a closed drive through the service; null with a message for the user otherwise.
std::unique_ptr<CFSDriver> OpenClosedDrive(const SServiceVolume& volume, SError& error);
