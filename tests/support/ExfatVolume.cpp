#include "support/ExfatVolume.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/Tools.h"

namespace {

bool IsMountPoint(const std::string& path)
{
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, rest;
    while (mounts >> device >> point && std::getline(mounts, rest))
        if (point == path)
            return true;
    return false;
}

}  // namespace

bool CanMakeExfat(std::string& why)
{
    if (!HaveTool("mkfs.exfat")) {
        why = "mkfs.exfat (exfatprogs) is not installed";
        return false;
    }
    return true;
}

bool CanFillExfat(std::string& why)
{
    if (!CanMakeExfat(why))
        return false;
    if (::geteuid() != 0) {
        why = "exfat-fuse mounts a loop device here, and attaching one needs root";
        return false;
    }
    if (!HaveTool("losetup") || !HaveTool("mount.exfat-fuse")) {
        why = "losetup or mount.exfat-fuse (exfat-fuse) is not installed";
        return false;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        why = "no usable /dev/fuse";
        return false;
    }
    return true;
}

bool MakeExfatImage(const std::string& path, uint64_t bytes, uint32_t clusterBytes, const std::string& label)
{
    MakeEmptyImage(path, bytes);
    return RunTool({"mkfs.exfat", "-c", std::to_string(clusterBytes), "-L", label, path}) == 0;
}

CExfatMount::CExfatMount(const std::string& image, const std::string& mountPoint) : m_mountPoint(mountPoint)
{
    if (!CanFillExfat(m_why))
        return;
    std::string out;
    if (RunTool({"losetup", "-f", "--show", image}, &out) != 0 || out.rfind("/dev/loop", 0) != 0) {
        m_why = "losetup could not attach " + image;
        return;
    }
    m_loop = out.substr(0, out.find('\n'));
    if (RunTool({"mkdir", "-p", mountPoint}) != 0 || RunTool({"mount.exfat-fuse", m_loop, mountPoint}) != 0) {
        m_why = "mount.exfat-fuse could not mount " + m_loop + " (no FUSE permission?)";
        return;
    }
    for (int i = 0; i < 200 && !m_mounted; ++i) {
        m_mounted = IsMountPoint(mountPoint);
        if (!m_mounted)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!m_mounted)
        m_why = "mount.exfat-fuse did not mount in time";
}

bool CExfatMount::Unmount()
{
    bool ok = true;
    if (m_mounted) {
        // A file just closed may keep the mount busy for a moment.
        ok = false;
        for (int i = 0; i < 40 && !ok; ++i) {
            ok = RunTool({"umount", m_mountPoint}) == 0;
            if (!ok)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        m_mounted = false;
    }
    if (!m_loop.empty()) {
        ok = RunTool({"losetup", "-d", m_loop}) == 0 && ok;
        m_loop.clear();
    }
    return ok;
}

CExfatMount::~CExfatMount() { Unmount(); }
