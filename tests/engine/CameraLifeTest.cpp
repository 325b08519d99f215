// A camera card's life, made in memory: pictures shot one after another, some deleted, the
// next ones written first-fit into the holes (so they lie in 3 to 5 fragments), then the card
// emptied: no entry, no allocation table. Every picture comes back byte for byte, and nothing
// that is not a picture is listed. Then the joints one by one: the true one, a decoy that
// decodes for a while, an identical copy further on, a joint inside a restart interval, and a
// progressive picture the coded-data decoder does not take; and headers longer than their
// first fragment (a thermal camera's data, a large ICC profile), joined where their next
// marker is due. A film's fragments are put back by its chunk headers or its samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "CorpusManifest.h"
#include "FormatBytes.h"
#include "JpegBytes.h"
#include "Makers.h"
#include "MemoryFat.h"
#include "RecordingViews.h"
#include "carve/Detect.h"
#include "carve/JpegTrail.h"
#include "carve/VisitedBitmap.h"
#include "fs/exfat/ExfatDriver.h"
#include "jobs/FragmentJoin.h"
#include "support/ExfatImage.h"
#include "support/AviMaker.h"
#include "support/JpegMaker.h"
#include "support/PngMaker.h"

namespace {

constexpr uint32_t kCluster = 4096;

uint32_t ClustersOf(size_t bytes) { return static_cast<uint32_t>((bytes + kCluster - 1) / kCluster); }

SJpegOptions Picture(int width, int height, uint32_t seed, int restartInterval = 0)
{
    SJpegOptions o = JpegOf(width, height, seed);
    o.restartInterval = restartInterval;
    return o;
}

// Where each fragment of an item lies on a card: its first cluster and its bytes.
using FragmentLayout = std::vector<std::pair<uint32_t, uint64_t>>;

// Puts `item` on `fat` from cluster `at` on, in fragments of the clusters `fragments` give (the
// last one takes the rest). After each fragment but the last, `between(index, at)` puts what
// lies there and returns the clusters it takes. The fragment `writtenOver` is left as the
// card's background was. `at` ends after the item.
FragmentLayout PutInFragments(CMemoryFat& fat, const Bytes& item, const std::vector<uint32_t>& fragments,
                              uint32_t& at, const std::function<uint32_t(size_t, uint32_t)>& between,
                              int writtenOver = -1)
{
    FragmentLayout layout;
    size_t placed = 0;
    for (size_t i = 0; i < fragments.size(); ++i) {
        const bool last = i + 1 == fragments.size();
        const size_t end = last ? item.size() : placed + size_t{fragments[i]} * kCluster;
        if (static_cast<int>(i) != writtenOver)
            fat.Put(at, Slice(item, placed, end));
        layout.emplace_back(at, end - placed);
        at += ClustersOf(end - placed);
        placed = end;
        if (!last)
            at += between(i, at);
    }
    return layout;
}

// The card's clusters as the camera used them: which picture holds each, in the order the
// camera wrote them.
class CCameraCard {
public:
    explicit CCameraCard(uint32_t clusters) : m_fat(kCluster, clusters), m_owner(clusters + 2, -1)
    {
        m_fat.Put(2, RandomBytes(size_t{clusters} * kCluster, 7));
    }

    // Shoots a picture into the first free clusters, first-fit.
    int Shoot(const Bytes& picture)
    {
        const int id = static_cast<int>(m_pictures.size());
        m_pictures.push_back(picture);
        uint32_t placed = 0;
        const uint32_t needed = ClustersOf(picture.size());
        std::vector<SClusterRun> runs;
        for (uint32_t c = 2; c <= m_fat.LastDataCluster() && placed < needed; ++c) {
            if (m_owner[c] != -1)
                continue;
            m_owner[c] = id;
            Bytes piece = Slice(picture, size_t{placed} * kCluster, size_t{placed + 1} * kCluster);
            piece.resize(kCluster, 0);  // slack after the end: what the camera left there
            m_fat.Put(c, piece);
            if (!runs.empty() && runs.back().first + runs.back().count == c)
                ++runs.back().count;
            else
                runs.push_back({c, 1});
            ++placed;
        }
        EXPECT_EQ(placed, needed) << "the card is full";
        m_runs.push_back(runs);
        return id;
    }
    // Deletes a picture in the camera: its clusters are free again, its data stays.
    void Delete(int id)
    {
        for (size_t c = 0; c < m_owner.size(); ++c)
            if (m_owner[c] == id)
                m_owner[c] = -1;
        m_deleted.push_back(id);
    }
    bool Alive(int id) const { return std::find(m_deleted.begin(), m_deleted.end(), id) == m_deleted.end(); }

