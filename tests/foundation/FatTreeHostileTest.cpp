// Hostile FAT volumes built in memory: chains that loop or leave the volume, absurd sizes,
// folders whose chain loops or that name themselves, folders nested past any sense. The walk
// ends on each with the records and the untrusted count the table asks for.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/MemoryFat.h"

namespace {

// Each table case edits an empty in-memory FAT12 volume through the small writers below, then one
// parameterised test opens a driver on it and compares the walk's records with the numbers in the
// case. The writers only place raw bytes and table links, so a case can describe a volume that
// contradicts itself. The tests after the table cover what it cannot express: long-name matching,
// stopping, and reading a folder that no entry leads to.
constexpr uint32_t kCluster = 512;
constexpr uint32_t kClusters = 200;  // FAT12, clusters 2..201
constexpr uint32_t kEnd = 0xFFF;

std::vector<uint8_t> Entry(const char (&name11)[12], uint8_t attr, uint32_t cluster, uint32_t size)
{
    std::vector<uint8_t> e(32, 0);
    std::memcpy(e.data(), name11, 11);
    e[11] = attr;
    // Only the low 16 bits of the cluster are stored; bytes 20-21, the high half on FAT32, stay
    // zero. That is enough for FAT12 numbers, including the off-volume 4000.
    e[26] = static_cast<uint8_t>(cluster);
    e[27] = static_cast<uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i)
        e[28 + i] = static_cast<uint8_t>(size >> (8 * i));
    return e;
}

std::vector<uint8_t> File(const char (&name11)[12], uint32_t cluster, uint32_t size)
{
    return Entry(name11, 0x20, cluster, size);
}
std::vector<uint8_t> Folder(const char (&name11)[12], uint32_t cluster) { return Entry(name11, 0x10, cluster, 0); }

// Root entry `index` (the root holds 16, in the sector before cluster 2).
void PutRoot(CMemoryFat& fat, uint32_t index, const std::vector<uint8_t>& entry)
{
    // `index` must stay below 16: entry 16 would already land on the first bytes of cluster 2.
    std::memcpy(fat.Bytes().data() + fat.Offset(2) - kCluster + index * 32, entry.data(), 32);
}

void PutEntry(CMemoryFat& fat, uint32_t cluster, uint32_t index, const std::vector<uint8_t>& entry)
{
    // A 512-byte cluster also holds 16 entries, so a folder with more needs a second cluster.
    fat.Put(cluster, entry, index * 32);
}

// "." and ".." at the start of a folder's cluster.
void StartFolder(CMemoryFat& fat, uint32_t cluster, uint32_t parent)
{
    // As on a real card, "." names the folder's own cluster and ".." its parent, with 0 standing
    // for the root.
    PutEntry(fat, cluster, 0, Folder(".          ", cluster));
    PutEntry(fat, cluster, 1, Folder("..         ", parent));
}

void Chain(CMemoryFat& fat, std::initializer_list<uint32_t> links)
{
    // Each value links to the next and the last is only a target. {2, 3, 2} therefore closes a
    // loop, while a chain that should end properly must finish with kEnd. Clusters not named keep
    // their table entry.
    const std::vector<uint32_t> v(links);
    for (size_t i = 0; i + 1 < v.size(); ++i)
        fat.SetFatEntry(v[i], v[i + 1]);
}

struct SHostileCase {
    const char* what;
    std::function<void(CMemoryFat&)> build;
    size_t files;
    // Files whose clusters had to be guessed although they are not deleted. A deleted file's guess
    // is expected and leaves this at 0.
    int untrusted;
    size_t folders;  // folder clusters read
    // With `checkRuns`: the first file's runs and whether they are known.
    bool checkRuns = false;
    std::vector<SClusterRun> runs = {};
    bool runsKnown = false;
};

// googletest finds this by argument lookup and prints the case name instead of the struct's raw
// bytes.
void PrintTo(const SHostileCase& c, std::ostream* os) { *os << c.what; }

class FatTreeHostile : public ::testing::TestWithParam<SHostileCase> {};

