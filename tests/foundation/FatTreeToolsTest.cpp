// The FAT directory tree the driver reads from cards written by mtools equals what the
// sleuthkit's fls and istat report for the same image: names, folders, deleted marks,
// sizes, times and the clusters of every file. A quick format leaves the folders findable.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "FatTreeImages.h"
#include "ToolReports.h"
#include "UnchangedImages.h"
#include "support/Tools.h"

namespace {

const SFatCardShape kShapes[] = {
    {"FAT12_2K", 8 << 20, 12, 4},
    {"FAT16_512", 16 << 20, 16, 1},
    {"FAT32_512", 40 << 20, 32, 1},
};

std::string PathOf(const SFileRecord& r) { return r.folder.empty() ? r.name : r.folder + "/" + r.name; }

// fls prints FAT times as the card's wall-clock time; 0 where it prints zeros.
int64_t FlsTime(const std::string& text)
{
    std::tm tm{};
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) != 6 || tm.tm_year == 0)
        return 0;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::vector<uint32_t> Clusters(const std::vector<SClusterRun>& runs)
{
    std::vector<uint32_t> out;
    for (const SClusterRun& r : runs)
        for (uint32_t i = 0; i < r.count; ++i)
            out.push_back(r.first + i);
    return out;
}

std::vector<uint32_t> ClustersOfSectors(const CFATDriver& fat, const std::vector<uint64_t>& sectors)
{
    std::vector<uint32_t> out;
    for (uint64_t s : sectors) {
        const auto c = static_cast<uint32_t>((s - fat.FirstDataSector()) / fat.SectorsPerCluster() + 2);
        if (out.empty() || out.back() != c)
            out.push_back(c);
    }
    return out;
}

class FatTreeMatchesTools : public CImageTest, public ::testing::WithParamInterface<SFatCardShape> {
protected:
    void SetUp() override
    {
        if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("fls") || !HaveTool("istat"))
            GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
        m_image = m_dir.File("card.img");
        ASSERT_TRUE(MakeCameraCard(m_dir.Path(), m_image, GetParam()));
    }
    std::string m_image;
};

TEST_P(FatTreeMatchesTools, NamesSizesTimesAndDeletedMarks)
{
    Watch(m_image);
    std::string why;
    const auto fls = RunFls(m_image, why);
    ASSERT_TRUE(fls) << why;
    auto fat = OpenFatImage(m_image);
    ASSERT_NE(fat, nullptr);
    const SFileRecords records = fat->ReadFileRecords({});

    std::map<std::string, const SFileRecord*> ours;
    for (const SFileRecord& r : records.files)
        EXPECT_TRUE(ours.emplace(PathOf(r), &r).second) << "listed twice: " << PathOf(r);
    size_t files = 0;
    for (const SFlsEntry& e : *fls) {
        if (e.type != 'r')
            continue;
        ++files;
        const auto it = ours.find(e.path);
        ASSERT_NE(it, ours.end()) << "fls lists " << e.path << ", the driver does not";
        const SFileRecord& r = *it->second;
        EXPECT_EQ(r.deleted, e.deleted) << e.path;
        EXPECT_EQ(r.size, e.size) << e.path;
        EXPECT_EQ(r.modified, FlsTime(e.modified)) << e.path << " written " << e.modified;
        EXPECT_EQ(r.created, FlsTime(e.created)) << e.path << " created " << e.created;
    }
    EXPECT_EQ(records.files.size(), files);
    EXPECT_EQ(records.untrusted, 0);

    // What mtools was given, independently of fls: a non-ASCII long name, a deleted long
    // name found again through its checksum, a deleted short name without its first letter,
    // a file in a deleted folder, and the even-second FAT time.
    const struct {
        const char* path;
        bool deleted;
    } known[] = {{"Été à Zürich.jpg", false}, {"low.jpg", false}, {"del me long.jpg", true},
                 {"_BC.JPG", true}, {"DCIM/100CANON/a long name here.jpeg", false}, {"_ONE/_NNER.JPG", true}};
    for (const auto& k : known) {
        const auto it = ours.find(k.path);
        ASSERT_NE(it, ours.end()) << k.path;
        EXPECT_EQ(it->second->deleted, k.deleted) << k.path;
    }
    std::tm when{};
    when.tm_year = kCardYear - 1900;
    when.tm_mon = kCardMonth - 1;
    when.tm_mday = kCardDay;
    when.tm_hour = kCardHour;
    when.tm_min = kCardMinute;
    when.tm_sec = kCardSecond - 1;
    when.tm_isdst = -1;
    EXPECT_EQ(ours.at("DCIM/100CANON/IMG_0001.JPG")->modified, std::mktime(&when));
}

