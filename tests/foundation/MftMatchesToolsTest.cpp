// What the MFT reader finds on real volumes (made by mkntfs, filled through ntfs-3g as a
// computer fills a card) equals what the sleuthkit's fls, istat and blkls say of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "NtfsMount.h"
#include "NtfsToolReports.h"
#include "UnchangedImages.h"
#include "fs/DeviceList.h"
#include "support/Tools.h"

namespace {

namespace fs = std::filesystem;

// Sizes chosen so that the fragmented file fits in none of the holes the deletions leave.
constexpr uint64_t kHoleB = 16384, kHoleE = 8192, kFragmented = 24576;

bool WriteRandom(const fs::path& path, uint64_t bytes, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<char> data(bytes);
    for (char& c : data)
        c = static_cast<char>(random());
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    return static_cast<bool>(out);
}

// Writes until the volume is full.
void Fill(const fs::path& path)
{
    std::ofstream out(path, std::ios::binary);
    const std::vector<char> chunk(65536, 'F');
    while (out.write(chunk.data(), static_cast<std::streamsize>(chunk.size())))
        ;
}

// A card a computer has used: nested folders, long, non-ASCII and non-BMP names, a file
// kept inside its record, an empty one, deleted files (one in a deleted folder), a full
// volume and then a file that has to be split over the holes the deletions left.
bool BuildCard(const std::string& image, const std::string& mountPoint, int clusterBytes, std::string& why)
{
    MakeEmptyImage(image, 32u << 20);
    if (RunTool({"mkntfs", "-F", "-f", "-q", "-s", "512", "-c", std::to_string(clusterBytes), "-L", "CAMERA",
                 image}) != 0) {
        why = "mkntfs failed";
        return false;
    }
    fs::create_directory(mountPoint);
    CNtfsMount mount(image, mountPoint);
    if (!mount.Mounted()) {
        why = "skip: " + mount.Why();
        return false;
    }
    const fs::path root(mountPoint);
    fs::create_directories(root / "DCIM" / "100CANON");
    fs::create_directory(root / "gone");
    const std::vector<std::pair<fs::path, uint64_t>> files = {
        {"DCIM/100CANON/IMG_0001.JPG", 20000},
        {"DCIM/100CANON/IMG_0002.JPG", 6000},
        {"DCIM/Été à Zürich.jpg", 40000},
        {"A picture with a long name that goes far past the eight-dot-three names of old cards.jpg", 12345},
        {"\xF0\x9F\x99\x82 smile.jpg", 5000},
        {"small.jpg", 300},
        {"empty.jpg", 0},
        {"A.jpg", 16384},
        {"B.jpg", kHoleB},
        {"C.jpg", 16384},
        {"E.jpg", kHoleE},
        {"gone/in_gone.jpg", 9000},
    };
    uint32_t seed = 1;
    for (const auto& [path, bytes] : files)
        if (!WriteRandom(root / path, bytes, seed++)) {
            why = "could not write " + path.string();
            return false;
        }
    Fill(root / "filler.bin");
    fs::remove(root / "B.jpg");
    fs::remove(root / "E.jpg");
    fs::remove(root / "DCIM/100CANON/IMG_0002.JPG");
    fs::remove_all(root / "gone");
    if (!WriteRandom(root / "D.jpg", kFragmented, 99)) {
        why = "could not write D.jpg";
        return false;
    }
    if (!mount.Unmount()) {
        why = "ntfs-3g did not unmount cleanly";
        return false;
    }
    return true;
}

std::unique_ptr<CFSDriver> OpenImage(const std::string& image)
{
    SError error;
    const auto volumes = ProbeImage(image, error);
    if (volumes.size() != 1)
        return nullptr;
    return OpenProbedVolume(volumes[0], error);
}

std::vector<uint64_t> Clusters(const std::vector<SClusterRun>& runs)
{
    std::vector<uint64_t> clusters;
    for (const SClusterRun& run : runs)
        for (uint32_t i = 0; i < run.count; ++i)
            clusters.push_back(uint64_t{run.first} + i);
    return clusters;
}

std::string Path(const SFileRecord& r) { return r.folder.empty() ? r.name : r.folder + "/" + r.name; }

// One card per cluster size, built once for all the tests that read it.
struct SCard {
    CTempDir dir;
    std::string image;
    std::string why;
    bool built = false;
};

class MftMatchesTools : public CImageTest, public ::testing::WithParamInterface<int> {
protected:
    static void TearDownTestSuite() { s_cards.clear(); }

