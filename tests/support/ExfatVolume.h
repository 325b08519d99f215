#pragma once
// Real exFAT volumes for the tests: formatted by mkfs.exfat (exfatprogs) and filled the way a
// computer fills a card, through exfat-fuse mounted on a loop device (exfat-fuse mounts block
// devices only). Unmounted, and the loop device detached, before the image is read.
#include <cstdint>
#include <string>

// Whether mkfs.exfat is installed; `why` says what is missing when not.
bool CanMakeExfat(std::string& why);
// Whether an exFAT image can also be mounted for writing here: root (for the loop device),
// losetup, mount.exfat-fuse and a usable /dev/fuse.
bool CanFillExfat(std::string& why);
// mkfs.exfat on a new image of `bytes` bytes with clusters of `clusterBytes` bytes.
bool MakeExfatImage(const std::string& path, uint64_t bytes, uint32_t clusterBytes, const std::string& label = "CAMERA");

class CExfatMount {
public:
    CExfatMount(const std::string& image, const std::string& mountPoint);
    ~CExfatMount();
    CExfatMount(const CExfatMount&) = delete;
    CExfatMount& operator=(const CExfatMount&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }
    // The path of `inVolume` ("DCIM/100CANON/IMG_0001.JPG") under the mount point.
    std::string Path(const std::string& inVolume) const { return m_mountPoint + "/" + inVolume; }
    // Unmounts (exfat-fuse writes everything out before the unmount returns) and detaches the
    // loop device; true when both went well.
    bool Unmount();

private:
    std::string m_mountPoint;
    std::string m_loop;
    bool m_mounted = false;
    std::string m_why;
};
