// Where a picture is drawn in a 100 x 90 cell: centred at its own size when smaller both
// ways, otherwise scaled down to fit with its proportions kept.
#include <gtest/gtest.h>

#include "preview/Picture.h"

namespace {

struct SFitCase {
    uint32_t width, height;
    SRect expected;
};

void PrintTo(const SFitCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class FitPictureRect : public ::testing::TestWithParam<SFitCase> {};

TEST_P(FitPictureRect, InAThumbnailCell)
{
    const SFitCase& c = GetParam();
    const SRect r = ::FitPictureRect(c.width, c.height, 100, 90);
    EXPECT_EQ(r, c.expected) << c.width << "x" << c.height << " -> (" << r.left << ", " << r.top << ")-(" << r.right
                             << ", " << r.bottom << ")";
}

INSTANTIATE_TEST_SUITE_P(Pictures, FitPictureRect,
                         ::testing::Values(SFitCase{60, 40, {20, 25, 80, 65}},     // smaller: unscaled, centred
                                           SFitCase{800, 600, {0, 7, 100, 82}},    // wider: full width
                                           SFitCase{450, 900, {27, 0, 72, 90}},    // taller: full height
                                           SFitCase{100, 50, {0, 20, 100, 70}},    // as wide as the cell: scaled
                                           SFitCase{99, 89, {0, 0, 99, 89}},       // one short both ways: unscaled
                                           SFitCase{50, 90, {25, 0, 75, 90}},      // as high as the cell
                                           SFitCase{1000, 900, {0, 0, 100, 90}},   // the cell's own shape
                                           SFitCase{1, 1, {49, 44, 50, 45}}));

TEST(FitPictureRectEdges, EmptyPictureGivesAnEmptyRect)
{
    EXPECT_EQ(::FitPictureRect(0, 0, 100, 90), SRect{});
    EXPECT_EQ(::FitPictureRect(0, 50, 100, 90), SRect{});
}

}  // namespace
