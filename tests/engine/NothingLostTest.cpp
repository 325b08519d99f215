// No good picture is lost behind a bad find: a fragmented picture does not swallow the
// pictures written after its first fragment, a false start that claims clusters gives them
// back when it is not listed, and a whole picture our decoder cannot show is still listed.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>

#include "FormatBytes.h"
#include "JpegBytes.h"
#include "Makers.h"
#include "MemoryFat.h"
#include "RecordingViews.h"
#include "VolumeBuilder.h"
#include "support/JpegMaker.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

struct SFragmentCase {
    EVolumeKind kind;
    uint64_t size;
    // The hole the fragmented picture's first part fills: its whole header, or only part of
    // a long EXIF segment, which then runs on over the pictures written after the hole.
    bool headerInHole;
};
std::string CaseName(const SFragmentCase& c)
{
    return std::string(VolumeKindName(c.kind)) + (c.headerInHole ? "_HeaderInHole" : "_HeaderRunsOverNextPictures");
}
void PrintTo(const SFragmentCase& c, std::ostream* os) { *os << CaseName(c); }

class FragmentedPictureTest : public testing::TestWithParam<SFragmentCase> {};

// A card as a camera leaves it after a picture was deleted: the next picture fills the hole
// and goes on after the pictures that follow it, in two fragments (the carving alone cuts
// the first fragment there; the file's entry joins them). (FAT32 is left out: the
// copying tool allocates after the last file there, so it makes no fragment.)
TEST_P(FragmentedPictureTest, EveryContiguousPictureAfterItIsRecovered)
{
    const SFragmentCase& c = GetParam();
    if (!HaveVolumeTools(c.kind))
        GTEST_SKIP() << "no tools to make a " << VolumeKindName(c.kind) << " volume";
    CTempDir dir;
    const std::string image = dir.File("card.img");
    std::vector<SVolumeFile> contiguous;
    for (uint32_t i = 0; i < 4; ++i) {
        Bytes jpeg = MakeJpeg(JpegOf(160 + 16 * i, 120, 10 + i));
        const uint64_t length = jpeg.size();
        contiguous.push_back({"IMG_000" + std::to_string(i + 1) + ".JPG", std::move(jpeg), length});
    }
    // IMG_0001, a hole of 3 clusters or 1 (a deleted note), then IMG_0002 to IMG_0004.
    const uint32_t holeClusters = c.headerInHole ? 3 : 1;
    const Bytes note(holeClusters * 512 - 100, 'n');
    std::vector<SVolumeFile> files = {contiguous[0], {"NOTE.TXT", note, note.size(), true}};
    files.insert(files.end(), contiguous.begin() + 1, contiguous.end());
    ASSERT_TRUE(BuildVolume(c.kind, image, c.size, files, dir.File("in"), 1));
    // The fragmented picture: its first clusters in the hole, the rest after IMG_0004.
    SJpegOptions options = JpegOf(320, 240, 99);
    options.exifThumbnail = !c.headerInHole;
    const Bytes fragmented = MakeJpeg(options);
    ASSERT_GT(fragmented.size(), 4 * 512u);
    if (!c.headerInHole) {
        size_t app1 = 2;  // the EXIF segment follows the JFIF one
        while (app1 + 4 < fragmented.size() && fragmented[app1 + 1] != 0xE1)
            app1 += 2 + (fragmented[app1 + 2] << 8 | fragmented[app1 + 3]);
        ASSERT_LT(app1 + 4, fragmented.size());
        ASSERT_GT(app1 + (fragmented[app1 + 2] << 8 | fragmented[app1 + 3]), 2 * 512u)
            << "the EXIF segment does not reach past IMG_0002's start";
    }
    WriteFileBytes(dir.File("in/IMG_0005.JPG"), fragmented);
    ASSERT_TRUE(FatCopyIn(image, dir.File("in/IMG_0005.JPG"), "IMG_0005.JPG"));

    auto driver = OpenImage(image);
    ASSERT_NE(driver, nullptr);
    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*driver, view);
    EXPECT_TRUE(scan.completed);
    CScriptedSaveView saveView;
    const std::vector<SSavedItem> saved = SaveAll(*driver, scan.rows, dir.File("out"), saveView);

    // Its directory entry still gives the fragmented picture's chain: it comes back whole,
    // under its name, and every contiguous picture with it.
    std::vector<SVolumeFile> all = contiguous;
    all.push_back({"IMG_0005.JPG", fragmented, fragmented.size()});
    auto expected = ExpectedByHash(all);
    for (size_t i = 0; i < saved.size(); ++i) {
        const SSavedItem& s = saved[i];
        const auto match = expected.find(Sha256(s.bytes));
        if (match == expected.end()) {
            ADD_FAILURE() << s.item->m_strName << " is none of the pictures (" << s.bytes.size() << " bytes)";
            continue;
        }
        EXPECT_EQ(s.item->m_strName, match->second->name);
        EXPECT_EQ(s.item->m_nQuality, kQualityExcellent) << match->second->name;
        expected.erase(match);
    }
    for (const auto& [hash, f] : expected)
        ADD_FAILURE() << f->name << " was not recovered";
}

