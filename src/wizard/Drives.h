#pragma once
// The drives a run of the wizard offers: the machine's devices and the disk images named on
// the command line or opened later, rebuilt on request. The pages that list and open drives
// use this, not the application around it.
#include <string>
#include <vector>

#include "fs/DeviceList.h"

class CDrives {
public:
    CDeviceList& Devices() { return m_devices; }
    const std::vector<std::string>& Images() const { return m_images; }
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
};
