/*
 * Finds the volumes on the machine's drives and in image files and turns them into opened drivers.
 * A candidate is probed into an SVolumeInfo, by libblkid where a descriptor can be used and by its
 * boot sector otherwise, and then opened with the driver for its type. Where no readable file
 * system is found, images and removable drives fall back to a raw scan of their sectors.
 * CDeviceList owns the resulting drivers and keeps the messages for images and drives that could
 * not be used.
 */
#include "fs/DeviceList.h"

#include <algorithm>
#include <blkid/blkid.h>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/BootSectorProbe.h"
#include "fs/FileSystems.h"
#include "fs/raw/RawDriver.h"
#include "io/ImageFile.h"
#include "io/PartitionTable.h"
#include "io/PosixSource.h"

namespace {

struct ProbeDeleter {
    void operator()(blkid_probe p) const { blkid_free_probe(p); }
};
using ProbePtr = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeDeleter>;

// Owns a descriptor and closes it on every way out of a scope. A negative value from a failed open
// is accepted and not closed; copying is disabled so that no descriptor is closed twice.
class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() { if (m_fd >= 0) ::close(m_fd); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The value found belongs to the probe, so it is returned as a string of its own that outlives it.
// A missing key gives an empty string.
std::string Lookup(blkid_probe pr, const char* key)
{
    const char* value = nullptr;
    if (blkid_probe_lookup_value(pr, key, &value, nullptr) == 0 && value != nullptr)
        return value;
    return {};
}

// The file system of `length` bytes at `offset` of `fd`; false when none is recognised.
bool ProbeWithBlkid(int fd, uint64_t offset, uint64_t length, std::string& type, std::string& label)
{
    ProbePtr pr(blkid_new_probe());
    if (!pr || blkid_probe_set_device(pr.get(), fd, static_cast<blkid_loff_t>(offset),
                                      static_cast<blkid_loff_t>(length)) != 0)
        return false;
    blkid_probe_enable_superblocks(pr.get(), 1);
    blkid_probe_set_superblocks_flags(pr.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL);
    blkid_probe_enable_partitions(pr.get(), 0);
    // Zero is the one result that counts: nothing found, conflicting signatures and a read error
    // all end here as not recognised.
    if (blkid_do_safeprobe(pr.get()) != 0)
        return false;
    type = Lookup(pr.get(), "TYPE");
    label = Lookup(pr.get(), "LABEL");
    return !type.empty();
}

// The prober gives up on a volume when any of its reads fails, and a failing card's bad
// sector may lie anywhere it looks. Then the boot sector alone is asked; the driver's own
// checks decide when the volume is opened.
bool ProbeSuperblock(int fd, uint64_t offset, uint64_t length, std::string& type, std::string& label)
{
    if (ProbeWithBlkid(fd, offset, length, type, label))
        return true;
    int err = 0;
    // The source takes over the descriptor it adopts, so it gets a duplicate and the caller's own
    // stays open for further probing.
    std::unique_ptr<CPosixSource> source = CPosixSource::Adopt(::fcntl(fd, F_DUPFD_CLOEXEC, 0), offset, length, err);
    // The source already begins at `offset`, so the boot sector is at 0 within it.
    return source && ProbeBootSector(*source, 0, type, label);
}

// The first line of a sysfs attribute, without its newline. A file that cannot be read gives an
// empty string, which matches none of the values the callers compare with.
std::string ReadSysfs(const std::string& path)
{
    std::ifstream in(path);
    std::string value;
    std::getline(in, value);
    return value;
}

// A block device reports no size through stat, so the kernel is asked. A failed request gives 0,
// which WholeForRawScan then turns down as too small.
uint64_t FileSize(int fd, const struct stat& st)
{
    uint64_t bytes = 0;
    if (S_ISBLK(st.st_mode))
        return ::ioctl(fd, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
    return static_cast<uint64_t>(st.st_size);
}

// Matches at the start of the name alone: "sr0" is skipped, "sda" is not.
bool IsSkippedDeviceName(const std::string& name)
{
    for (const char* prefix : {"ram", "zram", "sr", "fd", "scd"})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// A disk's partitions are subdirectories of its sysfs directory that begin with its name and hold
// a "partition" file, as sda1 does in sda. The second test keeps out other entries. A directory
// that cannot be opened counts as having none, so the disk itself is considered.
bool HasPartitions(const std::string& sysDir, const std::string& name)
{
    DIR* dir = ::opendir(sysDir.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(dir)) {
        const std::string child = e->d_name;
        if (child.rfind(name, 0) == 0 && ::access((sysDir + "/" + child + "/partition").c_str(), F_OK) == 0)
            found = true;
    }
    ::closedir(dir);
    return found;
}

}  // namespace

std::string DisplayNameFor(const SVolumeInfo& v)
{
    if (v.type == kRawScanType)
        return v.name + " (" + CRawDriver::kDescription + ")";
    return v.label.empty() ? v.name : v.name + " (" + v.label + ")";
}

namespace {

// Partition `number` of the image `whole` describes, `length` bytes from `offset`.
SVolumeInfo PartitionOf(const SVolumeInfo& whole, int number, uint64_t offset, uint64_t length)
{
    SVolumeInfo v;
    v.filePath = whole.filePath;
    // The number is the one from the partition table, not a position in the list, so a skipped
    // partition leaves a gap: card.img@1 may be followed by card.img@3.
    v.name = whole.filePath + "@" + std::to_string(number);
    v.offset = offset;
    v.length = length;
    v.driveType = whole.driveType;
    return v;
}

// Nothing this program reads (another file system, a wiped boot sector): the whole image of
// `size` bytes is scanned raw, sector by sector, unless it is too small for that.
std::vector<SVolumeInfo> WholeForRawScan(SVolumeInfo whole, uint64_t size, SError& error)
{
    // An empty result always comes with an error here; AddImage takes the message from it.
    if (size < CRawDriver::kUnitBytes) {
        error = Failure(whole.filePath +
                        ": holds nothing to scan (no FAT, exFAT or NTFS volume found, and too small for a raw scan)");
        return {};
    }
    whole.type = kRawScanType;
    whole.label.clear();
    return {whole};
}

// An image without a descriptor of its own data (evidence, split): its volume or partitions
// are found through the source, as the prober would find them in a plain image.
std::vector<SVolumeInfo> ProbeThroughSource(const std::string& path, SError& error)
{
    std::vector<SVolumeInfo> volumes;
    std::unique_ptr<CSectorSource> source = OpenImageFile(path, 0, 0, error);
    if (!source)
        return volumes;
    SVolumeInfo whole;
    whole.name = whole.filePath = path;
    whole.driveType = kDriveRemovable;
    // The image is tried as a single volume first, since a FAT boot sector ends in the same two
    // signature bytes as a partition table and could be mistaken for one.
    if (ProbeBootSector(*source, 0, whole.type, whole.label)) {
        volumes.push_back(whole);
    } else {
        for (const SPartition& part : ReadPartitionTable(*source)) {
            SVolumeInfo v = PartitionOf(whole, part.number, part.offset, part.length);
            // MakeDriverFor serves as a test here and its driver is thrown away; the volume is
            // opened later. Partitions that fail either test are dropped, and when none is left
            // the whole image is scanned raw.
            if (ProbeBootSector(*source, v.offset, v.type, v.label) && MakeDriverFor(v.type))
                volumes.push_back(v);
        }
    }
    if (volumes.empty())
        return WholeForRawScan(whole, source->SizeInBytes(), error);
    return volumes;
}

}  // namespace

std::vector<SVolumeInfo> ProbeImage(const std::string& path, SError& error)
{
    std::vector<SVolumeInfo> volumes;
    if (ImageKindOf(path) != EImageKind::Plain)
        return ProbeThroughSource(path, error);
    CFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = SystemError(path, errno);
        return volumes;
    }
    struct stat st {};
    // A directory can be opened read-only too, so the successful open above is not enough.
    if (::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        error = Failure(path + ": not a disk image or device");
        return volumes;
    }
    SVolumeInfo whole;
    whole.name = whole.filePath = path;
    // An image file is treated as a removable drive, a device named by its path as a fixed one.
    whole.driveType = S_ISBLK(st.st_mode) ? kDriveFixed : kDriveRemovable;
    if (ProbeSuperblock(fd.get(), 0, 0, whole.type, whole.label)) {
        volumes.push_back(whole);
    } else {
        // A whole card copied with dd starts with a partition table.
        ProbePtr pr(blkid_new_probe());
        // A fresh probe, set the other way round from ProbeWithBlkid: partition table on,
        // superblocks off. The partition list belongs to this probe, which must therefore outlive
        // the loop.
        if (pr && blkid_probe_set_device(pr.get(), fd.get(), 0, 0) == 0) {
            blkid_probe_enable_superblocks(pr.get(), 0);
            blkid_probe_enable_partitions(pr.get(), 1);
            if (blkid_partlist list = blkid_probe_get_partitions(pr.get())) {
                const int count = blkid_partlist_numof_partitions(list);
                for (int i = 0; i < count; ++i) {
                    blkid_partition part = blkid_partlist_get_partition(list, i);
                    const blkid_loff_t start = blkid_partition_get_start(part);
                    const blkid_loff_t size = blkid_partition_get_size(part);
                    // Tested while still signed: a negative start would become a huge offset in
                    // the casts below.
                    if (start < 0 || size <= 0)
                        continue;
                    // The library counts in units of 512 bytes whatever the drive's sector size: a
                    // start of 2048 is byte 1048576.
                    SVolumeInfo v = PartitionOf(whole, blkid_partition_get_partno(part),
                                                static_cast<uint64_t>(start) * 512, static_cast<uint64_t>(size) * 512);
                    if (ProbeSuperblock(fd.get(), v.offset, v.length, v.type, v.label) && MakeDriverFor(v.type))
                        volumes.push_back(v);
                }
            }
        }
    }
    // Partitions were checked for a driver before they were added, so this can apply to the
    // whole-image volume alone, for example one with ext4.
    if (volumes.size() == 1 && volumes.front().offset == 0 && !MakeDriverFor(volumes.front().type))
        volumes.clear();  // another file system: scanned raw below
    if (volumes.empty())
        return WholeForRawScan(whole, FileSize(fd.get(), st), error);
    return volumes;
}

// The driver is chosen before the file is opened, so an unsupported type is reported without
// touching the medium. Without an error the returned driver owns its source.
std::unique_ptr<CFSDriver> OpenProbedVolume(const SVolumeInfo& v, SError& error)
{
    std::unique_ptr<CFSDriver> driver = MakeDriverFor(v.type);
    if (!driver) {
        error = Failure(v.name + ": " + (v.type.empty() ? std::string("unknown") : v.type) +
                        " is not a FAT, exFAT or NTFS volume");
        return nullptr;
    }
    std::unique_ptr<CSectorSource> source = OpenImageFile(v.filePath, v.offset, v.length, error);
    if (!source)
        return nullptr;
    if (!driver->Open(std::move(source), v.driveType, DisplayNameFor(v), v.name)) {
        // The driver's own reason, where it has one, is put in brackets after the general message.
        const std::string& why = driver->OpenProblem();
        error = Failure(v.name + ": the boot sector of this " + v.type + " volume is damaged or not supported" +
                        (why.empty() ? std::string() : " (" + why + ")"));
        return nullptr;
    }
    return driver;
}

std::unique_ptr<CFSDriver> OpenVolumeOnDescriptor(int fd, const SVolumeInfo& v, SError& error)
{
    int err = 0;
    // From here the source owns `fd`. The number is still used for probing below, which works
    // because the source lives until it is moved into the driver.
    std::unique_ptr<CPosixSource> source = CPosixSource::Adopt(fd, v.offset, v.length, err);
    if (!source) {
        error = err == EPERM ? Failure(v.name + ": refused a descriptor that could write to the drive")
                             : SystemError(v.name, err);
        return nullptr;
    }
    // What the service says the drive holds is checked against the drive itself.
    std::string type = v.type;
    std::string label = v.label;
    // When the probe recognises nothing, the type and label given by the service stand.
    if (std::string probedType, probedLabel; ProbeSuperblock(fd, v.offset, v.length, probedType, probedLabel)) {
        type = probedType;
        label = probedLabel;
    }
    std::unique_ptr<CFSDriver> driver = MakeDriverFor(type);
    // A type without a driver becomes a raw scan, and its label is dropped so that DisplayNameFor
    // shows the raw description.
    if (!driver) {
        type = kRawScanType;
        label.clear();
        driver = MakeDriverFor(type);
    }
    SVolumeInfo probed = v;
    probed.type = type;
    probed.label = label;
    // A failure here is final, with no second try as a raw scan: the source and its descriptor
    // have already been handed to the driver.
    if (!driver->Open(std::move(source), v.driveType, DisplayNameFor(probed), v.name)) {
        error = Failure(v.name + ": the boot sector of this " + type + " volume is damaged or not supported");
        return nullptr;
    }
    return driver;
}

// `problem` stays untouched when the first open succeeds. If the raw scan has to step in, it holds
// the first error with a note added; if that fails too, it holds the first error alone, as that
// one names the real cause.
std::unique_ptr<CFSDriver> OpenOrScanRaw(const SVolumeInfo& v, SError* problem)
{
    SError error;
    if (auto driver = OpenProbedVolume(v, error))
        return driver;
    // A raw volume has nothing to fall back to; a second try would repeat the first.
    if (v.type == kRawScanType) {
        if (problem != nullptr)
            *problem = error;
        return nullptr;
    }
    // Its file system is named but cannot be read (a damaged boot sector): nothing of it is
    // given up, its sectors are scanned raw.
    SVolumeInfo raw = v;
    // Offset and length are kept from the copy, so a damaged partition is scanned within its own
    // bounds and not over its neighbours.
    raw.type = kRawScanType;
    raw.label.clear();
    SError rawError;
    std::unique_ptr<CFSDriver> driver = OpenProbedVolume(raw, rawError);
    if (problem != nullptr)
        *problem = driver ? Failure(error.message + "; listed for a raw scan") : error;
    return driver;
}

// Destroys the drivers, so pointers obtained from AddDriver or Drivers() must not be used
// afterwards.
void CDeviceList::Clear()
{
    m_drivers.clear();
    m_imageProblems.clear();
    m_nPermissionDenied = 0;
    m_denied.clear();
}

void CDeviceList::Refresh(const std::vector<std::string>& images)
{
    // Needed first, because EnumerateDevices returns at once while the list holds a driver.
    Clear();
    EnumerateDevices(images);
}

void CDeviceList::EnumerateDevices(const std::vector<std::string>& images)
{
    if (!m_drivers.empty())
        return;
    EnumerateDrives();
    AddImages(images);
}

// The pointer is to the driver itself, not to its slot in the vector, so it stays valid as the
// list grows, until Clear.
CFSDriver* CDeviceList::AddDriver(std::unique_ptr<CFSDriver> driver)
{
    m_drivers.push_back(std::move(driver));
    return m_drivers.back().get();
}

void CDeviceList::AddImages(const std::vector<std::string>& images)
{
    for (const std::string& image : images)
        AddImage(image);
}

void CDeviceList::EnumerateDrives()
{
    const std::string sysBlock = "/sys/class/block";
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(sysBlock.c_str())) {
        while (dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        ::closedir(dir);
    }
    // Directory order is arbitrary; sorting makes the list repeatable. Names compare as text, so
    // sda10 comes before sda2.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string sys = sysBlock + "/" + name;
        // A size of 0 is a drive with no medium in it, such as an empty card reader slot.
        if (IsSkippedDeviceName(name) || ReadSysfs(sys + "/size") == "0" ||
            ReadSysfs(sys + "/device/type") == "5")  // optical
            continue;
        const bool isPartition = ::access((sys + "/partition").c_str(), F_OK) == 0;
        if (!isPartition && HasPartitions(sys, name))
            continue;  // its partitions are listed instead
        // The class entry is a link to the partition's directory, which lies inside its disk's;
        // ".." therefore leads to the disk, where the "removable" attribute is.
        const std::string disk = isPartition ? sys + "/.." : sys;
        SVolumeInfo v;
        v.name = v.filePath = "/dev/" + name;
        v.driveType = ReadSysfs(disk + "/removable") == "1" ? kDriveRemovable : kDriveFixed;
        CFd fd(::open(v.filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) {
            // Only a refusal for lack of rights is reported. Other failures, such as a drive
            // pulled out meanwhile, are passed over silently.
            if (errno == EACCES || errno == EPERM) {
                ++m_nPermissionDenied;
                m_denied.push_back(SystemError(v.filePath, errno).message);
            }
            continue;
        }
        if (!ProbeSuperblock(fd.get(), 0, 0, v.type, v.label) || !MakeDriverFor(v.type)) {
            // A card with another file system or none left: scanned raw. A fixed disk's
            // other file systems are the machine's own, not listed.
            if (v.driveType != kDriveRemovable)
                continue;
            v.type = kRawScanType;
            v.label.clear();
        }
        // The volume is opened anew by its path; `fd` served the probe and is closed at the end of
        // this round. No problem is asked for, so a drive that cannot be opened is simply not
        // listed.
        if (auto driver = OpenOrScanRaw(v, nullptr))
            m_drivers.push_back(std::move(driver));
    }
}

void CDeviceList::AddImage(const std::string& path)
{
    SError error;
    const std::vector<SVolumeInfo> volumes = ProbeImage(path, error);
    if (volumes.empty()) {
        m_imageProblems.push_back(error.message);
        return;
    }
    for (const SVolumeInfo& v : volumes) {
        SError why;
        if (auto driver = OpenOrScanRaw(v, &why))
            m_drivers.push_back(std::move(driver));
        // Checked apart from the driver: a volume that fell back to a raw scan is listed and also
        // leaves a line saying why.
        if (why.Failed())
            m_imageProblems.push_back(why.message);
    }
}