INSTANTIATE_TEST_SUITE_P(Volumes, FragmentedPictureTest,
                         testing::Values(SFragmentCase{EVolumeKind::Fat12, 3u << 19, true},
                                         SFragmentCase{EVolumeKind::Fat12, 3u << 19, false},
                                         SFragmentCase{EVolumeKind::Fat16, 8u << 20, true},
                                         SFragmentCase{EVolumeKind::Fat16, 8u << 20, false}),
                         [](const testing::TestParamInfo<SFragmentCase>& info) { return CaseName(info.param); });

constexpr uint32_t kClusterBytes = 512;

// A start of image in random data whose header claims a long application segment: the walk
// jumps over the pictures written after it and lands on a start of scan and an end marker
// further on. It does not decode (no frame), so it is not listed, and the clusters it claimed
// are looked at again: every picture inside them is found.
TEST(FalseStartTest, ClustersClaimedByAFindThatIsNotListedAreSearchedAgain)
{
    CMemoryFat volume(kClusterBytes, 400);
    constexpr uint32_t kFalseStart = 4;
    std::vector<Bytes> pictures;
    uint32_t cluster = kFalseStart + 1;
    std::vector<uint32_t> at;
    for (uint32_t i = 0; i < 3; ++i) {
        pictures.push_back(MakeJpeg(JpegOf(96, 64, 40 + i)));
        at.push_back(cluster);
        volume.Put(cluster, pictures.back());
        cluster += static_cast<uint32_t>((pictures.back().size() + kClusterBytes - 1) / kClusterBytes);
    }
    // Lands one cluster past the last picture, on a scan header and coded data to an end marker.
    const uint32_t landing = cluster + 1;
    const uint32_t segment = (landing - kFalseStart) * kClusterBytes - 4;
    ASSERT_LT(segment, 0x10000u);
    volume.Put(kFalseStart, Cat({Soi(), Bytes{0xFF, 0xE1, static_cast<uint8_t>(segment >> 8),
                                              static_cast<uint8_t>(segment)},
                                 RandomBytes(kClusterBytes - 6, 7)}));
    volume.Put(landing, Cat({Segment(0xDA, 12), Coded(700), Eoi(), RandomBytes(300, 8)}));

    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);
    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*driver, view);
    EXPECT_TRUE(scan.completed);
    std::vector<uint32_t> listed;
    for (const CFSFile* row : scan.rows)
        listed.push_back(row->m_nFirstCluster);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, at);
    for (size_t i = 0; i < scan.rows.size(); ++i) {
        const CFSFile* row = scan.rows[i];
        const size_t p = static_cast<size_t>(std::find(at.begin(), at.end(), row->m_nFirstCluster) - at.begin());
        ASSERT_LT(p, pictures.size());
        EXPECT_EQ(row->GetSize(), pictures[p].size());
        EXPECT_NE(view.thumbnails[i], nullptr);
    }
}

// A picture deleted long ago whose start survived, the rest written over by a later picture
// that lies whole right after it: the old start's size fields or header run on over the later
// picture, which must still come back whole, at its own place.
struct SOrphanCase {
    const char* name;
    enum EStart {
        // A JPEG header segment that ends inside the later picture's first segment, where no
        // marker is: the walk passes the bytes up to the later picture's next marker, goes on
        // with its header and data, and decodes them to their end.
        JpegHeaderIntoNextHeader,
        // A film whose media-data box claims more than what survived, and less than the
        // later picture's end (a picture ending inside it may be one of its frames).
        FilmClaimingMore,
    } start;
};
void PrintTo(const SOrphanCase& c, std::ostream* os) { *os << c.name; }