TEST_P(FatTreeHostile, EndsWithTheRecordsTheTableAsksFor)
{
    const SHostileCase& c = GetParam();
    CMemoryFat fat(kCluster, kClusters);
    c.build(fat);
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    // An empty stop token can never ask for a stop, so the walk has to end by itself even on
    // looping chains.
    const SFileRecords records = driver->ReadFileRecords({});
    EXPECT_EQ(records.files.size(), c.files);
    EXPECT_EQ(records.untrusted, c.untrusted);
    EXPECT_EQ(records.folderClusters.size(), c.folders);
    for (const SFileRecord& r : records.files)
        for (const SClusterRun& run : r.runs) {
            // Checked for every case, with or without `checkRuns`: even a guessed run must lie
            // wholly on the volume. The sum is 64-bit so that a huge count cannot wrap round and
            // pass.
            EXPECT_GE(run.first, 2u) << r.name;
            EXPECT_LE(uint64_t{run.first} + run.count - 1, fat.LastDataCluster()) << r.name;
        }
    if (c.checkRuns && !records.files.empty()) {
        EXPECT_EQ(records.files[0].runs, c.runs);
        EXPECT_EQ(records.files[0].runsKnown, c.runsKnown);
    }
}

const SHostileCase kHostile[] = {
    {"sound_chain_longer_than_the_size",
     [](CMemoryFat& f) {
         // 1023 bytes need two clusters, so the run stops after 2 and 3 and the chain's third
         // cluster, 7, is left out without distrust.
         PutRoot(f, 0, File("A       JPG", 2, 2 * kCluster - 1));
         Chain(f, {2, 3, 7, kEnd});
     },
     1, 0, 0, true, {{2, 2}}, true},
    {"chain_jumps",
     [](CMemoryFat& f) {
         PutRoot(f, 0, File("A       JPG", 2, 3 * kCluster));
         Chain(f, {2, 3, 9, kEnd});
     },
     1, 0, 0, true, {{2, 2}, {9, 1}}, true},
    {"chain_loops",
     [](CMemoryFat& f) {
         // Three clusters are needed but the third link returns to 2. The chain is dropped and the
         // file taken as contiguous from its first cluster: 2, 3, 4.
         PutRoot(f, 0, File("LOOP    JPG", 2, 3 * kCluster));
         Chain(f, {2, 3, 2});
     },
     1, 1, 0, true, {{2, 3}}, false},
    {"chain_leaves_the_volume",
     [](CMemoryFat& f) {
         PutRoot(f, 0, File("OFF     JPG", 2, 3 * kCluster));
         Chain(f, {2, 3, 0xF00});
     },
     1, 1, 0, true, {{2, 3}}, false},
    {"chain_ends_short",
     [](CMemoryFat& f) {
         PutRoot(f, 0, File("SHORT   JPG", 5, 3 * kCluster));
         Chain(f, {5, kEnd});
     },
     1, 1, 0, true, {{5, 3}}, false},
    {"chain_hits_a_bad_cluster_mark",
     [](CMemoryFat& f) {
         PutRoot(f, 0, File("BAD     JPG", 5, 2 * kCluster));
         Chain(f, {5, 0xFF7});
     },
     1, 1, 0, true, {{5, 2}}, false},
    {"one_cluster_file_whose_cluster_is_free",
     [](CMemoryFat& f) { PutRoot(f, 0, File("FREE    JPG", 5, 100)); }, 1, 1, 0, true, {{5, 1}}, false},
    {"size_near_4_GiB_guess_cut_at_the_last_cluster",
     [](CMemoryFat& f) {
         // The size asks for millions of clusters; the guess keeps 150 to 201, which is 201 - 150
         // + 1 = 52.
         PutRoot(f, 0, File("HUGE    JPG", 150, 0xFFFFFFFF));
         Chain(f, {150, kEnd});
     },
     1, 1, 0, true, {{150, kClusters + 1 - 150 + 1}}, false},
    {"first_cluster_off_the_volume",
     [](CMemoryFat& f) { PutRoot(f, 0, File("NOWHERE JPG", 4000, 1000)); }, 1, 1, 0, true, {}, false},
    {"deleted_guess_cut_at_the_last_cluster",
     [](CMemoryFat& f) { PutRoot(f, 0, File("\xE5" "ONE    JPG", 198, 10 * kCluster)); }, 1, 0, 0, true, {{198, 4}},
     false},
    {"empty_file_has_no_runs", [](CMemoryFat& f) { PutRoot(f, 0, File("EMPTY   TXT", 0, 0)); }, 1, 0, 0, true, {},
     true},
    {"folder_chain_loops",
     [](CMemoryFat& f) {
         // Each cluster is read once: 14 files after the dot entries in cluster 10 and 16 in
         // cluster 11 make 30, and equal names are not merged.
         PutRoot(f, 0, Folder("DIR        ", 10));
         Chain(f, {10, 11, 10});
         StartFolder(f, 10, 0);
         for (uint32_t i = 2; i < 16; ++i)
             PutEntry(f, 10, i, File("F       JPG", 0, 0));
         for (uint32_t i = 0; i < 16; ++i)
             PutEntry(f, 11, i, File("G       JPG", 0, 0));
     },
     30, 0, 2},
    {"folder_names_itself",
     [](CMemoryFat& f) {
         PutRoot(f, 0, Folder("DIR        ", 10));
         Chain(f, {10, kEnd});
         StartFolder(f, 10, 0);
         // SELF leads back to the folder being read and UP to the root. Following either would
         // list A.JPG again, so one file and one folder cluster show that neither was entered.
         PutEntry(f, 10, 2, Folder("SELF       ", 10));
         PutEntry(f, 10, 3, Folder("UP         ", 0));
         PutEntry(f, 10, 4, File("A       JPG", 0, 0));
     },
     1, 0, 1},
    {"folders_nested_past_the_depth_limit",
     [](CMemoryFat& f) {
         // Every level holds one file and the next folder, so both counts give the depth reached:
         // 64 of the 100 levels.
         PutRoot(f, 0, Folder("D          ", 2));
         for (uint32_t c = 2; c < 2 + 100; ++c) {
             Chain(f, {c, kEnd});
             StartFolder(f, c, c - 1);
             PutEntry(f, c, 2, Folder("D          ", c + 1));
             PutEntry(f, c, 3, File("A       JPG", 0, 0));
         }
     },
     64, 0, 64},
    {"deleted_folder_whose_cluster_was_reused",
     [](CMemoryFat& f) {
         // The first name byte 0xE5 marks a deleted entry. Its cluster no longer starts with ".",
         // so it is neither listed nor counted as a folder read.
         PutRoot(f, 0, Folder("\xE5OLD       ", 20));
         PutEntry(f, 20, 0, File("OTHER   JPG", 0, 0));  // no "." entry any more
     },
     0, 0, 0},
    {"deleted_folder_read_on_into_free_clusters",
     [](CMemoryFat& f) {
         // No table entry is set, so 20, 21 and 22 all read as free. 14 files in cluster 20 and
         // one in 21 make 15; the "." entry in 22 ends the reading.
         PutRoot(f, 0, Folder("\xE5OLD       ", 20));
         StartFolder(f, 20, 0);
         for (uint32_t i = 2; i < 16; ++i)
             PutEntry(f, 20, i, File("\xE5       JPG", 0, 0));
         PutEntry(f, 21, 0, File("\xE5LAST   JPG", 0, 0));
         StartFolder(f, 22, 0);  // another folder: not read on into
         PutEntry(f, 22, 2, File("NOTMINE JPG", 0, 0));
     },
     15, 0, 2},
};

