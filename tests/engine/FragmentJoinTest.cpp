// A picture in two fragments on a card whose file system tells nothing (no directory entries,
// an empty allocation table): the carving cuts it where its first fragment ends, and the
// rest is found among the clusters no listed item holds, proven by decoding across the joint.
// A nearer decoy (another picture's orphaned second half, random data) is never taken, and a
// picture whose rest was written over stays cut.
#include <gtest/gtest.h>

#include <algorithm>

#include "JpegBytes.h"
#include "Makers.h"
#include "MemoryFat.h"
#include "RecordingViews.h"
#include "carve/VisitedBitmap.h"
#include "jobs/FragmentJoin.h"
#include "support/JpegMaker.h"

namespace {

constexpr uint32_t kCluster = 512;

uint32_t ClustersOf(size_t bytes) { return static_cast<uint32_t>((bytes + kCluster - 1) / kCluster); }

// What lies between the picture's two fragments, nearer to the cut than its continuation.
enum class EBetween {
    Picture,          // a whole picture written after the first fragment, then random clusters
    RandomKeeper,     // two clusters of random data (a small file written in between)
    OrphanedHalf,     // a whole picture, then another picture's second half, its start gone
};

struct SJoinCase {
    const char* name;
    int restartInterval;  // in MCUs; 0 for none
    bool progressive;
    EBetween between;
    uint32_t seed;
};
void PrintTo(const SJoinCase& c, std::ostream* os) { *os << c.name; }

// The card: random data everywhere, the picture's first fragment at cluster 2, what lies
// between, its continuation, then random data to the end.
struct SCard {
    CMemoryFat fat{kCluster, 600};
    Bytes picture;
    uint32_t firstClusters = 8;
    uint32_t continuation = 0;  // the continuation's first cluster
    Bytes other;                // the whole picture between the fragments, if any
    uint32_t otherAt = 0;
    uint32_t decoyAt = 0;       // the orphaned half's first cluster, if any
};

SCard MakeCard(const SJoinCase& c, bool continuationWrittenOver = false)
{
    SCard card;
    card.fat.Put(2, RandomBytes(size_t{card.fat.LastDataCluster() - 1} * kCluster, c.seed));
    SJpegOptions options = JpegOf(320, 240, c.seed);
    options.restartInterval = c.restartInterval;
    options.progressive = c.progressive;
    card.picture = MakeJpeg(options);
    card.fat.Put(2, Slice(card.picture, 0, size_t{card.firstClusters} * kCluster));
    uint32_t next = 2 + card.firstClusters;
    if (c.between == EBetween::RandomKeeper) {
        next += 2;
    } else {
        card.other = MakeJpeg(JpegOf(160, 120, c.seed + 1));
        card.otherAt = next;
        card.fat.Put(next, card.other);
        next += ClustersOf(card.other.size()) + 1;  // and one random cluster
    }
    if (c.between == EBetween::OrphanedHalf) {
        // The same kind of picture, cut at the same place: its rest is coded data the walk
        // passes to an end marker, as the true continuation's is.
        SJpegOptions decoyOptions = options;
        decoyOptions.seed = c.seed + 2;
        const Bytes decoy = MakeJpeg(decoyOptions);
        const Bytes half = Slice(decoy, size_t{card.firstClusters} * kCluster);
        card.decoyAt = next;
        card.fat.Put(next, half);
        next += ClustersOf(half.size()) + 1;
    }
    card.continuation = next;
    const Bytes rest = Slice(card.picture, size_t{card.firstClusters} * kCluster);
    card.fat.Put(next, continuationWrittenOver ? RandomBytes(rest.size(), c.seed + 3) : rest);
    return card;
}

class FragmentJoinTest : public testing::TestWithParam<SJoinCase> {};

TEST_P(FragmentJoinTest, ContinuationIsFoundAndJoinedByteExact)
{
    const SCard card = MakeCard(GetParam());
    auto driver = card.fat.Open();
    ASSERT_NE(driver, nullptr);
    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*driver, view);
    EXPECT_TRUE(scan.completed);

    const CFSFile* joined = RowAt(scan, 2);
    ASSERT_NE(joined, nullptr);
    EXPECT_TRUE(joined->m_found.complete);
    EXPECT_EQ(joined->m_nQuality, kQualityExcellent);
    EXPECT_EQ(joined->GetSize(), card.picture.size());
    EXPECT_EQ(ReadWholeItem(*driver, *joined), card.picture);
    EXPECT_EQ(joined->m_found.extents.size(), 2u);
    EXPECT_NE(std::find(view.renamed.begin(), view.renamed.end(), joined), view.renamed.end());
    if (!card.other.empty()) {
        const CFSFile* other = RowAt(scan, card.otherAt);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(ReadWholeItem(*driver, *other), card.other);
    }
    // Nothing else: the decoy and the random clusters are no picture.
    EXPECT_EQ(scan.rows.size(), card.other.empty() ? 1u : 2u);
}