class OrphanedStartTest : public testing::TestWithParam<SOrphanCase> {};

TEST_P(OrphanedStartTest, WholePictureWrittenOverItsRestIsRecoveredAtItsOwnPlace)
{
    constexpr uint32_t kOrphan = 4, kOrphanClusters = 2;
    CMemoryFat volume(kClusterBytes, 200);
    volume.Put(2, RandomBytes(size_t{198} * kClusterBytes, 3));
    const Bytes picture = MakeJpeg(JpegOf(320, 240, 61));
    Bytes orphan;
    switch (GetParam().start) {
    case SOrphanCase::JpegHeaderIntoNextHeader: {
        // Its next marker due 6 bytes into the later picture, inside its first segment.
        ASSERT_GT(picture[4] << 8 | picture[5], 4) << "the later picture's first segment is too short";
        const uint32_t length = kOrphanClusters * kClusterBytes + 6 - 4;
        orphan = Cat({Soi(), Bytes{0xFF, 0xE2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)},
                      RandomBytes(kOrphanClusters * kClusterBytes - 6, 4)});
        break;
    }
    case SOrphanCase::FilmClaimingMore: {
        const Bytes film = Mp4Film(12000);
        ASSERT_GT(film.size(), size_t{kOrphanClusters + 1} * kClusterBytes);
        ASSERT_LT(film.size(), size_t{kOrphanClusters} * kClusterBytes + picture.size());
        orphan = Slice(film, 0, size_t{kOrphanClusters} * kClusterBytes);
        break;
    }
    }
    ASSERT_EQ(orphan.size(), size_t{kOrphanClusters} * kClusterBytes);
    volume.Put(kOrphan, orphan);
    const uint32_t at = kOrphan + kOrphanClusters;
    volume.Put(at, picture);
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);
    const SScanResult scan = ScanVolume(*driver);
    EXPECT_TRUE(scan.completed);
    const CFSFile* row = RowAt(scan, at);
    ASSERT_NE(row, nullptr) << "the later picture was swallowed by the old start";
    EXPECT_EQ(ReadWholeItem(*driver, *row), picture);
    for (const CFSFile* r : scan.rows)
        EXPECT_FALSE(r->m_nFirstCluster == kOrphan && r->m_found.complete) << "the old start listed as whole";
}

INSTANTIATE_TEST_SUITE_P(
    Starts, OrphanedStartTest,
    testing::Values(SOrphanCase{"JpegHeaderIntoNextHeader", SOrphanCase::JpegHeaderIntoNextHeader},
                    SOrphanCase{"FilmClaimingMore", SOrphanCase::FilmClaimingMore}),
    [](const testing::TestParamInfo<SOrphanCase>& info) { return std::string(info.param.name); });

// A whole 12-bit picture: frame, tables, scan and end marker exist, but our decoder reads
// 8-bit samples only. It is listed by its icon, rated Poor, and saved whole.
TEST(UndecodablePictureTest, WholeTwelveBitPictureIsListedByItsIconAndRatedPoor)
{
    const Bytes twelveBit = Cat({Soi(), Segment(0xDB, 67), FrameHeader(0xC1, 12, 32, 1), StandardHuffmanTables(),
                                 ScanHeader(1), Coded(900), Eoi()});
    CMemoryFat volume(kClusterBytes, 64);
    volume.Put(6, twelveBit);
    volume.Put(10, UndecodableJpeg());  // no frame: not a picture, not listed
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);
    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*driver, view);
    ASSERT_EQ(scan.rows.size(), 1u);
    EXPECT_EQ(scan.found, 1);
    const CFSFile* row = scan.rows.front();
    EXPECT_EQ(row->m_nFirstCluster, 6u);
    EXPECT_EQ(row->GetSize(), twelveBit.size());
    EXPECT_EQ(view.thumbnails.front(), nullptr);
    EXPECT_EQ(row->m_nQuality, kQualityPoor);
    EXPECT_EQ(row->m_strType, "JPG");
}

}  // namespace
