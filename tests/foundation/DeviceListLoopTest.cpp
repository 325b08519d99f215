// The device list on real block devices: FAT, exFAT and NTFS images attached read-only to
// loop devices are listed from /sys/class/block with libblkid, named "/dev/loopN (LABEL)",
// and laid out as their image files are. Needs root; skips cleanly without it.
#include <gtest/gtest.h>

#include <fstream>

#include "LoopDevice.h"
#include "ToolReports.h"
#include "UnchangedImages.h"
#include "support/ExfatVolume.h"
#include "support/Tools.h"
#include "fs/DeviceList.h"
#include "io/PosixSource.h"

namespace {

const CFSDriver* Find(const CDeviceList& list, const std::string& devicePath)
{
    for (const auto& d : list.Drivers())
        if (d->DevicePath() == devicePath)
            return d.get();
    return nullptr;
}


std::string MegabytesText(uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// Loop devices belong to the fixture and are detached when it goes, whatever the test did.
class DeviceListLoop : public CImageTest {
protected:
    // The attached device, or null (the reason in m_why) when this machine cannot attach one.
    CLoopDevice* Attach(const std::string& image, unsigned sectorBytes = 0)
    {
        m_loops.push_back(std::make_unique<CLoopDevice>(image, sectorBytes));
        if (m_loops.back()->Attached())
            return m_loops.back().get();
        m_why = m_loops.back()->Why();
        return nullptr;
    }
    std::vector<std::unique_ptr<CLoopDevice>> m_loops;
    std::string m_why;
};

TEST_F(DeviceListLoop, FatVolumeOnALoopDevice)
{
    if (!HaveTool("mkfs.fat") || !HaveTool("fsck.fat"))
        GTEST_SKIP() << "dosfstools missing";
    const std::string image = m_dir.File("card.img");
    ASSERT_TRUE(MakeFatImage(image, 16u << 20, 16, 4, 512, "CAMERA"));
    Watch(image);
    std::string why;
    const auto fsck = RunFsckFat(image, why);
    ASSERT_TRUE(fsck) << why;
    auto loop = Attach(image);
    if (!loop)
        GTEST_SKIP() << m_why;

    CDeviceList list;
    list.EnumerateDevices();
    const CFSDriver* d = Find(list, loop->Path());
    ASSERT_NE(d, nullptr) << loop->Path() << " is not listed";
    EXPECT_EQ(d->DisplayName(), loop->Path() + " (CAMERA)");
    EXPECT_EQ(d->FileSystemName(), "FAT16");
    EXPECT_EQ(d->GetCapacityText(), MegabytesText(fsck->dataBytes));
    EXPECT_EQ(d->DriveType(), kDriveFixed);  // a loop device is not removable
    EXPECT_EQ(d->ClusterCount(), fsck->dataClusters);
    EXPECT_EQ(d->FirstDataSector(), fsck->dataStartSector);
    EXPECT_EQ(d->LastCluster(), fsck->dataClusters + 1);
    const CSectorSource* source = d->Source();
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->IsBlockDevice());
    EXPECT_EQ(source->SizeInBytes(), 16u << 20);

    // Detached, it leaves the list at the next refresh. The kernel frees a device only at
    // its last close: the list lets go of it first, and Detach waits until the image is gone
    // (other tests listing the machine's drives may hold it for a while). Tests run in
    // parallel: another one may attach its own image to the freed device at once, which is
    // then rightly listed.
    const std::string path = loop->Path();
    list.Clear();
    ASSERT_TRUE(loop->Detach()) << loop->Why();
    list.Refresh();
    if (Find(list, path) != nullptr) {
        EXPECT_NE(BackingFile(path), image) << path << " still lists the detached image";
    }
}

TEST_F(DeviceListLoop, NtfsVolumeOnALoopDevice)
{
    if (!HaveTool("mkntfs") || !HaveTool("fsstat"))
        GTEST_SKIP() << "ntfs-3g or sleuthkit missing";
    const std::string image = m_dir.File("disk.img");
    ASSERT_TRUE(MakeNtfsImage(image, 16u << 20, 4096));
    Watch(image);
    std::string why;
    const auto stat = RunFsstat(image, why);
    ASSERT_TRUE(stat) << why;
    auto loop = Attach(image);
    if (!loop)
        GTEST_SKIP() << m_why;

    CDeviceList list;
    list.EnumerateDevices();
    const CFSDriver* d = Find(list, loop->Path());
    ASSERT_NE(d, nullptr) << loop->Path() << " is not listed";
    EXPECT_EQ(d->DisplayName(), loop->Path() + " (CAMERA)");
    EXPECT_EQ(d->FileSystemName(), "NTFS");
    EXPECT_EQ(d->ClusterCount(), stat->lastCluster + 1);
    EXPECT_EQ(d->GetCapacityText(), MegabytesText((stat->lastCluster + 1) * stat->clusterSize));
}

TEST_F(DeviceListLoop, FourKilobyteSectorDeviceWithAFat32Volume)
{
    if (!HaveTool("mkfs.fat") || !HaveTool("fsck.fat"))
        GTEST_SKIP() << "dosfstools missing";
    const std::string image = m_dir.File("big.img");
    ASSERT_TRUE(MakeFatImage(image, 300u << 20, 32, 1, 4096, "BIGCARD"));
    Watch(image);
    std::string why;
    const auto fsck = RunFsckFat(image, why);
    ASSERT_TRUE(fsck) << why;
    auto loop = Attach(image, 4096);
    if (!loop)
        GTEST_SKIP() << m_why;

    CDeviceList list;
    list.EnumerateDevices();
    const CFSDriver* d = Find(list, loop->Path());
    ASSERT_NE(d, nullptr) << loop->Path() << " is not listed";
    EXPECT_EQ(d->Source()->BytesPerSector(), 4096u) << "the device's own sector size";
    EXPECT_EQ(d->DisplayName(), loop->Path() + " (BIGCARD)");
    EXPECT_EQ(d->FileSystemName(), "FAT32");
    EXPECT_EQ(d->BytesPerSector(), 4096u);
    EXPECT_EQ(d->ClusterCount(), fsck->dataClusters);
    EXPECT_EQ(d->FirstDataSector(), fsck->dataStartSector);
    EXPECT_EQ(d->LastCluster(), fsck->dataClusters + 1);
    EXPECT_NE(const_cast<CFSDriver*>(d)->ClusterData(d->LastCluster()), nullptr);
}

TEST_F(DeviceListLoop, ExfatVolumeOnALoopDevice)
{
    std::string why;
    if (!CanMakeExfat(why))
        GTEST_SKIP() << why;
    const std::string image = m_dir.File("card.img");
    ASSERT_TRUE(MakeExfatImage(image, 64u << 20, 32768, "SDXC"));
    Watch(image);
    auto loop = Attach(image);
    if (!loop)
        GTEST_SKIP() << m_why;

    CDeviceList list;
    list.EnumerateDevices();
    const CFSDriver* d = Find(list, loop->Path());
    ASSERT_NE(d, nullptr) << loop->Path() << " is not listed";
    EXPECT_EQ(d->DisplayName(), loop->Path() + " (SDXC)");
    EXPECT_EQ(d->FileSystemName(), "exFAT");
    EXPECT_EQ(d->BytesPerCluster(), 32768u);
    // The capacity is the cluster heap's.
    EXPECT_EQ(d->GetCapacityText(), MegabytesText(uint64_t{d->ClusterCount()} * 32768));
    EXPECT_EQ(d->LastCluster(), d->ClusterCount() + 1);
    list.Clear();
    ASSERT_TRUE(loop->Detach()) << loop->Why();
}

TEST_F(DeviceListLoop, UnlabelledAndNonVolumeDevices)
{
    if (!HaveTool("mkfs.fat"))
        GTEST_SKIP() << "dosfstools missing";
    const std::string plain = m_dir.File("plain.img");
    MakeEmptyImage(plain, 2u << 20);
    ASSERT_EQ(RunTool({"mkfs.fat", "-F", "12", plain}), 0);
    const std::string zeros = m_dir.File("zeros.img");
    MakeEmptyImage(zeros, 2u << 20);
    Watch(plain);
    Watch(zeros);
    auto plainLoop = Attach(plain);
    auto zerosLoop = Attach(zeros);
    if (!plainLoop || !zerosLoop)
        GTEST_SKIP() << m_why;

    CDeviceList list;
    list.EnumerateDevices();
    const CFSDriver* d = Find(list, plainLoop->Path());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->DisplayName(), plainLoop->Path());
    EXPECT_EQ(d->FileSystemName(), "FAT12");
    // A device without a FAT, exFAT or NTFS volume is left out silently.
    EXPECT_EQ(Find(list, zerosLoop->Path()), nullptr);
    EXPECT_TRUE(list.ImageProblems().empty());
}

}  // namespace
