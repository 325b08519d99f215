// What the file system still knows names the items and lays out their fragments: an entry
// is tried where its data begins, along its own runs, or for a deleted file along the
// layouts around the clusters other files hold; an entry that cannot be proven leaves the
// carving as it was; an entry whose start was written over is listed as such.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <map>

#include "FormatBytes.h"
#include "JpegBytes.h"
#include "Makers.h"
#include "MemoryFat.h"
#include "RecordingViews.h"
#include "io/SectorSource.h"
#include "items/ReadItem.h"

namespace {

constexpr uint32_t kCluster = 512;

// A FAT volume whose directory entries are the test's own.
class CEntriesFat : public CFATDriver {
public:
    explicit CEntriesFat(SFileRecords records) : m_records(std::move(records)) {}
    SFileRecords ReadFileRecords(std::stop_token) override { return m_records; }

private:
    SFileRecords m_records;
};

std::unique_ptr<CEntriesFat> OpenWith(const CMemoryFat& fat, SFileRecords records)
{
    auto driver = std::make_unique<CEntriesFat>(std::move(records));
    if (!driver->Open(std::make_unique<CMemorySource>(fat.Bytes()), kDriveRemovable, "memory", "memory"))
        return nullptr;
    return driver;
}

uint32_t ClustersOf(const Bytes& bytes) { return static_cast<uint32_t>((bytes.size() + kCluster - 1) / kCluster); }

SFileRecord Entry(const std::string& folder, const std::string& name, const Bytes& data, uint32_t first,
                  bool deleted, std::vector<SClusterRun> runs = {})
{
    SFileRecord r;
    r.folder = folder;
    r.name = name;
    r.size = data.size();
    r.modified = r.created = 1700000000;
    r.deleted = deleted;
    r.firstCluster = first;
    r.runsKnown = !runs.empty();
    // A deleted entry comes with the contiguous guess, as the directory reader gives it.
    r.runs = runs.empty() ? std::vector<SClusterRun>{{first, ClustersOf(data)}} : std::move(runs);
    return r;
}

void Chain(CMemoryFat& fat, const std::vector<SClusterRun>& runs)
{
    std::vector<uint32_t> clusters;
    for (const SClusterRun& run : runs)
        for (uint32_t c = run.first; c < run.first + run.count; ++c)
            clusters.push_back(c);
    for (size_t i = 0; i < clusters.size(); ++i)
        fat.SetFatEntry(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFF);
}

// Lays `data` over `runs`, cluster by cluster.
void PutAlong(CMemoryFat& fat, const Bytes& data, const std::vector<SClusterRun>& runs)
{
    size_t at = 0;
    for (const SClusterRun& run : runs)
        for (uint32_t c = run.first; c < run.first + run.count && at < data.size(); ++c, at += kCluster)
            fat.Put(c, Bytes(data.begin() + static_cast<long>(at),
                             data.begin() + static_cast<long>(std::min<size_t>(at + kCluster, data.size()))));
}

Bytes ItemBytes(CFSDriver& volume, CFSFile& item)
{
    Bytes bytes(item.m_found.length);
    bool damaged = false;
    EXPECT_TRUE(ReadItem(volume, item.m_found, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), damaged));
    return bytes;
}

std::map<std::string, CFSFile*> RowsByPath(const SScanResult& scan)
{
    std::map<std::string, CFSFile*> rows;
    for (CFSFile* item : scan.rows)
        rows[ItemPath(*item)] = item;
    return rows;
}

std::string Paths(const SScanResult& scan)
{
    std::string text;
    for (CFSFile* item : scan.rows)
        text += ItemPath(*item) + " (" + StateText(item->m_found) + ")\n";
    return text;
}

// Who held the clusters between a deleted picture's two fragments when it was written.
// LiveFileTail: the gap holds the last part of a live file that begins elsewhere: coded data
// up to an end marker, through which a contiguous guess walks to an end as well.
enum class EGapHolder { LiveFile, LiveFileTail, DeletedFile, Nobody };

struct SFragmentCase {
    const char* name;
    EGapHolder holder;
};

