// exFAT folders built in memory: entry sets live and deleted, names of every length and
// script, times with their 10 ms part and UTC offset, data along a FAT chain or NoFatChain;
// then hostile sets and chains (bad checksums, clusters off the heap, chains that loop,
// sizes of 2^64-1, folders that name themselves, nesting past any sense). The walk ends on
// each with the records and the untrusted count the table asks for.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "fs/exfat/ExfatDirectory.h"
#include "fs/exfat/ExfatDriver.h"
#include "fs/fat/FATDirectory.h"
#include "support/ExfatImage.h"

namespace {

constexpr uint32_t kCluster = 512;
constexpr uint32_t kClusters = 400;  // clusters 2..401

std::unique_ptr<CExfatDriver> Open(const CExfatImage& image)
{
    auto driver = std::make_unique<CExfatDriver>();
    if (!driver->Open(image.Source(), kDriveRemovable, "card", "card.img")) {
        ADD_FAILURE() << driver->OpenProblem();
        return nullptr;
    }
    return driver;
}

SExfatSetSpec File(const std::u16string& name, uint32_t first, uint64_t length, bool noFatChain = true)
{
    SExfatSetSpec s;
    s.name = name;
    s.firstCluster = first;
    s.length = length;
    s.noFatChain = noFatChain;
    return s;
}

SExfatSetSpec Folder(const std::u16string& name, uint32_t first, uint64_t length = kCluster, bool noFatChain = true)
{
    SExfatSetSpec s = File(name, first, length, noFatChain);
    s.directory = true;
    return s;
}

SExfatSetSpec Deleted(SExfatSetSpec s)
{
    s.deleted = true;
    return s;
}

std::string PathOf(const SFileRecord& r) { return r.folder.empty() ? r.name : r.folder + "/" + r.name; }

std::map<std::string, SFileRecord> ByPath(const SFileRecords& records)
{
    std::map<std::string, SFileRecord> out;
    for (const SFileRecord& r : records.files)
        EXPECT_TRUE(out.emplace(PathOf(r), r).second) << "listed twice: " << PathOf(r);
    return out;
}

TEST(ExfatTree, LiveAndDeletedFilesAndFolders)
{
    CExfatImage image(kCluster, kClusters);
    const uint32_t root = image.RootCluster();
    // The root takes two clusters (its entries run on from the first into the second).
    image.Chain({root, 4});
    image.SetUsed(4);
    // A contiguous file, a fragmented one along the FAT, a folder holding a long non-ASCII
    // name, a deleted file of each kind and a deleted folder with a deleted file inside.
    image.AddEntries(root, ExfatSet(File(u"IMG_0001.JPG", 10, 3 * kCluster - 100)));
    image.AddEntries(root, ExfatSet(File(u"frag.jpg", 20, 3 * kCluster, false)));
    image.Chain({20, 21, 30});
    image.AddEntries(root, ExfatSet(Folder(u"DCIM", 40)));
    const std::u16string longName = u"Été à Zürich — 東京 mit einem sehr langen Namen, über drei Einträge.jpeg";
    image.AddEntries(40, ExfatSet(File(longName, 50, 1000)));
    image.AddEntries(root, ExfatSet(Deleted(File(u"gone contiguous.jpg", 60, 2 * kCluster))));
    image.AddEntries(root, ExfatSet(Deleted(File(u"gone chained.jpg", 70, 2 * kCluster, false))));
    image.AddEntries(root, ExfatSet(Deleted(Folder(u"old", 80, 2 * kCluster, false))));
    image.AddEntries(80, ExfatSet(Deleted(File(u"inner.jpg", 90, 100))));
    image.AddEntries(80, ExfatSet(Deleted(Folder(u"sub", 95))));
    image.AddEntries(95, ExfatSet(Deleted(File(u"deep.jpg", 96, 10))));
    image.AddEntries(root, ExfatSet(File(u"empty.txt", 0, 0)));
    for (uint32_t c : {10u, 11u, 12u, 20u, 21u, 30u, 40u, 50u, 51u})
        image.SetUsed(c);
    image.Chain({40});
    auto driver = Open(image);
    ASSERT_NE(driver, nullptr);
    const SFileRecords records = driver->ReadFileRecords({});
    const auto files = ByPath(records);
    ASSERT_EQ(files.size(), 8u);
    EXPECT_EQ(records.untrusted, 0);

    const SFileRecord& contiguous = files.at("IMG_0001.JPG");
    EXPECT_EQ(contiguous.size, 3u * kCluster - 100);
    EXPECT_EQ(contiguous.runs, (std::vector<SClusterRun>{{10, 3}}));
    EXPECT_TRUE(contiguous.runsKnown);
    EXPECT_FALSE(contiguous.deleted);

    const SFileRecord& frag = files.at("frag.jpg");
    EXPECT_EQ(frag.runs, (std::vector<SClusterRun>{{20, 2}, {30, 1}}));
    EXPECT_TRUE(frag.runsKnown);

    std::string utf8;
    for (char16_t c : longName)  // the test's own text is BMP-only: encode it plainly
        utf8 += c < 0x80 ? std::string(1, char(c))
                : c < 0x800 ? std::string{char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))}
                            : std::string{char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    ASSERT_EQ(files.count("DCIM/" + utf8), 1u);
    EXPECT_EQ(files.at("DCIM/" + utf8).runs, (std::vector<SClusterRun>{{50, 2}}));

    // A deleted NoFatChain file still says where its data lies; a deleted chained one's chain
    // is gone, so its layout is a guess.
    const SFileRecord& goneContiguous = files.at("gone contiguous.jpg");
    EXPECT_TRUE(goneContiguous.deleted);
    EXPECT_TRUE(goneContiguous.runsKnown);
    EXPECT_EQ(goneContiguous.runs, (std::vector<SClusterRun>{{60, 2}}));
    const SFileRecord& goneChained = files.at("gone chained.jpg");
    EXPECT_TRUE(goneChained.deleted);
    EXPECT_FALSE(goneChained.runsKnown);
    EXPECT_EQ(goneChained.runs, (std::vector<SClusterRun>{{70, 2}}));

    EXPECT_TRUE(files.at("old/inner.jpg").deleted);
    EXPECT_TRUE(files.at("old/sub/deep.jpg").deleted);
    EXPECT_TRUE(files.at("empty.txt").runsKnown);
    EXPECT_EQ(files.at("empty.txt").firstCluster, 0u);

    // The deleted folder's second cluster was free but held no entries: only its first was
    // read. Every folder cluster is listed once.
    std::vector<uint32_t> folders = records.folderClusters;
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<uint32_t>{3, 4, 40, 80, 95}));

    // A folder found on its own reads the same.
    const SFileRecords old = driver->ReadFolderTree(80, {});
    EXPECT_EQ(ByPath(old).count("sub/deep.jpg"), 1u);
    EXPECT_TRUE(driver->IsFolderStart(80, driver->ClusterData(80)));
    EXPECT_FALSE(driver->IsFolderStart(10, driver->ClusterData(10)));
}

