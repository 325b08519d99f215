// The exFAT driver against real cards: formatted by mkfs.exfat, filled and pruned through
// exfat-fuse the way a computer does it, then read by the driver and by the sleuthkit (fsstat,
// fls, istat, blkls). Layout, names, folders, deleted marks, sizes, clusters and the bitmap
// agree; times agree with what the mounted volume reported; a quick format leaves the
// folders findable.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "NtfsToolReports.h"
#include "ToolReports.h"
#include "UnchangedImages.h"
#include "fs/DeviceList.h"
#include "fs/exfat/ExfatDriver.h"
#include "io/PosixSource.h"
#include "support/ExfatVolume.h"
#include "support/Tools.h"

namespace {

struct SExfatShape {
    const char* name;
    uint64_t bytes;
    uint32_t clusterBytes;
};
void PrintTo(const SExfatShape& s, std::ostream* os) { *os << s.name; }

std::string PathOf(const SFileRecord& r) { return r.folder.empty() ? r.name : r.folder + "/" + r.name; }

std::vector<uint32_t> Clusters(const std::vector<SClusterRun>& runs)
{
    std::vector<uint32_t> out;
    for (const SClusterRun& r : runs)
        for (uint32_t i = 0; i < r.count; ++i)
            out.push_back(r.first + i);
    return out;
}

std::vector<uint32_t> ClustersOfSectors(const CExfatDriver& driver, const std::vector<uint64_t>& sectors)
{
    std::vector<uint32_t> out;
    for (uint64_t s : sectors) {
        const auto c = static_cast<uint32_t>((s - driver.FirstDataSector()) / driver.SectorsPerCluster() + 2);
        if (out.empty() || out.back() != c)
            out.push_back(c);
    }
    return out;
}

std::unique_ptr<CExfatDriver> OpenExfat(const std::string& image)
{
    int err = 0;
    auto source = CPosixSource::Open(image, 0, 0, err);
    auto driver = std::make_unique<CExfatDriver>();
    if (!source || !driver->Open(std::move(source), kDriveRemovable, image, image)) {
        ADD_FAILURE() << image << ": " << driver->OpenProblem();
        return nullptr;
    }
    return driver;
}

// One card of each shape for the whole suite: filling it through FUSE takes a moment.
class ExfatMatchesTools : public CImageTest, public testing::WithParamInterface<SExfatShape> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!CanFillExfat(why))
            GTEST_SKIP() << why;
        if (!HaveTool("fls") || !HaveTool("istat") || !HaveTool("fsstat") || !HaveTool("blkls"))
            GTEST_SKIP() << "sleuthkit missing";
        m_image = m_dir.File("card.img");
        ASSERT_TRUE(MakeExfatImage(m_image, GetParam().bytes, GetParam().clusterBytes, "CARD"));
        m_files = ExfatCameraCardFiles(GetParam().clusterBytes);
        // Written in a zone 5:30 east of UTC: the entries carry that offset.
        const std::string problem = FillExfatCard(m_image, m_dir.File("mnt"), GetParam().clusterBytes, m_files,
                                                  "Asia/Kolkata");
        ASSERT_EQ(problem, "");
        std::string fsstat;
        // The sleuthkit reads exFAT since 4.5; an older one does not know the type.
        if (RunTool({"fsstat", m_image}, &fsstat) != 0 || fsstat.find("File System Type: exFAT") == std::string::npos)
            GTEST_SKIP() << "this sleuthkit does not read exFAT";
        m_fsstat = fsstat;
    }

    std::string m_image;
    std::string m_fsstat;
    std::vector<SExfatCardFile> m_files;
};