class DeletedFragmentTest : public testing::TestWithParam<SFragmentCase> {};

// A deleted picture in two fragments around another file: the allocation table, or the other
// file's own entry, tells which clusters the writer had to jump. When nothing tells it, the
// rest is found among the free clusters after the cut, proven by decoding across the joint.
TEST_P(DeletedFragmentTest, IsJoinedWhereTheFileSystemTellsTheGap)
{
    const SFragmentCase& c = GetParam();
    CMemoryFat fat(kCluster, 400);
    const Bytes picture = MakeJpeg(JpegOf(200, 150, 3));
    const Bytes other = MakeJpeg(JpegOf(120, 90, 4));
    const uint32_t head = 4;
    // The other file's part in the gap: all of it, or all but its first 3 clusters.
    const uint32_t otherHead = c.holder == EGapHolder::LiveFileTail ? 3 : 0;
    const uint32_t gap = ClustersOf(other) - otherHead;
    const std::vector<SClusterRun> pictureRuns = {{10, head}, {10 + head + gap, ClustersOf(picture) - head}};
    std::vector<SClusterRun> otherRuns = {{10 + head, gap}};
    if (otherHead > 0)
        otherRuns.insert(otherRuns.begin(), SClusterRun{300, otherHead});
    PutAlong(fat, picture, pictureRuns);
    SFileRecords records;
    records.files.push_back(Entry("DCIM/100TEST", "IMG_0001.JPG", picture, 10, true));
    switch (c.holder) {
    case EGapHolder::LiveFile:
    case EGapHolder::LiveFileTail:
        PutAlong(fat, other, otherRuns);
        Chain(fat, otherRuns);
        records.files.push_back(Entry("DCIM/100TEST", "IMG_0002.JPG", other, otherRuns[0].first, false, otherRuns));
        break;
    case EGapHolder::DeletedFile:
        PutAlong(fat, other, otherRuns);
        records.files.push_back(Entry("DCIM/100TEST", "IMG_0002.JPG", other, otherRuns[0].first, true));
        break;
    case EGapHolder::Nobody:
        fat.Put(otherRuns[0].first, RandomBytes(ClustersOf(other) * kCluster, 5));
        break;
    }
    auto volume = OpenWith(fat, records);
    ASSERT_NE(volume, nullptr);
    const SScanResult scan = ScanVolume(*volume);
    ASSERT_TRUE(scan.completed);
    auto rows = RowsByPath(scan);
    ASSERT_EQ(rows.count("DCIM/100TEST/IMG_0001.JPG"), 1u) << Paths(scan);
    CFSFile& item = *rows["DCIM/100TEST/IMG_0001.JPG"];
    EXPECT_EQ(item.m_found.state, EItemState::Deleted);
    EXPECT_EQ(item.m_tModified, 1700000000);
    EXPECT_EQ(ItemBytes(*volume, item), picture);
    EXPECT_EQ(item.GetQualityText(), "Excellent");
    if (c.holder != EGapHolder::Nobody) {
        ASSERT_EQ(rows.count("DCIM/100TEST/IMG_0002.JPG"), 1u) << Paths(scan);
        EXPECT_EQ(ItemBytes(*volume, *rows["DCIM/100TEST/IMG_0002.JPG"]), other);
    }
    EXPECT_EQ(scan.found, static_cast<int>(scan.rows.size()));
    for (CFSFile* row : scan.rows)
        EXPECT_NE(row->m_pParent, scan.catalog->LostFilesFolder()) << "every find is explained: " << Paths(scan);
}

INSTANTIATE_TEST_SUITE_P(Gaps, DeletedFragmentTest,
                         testing::Values(SFragmentCase{"HeldByLiveFile", EGapHolder::LiveFile},
                                         SFragmentCase{"HeldByTheTailOfALiveFile", EGapHolder::LiveFileTail},
                                         SFragmentCase{"HeldByDeletedFile", EGapHolder::DeletedFile},
                                         SFragmentCase{"HeldByNobodyKnown", EGapHolder::Nobody}),
                         [](const auto& info) { return std::string(info.param.name); });

