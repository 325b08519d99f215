// The map of what the medium refused: ranges merged as they come, in any order, and lookups
// that see a range touched at either end, never one only beside it.
#include <gtest/gtest.h>

#include <numeric>

#include "io/ReadAheadCache.h"
#include "io/RefusalMap.h"

namespace {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

TEST(RefusalMap, MergesTouchingAndOverlappingRangesInAnyOrder)
{
    struct SCase {
        const char* what;
        Ranges refused;  // first sector, count, in the order refused
        Ranges kept;
        uint64_t sectors;
    };
    for (const SCase& c : {
             SCase{"apart", {{10, 2}, {20, 1}}, {{10, 2}, {20, 1}}, 3},
             SCase{"touching", {{10, 2}, {12, 3}}, {{10, 5}}, 5},
             SCase{"touching backwards", {{12, 3}, {10, 2}}, {{10, 5}}, 5},
             SCase{"inside", {{10, 10}, {12, 3}}, {{10, 10}}, 10},
             SCase{"bridging three", {{10, 1}, {14, 1}, {20, 1}, {11, 10}}, {{10, 11}}, 11},
             SCase{"again", {{7, 1}, {7, 1}}, {{7, 1}}, 1},
         }) {
        SCOPED_TRACE(c.what);
        CRefusalMap map;
        for (const auto& [first, count] : c.refused)
            map.Refuse(first, count);
        EXPECT_EQ(map.Ranges(), c.kept);
        EXPECT_EQ(map.RefusedSectors(), c.sectors);
    }
}

TEST(RefusalMap, RemovesAnyPartOfItsRanges)
{
    struct SCase {
        const char* what;
        std::pair<uint64_t, uint64_t> removed;
        Ranges kept;
    };
    for (const SCase& c : {
             SCase{"the middle", {12, 2}, {{10, 2}, {14, 6}, {30, 5}}},
             SCase{"the start", {5, 7}, {{12, 8}, {30, 5}}},
             SCase{"across two", {18, 14}, {{10, 8}, {32, 3}}},
             SCase{"a whole one", {30, 5}, {{10, 10}}},
             SCase{"nothing held", {21, 9}, {{10, 10}, {30, 5}}},
         }) {
        SCOPED_TRACE(c.what);
        CRefusalMap map;
        map.Refuse(10, 10);
        map.Refuse(30, 5);
        map.Remove(c.removed.first, c.removed.second);
        EXPECT_EQ(map.Ranges(), c.kept);
        uint64_t sectors = 0;
        for (const auto& range : c.kept)
            sectors += range.second;
        EXPECT_EQ(map.RefusedSectors(), sectors);
    }
}

// A window filled over a failing area passes over it after one failing read of each size,
// and its sectors cost the medium a read each only when someone asks for them, once.
TEST(MappedSource, PassesOverAFailingAreaAndAsksForItsSectorsOnlyWhenNeeded)
{
    std::vector<uint8_t> bytes(4u << 20);
    std::iota(bytes.begin(), bytes.end(), uint8_t{0});
    const std::vector<uint8_t> original = bytes;
    auto medium = std::make_unique<CFaultInjectingSource>(std::make_unique<CMemorySource>(std::move(bytes)));
    const uint64_t bad = 1000 * 512;  // sectors 1000-1009, inside the 64 KiB piece of sectors 896-1023
    medium->AddUnreadable(bad, 10 * 512);
    const CFaultInjectingSource* faults = medium.get();
    CMappedSource source(std::move(medium));

    SCacheWindow w;
    ASSERT_TRUE(FillWindow(source, w, 0, 4u << 20, {}));
    EXPECT_EQ(faults->RefusedCalls(), 2u) << "the 1 MiB piece, then its 64 KiB piece";
    EXPECT_TRUE(w.AnySkipped(896 * 512, 512, 512));
    EXPECT_FALSE(w.AnyBad(895 * 512, 512, 512));
    EXPECT_FALSE(w.AnyBad(1024 * 512, 64 * 512, 512));
    EXPECT_EQ(source.RefusedBytes(), 0u) << "passed over is not refused";
    EXPECT_TRUE(source.AnySkipped(bad, 1));

    // A larger read over the area fails without asking the medium.
    std::vector<uint8_t> out(8192);
    EXPECT_EQ(source.ReadAt(bad - 4096, out.data(), 8192), -1);
    EXPECT_EQ(faults->RefusedCalls(), 2u);

    // Asked for, sector by sector: the good ones read, each bad one fails once.
    RefineWindow(source, w, 990 * 512, 30 * 512);
    EXPECT_EQ(faults->RefusedCalls(), 12u);
    EXPECT_TRUE(std::equal(w.bytes.get() + 990 * 512, w.bytes.get() + 1000 * 512, original.begin() + 990 * 512));
    EXPECT_TRUE(std::equal(w.bytes.get() + 1010 * 512, w.bytes.get() + 1020 * 512, original.begin() + 1010 * 512));
    EXPECT_TRUE(w.AnyBad(bad, 512, 512));
    EXPECT_FALSE(w.AnySkipped(990 * 512, 30 * 512, 512));
    EXPECT_EQ(source.RefusedBytes(), 10u * 512);
    EXPECT_TRUE(source.AnySkipped(896 * 512, 512)) << "what nobody asked for stays passed over";
    RefineWindow(source, w, 990 * 512, 30 * 512);
    EXPECT_TRUE(ReadAround(source, 896 * 512, out.data(), 4096)) << "the rest of the area reads on demand";
    EXPECT_EQ(faults->RefusedCalls(), 12u) << "no bad sector is asked for twice";
}

TEST(MappedSource, PassesOverALargeDeadAreaInGrowingSteps)
{
    auto medium = std::make_unique<CFaultInjectingSource>(std::make_unique<CMemorySource>(std::vector<uint8_t>(8u << 20)));
    medium->AddUnreadable(1u << 20, 6u << 20);  // 6 MiB dead from 1 MiB on
    const CFaultInjectingSource* faults = medium.get();
    CMappedSource source(std::move(medium));
    SCacheWindow w;
    ASSERT_TRUE(FillWindow(source, w, 0, 8u << 20, {}));
    EXPECT_EQ(w.length, 8u << 20);
    EXPECT_LE(faults->RefusedCalls(), 16u) << "steps from 64 KiB doubling to 1 MiB, not 6 MiB of sectors";
    EXPECT_FALSE(w.AnyBad((8u << 20) - (64u << 10), 64u << 10, 512)) << "at most a step past the area is passed over";
    EXPECT_EQ(source.RefusedBytes(), 0u);
}

TEST(RefusalMap, SeesARangeTouchedAtEitherEndOnly)
{
    CRefusalMap map;
    map.Refuse(100, 8);  // sectors 100-107
    EXPECT_FALSE(map.AnyRefused(0, 100));
    EXPECT_TRUE(map.AnyRefused(0, 101));
    EXPECT_TRUE(map.AnyRefused(107, 1));
    EXPECT_FALSE(map.AnyRefused(108, 50));
    EXPECT_TRUE(map.AnyRefused(90, 30));
    EXPECT_FALSE(map.AnyRefused(100, 0));
}

}  // namespace