// The same card with the continuation written over by random data: the picture stays as cut,
// never joined with the decoy or the junk.
TEST_P(FragmentJoinTest, PictureWhoseRestWasWrittenOverStaysCut)
{
    const SCard card = MakeCard(GetParam(), true);
    auto driver = card.fat.Open();
    ASSERT_NE(driver, nullptr);
    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*driver, view);
    EXPECT_TRUE(scan.completed);

    const CFSFile* cut = RowAt(scan, 2);
    ASSERT_NE(cut, nullptr);
    EXPECT_FALSE(cut->m_found.complete);
    EXPECT_LE(cut->GetSize(), uint64_t{card.firstClusters + 1} * kCluster);
    EXPECT_EQ(cut->m_found.extents.size(), 1u);
    EXPECT_NE(cut->m_nQuality, kQualityExcellent);
    EXPECT_TRUE(view.renamed.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cards, FragmentJoinTest,
    testing::Values(SJoinCase{"PictureBetween", 0, false, EBetween::Picture, 11},
                    SJoinCase{"PictureBetween_Restarts", 2, false, EBetween::Picture, 12},
                    SJoinCase{"RandomKeeperBetween", 0, false, EBetween::RandomKeeper, 13},
                    SJoinCase{"RandomKeeperBetween_Restarts", 4, false, EBetween::RandomKeeper, 14},
                    SJoinCase{"OrphanedHalfNearer", 0, false, EBetween::OrphanedHalf, 15},
                    SJoinCase{"OrphanedHalfNearer_Restarts", 1, false, EBetween::OrphanedHalf, 16},
                    SJoinCase{"OrphanedHalfNearer_Progressive", 0, true, EBetween::OrphanedHalf, 17}),
    [](const testing::TestParamInfo<SJoinCase>& info) { return std::string(info.param.name); });

// The joiner on its own, over a card where every other cluster is held by some listed item
// and every free one holds what passes for coded data up to an end marker: each is a
// candidate the walk accepts and only the decode refutes.
class HostileFreeSpaceTest : public testing::Test {
protected:
    static constexpr uint32_t kFirstClusters = 8;
    static constexpr uint32_t kClusters = 6000;

    void SetUp() override
    {
        m_picture = MakeJpeg(JpegOf(320, 240, 21));
        m_fat.Put(2, Slice(m_picture, 0, size_t{kFirstClusters} * kCluster));
        MarkVisited(m_held, 2);
        for (uint32_t c = 2 + kFirstClusters; c <= m_fat.LastDataCluster(); c += 2) {
            MarkVisited(m_held, c);
            m_fat.Put(c + 1, Cat({Coded(300 + c % 97), Eoi()}));
        }
        for (uint32_t c = 2; c < 2 + kFirstClusters; ++c)
            MarkVisited(m_held, c);
        m_driver = m_fat.Open();
        ASSERT_NE(m_driver, nullptr);
    }

    CMemoryFat m_fat{kCluster, kClusters};
    CVisitedBitmap m_held{kClusters + 1};
    Bytes m_picture;
    std::unique_ptr<CFATDriver> m_driver;
};

TEST_F(HostileFreeSpaceTest, ThousandsOfFreeRunsAreBoundedByCountNotByClock)
{
    SJoinBounds bounds;
    bounds.perPicture = bounds.total = std::chrono::hours(1);  // only the counts may end it
    CFragmentJoiner joiner(*m_driver, m_held, {}, bounds);
    EXPECT_FALSE(joiner.Join(2, kFirstClusters).has_value());
    const SJoinTally& tally = joiner.Tally();
    EXPECT_EQ(tally.candidates, bounds.maxCandidates);
    EXPECT_LE(tally.walked, bounds.maxCandidates * (1 + kMaxForeignClustersAtCut));
    EXPECT_LE(tally.decoded, tally.walked);
    // The walk across each joint decodes the coded data too: decoys that pass the cheap look
    // must reach it, or the case tests nothing.
    EXPECT_GT(tally.walked, 0u) << "the decoys never reached the walk across the joint: the case tests nothing";
    // The gap each way, each cluster read with the few before it.
    EXPECT_LE(tally.looked, 2 * bounds.maxGap * (1 + kCandidatesPerStretch));
    EXPECT_EQ(tally.outOfTime, 0u);
}

TEST_F(HostileFreeSpaceTest, StopEndsTheSearchBeforeAnyCandidate)
{
    std::stop_source stop;
    stop.request_stop();
    CFragmentJoiner joiner(*m_driver, m_held, stop.get_token());
    EXPECT_FALSE(joiner.Join(2, kFirstClusters).has_value());
    EXPECT_EQ(joiner.Tally().walked, 0u);
}

}  // namespace