TEST(ExfatTree, TimesWithTheir10MsPartAndUtcOffset)
{
    CExfatImage image(kCluster, kClusters);
    SExfatSetSpec s = File(u"a.jpg", 10, 10);
    // 2025-04-15 13:33:02 wall clock, 1.5 s more, at UTC+02:00 (eight quarter hours).
    s.created = 0x5A8F6C21;
    s.created10ms = 150;
    s.createdUtcOffset = 0x80 | 8;
    // The same wall clock at UTC-05:00 (minus twenty quarter hours, seven-bit two's complement).
    s.modified = 0x5A8F6C21;
    s.modifiedUtcOffset = 0x80 | (128 - 20);
    image.AddEntries(image.RootCluster(), ExfatSet(s));
    auto driver = Open(image);
    ASSERT_NE(driver, nullptr);
    const SFileRecords records = driver->ReadFileRecords({});
    ASSERT_EQ(records.files.size(), 1u);
    // 2025-04-15 13:33:02 UTC is 1744723982.
    EXPECT_EQ(records.files[0].created, 1744723982 - 2 * 3600 + 1);
    EXPECT_EQ(records.files[0].modified, 1744723982 + 5 * 3600);
    // Without a valid offset the time is the machine's wall clock, as on FAT.
    EXPECT_EQ(ExfatTimeToUnix(0x5A8F6C21, 0, 0), FatTimeToUnix(0x5A8F, 0x6C21));
}

struct SHostileCase {
    const char* what;
    std::function<void(CExfatImage&)> build;
    size_t files;
    int untrusted;
    size_t folders;  // folder clusters read, the root's included
    // With `checkRuns`: the first file's runs and whether they are known.
    bool checkRuns = false;
    std::vector<SClusterRun> runs = {};
    bool runsKnown = false;
};
void PrintTo(const SHostileCase& c, std::ostream* os) { *os << c.what; }

