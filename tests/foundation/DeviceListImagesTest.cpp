// The device list on disk image files: whole FAT and NTFS volumes, files that hold no such
// volume (one clear line each), and a card image with a partition table whose FAT
// partitions are listed one by one, each read at its own offset.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "ToolReports.h"
#include "UnchangedImages.h"
#include "support/Tools.h"
#include "fs/DeviceList.h"
#include "items/OutputFile.h"
#include "support/TempDir.h"

namespace {

// The capacity column's rule, applied to a byte count an independent tool reported.
std::string CapacityTextFor(uint64_t bytes)
{
    char text[32];
    // The comparison is strict, so exactly 1 GiB is still written as "1024 MB", while 1.5 GiB
    // becomes "1.5 GB". Megabytes are cut off, not rounded.
    if (bytes > (uint64_t{1} << 30))
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / double(uint64_t{1} << 30));
    else
        std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(bytes >> 20));
    return text;
}

// Picks the drivers whose device path begins with the prefix, so an image path finds the image
// itself as well as its partitions, which add "@1", "@2" and so on. A path that happens to begin
// another file's path would match that one too. The pointers belong to the list and must not be
// used after it is cleared or refreshed.
std::vector<const CFSDriver*> DriversFor(const CDeviceList& list, const std::string& prefix)
{
    std::vector<const CFSDriver*> found;
    for (const auto& d : list.Drivers())
        if (d->DevicePath().rfind(prefix, 0) == 0)
            found.push_back(d.get());
    return found;
}

std::vector<uint8_t> Head(const std::string& path, size_t n)
{
    std::vector<uint8_t> bytes(n);
    // If the file is shorter than n, the rest of the buffer stays zero and no error is reported.
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    return bytes;
}

class DeviceListImages : public CImageTest {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests of this fixture can use
        // both tools without asking again.
        if (!HaveTool("mkfs.fat") || !HaveTool("fsck.fat"))
            GTEST_SKIP() << "dosfstools missing";
    }
};

TEST_F(DeviceListImages, FatAndNtfsImagesAreListedAfterTheDrives)
{
    if (!HaveTool("mkntfs") || !HaveTool("fsstat"))
        GTEST_SKIP() << "ntfs-3g or sleuthkit missing";
    const std::string fat = m_dir.File("card.img");
    const std::string ntfs = m_dir.File("disk.img");
    ASSERT_TRUE(MakeFatImage(fat, 16u << 20, 16, 4, 512, "CAMERA"));
    ASSERT_TRUE(MakeNtfsImage(ntfs, 16u << 20, 4096));
    Watch(fat);
    Watch(ntfs);
    std::string why;
    const auto fsck = RunFsckFat(fat, why);
    ASSERT_TRUE(fsck) << why;
    const auto stat = RunFsstat(ntfs, why);
    ASSERT_TRUE(stat) << why;

    CDeviceList list;
    list.EnumerateDevices({fat, ntfs});
    EXPECT_TRUE(list.ImageProblems().empty());
    // The machine's own drives may be listed as well, and how many there are is not known here.
    // The test therefore asks for at least two and counts from the end.
    ASSERT_GE(list.Drivers().size(), 2u);
    // The images come last, in the order given.
    const CFSDriver& f = *list.Drivers()[list.Drivers().size() - 2];
    const CFSDriver& n = *list.Drivers().back();
    EXPECT_EQ(f.DevicePath(), fat);
    EXPECT_EQ(f.DisplayName(), fat + " (CAMERA)");
    EXPECT_EQ(f.FileSystemName(), "FAT16");
    EXPECT_EQ(f.GetCapacityText(), CapacityTextFor(fsck->dataBytes));
    EXPECT_EQ(f.DriveType(), kDriveRemovable);
    EXPECT_EQ(f.DisplayName(), fat + " (CAMERA)");
    EXPECT_EQ(n.DevicePath(), ntfs);
    EXPECT_EQ(n.DisplayName(), ntfs + " (CAMERA)");
    EXPECT_EQ(n.FileSystemName(), "NTFS");
    // NTFS clusters are numbered from 0, so the last number plus one is the count. The FAT
    // capacity above is that of the data region alone.
    EXPECT_EQ(n.GetCapacityText(), CapacityTextFor((stat->lastCluster + 1) * stat->clusterSize));

    // A second enumeration into the filled list adds nothing; a refresh rebuilds it.
    const size_t count = list.Drivers().size();
    list.EnumerateDevices({fat, ntfs});
    EXPECT_EQ(list.Drivers().size(), count);
    // Only the images passed this time are listed again, so the FAT image drops out. The
    // references f and n point at drivers from before the refresh and must not be used from here
    // on.
    list.Refresh({ntfs});
    EXPECT_EQ(DriversFor(list, fat).size(), 0u);
    EXPECT_EQ(DriversFor(list, ntfs).size(), 1u);
    list.Clear();
    EXPECT_TRUE(list.Drivers().empty());
}

