// The map of what the medium refused: ranges merged as they come, in any order, and lookups
// that see a range touched at either end, never one only beside it.
#include <gtest/gtest.h>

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
