#pragma once
// Real exFAT volumes for the tests: formatted by mkfs.exfat (exfatprogs) and filled the way a
// computer fills a card, through exfat-fuse mounted on a loop device (exfat-fuse mounts block
// devices only). Unmounted, and the loop device detached, before the image is read.
#include <cstdint>
#include <string>
#include <vector>

// Whether mkfs.exfat is installed; `why` says what is missing when not.
bool CanMakeExfat(std::string& why);
// Whether an exFAT image can also be mounted for writing here: root (for the loop device),
// losetup, mount.exfat-fuse and a usable /dev/fuse.
bool CanFillExfat(std::string& why);
// mkfs.exfat on a new image of `bytes` bytes with clusters of `clusterBytes` bytes.
bool MakeExfatImage(const std::string& path, uint64_t bytes, uint32_t clusterBytes, const std::string& label = "CAMERA");

class CExfatMount {
public:
    // `timeZone` (a TZ value) is the zone exfat-fuse writes times in; empty: this process's.
    CExfatMount(const std::string& image, const std::string& mountPoint, const std::string& timeZone = "");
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

// One file of a card filled through the mount.
struct SExfatCardFile {
    std::string path;  // inside the volume: "DCIM/100CANON/IMG_0001.JPG"
    std::vector<uint8_t> bytes;
    bool deleted = false;
    // Written a cluster at a time in turn with the next file, so that both are fragmented
    // (their data along FAT chains) where the others lie in one piece (NoFatChain).
    bool interleavedWithNext = false;
    int64_t modified = 0;  // Unix seconds, as the mounted volume reported it (set by the fill)
};

// Mounts `image` and writes `files` in order (folders made as needed), takes each file's
// modification time from the mount, deletes the files marked deleted and then every folder
// left empty by that, and unmounts. Empty when all went well, else what went wrong.
std::string FillExfatCard(const std::string& image, const std::string& mountPoint, uint32_t clusterBytes,
                          std::vector<SExfatCardFile>& files, const std::string& timeZone = "");

// The camera card the exFAT tests share: JPEGs in DCIM/100CANON (one in one piece, two
// written in turn so that both are fragmented, one under a long name in several scripts),
// a nested folder, a deleted file in the root, a deleted fragmented file, and a folder with a
// subfolder deleted whole. Pictures large enough to span several clusters of `clusterBytes`.
std::vector<SExfatCardFile> ExfatCameraCardFiles(uint32_t clusterBytes);