void Root(CExfatImage& image, const SExfatSetSpec& set) { image.AddEntries(image.RootCluster(), ExfatSet(set)); }

// Fills the rest of a folder's cluster with entries that name nothing (file-name entries of
// a deleted set without its file entry), so that the folder goes on into its next cluster.
void FillCluster(CExfatImage& image, uint32_t cluster, size_t usedEntries)
{
    std::vector<uint8_t> filler((kCluster / 32 - usedEntries) * 32, 0);
    for (size_t at = 0; at < filler.size(); at += 32)
        filler[at] = 0x41;
    image.Put(cluster, usedEntries * 32, filler);
}

class ExfatTreeHostile : public testing::TestWithParam<SHostileCase> {};

TEST_P(ExfatTreeHostile, EndsWithTheRecordsTheTableAsksFor)
{
    const SHostileCase& c = GetParam();
    CExfatImage image(kCluster, kClusters);
    c.build(image);
    auto driver = Open(image);
    ASSERT_NE(driver, nullptr);
    const SFileRecords records = driver->ReadFileRecords({});
    EXPECT_EQ(records.files.size(), c.files);
    EXPECT_EQ(records.untrusted, c.untrusted);
    EXPECT_EQ(records.folderClusters.size(), c.folders);
    for (const SFileRecord& r : records.files) {
        uint64_t clusters = 0;
        for (const SClusterRun& run : r.runs) {
            EXPECT_GE(run.first, 2u) << r.name;
            EXPECT_LE(uint64_t{run.first} + run.count - 1, driver->LastCluster()) << r.name;
            clusters += run.count;
        }
        if (r.runsKnown) {
            EXPECT_EQ(clusters, r.size / kCluster + (r.size % kCluster != 0)) << r.name;
        }
    }
    if (c.checkRuns && !records.files.empty()) {
        EXPECT_EQ(records.files[0].runs, c.runs);
        EXPECT_EQ(records.files[0].runsKnown, c.runsKnown);
    }
}