TEST_P(ExfatMatchesTools, LayoutAsFsstatReportsIt)
{
    Watch(m_image);
    auto driver = OpenExfat(m_image);
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(driver->UsesBackupBootRegion());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(m_fsstat, m, std::regex(R"(Sector Size: (\d+))")));
    EXPECT_EQ(driver->BytesPerSector(), std::stoul(m[1]));
    ASSERT_TRUE(std::regex_search(m_fsstat, m, std::regex(R"(Cluster Size: (\d+))")));
    EXPECT_EQ(driver->BytesPerCluster(), std::stoul(m[1]));
    EXPECT_EQ(driver->BytesPerCluster(), GetParam().clusterBytes);
    ASSERT_TRUE(std::regex_search(m_fsstat, m, std::regex(R"(Cluster Range: (\d+) - (\d+))")));
    EXPECT_EQ(driver->FirstCluster(), std::stoul(m[1]));
    EXPECT_EQ(driver->LastCluster(), std::stoul(m[2]));
    ASSERT_TRUE(std::regex_search(m_fsstat, m, std::regex(R"(\*\* Cluster Heap: (\d+) - (\d+))")));
    EXPECT_EQ(driver->FirstDataSector(), std::stoull(m[1]));
    EXPECT_EQ(driver->ClusterOffset(driver->LastCluster()) + driver->BytesPerCluster(),
              (std::stoull(m[2]) + 1) * driver->BytesPerSector());
    ASSERT_TRUE(std::regex_search(m_fsstat, m, std::regex(R"(\*\*\* Root Directory: (\d+) - (\d+))")));
    EXPECT_EQ(driver->ClusterToSector(driver->RootDirCluster()), std::stoull(m[1]));
}

TEST_P(ExfatMatchesTools, NamesFoldersSizesAndDeletedMarksAsFlsListsThem)
{
    Watch(m_image);
    std::string why;
    const auto fls = RunFls(m_image, why);
    ASSERT_TRUE(fls) << why;
    auto driver = OpenExfat(m_image);
    ASSERT_NE(driver, nullptr);
    const SFileRecords records = driver->ReadFileRecords({});
    std::map<std::string, const SFileRecord*> ours;
    for (const SFileRecord& r : records.files)
        EXPECT_TRUE(ours.emplace(PathOf(r), &r).second) << "listed twice: " << PathOf(r);
    size_t files = 0;
    for (const SFlsEntry& e : *fls) {
        if (e.type != 'r' || e.path == "$ALLOC_BITMAP" || e.path == "$UPCASE_TABLE")
            continue;
        ++files;
        const auto it = ours.find(e.path);
        ASSERT_NE(it, ours.end()) << "fls lists " << e.path << ", the driver does not";
        EXPECT_EQ(it->second->deleted, e.deleted) << e.path;
        EXPECT_EQ(it->second->size, e.size) << e.path;
    }
    EXPECT_EQ(records.files.size(), files);
    EXPECT_EQ(records.untrusted, 0);

    // What went onto the card, independently of fls: every file under its own name and
    // folder, deleted or not, with the time the mounted volume gave it (in UTC, whatever
    // zone wrote it; the sleuthkit leaves the zone offset out, so it is not asked).
    EXPECT_EQ(records.files.size(), m_files.size());
    for (const SExfatCardFile& f : m_files) {
        const auto it = ours.find(f.path);
        ASSERT_NE(it, ours.end()) << f.path;
        EXPECT_EQ(it->second->deleted, f.deleted) << f.path;
        EXPECT_EQ(it->second->size, f.bytes.size()) << f.path;
        EXPECT_EQ(it->second->modified, f.modified) << f.path;
    }
}

