#include "wizard/Drives.h"

#include <algorithm>

void CDrives::RefreshDevices() { m_devices.Refresh(m_images); }

std::string CDrives::AddImage(const std::string& path)
{
    if (std::find(m_images.begin(), m_images.end(), path) == m_images.end())
        m_images.push_back(path);
    RefreshDevices();
    return path;
}
