#pragma once
// The drives that can be scanned: every partition (or whole disk without partitions) of
// the machine whose volume is FAT, exFAT or NTFS, and the disk images the user names, each
// such partition inside an image listed as a drive of its own. A removable drive or an image
// with no such volume is listed for a raw scan.
#include <memory>
#include <string>
#include <vector>

#include "fs/FSDriver.h"
#include "io/Error.h"

// One volume as the prober found it, before it is opened.
struct SVolumeInfo {
    std::string name;      // as listed and accepted as a source: /dev/sdb1, card.img, card.img@2
    std::string filePath;  // the device or image file to open
    uint64_t offset = 0;   // where the volume starts in it
    uint64_t length = 0;   // 0: to the end
    std::string type;      // the prober's name: vfat, ntfs, exfat, ...
    std::string label;
    int32_t driveType = kDriveFixed;
};

// The volumes in an image file: the image itself when it holds a file system, otherwise
// each partition of its partition table. Sets `error` to one line when none can be read.
std::vector<SVolumeInfo> ProbeImage(const std::string& path, SError& error);
// Opens a probed volume with the driver for its file system; null with `error` otherwise.
std::unique_ptr<CFSDriver> OpenProbedVolume(const SVolumeInfo& volume, SError& error);
// Opens a probed volume; when its file system cannot be read after all, the volume is opened
// for a raw scan instead and `problem` (if given) says why.
std::unique_ptr<CFSDriver> OpenOrScanRaw(const SVolumeInfo& volume, SError* problem);
// Opens a volume on a read-only descriptor handed over by the system's disk service; the
// descriptor is the driver's from then on, and closed on failure.
std::unique_ptr<CFSDriver> OpenVolumeOnDescriptor(int fd, const SVolumeInfo& volume, SError& error);
// "%s (%s)" with the name and the label, or the name alone.
std::string DisplayNameFor(const SVolumeInfo& volume);

class CDeviceList {
public:
    // Fills an empty list: the machine's drives, then `images`. A list that already holds
    // drivers is left as it is.
    void EnumerateDevices(const std::vector<std::string>& images = {});
    // The machine's drives as the kernel lists them (sysfs), those this user may read.
    void EnumerateDrives();
    // Each image's volumes, or a line in ImageProblems().
    void AddImages(const std::vector<std::string>& images);
    // A drive opened some other way (through the disk service).
    CFSDriver* AddDriver(std::unique_ptr<CFSDriver> driver);
    void Clear();
    void Refresh(const std::vector<std::string>& images = {});

    const std::vector<std::unique_ptr<CFSDriver>>& Drivers() const { return m_drivers; }
    // Drives left out because this user may not read them.
    int PermissionDenied() const { return m_nPermissionDenied; }
    // Those drives, each with the system's reason ("/dev/sda: Permission denied").
    const std::vector<std::string>& DeniedDrives() const { return m_denied; }
    // One line for each named image that gave no drive.
    const std::vector<std::string>& ImageProblems() const { return m_imageProblems; }

private:
    void AddImage(const std::string& path);
    std::vector<std::unique_ptr<CFSDriver>> m_drivers;
    std::vector<std::string> m_imageProblems;
    int m_nPermissionDenied = 0;
    std::vector<std::string> m_denied;
};