INSTANTIATE_TEST_SUITE_P(Volumes, FatTreeHostile, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(FatTreeHostile, LongNamesOutOfOrderOrWithAWrongChecksumFallBackToTheShortName)
{
    CMemoryFat fat(kCluster, kClusters);
    // Disk order: part 2 (with the last flag), part 1, short entry. Out of order: part 1 first.
    const auto part = [](uint8_t sequence, uint8_t checksum, char16_t c) {
        std::vector<uint8_t> e(32, 0xFF);
        e[0] = sequence;
        e[11] = 0x0F;
        e[12] = 0;
        e[13] = checksum;
        e[26] = e[27] = 0;
        e[1] = static_cast<uint8_t>(c);
        e[2] = 0;
        e[3] = e[4] = 0;  // terminator
        return e;
    };
    const auto shortEntry = File("LONGNA~1JPG", 0, 0);
    uint8_t sum = 0;
    // The checksum that ties long-name parts to their short entry: rotate right by one bit, then
    // add the next of the 11 name bytes.
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortEntry[i]);
    PutRoot(fat, 0, part(0x01, sum, 'a'));
    PutRoot(fat, 1, part(0x42, sum, 'b'));
    PutRoot(fat, 2, shortEntry);
    // Correct order but a checksum one too high, so only the checksum can reject this name.
    PutRoot(fat, 3, part(0x41, static_cast<uint8_t>(sum + 1), 'c'));
    PutRoot(fat, 4, shortEntry);
    // The control: a valid single part for the same short name, showing that the two fallbacks
    // above are not caused by a badly built entry.
    PutRoot(fat, 5, part(0x41, sum, 'd'));
    PutRoot(fat, 6, shortEntry);
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    const SFileRecords records = driver->ReadFileRecords({});
    ASSERT_EQ(records.files.size(), 3u);
    EXPECT_EQ(records.files[0].name, "LONGNA~1.JPG");
    EXPECT_EQ(records.files[1].name, "LONGNA~1.JPG");
    EXPECT_EQ(records.files[2].name, "d");
}

