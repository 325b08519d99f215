#pragma once
// The drives a run of the wizard offers: the machine's devices (through the system's disk
// service where it runs) and the disk images named on the command line or opened later,
// rebuilt on request. The pages that list and open drives use this, not the application
// around it.
#include <string>
#include <vector>

#include "fs/DeviceList.h"
#include "udisks/DriveListing.h"

class CDrives {
public:
    CDeviceList& Devices() { return m_devices; }
    const std::vector<std::string>& Images() const { return m_images; }
    // Drives the disk service lists that this user cannot read directly: opened when chosen.
    const std::vector<SServiceVolume>& ClosedDrives() const { return m_listing.closed; }
    // Whether the machine's drives were listed by the disk service, and why not otherwise.
    bool ThroughService() const { return m_listing.throughService; }
    const std::string& ServiceProblem() const { return m_listing.serviceProblem; }
    // Opens closed drive `index` read-only through the service (once; the authority may ask
    // the user first). The driver joins the device list. Null with a message otherwise.
    CFSDriver* OpenClosedDrive(size_t index, SError& error);
    // Empties the device list (deleting every driver) and builds it again.
    void RefreshDevices();
    // Lists one more image (once) and rebuilds the list; returns the path as listed.
    std::string AddImage(const std::string& path);
    // The images listed beside the drives (the command line's, then those opened later);
    // takes effect at the next rebuild.
    void SetImages(std::vector<std::string> images) { m_images = std::move(images); }

protected:
    CDeviceList m_devices;
    std::vector<std::string> m_images;
    SDriveListing m_listing;
    std::vector<CFSDriver*> m_openedClosed;  // per closed drive, once opened
};