TEST_F(DeviceListImages, VolumeWithoutLabelIsListedByPathAlone)
{
    const std::string image = m_dir.File("nolabel.img");
    MakeEmptyImage(image, 2u << 20);
    // Run directly instead of through MakeFatImage, with no label option, so that the volume has
    // no name to show in brackets.
    ASSERT_EQ(RunTool({"mkfs.fat", "-F", "12", image}), 0);
    Watch(image);
    CDeviceList list;
    list.EnumerateDevices({image});
    const auto drivers = DriversFor(list, image);
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0]->DisplayName(), image);
    EXPECT_EQ(drivers[0]->FileSystemName(), "FAT12");
}

// ---------------------------------------------------------------------------------------
// Files that hold no FAT or NTFS volume: no drive, one line that names the file and says why.

struct SNotAVolumeCase {
    const char* name;
    std::function<bool(const std::string& path)> make;  // false: cannot make it here (skip)
    const char* why;
};

void PrintTo(const SNotAVolumeCase& c, std::ostream* os) { *os << c.name; }

class NotAVolume : public CImageTest, public ::testing::WithParamInterface<SNotAVolumeCase> {};

TEST_P(NotAVolume, GivesOneClearLineAndNoDrive)
{
    const SNotAVolumeCase& c = GetParam();
    const std::string path = m_dir.File("input");
    // Only a false result skips the case. MissingFile returns true without creating anything,
    // because the absent path is its input.
    if (!c.make(path))
        GTEST_SKIP() << "cannot make this input here";
    // The missing path and the folder have no file content to watch, so they are left out.
    const bool isFile = ::access(path.c_str(), F_OK) == 0 && !std::filesystem::is_directory(path);
    if (isFile)
        Watch(path);
    CDeviceList list;
    list.EnumerateDevices({path});
    EXPECT_TRUE(DriversFor(list, path).empty());
    // Exactly one line per input: it begins with the path as it was given, contains the expected
    // reason and has no line break, so it can be shown as it is.
    ASSERT_EQ(list.ImageProblems().size(), 1u);
    const std::string& line = list.ImageProblems()[0];
    EXPECT_EQ(line.rfind(path, 0), 0u) << line;
    EXPECT_NE(line.find(c.why), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, NotAVolume,
    ::testing::Values(
        SNotAVolumeCase{"RandomBytes",
                        [](const std::string& p) {
                            std::vector<uint8_t> bytes(1 << 20);
                            for (size_t i = 0; i < bytes.size(); ++i)
                                bytes[i] = uint8_t(i * 2654435761u >> 13);
                            WriteFileBytes(p, bytes);
                            return true;
                        },
                        "no FAT, exFAT or NTFS volume found"},
        SNotAVolumeCase{"Zeros",
                        [](const std::string& p) {
                            MakeEmptyImage(p, 4u << 20);
                            return true;
                        },
                        "no FAT, exFAT or NTFS volume found"},
        SNotAVolumeCase{"EmptyFile",
                        [](const std::string& p) {
                            MakeEmptyImage(p, 0);
                            return true;
                        },
                        "no FAT, exFAT or NTFS volume found"},
        SNotAVolumeCase{"OtherFileSystem",
                        [](const std::string& p) {
                            MakeEmptyImage(p, 4u << 20);
                            // The tool is looked for first, so a machine without mkfs.ext4 skips
                            // the case instead of failing it. The option -F makes it accept a
                            // plain file instead of a block device.
                            return HaveTool("mkfs.ext4") && RunTool({"mkfs.ext4", "-q", "-F", p}) == 0;
                        },
                        "ext4 is not a FAT, exFAT or NTFS volume"},
        SNotAVolumeCase{"MissingFile", [](const std::string&) { return true; }, "No such file or directory"},
        SNotAVolumeCase{"Folder", [](const std::string& p) { return std::filesystem::create_directory(p); },
                        "not a disk image or device"}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// A whole card copied with dd: an MBR with two FAT partitions and an empty third one.

class PartitionedImage : public CImageTest {
protected:
    void SetUp() override
    {
        if (!HaveTool("mkfs.fat") || !HaveTool("sfdisk") || !HaveTool("fsck.fat"))
            GTEST_SKIP() << "dosfstools or sfdisk (package fdisk) missing";
        m_image = m_dir.File("card.img");
        m_parts = {m_dir.File("p1.img"), m_dir.File("p2.img")};
        // Each volume is exactly as large as the partition it will fill: 4 MiB is 8192 sectors of
        // 512 bytes, and 6 MiB is 12288.
        ASSERT_TRUE(MakeFatImage(m_parts[0], 4u << 20, 16, 1, 512, "CAMERA"));
        ASSERT_TRUE(MakeFatImage(m_parts[1], 6u << 20, 12, 4, 512, "HOLIDAY"));
        // 12 MiB is 24576 sectors, just enough for the table below, whose third partition ends at
        // 22528 + 2048 = 24576.
        MakeEmptyImage(m_image, 12u << 20);
        const std::string script = m_dir.File("table.sfdisk");
        // The temporary stream is closed at the end of this statement, so the whole script is on
        // disk before sfdisk reads it. The partitions follow each other without gaps: 2048 + 8192
        // = 10240, and 10240 + 12288 = 22528.
        std::ofstream(script) << "label: dos\n"
                                 "start=2048, size=8192, type=6\n"
                                 "start=10240, size=12288, type=c\n"
                                 "start=22528, size=2048, type=83\n";
        // A shell is needed for the input redirection. The two paths are passed as $0 and $1 and
        // not pasted into the command, so spaces or quotes in them do no harm.
        ASSERT_EQ(RunTool({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", m_image, script}), 0);
        // Only the first two partitions receive a volume; the third keeps its zeros. The copy must
        // come after sfdisk has written the table, and in|out mode keeps that table in place.
        for (size_t i = 0; i < 2; ++i) {
            const std::vector<uint8_t> bytes = ReadFileBytes(m_parts[i]);
            std::fstream f(m_image, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(m_offsets[i]));
            f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            ASSERT_TRUE(f.good());
        }
        Watch(m_image);
    }
    std::string m_image;
    std::vector<std::string> m_parts;
    // These must agree with the start sectors in the sfdisk script: 2048 * 512 is 1 MiB and 10240
    // * 512 is 5 MiB.
    const uint64_t m_offsets[2] = {2048 * 512, 10240 * 512};
};

TEST_F(PartitionedImage, ProbeFindsEachFatPartitionAtItsOffset)
{
    SError error;
    const auto volumes = ProbeImage(m_image, error);
    // The table has three entries, but the third holds no volume. It is left out without making
    // the probe fail.
    ASSERT_EQ(volumes.size(), 2u) << error.message;
    // The number after "@" counts from 1, while the vector counts from 0.
    EXPECT_EQ(volumes[0].name, m_image + "@1");
    EXPECT_EQ(volumes[0].offset, m_offsets[0]);
    EXPECT_EQ(volumes[0].length, 8192u * 512);
    EXPECT_EQ(volumes[0].label, "CAMERA");
    EXPECT_EQ(volumes[0].type, "vfat");
    EXPECT_EQ(volumes[1].name, m_image + "@2");
    EXPECT_EQ(volumes[1].offset, m_offsets[1]);
    EXPECT_EQ(volumes[1].length, 12288u * 512);
    EXPECT_EQ(volumes[1].label, "HOLIDAY");
    EXPECT_EQ(DisplayNameFor(volumes[1]), m_image + "@2 (HOLIDAY)");
}

TEST_F(PartitionedImage, EachPartitionIsADriveLaidOutLikeItsOwnImage)
{
    CDeviceList list;
    list.EnumerateDevices({m_image});
    // The empty third partition is not reported as a problem either, since the image does hold
    // volumes that can be listed.
    EXPECT_TRUE(list.ImageProblems().empty());
    const auto drivers = DriversFor(list, m_image);
    ASSERT_EQ(drivers.size(), 2u);
    const char* labels[] = {"CAMERA", "HOLIDAY"};
    const char* kinds[] = {"FAT16", "FAT12"};
    for (size_t i = 0; i < 2; ++i) {
        const CFSDriver& d = *drivers[i];
        const std::string name = m_image + "@" + std::to_string(i + 1);
        EXPECT_EQ(d.DevicePath(), name);
        EXPECT_EQ(d.DisplayName(), name + " (" + labels[i] + ")");
        EXPECT_EQ(d.FileSystemName(), kinds[i]);
        // Read at the partition's offset: its boot sector is the partition's own.
        const std::vector<uint8_t> boot = Head(m_parts[i], 512);
        // This form of std::equal takes its length from the first range alone, so the driver's
        // boot sector must hold at least 512 bytes.
        EXPECT_TRUE(std::equal(boot.begin(), boot.end(), d.BootSector().begin())) << name;
        std::string why;
        // fsck.fat reads the partition's separate image, so its sector numbers count from the
        // start of the volume. The driver must report the same ones, without adding the 2048 or
        // 10240 sectors that lie before the partition on the card.
        const auto fsck = RunFsckFat(m_parts[i], why);
        ASSERT_TRUE(fsck) << why;
        EXPECT_EQ(d.ClusterCount(), fsck->dataClusters);
        EXPECT_EQ(d.FirstDataSector(), fsck->dataStartSector);
        EXPECT_EQ(d.BytesPerCluster(), fsck->bytesPerCluster);
        EXPECT_EQ(d.LastCluster(), fsck->dataClusters + 1);
        // The size is the partition's length, not that of the 12 MiB image around it.
        EXPECT_EQ(d.VolumeSize(), i == 0 ? 8192u * 512 : 12288u * 512);
        EXPECT_EQ(d.GetCapacityText(), CapacityTextFor(fsck->dataBytes));
        // The partition's last cluster is read from inside it.
        EXPECT_NE(const_cast<CFSDriver&>(d).ClusterData(d.LastCluster()), nullptr);
    }
}

// What went wrong reaches the front ends as one value: the system's error number where there
// is one, and the line to show.
TEST(ErrorValue, CarriesTheSystemsNumberAndOneLine)
{
    CTempDir dir;
    const std::string missing = dir.File("no-such-card.img");
    SError error;
    EXPECT_TRUE(ProbeImage(missing, error).empty());
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.message, missing + ": " + std::strerror(ENOENT));

    // A file that is there but holds no volume: a reason without a system error.
    const std::string text = dir.File("notes.txt");
    std::ofstream(text) << "not a card";
    // Reset first, because the ENOENT from the missing file would otherwise still be in the value
    // when the code is checked below.
    error = {};
    EXPECT_TRUE(ProbeImage(text, error).empty());
    // A failure may have code 0, so callers must ask Failed() and not test the code to learn
    // whether something went wrong.
    EXPECT_TRUE(error.Failed());
    EXPECT_EQ(error.code, 0);

    CDiskFile file;
    // Create does not make missing parent folders; the system's ENOENT is passed on, and the text
    // says which step failed.
    EXPECT_FALSE(file.Create(dir.File("no-such-folder/Cluster_2.JPG")));
    EXPECT_EQ(file.Error().code, ENOENT);
    EXPECT_EQ(file.ErrorText().rfind("Cannot create ", 0), 0u) << file.ErrorText();
}

}  // namespace