TEST_P(ExfatMatchesTools, ClustersOfEveryFileAndFolderAsIstatListsThem)
{
    Watch(m_image);
    std::string why;
    const auto fls = RunFls(m_image, why);
    ASSERT_TRUE(fls) << why;
    auto driver = OpenExfat(m_image);
    ASSERT_NE(driver, nullptr);
    const SFileRecords records = driver->ReadFileRecords({});
    std::map<std::string, const SFileRecord*> ours;
    for (const SFileRecord& r : records.files)
        ours.emplace(PathOf(r), &r);

    std::set<uint32_t> folderStarts, folderClusters;
    for (const SFlsEntry& e : *fls) {
        if (e.path == "$ALLOC_BITMAP" || e.path == "$UPCASE_TABLE")
            continue;
        const auto sectors = RunIstatSectors(m_image, e.address, why);
        ASSERT_TRUE(sectors) << why;
        const std::vector<uint32_t> theirs = ClustersOfSectors(*driver, *sectors);
        if (e.type == 'd') {
            ASSERT_FALSE(theirs.empty()) << e.path;
            folderStarts.insert(theirs.front());
            folderClusters.insert(theirs.begin(), theirs.end());
            continue;
        }
        const SFileRecord& r = *ours.at(e.path);
        EXPECT_EQ(r.firstCluster, theirs.empty() ? 0u : theirs.front()) << e.path;
        if (r.runsKnown) {
            EXPECT_EQ(Clusters(r.runs), theirs) << e.path;
        } else {
            // A deleted file whose FAT chain is gone: taken as contiguous, as istat does.
            EXPECT_TRUE(r.deleted) << e.path;
            const uint64_t clusters = (r.size + driver->BytesPerCluster() - 1) / driver->BytesPerCluster();
            EXPECT_EQ(r.runs, (std::vector<SClusterRun>{{r.firstCluster, static_cast<uint32_t>(clusters)}})) << e.path;
        }
    }
    // The files written in turn lie along FAT chains, the others in one piece (NoFatChain:
    // the FAT says nothing of them); a deleted NoFatChain file still knows its clusters.
    const SFileRecord& fragmented = *ours.at("DCIM/100CANON/IMG_0002.JPG");
    EXPECT_GT(fragmented.runs.size(), 1u);
    EXPECT_TRUE(fragmented.runsKnown);
    EXPECT_NE(driver->GetFatEntry(fragmented.firstCluster), 0u);
    const SFileRecord& whole = *ours.at("DCIM/100CANON/IMG_0001.JPG");
    EXPECT_EQ(whole.runs.size(), 1u);
    EXPECT_EQ(driver->GetFatEntry(whole.firstCluster), 0u);
    EXPECT_TRUE(ours.at("del me.jpg")->runsKnown);
    EXPECT_FALSE(ours.at("DCIM/100CANON/IMG_0003.JPG")->runsKnown);

    // Every folder was read from its first cluster on, and nothing else was read as one.
    folderClusters.insert(driver->RootDirCluster());
    folderStarts.insert(driver->RootDirCluster());
    const std::set<uint32_t> read(records.folderClusters.begin(), records.folderClusters.end());
    EXPECT_EQ(read.size(), records.folderClusters.size()) << "a folder cluster read twice";
    for (uint32_t c : folderStarts)
        EXPECT_EQ(read.count(c), 1u) << "folder at cluster " << c << " not read";
    for (uint32_t c : read)
        EXPECT_EQ(folderClusters.count(c), 1u) << "cluster " << c << " read as a folder's";
}

TEST_P(ExfatMatchesTools, AllocationBitmapAsBlklsReportsIt)
{
    Watch(m_image);
    std::string why;
    const auto allocated = RunBlklsNtfs(m_image, why);  // on exFAT, blkls counts sectors
    ASSERT_TRUE(allocated) << why;
    auto driver = OpenExfat(m_image);
    ASSERT_NE(driver, nullptr);
    size_t used = 0;
    for (uint32_t c = driver->FirstCluster(); c <= driver->LastCluster(); ++c) {
        const uint64_t sector = driver->ClusterToSector(c);
        ASSERT_LT(sector, allocated->size());
        EXPECT_EQ(driver->ClusterInUse(c), (*allocated)[sector]) << "cluster " << c;
        used += driver->ClusterInUse(c);
    }
    EXPECT_GT(used, 3u);
}

