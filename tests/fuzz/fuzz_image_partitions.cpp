// The device list's path for disk image files: the input is written to a temporary image
// file, which is probed (a whole volume, or a partition table whose FAT and NTFS partitions
// become drives of their own), and every volume found is opened and looked at as the device
// list and a scan would.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "FuzzVolumes.h"
#include "fs/DeviceList.h"

namespace {
// One image file per fuzzing process, rewritten for every input.
class CScratchImage {
public:
    CScratchImage()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumisave-fuzz-XXXXXX";
        m_fd = ::mkstemp(pattern.data());
        FuzzCheck(m_fd >= 0, "cannot make the scratch image");
        m_path = pattern;
    }
    ~CScratchImage()
    {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    const std::string& Write(const uint8_t* data, size_t size)
    {
        FuzzCheck(::ftruncate(m_fd, 0) == 0, "cannot empty the scratch image");
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pwrite(m_fd, data + done, size - done, static_cast<off_t>(done));
            FuzzCheck(n > 0, "cannot write the scratch image");
            done += static_cast<size_t>(n);
        }
        return m_path;
    }

private:
    int m_fd = -1;
    std::string m_path;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CScratchImage image;
    const std::string& path = image.Write(data, size);
    SError error;
    const std::vector<SVolumeInfo> volumes = ProbeImage(path, error);
    FuzzCheck(!volumes.empty() || error.Failed(), "no volume and no reason");
    for (const SVolumeInfo& v : volumes) {
        FuzzCheck(v.filePath == path, "a volume of another file");
        FuzzCheck(v.length == 0 || v.offset + v.length > v.offset, "a partition whose end wraps");
        SError why;
        std::unique_ptr<CFSDriver> driver = OpenProbedVolume(v, why);
        if (!driver) {
            FuzzCheck(why.Failed(), "a volume refused without a reason");
            continue;
        }
        FuzzCheck(driver->VolumeSize() <= size, "a volume larger than its image");
        ProbeFirstClusters(*driver, 16);
    }
    return 0;
}