// A live file in three fragments, laid out backwards: its chain, not the carving's guess,
// gives every byte.
TEST(FileEntries, LiveChainGivesEveryFragment)
{
    CMemoryFat fat(kCluster, 400);
    const Bytes picture = MakeJpeg(JpegOf(240, 180, 6));
    const uint32_t n = ClustersOf(picture);
    const uint32_t third = n / 3;
    const std::vector<SClusterRun> runs = {{200, third}, {120, third}, {20, n - 2 * third}};
    PutAlong(fat, picture, runs);
    Chain(fat, runs);
    SFileRecords records;
    records.files.push_back(Entry("", "Sunset over the bay.jpg", picture, 200, false, runs));
    auto volume = OpenWith(fat, records);
    ASSERT_NE(volume, nullptr);
    const SScanResult scan = ScanVolume(*volume);
    auto rows = RowsByPath(scan);
    ASSERT_EQ(rows.count("Sunset over the bay.jpg"), 1u) << Paths(scan);
    CFSFile& item = *rows["Sunset over the bay.jpg"];
    EXPECT_EQ(item.m_found.state, EItemState::Existing);
    EXPECT_EQ(ItemBytes(*volume, item), picture);
    EXPECT_EQ(item.GetQualityText(), "Excellent");
    EXPECT_EQ(scan.rows.size(), 1u) << "no fragment is carved again: " << Paths(scan);
}

// A deleted film in two fragments around a live picture, its movie box after its data: no
// decode can tell its layouts apart, so the one along which its boxes lead to the movie box
// is taken, not the contiguous guess that runs through the picture.
TEST(FileEntries, DeletedFilmIsLaidWhereItsMovieBoxLies)
{
    CMemoryFat fat(kCluster, 400);
    const Bytes film = Cat({Ftyp("isom", {"isom", "mp42"}), Mdat(6000), MovieBox()});
    const Bytes other = MakeJpeg(JpegOf(120, 90, 4));
    const uint32_t head = 5;
    const std::vector<SClusterRun> filmRuns = {{10, head}, {10 + head + ClustersOf(other), ClustersOf(film) - head}};
    const std::vector<SClusterRun> otherRuns = {{10 + head, ClustersOf(other)}};
    PutAlong(fat, film, filmRuns);
    PutAlong(fat, other, otherRuns);
    Chain(fat, otherRuns);
    SFileRecords records;
    records.files.push_back(Entry("DCIM/100TEST", "_VI_0001.MP4", film, 10, true));
    records.files.push_back(Entry("DCIM/100TEST", "IMG_0002.JPG", other, otherRuns[0].first, false, otherRuns));
    auto volume = OpenWith(fat, records);
    ASSERT_NE(volume, nullptr);
    const SScanResult scan = ScanVolume(*volume);
    auto rows = RowsByPath(scan);
    ASSERT_EQ(rows.count("DCIM/100TEST/_VI_0001.MP4"), 1u) << Paths(scan);
    CFSFile& item = *rows["DCIM/100TEST/_VI_0001.MP4"];
    EXPECT_EQ(StateText(item.m_found), "deleted");
    EXPECT_EQ(item.m_strType, "MP4");
    EXPECT_EQ(ItemBytes(*volume, item), film);
    ASSERT_EQ(rows.count("DCIM/100TEST/IMG_0002.JPG"), 1u) << Paths(scan);
    EXPECT_EQ(ItemBytes(*volume, *rows["DCIM/100TEST/IMG_0002.JPG"]), other);
    EXPECT_EQ(scan.rows.size(), 2u) << Paths(scan);
}