    CMemoryFat m_fat;
    std::vector<int> m_owner;
    std::vector<Bytes> m_pictures;
    std::vector<std::vector<SClusterRun>> m_runs;
    std::vector<int> m_deleted;
};

TEST(CameraLifeTest, EveryFragmentOfEveryPictureIsPutBackAfterTheCardWasEmptied)
{
    CCameraCard card(420);
    // First session: small pictures one after another.
    std::vector<int> shot;
    for (uint32_t i = 0; i < 16; ++i)
        shot.push_back(card.Shoot(MakeJpeg(Picture(i % 2 == 0 ? 320 : 400, i % 2 == 0 ? 240 : 300, 40 + i))));
    // Deleted in the camera: holes of one or two pictures between those kept.
    for (int i : {0, 2, 3, 5, 7, 8, 10, 12, 13, 15})
        card.Delete(shot[static_cast<size_t>(i)]);
    // Second session: larger pictures fill the holes first-fit and go on in the next ones
    // (one of them with restart markers).
    std::vector<int> refills;
    for (uint32_t i = 0; i < 3; ++i)
        refills.push_back(card.Shoot(MakeJpeg(Picture(640 + 80 * static_cast<int>(i), 480 + 60 * static_cast<int>(i), 60 + i, i == 1 ? 4 : 0))));
    size_t fragmented = 0;
    for (int id : refills)
        fragmented += card.m_runs[static_cast<size_t>(id)].size() >= 3 ? 1 : 0;
    ASSERT_GE(fragmented, 2u) << "the card's life made too few pictures of 3 or more fragments";

    // "Delete all": nothing on the card tells where anything was.
    auto driver = card.m_fat.Open();
    ASSERT_NE(driver, nullptr);
    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*driver, view);
    EXPECT_TRUE(scan.completed);

    std::map<uint32_t, const CFSFile*> byStart;
    for (const CFSFile* row : scan.rows)
        byStart[row->m_nFirstCluster] = row;
    size_t alive = 0;
    for (size_t id = 0; id < card.m_pictures.size(); ++id) {
        if (!card.Alive(static_cast<int>(id)))
            continue;
        ++alive;
        const uint32_t first = card.m_runs[id].front().first;
        SCOPED_TRACE("picture " + std::to_string(id) + " in " + std::to_string(card.m_runs[id].size()) +
                     " fragments from cluster " + std::to_string(first));
        ASSERT_EQ(byStart.count(first), 1u);
        const CFSFile* row = byStart[first];
        EXPECT_TRUE(row->m_found.complete);
        EXPECT_EQ(row->m_nQuality, kQualityExcellent);
        EXPECT_EQ(ReadWholeItem(*driver, *row), card.m_pictures[id]);
    }
    // Nothing else: the deleted pictures' overwritten starts and the random clusters are
    // no picture. (A deleted picture whose start survived may be listed, cut.)
    for (const CFSFile* row : scan.rows) {
        const auto owner = card.m_owner[row->m_nFirstCluster];
        EXPECT_NE(owner, -1) << "a find at cluster " << row->m_nFirstCluster << " that no live picture begins";
    }
    EXPECT_EQ(scan.rows.size(), alive);
}

// Pictures shot on a card of `clusters` clusters, some deleted in the camera, then `item` shot
// into the holes they left (in 3 or more fragments), then the card emptied: the item comes
// back byte for byte as a find of `type`, and the pictures kept beside it too.
void ExpectShotIntoHolesComesBack(const Bytes& item, FileType type, uint32_t clusters, uint32_t seed)
{
    CCameraCard card(clusters);
    std::vector<int> shot;
    for (uint32_t i = 0; i < 16; ++i)
        shot.push_back(card.Shoot(MakeJpeg(Picture(320, 240, seed + i))));
    for (int i : {1, 4, 8, 12})
        card.Delete(shot[static_cast<size_t>(i)]);
    const int id = card.Shoot(item);
    const auto& runs = card.m_runs[static_cast<size_t>(id)];
    ASSERT_GE(runs.size(), 3u) << "it did not fall into the holes";
    auto driver = card.m_fat.Open();
    ASSERT_NE(driver, nullptr);
    const SScanResult scan = ScanVolume(*driver);
    const CFSFile* row = RowAt(scan, runs.front().first);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->m_found.format->Type(), type);
    EXPECT_TRUE(row->m_found.complete);
    EXPECT_EQ(ReadWholeItem(*driver, *row), item);
    for (size_t n = 0; n < shot.size(); ++n) {
        if (!card.Alive(shot[n]))
            continue;
        const CFSFile* picture = RowAt(scan, card.m_runs[static_cast<size_t>(shot[n])].front().first);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(ReadWholeItem(*driver, *picture), card.m_pictures[static_cast<size_t>(shot[n])]);
    }
}