TEST(FatTreeHostile, StopRequestedBeforeTheWalkReadsNoFolder)
{
    CMemoryFat fat(kCluster, kClusters);
    PutRoot(fat, 0, Folder("DIR        ", 10));
    Chain(fat, {10, kEnd});
    StartFolder(fat, 10, 0);
    PutEntry(fat, 10, 2, File("A       JPG", 0, 0));
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(driver->ReadFileRecords(stop.get_token()).files.empty());
    // The same driver then finds the file, so the empty result came from the stop request and not
    // from the volume.
    EXPECT_EQ(driver->ReadFileRecords({}).files.size(), 1u);
}

TEST(FatTreeHostile, LostFolderWithoutChainIsReadOnWhileItsClustersAreFree)
{
    CMemoryFat fat(kCluster, kClusters);
    // The table is empty (a new one after a quick format); the folder spans clusters 30-31.
    StartFolder(fat, 30, 0);
    PutEntry(fat, 30, 2, Folder("SUB        ", 40));
    // 13 empty files fill the cluster, so the folder's next entry can only be in cluster 31.
    for (uint32_t i = 3; i < 16; ++i)
        PutEntry(fat, 30, i, File("A       JPG", 0, 0));
    PutEntry(fat, 31, 0, File("LAST    JPG", 50, 600));
    StartFolder(fat, 40, 30);
    PutEntry(fat, 40, 2, File("INNER   JPG", 60, 1000));
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->IsFolderStart(30, driver->ClusterData(30)));
    EXPECT_FALSE(driver->IsFolderStart(31, driver->ClusterData(31)));
    const SFileRecords records = driver->ReadFolderTree(30, {});
    ASSERT_EQ(records.files.size(), 15u);
    // The folder's own files come first, 0 to 12 from cluster 30 and 13 from cluster 31; the file
    // inside SUB follows, although SUB's entry stands before them.
    EXPECT_EQ(records.files[13].name, "LAST.JPG");
    EXPECT_EQ(records.files[13].runs, (std::vector<SClusterRun>{{50, 2}}));
    EXPECT_FALSE(records.files[13].runsKnown);
    EXPECT_EQ(records.files[14].folder, "SUB");
    EXPECT_EQ(records.files[14].name, "INNER.JPG");
    // LAST and INNER have data but no chain. The empty files need no clusters and do not count.
    EXPECT_EQ(records.untrusted, 2);
    EXPECT_EQ(records.folderClusters, (std::vector<uint32_t>{30, 31, 40}));
    // Once a file holds cluster 31, the folder ends with its first cluster.
    fat.SetFatEntry(31, kEnd);
    auto used = fat.Open();
    // LAST.JPG is lost with cluster 31, while SUB, named in cluster 30, is still followed: 13 + 1
    // = 14.
    EXPECT_EQ(used->ReadFolderTree(30, {}).files.size(), 14u);
}

}  // namespace
