/*
 * Rebuilds the device list from drives and images, and opens closed drives on demand, remembering
 * each driver by its index.
 */
#include "wizard/Drives.h"

#include <algorithm>

void CDrives::RefreshDevices()
{
    m_devices.Clear();
    m_listing = ListDrives(m_devices);
    m_devices.AddImages(m_images);
    // Clear deleted the old drivers, so remembered pointers must go too. Indices and drivers
    // handed out before a refresh are no longer valid.
    m_openedClosed.assign(m_listing.closed.size(), nullptr);
}

CFSDriver* CDrives::OpenClosedDrive(size_t index, SError& error)
{
    if (index >= m_listing.closed.size())
        return nullptr;
    if (m_openedClosed[index] == nullptr) {
        std::unique_ptr<CFSDriver> driver = ::OpenClosedDrive(m_listing.closed[index], error);
        if (!driver)
            return nullptr;
        m_openedClosed[index] = m_devices.AddDriver(std::move(driver));
    }
    return m_openedClosed[index];
}

std::string CDrives::AddImage(const std::string& path)
{
    if (std::find(m_images.begin(), m_images.end(), path) == m_images.end())
        m_images.push_back(path);
    RefreshDevices();
    return path;
}