// Entries whose data is gone: a deleted entry whose first cluster a live picture now holds,
// and one whose first cluster holds no picture at all. Both are listed for what they are;
// the live picture is listed whole.
TEST(FileEntries, EntriesWrittenOverAreListedAsSuch)
{
    CMemoryFat fat(kCluster, 300);
    const Bytes live = MakeJpeg(JpegOf(160, 120, 8));
    const std::vector<SClusterRun> liveRuns = {{30, ClustersOf(live)}};
    PutAlong(fat, live, liveRuns);
    Chain(fat, liveRuns);
    fat.Put(150, Bytes(4 * kCluster, 'x'));
    SFileRecords records;
    records.files.push_back(Entry("", "_LD.JPG", Bytes(3000, 0), 30, true));
    records.files.push_back(Entry("", "NEW.JPG", live, 30, false, liveRuns));
    records.files.push_back(Entry("", "_ONE.JPG", Bytes(2000, 0), 150, true));
    records.files.push_back(Entry("", "_OTES.TXT", Bytes(2000, 0), 150, true));  // not a picture: not listed
    auto volume = OpenWith(fat, records);
    ASSERT_NE(volume, nullptr);
    const SScanResult scan = ScanVolume(*volume);
    auto rows = RowsByPath(scan);
    EXPECT_EQ(rows.size(), 3u) << Paths(scan);
    ASSERT_EQ(rows.count("NEW.JPG"), 1u) << Paths(scan);
    EXPECT_EQ(ItemBytes(*volume, *rows["NEW.JPG"]), live);
    for (const char* gone : {"_LD.JPG", "_ONE.JPG"}) {
        ASSERT_EQ(rows.count(gone), 1u) << gone << "\n" << Paths(scan);
        EXPECT_EQ(StateText(rows[gone]->m_found), "deleted, overwritten");
        EXPECT_EQ(rows[gone]->GetQualityText(), "Poor");
    }
}

// Entries a damaged or hostile directory gives: runs off the volume, sizes of terabytes, a
// first cluster outside the data area. The scan ends and carves what is there.
TEST(FileEntries, HostileEntriesEndCleanly)
{
    CMemoryFat fat(kCluster, 200);
    const Bytes picture = MakeJpeg(JpegOf(96, 64, 9));
    fat.Put(40, picture);
    SFileRecords records;
    SFileRecord offVolume = Entry("", "FAR.JPG", picture, 40, false, {{40, 2}, {0xFFFFFF00u, 0xFFu}});
    offVolume.size = uint64_t{1} << 40;
    records.files.push_back(offVolume);
    SFileRecord huge = Entry("", "_UGE.JPG", picture, 40, true);
    huge.size = ~uint64_t{0};
    records.files.push_back(huge);
    records.files.push_back(Entry("", "_UTSIDE.JPG", picture, 0x7FFFFFFF, true));
    records.files.push_back(Entry("", "ZERO.JPG", picture, 1, false, {{0, 0}}));
    auto volume = OpenWith(fat, records);
    ASSERT_NE(volume, nullptr);
    const SScanResult scan = ScanVolume(*volume);
    ASSERT_TRUE(scan.completed);
    bool pictureBack = false;
    for (CFSFile* row : scan.rows)
        if (!row->m_found.overwritten && row->m_found.length >= picture.size()) {
            Bytes bytes(picture.size());
            bool damaged = false;
            ASSERT_TRUE(ReadItem(*volume, row->m_found, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), damaged));
            pictureBack = pictureBack || bytes == picture;
        }
    EXPECT_TRUE(pictureBack) << Paths(scan);
}

TEST(MediaTextTest, DurationsAreRoundedToTheSecondAndNeverZero)
{
    const std::pair<double, const char*> cases[] = {
        {0, ""}, {-3, ""}, {std::nan(""), ""}, {1e300, ""}, {0.2, "0:01"},
        {59.5, "1:00"}, {61, "1:01"}, {3725.4, "1:02:05"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(DurationText(seconds), text) << seconds;
    CFSFile film;
    film.m_nPixelWidth = 1920;
    film.m_nPixelHeight = 1080;
    film.m_dDurationSeconds = 65;
    EXPECT_EQ(MediaText(film), "1920 x 1080, 1:05");
    film.m_nPixelWidth = 0;
    EXPECT_EQ(MediaText(film), "1:05");
    film.m_dDurationSeconds = 0;
    EXPECT_EQ(MediaText(film), "");
}

}  // namespace