const SHostileCase kHostile[] = {
    {"bad_set_checksum",
     [](CExfatImage& f) {
         std::vector<uint8_t> set = ExfatSet(File(u"a.jpg", 10, 100));
         set[2] ^= 1;
         f.AddEntries(f.RootCluster(), set);
         Root(f, File(u"b.jpg", 11, 100));
     },
     1, 1, 1},
    {"name_changed_after_the_checksum",
     [](CExfatImage& f) {
         std::vector<uint8_t> set = ExfatSet(File(u"a.jpg", 10, 100));
         set[64 + 2] = 'x';
         f.AddEntries(f.RootCluster(), set);
     },
     0, 1, 1},
    {"deleted_set_with_a_bad_checksum_is_left_out_silently",
     [](CExfatImage& f) {
         std::vector<uint8_t> set = ExfatSet(Deleted(File(u"a.jpg", 10, 100)));
         set[40] ^= 1;
         f.AddEntries(f.RootCluster(), set);
     },
     0, 0, 1},
    {"set_cut_short_by_the_end_of_the_folder",
     [](CExfatImage& f) {
         std::vector<uint8_t> set = ExfatSet(File(u"a.jpg", 10, 100));
         set.resize(64);
         f.AddEntries(f.RootCluster(), set);
     },
     0, 1, 1},
    {"set_cut_short_by_another_set",
     [](CExfatImage& f) {
         std::vector<uint8_t> set = ExfatSet(File(u"a.jpg", 10, 100));
         set.resize(64);
         f.AddEntries(f.RootCluster(), set);
         Root(f, File(u"b.jpg", 11, 100));
     },
     1, 1, 1},
    {"secondary_count_of_19",
     [](CExfatImage& f) {
         std::vector<uint8_t> set = ExfatSet(File(u"a.jpg", 10, 100));
         set[1] = 19;
         f.AddEntries(f.RootCluster(), set);
     },
     0, 1, 1},
    {"valid_length_past_the_length",
     [](CExfatImage& f) {
         SExfatSetSpec s = File(u"a.jpg", 10, 100);
         s.validLength = 101;
         Root(f, s);
     },
     0, 1, 1},
    {"name_longer_than_its_entries",
     [](CExfatImage& f) {
         std::vector<uint8_t> set = ExfatSet(File(u"a.jpg", 10, 100));
         set[32 + 3] = 16;  // two name entries needed, one there; checksum made anew
         uint16_t sum = ExfatSetChecksum(set.data(), set.size() / 32);
         set[2] = static_cast<uint8_t>(sum);
         set[3] = static_cast<uint8_t>(sum >> 8);
         f.AddEntries(f.RootCluster(), set);
     },
     0, 1, 1},
    {"contiguous_data_off_the_heap",
     [](CExfatImage& f) { Root(f, File(u"off.jpg", 5000, 1000)); },
     1, 1, 1, true, {}, false},
    {"contiguous_data_running_past_the_heap",
     [](CExfatImage& f) { Root(f, File(u"long.jpg", 400, 3 * kCluster)); },
     1, 1, 1, true, {{400, 2}}, false},
    {"size_of_2_to_the_64_minus_1_contiguous",
     [](CExfatImage& f) { Root(f, File(u"huge.jpg", 10, ~uint64_t{0})); },
     1, 1, 1, true, {{10, kClusters - 8}}, false},
    {"size_of_2_to_the_64_minus_1_along_the_fat",
     [](CExfatImage& f) {
         Root(f, File(u"huge.jpg", 10, ~uint64_t{0}, false));
         f.Chain({10, 11});
     },
     1, 1, 1, true, {{10, kClusters - 8}}, false},
    {"chain_loops",
     [](CExfatImage& f) {
         Root(f, File(u"loop.jpg", 10, 3 * kCluster, false));
         f.Chain({10, 11});
         f.SetFat(11, 10);
     },
     1, 1, 1, true, {{10, 3}}, false},
    {"chain_leaves_the_heap",
     [](CExfatImage& f) {
         Root(f, File(u"off.jpg", 10, 3 * kCluster, false));
         f.Chain({10, 11, 9999});
     },
     1, 1, 1, true, {{10, 3}}, false},
    {"chain_ends_short",
     [](CExfatImage& f) {
         Root(f, File(u"short.jpg", 10, 3 * kCluster, false));
         f.Chain({10, 11});
     },
     1, 1, 1, true, {{10, 3}}, false},
    {"chain_hits_a_bad_cluster_mark",
     [](CExfatImage& f) {
         Root(f, File(u"bad.jpg", 10, 3 * kCluster, false));
         f.Chain({10, 11});
         f.SetFat(11, 0xFFFFFFF7);
     },
     1, 1, 1, true, {{10, 3}}, false},
    {"folder_naming_itself",
     [](CExfatImage& f) {
         Root(f, Folder(u"self", 20));
         f.AddEntries(20, ExfatSet(Folder(u"again", 20)));
         f.AddEntries(20, ExfatSet(File(u"a.jpg", 30, 10)));
     },
     1, 0, 2},
    {"folder_naming_the_root",
     [](CExfatImage& f) {
         Root(f, Folder(u"up", 20));
         f.AddEntries(20, ExfatSet(Folder(u"root", 3)));
     },
     0, 0, 2},
    {"folder_chain_loops",
     [](CExfatImage& f) {
         Root(f, Folder(u"loop", 20, 8 * kCluster, false));
         f.Chain({20, 21});
         f.SetFat(21, 20);
         f.AddEntries(20, ExfatSet(File(u"a.jpg", 30, 10)));
         FillCluster(f, 20, 3);
         f.Put(21, 0, ExfatSet(File(u"b.jpg", 31, 10)));
     },
     2, 0, 3},
    {"folder_of_2_to_the_64_minus_1_bytes",
     [](CExfatImage& f) {
         Root(f, Folder(u"big", 20, ~uint64_t{0}));
         for (uint32_t c = 20; c < 30; ++c) {
             std::u16string name = u"f0";
             name[1] = static_cast<char16_t>(u'0' + (c - 20));
             f.Put(c, 0, ExfatSet(File(name, 100 + c, 10)));
             FillCluster(f, c, 3);
         }
     },
     10, 0, 12},
    {"root_chain_loops",
     [](CExfatImage& f) {
         f.Chain({3, 4});
         f.SetFat(4, 3);
         FillCluster(f, 3, 1);
         f.Put(4, 0, ExfatSet(File(u"a.jpg", 30, 10)));
     },
     1, 0, 2},
    {"nesting_past_64_levels",
     [](CExfatImage& f) {
         Root(f, Folder(u"d", 10));
         for (uint32_t c = 10; c < 110; ++c)
             f.AddEntries(c, ExfatSet(Folder(u"d", c + 1)));
     },
     0, 0, 65},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExfatTreeHostile, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<SHostileCase>& info) { return std::string(info.param.what); });

}  // namespace