Bytes CorpusFile(const std::string& name)
{
    std::ifstream in(CorpusDir() + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A film's chunk headers say where each of its fragments goes on.
TEST(CameraLifeTest, AviShotIntoHolesIsPutBackByItsChunkHeaders)
{
    ExpectShotIntoHolesComesBack(MakeAvi(AviOf(40, 160, 120, 11)), kFileTypeAvi, 500, 120);
}

// A camera's MP4 with its movie box after its data: the movie box is found where the data's
// end falls, and its samples say where each fragment goes on.
TEST(CameraLifeTest, Mp4ShotIntoHolesIsPutBackByItsSamples)
{
    ExpectShotIntoHolesComesBack(Mp4FilmOfSamples(90, 2400, 4, 3).film, kFileTypeMp4, 500, 140);
}

// An older QuickTime camera's film begins straight with its data box: set aside, then listed
// once its movie box is found after its last fragment.
TEST(CameraLifeTest, QuickTimeFilmBeginningWithItsDataIsPutBackByItsSamples)
{
    ExpectShotIntoHolesComesBack(Mp4FilmOfSamples(90, 2400, 4, 4, true).film, kFileTypeMov, 500, 150);
}

// A phone's HEIC picture: the meta box in its first fragment says where each coded tile lies,
// and each tile's NAL units say whether a cluster is its own.
TEST(CameraLifeTest, HeicShotIntoHolesIsPutBackByItsItems)
{
    const Bytes heic = CorpusFile("heic/digicam__iPhone_XR_IMG_3589.HEIC");
    if (heic.empty())
        GTEST_SKIP() << "no corpus HEIC";
    ExpectShotIntoHolesComesBack(heic, kFileTypeHeic, 1200, 160);
}

// RAWs: a CRW by its heap's end and its stuffed raw data, a Kodak RAW by what byte values its
// data takes, a GoPro RAW by its VC-5 chunks.
TEST(CameraLifeTest, RawsShotIntoHolesArePutBackByTheirData)
{
    const struct {
        const char* file;
        FileType type;
    } raws[] = {{"raw/digicam__PowerShot_S40_CRW_0101.CRW", kFileTypeCrw},
                {"raw/digicam__DC120_P003908.KDC", kFileTypeKdc},
                {"raw/gpr__Hero6_GOPR0024.GPR", kFileTypeGpr}};
    uint32_t seed = 170;
    for (const auto& raw : raws) {
        SCOPED_TRACE(raw.file);
        const Bytes bytes = CorpusFile(raw.file);
        if (bytes.empty())
            GTEST_SKIP() << "no corpus RAW " << raw.file;
        ExpectShotIntoHolesComesBack(bytes, raw.type, ClustersOf(bytes.size()) + 300, seed += 10);
    }
}

// One joint at a time: a picture's first fragment, then what the joiner weighs as its next.
struct SJointCase {
    const char* name;
    int restartInterval;
    bool progressive;
    enum EWhat { TrueRest, DecoyRest, RandomData } next;
    bool decodes;     // the candidate decodes across the joint
    bool good;        // and its edges go on as the picture's own
};
void PrintTo(const SJointCase& c, std::ostream* os) { *os << c.name; }

class JointTest : public testing::TestWithParam<SJointCase> {};

TEST_P(JointTest, CandidateIsWeighedByItsDecodeAndEdges)
{
    const SJointCase& c = GetParam();
    SJpegOptions options = Picture(640, 480, 71, c.restartInterval);
    options.progressive = c.progressive;
    const Bytes picture = MakeJpeg(options);
    SJpegOptions decoyOptions = options;
    decoyOptions.seed = 90;  // another picture of the same camera: the same tables and size
    const Bytes decoy = MakeJpeg(decoyOptions);
    const uint32_t first = 5;  // the first fragment's clusters; a restart interval is cut inside
    ASSERT_GT(picture.size(), size_t{first + 2} * kCluster);
    Bytes next;
    switch (c.next) {
    case SJointCase::TrueRest: next = Slice(picture, size_t{first} * kCluster, size_t{first + 1} * kCluster); break;
    // The decoy's data a cluster further on than the joint: coded data of the same tables
    // that decodes, at another place of another picture.
    case SJointCase::DecoyRest: next = Slice(decoy, size_t{first + 1} * kCluster, size_t{first + 2} * kCluster); break;
    case SJointCase::RandomData: next = RandomBytes(kCluster, 5); break;
    }
    std::vector<Bytes> pieces;
    for (uint32_t i = 0; i < first; ++i)
        pieces.push_back(Slice(picture, size_t{i} * kCluster, size_t{i + 1} * kCluster));
    pieces.push_back(next);
    CJpegTrail trail(kCluster, [&](uint32_t index) -> const uint8_t* {
        return index < pieces.size() ? pieces[index].data() : nullptr;
    });
    ASSERT_TRUE(trail.Begin(first));
    const CJpegTrail::SFollow follow = trail.Follow(first);
    ASSERT_EQ(follow.verdict, CJpegTrail::EVerdict::Cut);
    EXPECT_EQ(follow.own, first);
    const CJpegTrail::STry t = trail.Try();
    EXPECT_EQ(t.decodes, c.decodes);
    if (c.decodes) {
        EXPECT_EQ(t.ratio <= kForeignEdgeRatio, c.good) << "ratio " << t.ratio;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Joints, JointTest,
    testing::Values(SJointCase{"TrueJoint", 0, false, SJointCase::TrueRest, true, true},
                    SJointCase{"TrueJointInsideARestartInterval", 7, false, SJointCase::TrueRest, true, true},
                    SJointCase{"DecoyThatDecodes", 0, false, SJointCase::DecoyRest, true, false},
                    SJointCase{"RandomData", 0, false, SJointCase::RandomData, false, false},
                    SJointCase{"RestartMarkersOutOfStep", 7, false, SJointCase::DecoyRest, false, false},
                    SJointCase{"ProgressiveTrueJoint", 0, true, SJointCase::TrueRest, true, true},
                    SJointCase{"ProgressiveDecoy", 0, true, SJointCase::DecoyRest, false, false},
                    SJointCase{"ProgressiveRandomData", 0, true, SJointCase::RandomData, false, false},
                    SJointCase{"ProgressiveInsideARestartInterval", 7, true, SJointCase::TrueRest, true, true}),
    [](const testing::TestParamInfo<SJointCase>& info) { return std::string(info.param.name); });

// Two identical copies of a picture's rest lie after its first fragment: both go on with it
// equally well, and the nearer one (the next free clusters, as the camera allocates) is taken.
TEST(CameraLifeTest, IdenticalCopyFurtherOnLosesToTheNearerOne)
{
    CMemoryFat fat(kCluster, 200);
    fat.Put(2, RandomBytes(size_t{198} * kCluster, 9));
    const Bytes picture = MakeJpeg(Picture(640, 480, 33));
    const uint32_t first = 4;
    const Bytes rest = Slice(picture, size_t{first} * kCluster);
    fat.Put(2, Slice(picture, 0, size_t{first} * kCluster));
    const uint32_t nearer = 2 + first + 3, further = nearer + ClustersOf(rest.size()) + 5;
    fat.Put(nearer, rest);
    fat.Put(further, rest);
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    const SScanResult scan = ScanVolume(*driver);
    ASSERT_FALSE(scan.rows.empty());
    const CFSFile* row = RowAt(scan, 2);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(ReadWholeItem(*driver, *row), picture);
    ASSERT_EQ(row->m_found.extents.size(), 2u);
    EXPECT_EQ(row->m_found.extents[1].offset, fat.Offset(nearer));
}

// The rest of a picture lies nearer in two fragments, with another picture between them, and a
// copy of the whole rest lies further on in one piece: the copy reaches the end marker at
// once, but the camera wrote the rest at the next free clusters, so the nearer ones are taken.
TEST(CameraLifeTest, NearerRestInTwoFragmentsWinsOverAWholeCopyFurtherOn)
{
    CMemoryFat fat(kCluster, 300);
    fat.Put(2, RandomBytes(size_t{298} * kCluster, 19));
    const Bytes picture = MakeJpeg(Picture(640, 480, 35));
    const uint32_t first = 4, second = 3;
    const Bytes rest = Slice(picture, size_t{first} * kCluster);
    ASSERT_GT(rest.size(), size_t{second + 2} * kCluster);
    fat.Put(2, Slice(picture, 0, size_t{first} * kCluster));
    const uint32_t nearer = 2 + first + 2;
    fat.Put(nearer, Slice(rest, 0, size_t{second} * kCluster));
    const Bytes between = MakeJpeg(Picture(320, 240, 36));
    const uint32_t betweenAt = nearer + second;
    fat.Put(betweenAt, between);
    const uint32_t last = betweenAt + ClustersOf(between.size());
    fat.Put(last, Slice(rest, size_t{second} * kCluster));
    const uint32_t copy = last + ClustersOf(rest.size() - size_t{second} * kCluster) + 20;
    ASSERT_LT(copy + ClustersOf(rest.size()), fat.LastDataCluster());
    fat.Put(copy, rest);
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    const SScanResult scan = ScanVolume(*driver);
    const CFSFile* row = RowAt(scan, 2);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(ReadWholeItem(*driver, *row), picture);
    ASSERT_EQ(row->m_found.extents.size(), 3u);
    EXPECT_EQ(row->m_found.extents[1].offset, fat.Offset(nearer));
    EXPECT_EQ(row->m_found.extents[2].offset, fat.Offset(last));
}

// Two copies of one picture differ in a comment only: after the first cluster, their clusters
// are equal byte for byte. A picture's first fragment followed by another copy's clusters from
// an earlier place of the picture goes on decoding as its own; the cluster equal to one it
// already holds shows that its own data ended there.
TEST(CameraLifeTest, PictureIsCutWhereACopyOfItsEarlierClustersFollows)
{
    const Bytes plain = MakeJpeg(Picture(640, 480, 52));
    auto copy = [&](char n) {
        return Cat({Slice(plain, 0, 2), Bytes{0xFF, 0xFE, 0x00, 0x08, 'c', 'o', 'p', 'y', ' ', static_cast<uint8_t>(n)},
                    Slice(plain, 2)});
    };
    const Bytes picture = copy('1'), other = copy('2');
    constexpr uint32_t kFirst = 5;
    ASSERT_GT(picture.size(), size_t{kFirst + 4} * kCluster);
    CMemoryFat fat(kCluster, 200);
    fat.Put(2, RandomBytes(size_t{198} * kCluster, 23));
    fat.Put(2, Slice(picture, 0, size_t{kFirst} * kCluster));
    // The other copy from its second cluster on: equal to the picture's own second cluster.
    fat.Put(2 + kFirst, Slice(other, kCluster));
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    const CPictureFormat* format = nullptr;
    SMeasure measure;
    ASSERT_TRUE(DetectPictureAt(*driver, 2, format, measure));
    EXPECT_FALSE(measure.complete);
    EXPECT_EQ(measure.length, uint64_t{kFirst} * kCluster);
}

// Two copies of one picture whose headers differ in length: after the header, one's bytes are
// the other's a byte on. A first fragment followed by the other copy's rest decodes on as its
// own (the codes fall into step again at once), so it claims that rest, and the other copy
// finds its continuation taken. The other's search made whole over those clusters outweighs
// the run-on: the first copy is cut where it took them (its own rest was written over), and
// both are listed with their own bytes only.
TEST(CameraLifeTest, FirstFragmentThatRanOnOverAnotherCopysRestGivesItBack)
{
    const Bytes plain = MakeJpeg(Picture(640, 480, 57));
    auto copy = [&](const std::string& comment) {
        Bytes segment = {0xFF, 0xFE, 0x00, static_cast<uint8_t>(2 + comment.size())};
        segment.insert(segment.end(), comment.begin(), comment.end());
        return Cat({Slice(plain, 0, 2), segment, Slice(plain, 2)});
    };
    const Bytes first = copy("copy 1"), second = copy("copy 2 ");  // a byte longer
    constexpr uint32_t kHead = 2;  // each one's first fragment
    CMemoryFat fat(kCluster, 200);
    fat.Put(2, RandomBytes(size_t{198} * kCluster, 29));
    // As a formatted card keeps them: the second copy's start, the first copy's start, the
    // second copy's rest.
    const uint32_t firstAt = 2 + kHead, secondRestAt = firstAt + kHead;
    fat.Put(2, Slice(second, 0, size_t{kHead} * kCluster));
    fat.Put(firstAt, Slice(first, 0, size_t{kHead} * kCluster));
    fat.Put(secondRestAt, Slice(second, size_t{kHead} * kCluster));
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    {
        const CPictureFormat* format = nullptr;
        SMeasure measure;
        ASSERT_TRUE(DetectPictureAt(*driver, firstAt, format, measure));
        ASSERT_GT(measure.length, uint64_t{kHead} * kCluster) << "the first copy does not run on: the case tests nothing";
    }
    const SScanResult scan = ScanVolume(*driver);
    const CFSFile* whole = RowAt(scan, 2);
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(whole->m_found.complete);
    EXPECT_EQ(ReadWholeItem(*driver, *whole), second);
    const CFSFile* cut = RowAt(scan, firstAt);
    ASSERT_NE(cut, nullptr);
    EXPECT_FALSE(cut->m_found.complete);
    EXPECT_EQ(ReadWholeItem(*driver, *cut), Slice(first, 0, size_t{kHead} * kCluster));
}

// A deleted exFAT file without a chain keeps its place on the volume in its entry; the camera
// then wrote a longer picture first-fit over it. The old entry's place holds no picture that
// ends inside it: the picture written there is found whole, not cut to the old file's size.
TEST(CameraLifeTest, DeletedExfatFileWhosePlaceWasReusedDoesNotCutThePictureWrittenThere)
{
    constexpr uint32_t kAt = 10;
    CExfatImage image(kCluster, 200);
    image.WriteBootRegions();
    const Bytes picture = MakeJpeg(Picture(640, 480, 44));
    ASSERT_GT(picture.size(), size_t{3} * kCluster);
    image.Put(kAt, 0, picture);
    SExfatSetSpec old;
    old.name = u"IMG_0001.JPG";
    old.firstCluster = kAt;
    old.length = 2 * kCluster - 100;
    old.deleted = true;
    image.AddEntries(image.RootCluster(), ExfatSet(old));
    CExfatDriver driver;
    ASSERT_TRUE(driver.Open(image.Source(), kDriveRemovable, "card", "card"));
    const SScanResult scan = ScanVolume(driver);
    const CFSFile* row = RowAt(scan, kAt);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->m_found.complete);
    EXPECT_EQ(ReadWholeItem(driver, *row), picture);
}

// Free space full of other pictures' coded data with the same tables, each cluster of which
// decodes across the joint, and no true rest: the search ends by its counts, however long the
// clock allows, and takes nothing.
TEST(CameraLifeTest, DecoysEverywhereEndTheSearchByItsCounts)
{
    constexpr uint32_t kClusters = 700;
    CMemoryFat fat(kCluster, kClusters);
    const Bytes picture = MakeJpeg(Picture(640, 480, 80));
    const uint32_t first = 4;
    fat.Put(2, Slice(picture, 0, size_t{first} * kCluster));
    CVisitedBitmap held(kClusters + 1);
    for (uint32_t c = 2; c < 2 + first; ++c)
        MarkVisited(held, c);
    for (uint32_t c = 2 + first, seed = 200; c + 16 <= fat.LastDataCluster(); ++seed) {
        const Bytes decoy = MakeJpeg(Picture(640, 480, seed));
        const Bytes rest = Slice(decoy, size_t{first} * kCluster, size_t{first + 12} * kCluster);
        fat.Put(c, rest);
        c += ClustersOf(rest.size());
    }
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    SJoinBounds bounds;
    bounds.perPicture = bounds.total = std::chrono::hours(1);  // only the counts may end it
    bounds.maxTestsPerPicture = 600;
    bounds.maxFollowsPerPicture = 40;
    CFragmentJoiner joiner(*driver, held, {}, bounds);
    EXPECT_FALSE(joiner.Join(2, first).has_value());
    const SJoinTally& tally = joiner.Tally();
    EXPECT_GT(tally.candidates, 0u);
    EXPECT_LE(tally.candidates, bounds.maxTestsPerPicture);
    EXPECT_EQ(tally.outOfTime, 0u);
    EXPECT_GT(tally.outOfWork, 0u) << "the decoys ran out before the counts: the case tests nothing";
}

// A header of `segments` application segments of `bytes` each (random contents, FF among
// them) put after the start of image, as cameras that store a large profile or their own
// data before the picture do.
Bytes WithLongHeader(const Bytes& jpeg, uint32_t segments, uint32_t bytes, uint32_t seed)
{
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    for (uint32_t i = 0; i < segments; ++i) {
        const Bytes body = RandomBytes(bytes, seed + i);
        const uint32_t length = bytes + 2;
        out.insert(out.end(), {0xFF, 0xE2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        out.insert(out.end(), body.begin(), body.end());
    }
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

struct SLongHeaderCase {
    const char* name;
    bool progressive;
    // The picture's fragments in clusters (the last one takes the rest); another picture lies
    // between each two, and a cluster of random data after each but the last.
    std::vector<uint32_t> fragments;
};
void PrintTo(const SLongHeaderCase& c, std::ostream* os) { *os << c.name; }

class LongHeaderTest : public testing::TestWithParam<SLongHeaderCase> {};

TEST_P(LongHeaderTest, HeaderLongerThanItsFirstFragmentIsJoinedWhereItsNextMarkerIsDue)
{
    const SLongHeaderCase& c = GetParam();
    SJpegOptions options = Picture(640, 480, 21);
    options.progressive = c.progressive;
    // Six segments of 3000 bytes: the header spans more than four 4 KiB clusters.
    const Bytes picture = WithLongHeader(MakeJpeg(options), 6, 3000, 500);
    CMemoryFat fat(kCluster, 300);
    fat.Put(2, RandomBytes(size_t{298} * kCluster, 12));
    uint32_t at = 2;
    std::vector<Bytes> others;
    PutInFragments(fat, picture, c.fragments, at, [&](size_t i, uint32_t from) {
        // Free space (another picture's deleted data), then another picture.
        others.push_back(MakeJpeg(Picture(320, 240, 700 + static_cast<uint32_t>(i))));
        fat.Put(from + 1, others.back());
        return 1 + ClustersOf(others.back().size());
    });
    ASSERT_LT(at, fat.LastDataCluster());
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    const SScanResult scan = ScanVolume(*driver);
    const CFSFile* row = RowAt(scan, 2);
    ASSERT_NE(row, nullptr) << "the picture with the long header was not found";
    EXPECT_TRUE(row->m_found.complete);
    EXPECT_EQ(row->m_found.extents.size(), c.fragments.size());
    EXPECT_EQ(ReadWholeItem(*driver, *row), picture);
    EXPECT_EQ(scan.rows.size(), 1 + others.size()) << "the pictures between its fragments are listed, and nothing else";
}

INSTANTIATE_TEST_SUITE_P(
    Headers, LongHeaderTest,
    testing::Values(SLongHeaderCase{"CutOnceInsideASegment", false, {2, 99}},
                    SLongHeaderCase{"CutAfterItsFirstCluster", false, {1, 99}},
                    // Twice inside the header, then once in its coded data.
                    SLongHeaderCase{"CutTwiceInTheHeaderAndOnceInTheData", false, {2, 2, 3, 99}},
                    // Decoded scan by scan once its header is whole.
                    SLongHeaderCase{"ProgressiveCutInsideASegment", true, {3, 99}}),
    [](const testing::TestParamInfo<SLongHeaderCase>& info) { return std::string(info.param.name); });

// A PNG shot into holes: its fragments with other pictures and free space between them, on a
// card whose file system forgot it. Its chunks' CRCs and its rows' filter types tell each
// fragment's end and the next one's start; with a middle fragment written over, nothing but
// its own bytes is taken.
struct SPngLifeCase {
    const char* name;
    std::vector<uint32_t> fragments;  // in clusters; the last one takes the rest
    int overwritten;                  // the fragment written over by random data, or -1
};
void PrintTo(const SPngLifeCase& c, std::ostream* os) { *os << c.name; }

class PngLifeTest : public testing::TestWithParam<SPngLifeCase> {};

TEST_P(PngLifeTest, FragmentsAreJoinedByChunksAndRows)
{
    const SPngLifeCase& c = GetParam();
    SPngOptions options;
    options.width = 640;
    options.height = 480;
    options.idatBytes = 40000;  // chunks longer than a fragment: cuts fall inside them
    const Bytes picture = MakePng(options);
    CMemoryFat fat(kCluster, 400);
    fat.Put(2, RandomBytes(size_t{398} * kCluster, 41));
    uint32_t at = 2;
    PutInFragments(
        fat, picture, c.fragments, at,
        [&](size_t i, uint32_t from) {
            // Another picture's rest between them: coded data that is no PNG's.
            const Bytes other = MakeJpeg(Picture(320, 240, 90 + static_cast<uint32_t>(i)));
            fat.Put(from, Slice(other, kCluster));
            return ClustersOf(other.size() - kCluster) + 1;
        },
        c.overwritten);
    ASSERT_LT(at, fat.LastDataCluster());
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    const SScanResult scan = ScanVolume(*driver);
    const CFSFile* row = RowAt(scan, 2);
    if (c.overwritten < 0) {
        ASSERT_NE(row, nullptr) << "the PNG was not found";
        EXPECT_TRUE(row->m_found.complete);
        EXPECT_EQ(row->m_found.extents.size(), c.fragments.size());
        EXPECT_EQ(ReadWholeItem(*driver, *row), picture);
        return;
    }
    if (row != nullptr) {
        EXPECT_FALSE(row->m_found.complete);
        const Bytes bytes = ReadWholeItem(*driver, *row);
        EXPECT_EQ(bytes, Slice(picture, 0, bytes.size())) << "bytes not its own were taken";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PngLifeTest,
    testing::Values(SPngLifeCase{"TwoFragments", {5, 99}, -1}, SPngLifeCase{"FourFragments", {3, 4, 2, 99}, -1},
                    SPngLifeCase{"OneClusterFragments", {2, 1, 1, 99}, -1},
                    SPngLifeCase{"MiddleWrittenOver", {3, 4, 99}, 1}),
    [](const testing::TestParamInfo<SPngLifeCase>& info) { return std::string(info.param.name); });

// A RAW or a film in fragments with other data between them, on a card whose file system
// forgot it. A CRW's heap end gives its length, and its stuffed raw data tells its clusters
// from random data; another picture's orphaned coded data passes for raw data, and a fragment
// written over leaves too few, so then its layout is not sure. A GoPro RAW's VC-5 chunks must
// be found wherever they are due, and random data inside its codeblocks is told by its bytes'
// spread; another picture's coded data there is not, so that layout is not sure either. A
// Kodak RAW's data never takes some byte values, which other data does. An older phone's 3GP
// in MPEG-4 Visual is laid by its samples, each of which begins with a frame's start code.
// Where the layout is not sure, nothing is listed as whole with bytes not its own.
struct SLaidLifeCase {
    const char* name;
    const char* file;                 // in the corpus
    std::vector<uint32_t> fragments;  // in clusters; the last one takes the rest
    bool codedDataBetween;            // another JPEG's rest between the first two fragments
    int overwritten;                  // the fragment written over by random data, or -1
    bool whole;                       // comes back byte for byte
};
void PrintTo(const SLaidLifeCase& c, std::ostream* os) { *os << c.name; }

class LaidLifeTest : public testing::TestWithParam<SLaidLifeCase> {};

TEST_P(LaidLifeTest, FragmentsAreLaidByWhatTheirDataIs)
{
    const SLaidLifeCase& c = GetParam();
    const Bytes raw = CorpusFile(c.file);
    if (raw.empty())
        GTEST_SKIP() << "no corpus RAW " << c.file;
    const uint32_t clusters = ClustersOf(raw.size()) + 120;
    CMemoryFat fat(kCluster, clusters);
    fat.Put(2, RandomBytes(size_t{clusters} * kCluster, 43));
    uint32_t at = 2;
    PutInFragments(
        fat, raw, c.fragments, at,
        [&](size_t i, uint32_t from) {
            if (i == 0 && c.codedDataBetween) {
                const Bytes other = MakeJpeg(Picture(640, 480, 95));
                fat.Put(from, Slice(other, kCluster, other.size() - kCluster));
                return ClustersOf(other.size()) - 2;
            }
            return 3 + static_cast<uint32_t>(i);  // random data
        },
        c.overwritten);
    ASSERT_LT(at, fat.LastDataCluster());
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    const SScanResult scan = ScanVolume(*driver);
    const CFSFile* row = RowAt(scan, 2);
    if (c.whole) {
        ASSERT_NE(row, nullptr) << "the RAW was not found";
        EXPECT_TRUE(row->m_found.complete);
        EXPECT_EQ(row->m_found.extents.size(), c.fragments.size());
        EXPECT_EQ(ReadWholeItem(*driver, *row), raw);
        return;
    }
    if (row != nullptr && row->m_found.complete) {
        EXPECT_EQ(ReadWholeItem(*driver, *row), raw) << "a RAW was laid over clusters not its own";
    }
}

constexpr const char* kCrw = "raw/digicam__PowerShot_S40_CRW_0101.CRW";
constexpr const char* kGpr = "raw/gpr__Hero6_GOPR0024.GPR";
constexpr const char* kKdc = "raw/digicam__DC120_P003908.KDC";
constexpr const char* k3gp = "mp4/mei__sample.3gp";

INSTANTIATE_TEST_SUITE_P(
    Pictures, LaidLifeTest,
    testing::Values(SLaidLifeCase{"CrwTwoFragments", kCrw, {40, 999}, false, -1, true},
                    SLaidLifeCase{"CrwFiveFragments", kCrw, {1, 100, 7, 300, 999}, false, -1, true},
                    SLaidLifeCase{"CrwTailInAFragmentOfItsOwn", kCrw, {640, 999}, false, -1, true},
                    SLaidLifeCase{"CrwCodedDataBetween", kCrw, {40, 200, 999}, true, -1, false},
                    SLaidLifeCase{"CrwMiddleWrittenOver", kCrw, {40, 20, 999}, false, 1, false},
                    SLaidLifeCase{"GprThreeFragments", kGpr, {5, 200, 999}, false, -1, true},
                    SLaidLifeCase{"GprOneClusterFragments", kGpr, {8, 1, 1, 999}, false, -1, true},
                    SLaidLifeCase{"GprCodedDataBetween", kGpr, {30, 60, 999}, true, -1, false},
                    SLaidLifeCase{"GprMiddleWrittenOver", kGpr, {30, 60, 999}, false, 1, false},
                    SLaidLifeCase{"KdcThreeFragments", kKdc, {6, 50, 999}, false, -1, true},
                    SLaidLifeCase{"KdcCodedDataBetween", kKdc, {6, 50, 999}, true, -1, true},
                    SLaidLifeCase{"KdcMiddleWrittenOver", kKdc, {6, 50, 999}, false, 1, false},
                    SLaidLifeCase{"Mpeg4VisualFilm", k3gp, {1, 2, 999}, false, -1, true},
                    SLaidLifeCase{"Mpeg4VisualFilmCodedDataBetween", k3gp, {2, 2, 999}, true, -1, true}),
    [](const testing::TestParamInfo<SLaidLifeCase>& info) { return std::string(info.param.name); });


// Two RAWs of one camera, the second shot right after the first, both in fragments with
// random data between: the first one's search never takes the second one's clusters, whose
// data fits it as well as its own (copies of one picture: each must lie where it was shot). A CRW of which only the first cluster is left is not laid
// over the next CRW's clusters, whose end would give it a length that fits.
struct STwoRawsCase {
    const char* name;
    const char* first;
    const char* second;
    bool firstIsAnOrphan;  // only its first cluster is left, the rest written over
};
void PrintTo(const STwoRawsCase& c, std::ostream* os) { *os << c.name; }

class TwoRawsTest : public testing::TestWithParam<STwoRawsCase> {};

TEST_P(TwoRawsTest, EachKeepsItsOwnClusters)
{
    const STwoRawsCase& c = GetParam();
    const Bytes first = CorpusFile(c.first), second = CorpusFile(c.second);
    if (first.empty() || second.empty())
        GTEST_SKIP() << "no corpus RAW";
    const uint32_t clusters = ClustersOf(first.size()) + ClustersOf(second.size()) + 120;
    CMemoryFat fat(kCluster, clusters);
    fat.Put(2, RandomBytes(size_t{clusters} * kCluster, 47));
    uint32_t at = 2;
    auto randomData = [](size_t, uint32_t) { return 3u; };
    const FragmentLayout a = PutInFragments(fat, first, {6, 40, 999}, at, randomData, c.firstIsAnOrphan ? 0 : -1);
    if (c.firstIsAnOrphan)
        fat.Put(a.front().first, Slice(first, 0, kCluster));  // its first fragment's first cluster
    const FragmentLayout b = PutInFragments(fat, second, {5, 999}, at, randomData);
    ASSERT_LT(at, fat.LastDataCluster());
    auto driver = fat.Open();
    ASSERT_NE(driver, nullptr);
    const SScanResult scan = ScanVolume(*driver);
    auto expectLaid = [&](const CFSFile* row, const FragmentLayout& layout, const Bytes& raw) {
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->m_found.complete);
        std::vector<SExtent> shot;
        for (const auto& [cluster, bytes] : layout)
            shot.push_back({driver->ClusterOffset(cluster), bytes});
        EXPECT_EQ(row->m_found.extents, shot);
        EXPECT_EQ(ReadWholeItem(*driver, *row), raw);
    };
    expectLaid(RowAt(scan, b.front().first), b, second);
    const CFSFile* rowA = RowAt(scan, a.front().first);
    if (c.firstIsAnOrphan)
        EXPECT_TRUE(rowA == nullptr || !rowA->m_found.complete) << "the orphan was laid over the next RAW";
    else
        expectLaid(rowA, a, first);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, TwoRawsTest,
    testing::Values(STwoRawsCase{"Kdc", kKdc, kKdc, false},
                    STwoRawsCase{"Crw", kCrw, "raw/digicam__PowerShot_S40_CRW_0119.CRW", false},
                    STwoRawsCase{"Gpr", kGpr, "raw/digicam__Hero7Black_GOPR8508.GPR", false},
                    STwoRawsCase{"CrwOrphan", kCrw, "raw/digicam__PowerShot_S40_CRW_0119.CRW", true}),
    [](const testing::TestParamInfo<STwoRawsCase>& info) { return std::string(info.param.name); });

}  // namespace
