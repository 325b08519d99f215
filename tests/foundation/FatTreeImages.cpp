#include "FatTreeImages.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/time.h>
#include <vector>

#include "io/PosixSource.h"
#include "support/Tools.h"

namespace {

bool Mtools(std::vector<std::string> argv, const std::string& image)
{
    // The images have no partition table nor a geometry mtools would check.
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    argv.insert(argv.begin() + 1, {"-i", image});
    return RunTool(argv) == 0;
}

// FAT32: mtools takes free clusters from the FSInfo hint, which points past the last file;
// pointing it at the start makes a new file reuse a hole, as a camera does.
void PointFreeHintAtStart(const std::string& image)
{
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    uint8_t boot[512] = {};
    f.read(reinterpret_cast<char*>(boot), sizeof boot);
    const uint64_t fsInfo = uint64_t(boot[48] | boot[49] << 8) * uint64_t(boot[11] | boot[12] << 8);
    const uint8_t two[4] = {2, 0, 0, 0};
    f.seekp(static_cast<std::streamoff>(fsInfo + 492));
    f.write(reinterpret_cast<const char*>(two), sizeof two);
}

std::vector<std::string> MkfsArgs(const std::string& image, const SFatCardShape& shape)
{
    return {"mkfs.fat", "-F", std::to_string(shape.fatBits), "-s", std::to_string(shape.sectorsPerCluster),
            "-n", "CAMERA", image};
}

}  // namespace

bool MakeCameraCard(const std::string& workDir, const std::string& image, const SFatCardShape& shape)
{
    MakeEmptyImage(image, shape.bytes);
    if (RunTool(MkfsArgs(image, shape)) != 0)
        return false;
    const uint64_t cluster = 512u * static_cast<uint64_t>(shape.sectorsPerCluster);
    std::tm when{};
    when.tm_year = kCardYear - 1900;
    when.tm_mon = kCardMonth - 1;
    when.tm_mday = kCardDay;
    when.tm_hour = kCardHour;
    when.tm_min = kCardMinute;
    when.tm_sec = kCardSecond;
    when.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&when);
    uint32_t seed = 7;
    const auto copy = [&](const std::string& path, uint64_t bytes) {
        std::vector<uint8_t> data(bytes);
        for (auto& b : data)
            b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        const std::string local = workDir + "/source.bin";
        WriteFileBytes(local, data);
        const timeval times[2] = {{stamp, 0}, {stamp, 0}};
        ::utimes(local.c_str(), times);
        if (shape.fatBits == 32)
            PointFreeHintAtStart(image);
        return Mtools({"mcopy", "-m", "-o", local, "::/" + path}, image);
    };
    const auto del = [&](const std::string& path) { return Mtools({"mdel", "::/" + path}, image); };
    // The folder to be deleted comes first: made later, it would take the slot of a deleted
    // long name's first part (a case the parser's own tests cover).
    return Mtools({"mmd", "::/GONE"}, image) && copy("GONE/INNER.JPG", cluster + 7) &&
           Mtools({"mmd", "::/DCIM"}, image) && Mtools({"mmd", "::/DCIM/100CANON"}, image) &&
           copy("Été à Zürich.jpg", 2 * cluster + 100) && copy("low.jpg", cluster - 5) &&
           copy("EMPTY.TXT", 0) && copy("del me long.jpg", cluster + 1) && copy("ABC.JPG", 2 * cluster) &&
           del("del me long.jpg") && del("ABC.JPG") &&
           copy("DCIM/100CANON/IMG_0001.JPG", 3 * cluster - 10) &&
           copy("DCIM/100CANON/a long name here.jpeg", cluster + 1) &&
           // D fills B's hole and goes on after C: a live chain that jumps.
           copy("DCIM/100CANON/A.JPG", 2 * cluster) && copy("DCIM/100CANON/B.JPG", 3 * cluster) &&
           copy("DCIM/100CANON/C.JPG", 2 * cluster) && del("DCIM/100CANON/B.JPG") &&
           copy("DCIM/100CANON/D.JPG", 6 * cluster - 1) &&
           // The same again, then deleted: a deleted file whose chain jumped.
           copy("DCIM/100CANON/G.JPG", 2 * cluster) && copy("DCIM/100CANON/H.JPG", cluster) &&
           del("DCIM/100CANON/G.JPG") && copy("DCIM/100CANON/deleted fragmented.jpg", 4 * cluster) &&
           del("DCIM/100CANON/deleted fragmented.jpg") && Mtools({"mdeltree", "::/GONE"}, image);
}

bool QuickFormat(const std::string& image, const SFatCardShape& shape) { return RunTool(MkfsArgs(image, shape)) == 0; }

std::unique_ptr<CFATDriver> OpenFatImage(const std::string& image)
{
    int err = 0;
    auto source = CPosixSource::Open(image, 0, 0, err);
    if (!source)
        return nullptr;
    auto driver = std::make_unique<CFATDriver>();
    if (!driver->Open(std::move(source), kDriveRemovable, image, image))
        return nullptr;
    return driver;
}