TEST_P(FatTreeMatchesTools, ClustersOfEveryFileAndFolder)
{
    Watch(m_image);
    std::string why;
    const auto fls = RunFls(m_image, why);
    ASSERT_TRUE(fls) << why;
    auto fat = OpenFatImage(m_image);
    ASSERT_NE(fat, nullptr);
    const SFileRecords records = fat->ReadFileRecords({});
    std::map<std::string, const SFileRecord*> ours;
    for (const SFileRecord& r : records.files)
        ours.emplace(PathOf(r), &r);

    std::set<uint32_t> folders;
    for (const SFlsEntry& e : *fls) {
        const auto sectors = RunIstatSectors(m_image, e.address, why);
        ASSERT_TRUE(sectors) << why;
        const std::vector<uint32_t> theirs = ClustersOfSectors(*fat, *sectors);
        if (e.type == 'd') {
            ASSERT_FALSE(theirs.empty()) << e.path;
            folders.insert(theirs.front());
            continue;
        }
        const SFileRecord& r = *ours.at(e.path);
        EXPECT_EQ(r.firstCluster, theirs.empty() ? 0u : theirs.front()) << e.path;
        EXPECT_EQ(r.runsKnown, !r.deleted) << e.path;
        if (!r.deleted) {
            EXPECT_EQ(Clusters(r.runs), theirs) << e.path;
        } else if (r.size > 0) {
            // The chain is gone: the data is taken as contiguous (istat leaves out clusters
            // other files hold now; the engine checks the data instead).
            const auto clusters = static_cast<uint32_t>((r.size + fat->BytesPerCluster() - 1) / fat->BytesPerCluster());
            EXPECT_EQ(r.runs, (std::vector<SClusterRun>{{r.firstCluster, clusters}})) << e.path;
        }
    }
    // The mtools steps really made jumping chains: the live one is read through the table.
    EXPECT_GT(ours.at("DCIM/100CANON/D.JPG")->runs.size(), 1u);
    EXPECT_EQ(ours.at("DCIM/100CANON/deleted fragmented.jpg")->runs.size(), 1u);

    std::set<uint32_t> read(records.folderClusters.begin(), records.folderClusters.end());
    EXPECT_EQ(read.size(), records.folderClusters.size()) << "a folder read twice";
    if (GetParam().fatBits == 32)
        folders.insert(fat->RootDirCluster());
    EXPECT_EQ(read, folders);
}

TEST_P(FatTreeMatchesTools, QuickFormattedCardKeepsItsFolders)
{
    auto before = OpenFatImage(m_image);
    ASSERT_NE(before, nullptr);
    const SFileRecords known = before->ReadFileRecords({});
    before.reset();
    ASSERT_TRUE(QuickFormat(m_image, GetParam()));
    Watch(m_image);
    auto fat = OpenFatImage(m_image);
    ASSERT_NE(fat, nullptr);
    EXPECT_TRUE(fat->ReadFileRecords({}).files.empty());

    // Every cluster that starts a folder, and only those, is one the card had before (the
    // FAT32 root was cleared by the format).
    std::set<uint32_t> starts;
    for (uint32_t c = 2; c <= fat->LastCluster(); ++c) {
        const uint8_t* data = fat->ClusterData(c);
        ASSERT_NE(data, nullptr);
        if (fat->IsFolderStart(c, data))
            starts.insert(c);
    }
    std::set<uint32_t> expected(known.folderClusters.begin(), known.folderClusters.end());
    if (GetParam().fatBits == 32)
        expected.erase(fat->RootDirCluster());
    EXPECT_EQ(starts, expected);

    // The lost DCIM folder gives back its files with names, sizes and, for the files that
    // lay contiguously, their clusters; the chains are gone, so nothing is known for sure.
    const auto dcim = std::find_if(known.files.begin(), known.files.end(),
                                   [](const SFileRecord& r) { return r.name == "IMG_0001.JPG"; });
    ASSERT_NE(dcim, known.files.end());
    uint32_t dcimCluster = 0;
    for (uint32_t c : starts) {
        const SFileRecords tree = fat->ReadFolderTree(c, {});
        if (std::any_of(tree.files.begin(), tree.files.end(),
                        [](const SFileRecord& r) { return r.folder == "100CANON"; }))
            dcimCluster = c;
    }
    ASSERT_NE(dcimCluster, 0u) << "no lost folder holds 100CANON";
    const SFileRecords lost = fat->ReadFolderTree(dcimCluster, {});
    size_t matched = 0;
    for (const SFileRecord& was : known.files) {
        if (!was.folder.starts_with("DCIM/"))
            continue;
        const auto it = std::find_if(lost.files.begin(), lost.files.end(), [&](const SFileRecord& r) {
            return "DCIM/" + r.folder == was.folder && r.name == was.name;
        });
        ASSERT_NE(it, lost.files.end()) << PathOf(was);
        ++matched;
        EXPECT_EQ(it->deleted, was.deleted);
        EXPECT_EQ(it->size, was.size);
        EXPECT_EQ(it->modified, was.modified);
        EXPECT_FALSE(it->runsKnown && it->size > 0) << PathOf(was);
        if (was.runs.size() <= 1) {
            EXPECT_EQ(it->runs, was.runs) << PathOf(was);
        }
    }
    EXPECT_EQ(lost.files.size(), matched);
    EXPECT_GT(lost.untrusted, 0);
}

INSTANTIATE_TEST_SUITE_P(Cards, FatTreeMatchesTools, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