    // The card's image, watched for changes; empty (with the test skipped or failed) when
    // it could not be made.
    std::string Card()
    {
        if (!HaveTool("mkntfs") || !HaveTool("fls") || !HaveTool("istat") || !HaveTool("blkls")) {
            m_skip = "ntfs-3g or sleuthkit missing";
            return {};
        }
        auto& card = s_cards[GetParam()];
        if (!card) {
            card = std::make_unique<SCard>();
            card->image = card->dir.File("card.img");
            card->built = BuildCard(card->image, card->dir.File("mnt"), GetParam(), card->why);
        }
        if (!card->built) {
            if (card->why.rfind("skip: ", 0) == 0)
                m_skip = card->why;
            else
                ADD_FAILURE() << card->why;
            return {};
        }
        return Watch(card->image);
    }

    std::string m_skip;

private:
    static inline std::map<int, std::unique_ptr<SCard>> s_cards;
};

TEST_P(MftMatchesTools, EveryFileMatchesFlsAndIstat)
{
    const std::string image = Card();
    if (!m_skip.empty())
        GTEST_SKIP() << m_skip;
    ASSERT_FALSE(image.empty());
    std::string why;
    const auto listing = RunFlsNtfs(image, why);
    ASSERT_TRUE(listing) << why;
    auto driver = OpenImage(image);
    ASSERT_NE(driver, nullptr);
    const SFileRecords found = driver->ReadFileRecords({});
    EXPECT_EQ(found.untrusted, 0);
    EXPECT_TRUE(found.folderClusters.empty());
    std::map<std::string, const SFileRecord*> byPath;
    for (const SFileRecord& r : found.files)
        EXPECT_TRUE(byPath.emplace(Path(r), &r).second) << "twice: " << Path(r);

    size_t expected = 0, deleted = 0, fragmented = 0;
    for (const SFlsNtfsEntry& e : *listing) {
        // The file system's own files, and the folders, are not pictures.
        if (e.type != 'r' || e.record < 16 || e.path.front() == '$')
            continue;
        SCOPED_TRACE(e.path);
        ++expected;
        const auto it = byPath.find(e.path);
        ASSERT_TRUE(it != byPath.end()) << "not found by the reader";
        const SFileRecord& r = *it->second;
        const auto stat = RunIstatNtfs(image, e.record, why);
        ASSERT_TRUE(stat) << why;
        EXPECT_EQ(r.deleted, e.deleted);
        EXPECT_EQ(r.deleted, !stat->allocated);
        EXPECT_EQ(r.created, stat->created);
        EXPECT_EQ(r.modified, stat->modified);
        ASSERT_TRUE(stat->hasData);
        EXPECT_EQ(r.size, stat->size);
        if (stat->resident) {
            EXPECT_TRUE(r.runs.empty());
            EXPECT_EQ(r.firstCluster, 0u);
            EXPECT_FALSE(r.runsKnown);
        } else {
            EXPECT_TRUE(r.runsKnown);
            EXPECT_EQ(Clusters(r.runs), stat->clusters);
            EXPECT_EQ(r.firstCluster, stat->clusters.empty() ? 0u : stat->clusters.front());
        }
        deleted += e.deleted;
        fragmented += r.runs.size() > 1;
    }
    EXPECT_EQ(found.files.size(), expected);
    // The card is what it was made to be.
    EXPECT_TRUE(byPath.count("DCIM/Été à Zürich.jpg"));
    EXPECT_TRUE(byPath.count("\xF0\x9F\x99\x82 smile.jpg"));
    EXPECT_TRUE(byPath.count("gone/in_gone.jpg")) << "a deleted file keeps its deleted folder";
    EXPECT_GE(deleted, 4u);
    ASSERT_TRUE(byPath.count("D.jpg"));
    EXPECT_GT(byPath["D.jpg"]->runs.size(), 1u) << "D.jpg was meant to be fragmented";
    EXPECT_GE(fragmented, 1u);
}

TEST_P(MftMatchesTools, ClusterInUseMatchesBlkls)
{
    const std::string image = Card();
    if (!m_skip.empty())
        GTEST_SKIP() << m_skip;
    ASSERT_FALSE(image.empty());
    std::string why;
    const auto allocated = RunBlklsNtfs(image, why);
    ASSERT_TRUE(allocated) << why;
    auto driver = OpenImage(image);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(allocated->size(), driver->ClusterCount());
    size_t used = 0, differ = 0;
    for (uint32_t c = 0; c < allocated->size(); ++c) {
        used += (*allocated)[c];
        if (driver->ClusterInUse(c) != (*allocated)[c] && ++differ < 5)
            ADD_FAILURE() << "cluster " << c << ": blkls says " << ((*allocated)[c] ? "allocated" : "free");
    }
    EXPECT_EQ(differ, 0u);
    // The deletions left free clusters, and the filler took the rest.
    EXPECT_GT(used, 0u);
    EXPECT_LT(used, allocated->size());
}

// Record 0 unreadable where the boot sector puts the MFT: the mirror's copy leads to the
// same files.
TEST_P(MftMatchesTools, DamagedMftRecordIsReadFromTheMirror)
{
    const std::string image = Card();
    if (!m_skip.empty())
        GTEST_SKIP() << m_skip;
    ASSERT_FALSE(image.empty());
    auto driver = OpenImage(image);
    ASSERT_NE(driver, nullptr);
    const SFileRecords original = driver->ReadFileRecords({});
    ASSERT_FALSE(original.files.empty());

    std::vector<uint8_t> bytes = ReadFileBytes(image);
    uint64_t mftLcn = 0;
    for (int i = 7; i >= 0; --i)
        mftLcn = mftLcn << 8 | bytes[0x30 + i];
    // The last two bytes of the record's first 512 no longer equal its update sequence number.
    bytes[mftLcn * driver->BytesPerCluster() + 510] ^= 0xFF;
    const std::string damaged = m_dir.File("damaged.img");
    WriteFileBytes(damaged, bytes);
    auto reopened = OpenImage(damaged);
    ASSERT_NE(reopened, nullptr);
    const SFileRecords fromMirror = reopened->ReadFileRecords({});
    ASSERT_EQ(fromMirror.files.size(), original.files.size());
    for (size_t i = 0; i < original.files.size(); ++i) {
        EXPECT_EQ(Path(fromMirror.files[i]), Path(original.files[i]));
        EXPECT_EQ(fromMirror.files[i].runs, original.files[i].runs);
    }
}

TEST_P(MftMatchesTools, StopRequestedReadsNothing)
{
    const std::string image = Card();
    if (!m_skip.empty())
        GTEST_SKIP() << m_skip;
    ASSERT_FALSE(image.empty());
    auto driver = OpenImage(image);
    ASSERT_NE(driver, nullptr);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(driver->ReadFileRecords(stop.get_token()).files.empty());
}

INSTANTIATE_TEST_SUITE_P(Cards, MftMatchesTools, ::testing::Values(4096, 512),
                         [](const auto& info) { return "Cluster" + std::to_string(info.param); });

}  // namespace