TEST_P(ExfatMatchesTools, QuickFormattedCardKeepsItsFolders)
{
    auto before = OpenExfat(m_image);
    ASSERT_NE(before, nullptr);
    const SFileRecords known = before->ReadFileRecords({});
    before.reset();
    // A quick format writes a new boot region, FAT, bitmap and root, and nothing else.
    ASSERT_EQ(RunTool({"mkfs.exfat", "-c", std::to_string(GetParam().clusterBytes), "-L", "CARD", m_image}), 0);
    Watch(m_image);
    auto driver = OpenExfat(m_image);
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(driver->ReadFileRecords({}).files.empty());

    // The old folders still begin with their entry sets; the new root's cluster is no longer
    // one of them.
    std::set<uint32_t> starts;
    for (uint32_t c = driver->FirstCluster(); c <= driver->LastCluster(); ++c) {
        const uint8_t* data = driver->ClusterData(c);
        ASSERT_NE(data, nullptr);
        if (driver->IsFolderStart(c, data))
            starts.insert(c);
    }
    std::set<uint32_t> expected(known.folderClusters.begin(), known.folderClusters.end());
    expected.erase(driver->RootDirCluster());
    EXPECT_EQ(starts, expected);

    // The lost 100CANON folder gives back its files with names and sizes; the FAT was
    // cleared, so a chain is no longer known, but a NoFatChain file's clusters are.
    const auto canon = std::find_if(known.files.begin(), known.files.end(),
                                    [](const SFileRecord& r) { return r.name == "IMG_0001.JPG"; });
    ASSERT_NE(canon, known.files.end());
    std::optional<uint32_t> folder;
    for (uint32_t c : starts) {
        const SFileRecords lost = driver->ReadFolderTree(c, {});
        for (const SFileRecord& r : lost.files)
            if (r.name == "IMG_0001.JPG")
                folder = c;
    }
    ASSERT_TRUE(folder);
    const SFileRecords lost = driver->ReadFolderTree(*folder, {});
    std::map<std::string, const SFileRecord*> names;
    for (const SFileRecord& r : lost.files)
        names.emplace(PathOf(r), &r);
    ASSERT_EQ(names.count("IMG_0001.JPG"), 1u);
    EXPECT_EQ(names.at("IMG_0001.JPG")->runs, canon->runs);
    EXPECT_TRUE(names.at("IMG_0001.JPG")->runsKnown);
    ASSERT_EQ(names.count("IMG_0002.JPG"), 1u);
    EXPECT_FALSE(names.at("IMG_0002.JPG")->runsKnown);
    EXPECT_GT(lost.untrusted, 0);
}

TEST_P(ExfatMatchesTools, DeviceListShowsTypeLabelAndCapacity)
{
    Watch(m_image);
    SError error;
    const std::vector<SVolumeInfo> volumes = ProbeImage(m_image, error);
    ASSERT_EQ(volumes.size(), 1u) << error.message;
    EXPECT_EQ(volumes[0].type, "exfat");
    EXPECT_EQ(volumes[0].label, "CARD");
    auto driver = OpenProbedVolume(volumes[0], error);
    ASSERT_NE(driver, nullptr) << error.message;
    EXPECT_EQ(driver->FileSystemName(), "exFAT");
    EXPECT_EQ(driver->DisplayName(), m_image + " (CARD)");
    const uint64_t heap = uint64_t{driver->ClusterCount()} * driver->BytesPerCluster();
    EXPECT_EQ(driver->GetCapacityText(), std::to_string(heap / 1048576) + " MB");
}

const SExfatShape kShapes[] = {
    {"Clusters4K", 32u << 20, 4096},
    {"Clusters128K", 64u << 20, 128u << 10},
};
INSTANTIATE_TEST_SUITE_P(Shapes, ExfatMatchesTools, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<SExfatShape>& info) { return std::string(info.param.name); });

}  // namespace
