// The 100 x 90 cells of the result list: where a picture lands, that it is never enlarged,
// and where a type icon goes.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "WizardApp.h"
#include "preview/Picture.h"
#include "wizard/Thumbnail.h"

namespace {
const QColor kPictureColour(200, 30, 40);

// A JPEG of one flat colour, `w` x `h`, decoded the way the scan decodes thumbnails.
CPicture FlatPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(kPictureColour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    CPicture picture;
    picture.DecodeJpeg(reinterpret_cast<const uint8_t*>(jpeg.constData()), uint64_t(jpeg.size()), kCellWidth,
                       kCellHeight);
    return picture;
}

bool IsPictureColour(QRgb c)
{
    return std::abs(qRed(c) - kPictureColour.red()) < 24 && std::abs(qGreen(c) - kPictureColour.green()) < 24 &&
           std::abs(qBlue(c) - kPictureColour.blue()) < 24;
}

// The smallest rectangle holding every pixel of the picture's colour.
QRect PaintedArea(const QImage& cell)
{
    QRect area;
    for (int y = 0; y < cell.height(); ++y)
        for (int x = 0; x < cell.width(); ++x)
            if (IsPictureColour(cell.pixel(x, y)))
                area |= QRect(x, y, 1, 1);
    return area;
}

void ExpectFrameAndBackground(const QImage& cell, const QRect& inside)
{
    for (int x = 0; x < cell.width(); ++x) {
        EXPECT_EQ(QColor(cell.pixel(x, 0)), kCellFrame) << x;
        EXPECT_EQ(QColor(cell.pixel(x, cell.height() - 1)), kCellFrame) << x;
    }
    for (int y = 0; y < cell.height(); ++y) {
        EXPECT_EQ(QColor(cell.pixel(0, y)), kCellFrame) << y;
        EXPECT_EQ(QColor(cell.pixel(cell.width() - 1, y)), kCellFrame) << y;
    }
    // Beside what was drawn, the cell is white.
    for (int y = 1; y < cell.height() - 1; ++y) {
        for (int x = 1; x < cell.width() - 1; ++x) {
            if (!inside.adjusted(-1, -1, 1, 1).contains(x, y)) {
                ASSERT_EQ(QColor(cell.pixel(x, y)), kCellBackground) << x << "," << y;
            }
        }
    }
}
}  // namespace

struct SFitCase {
    int w, h;
    QRect drawn;  // left, top, width, height in the cell
};

void PrintTo(const SFitCase& c, std::ostream* os) { *os << c.w << "x" << c.h; }

std::string CaseName(const ::testing::TestParamInfo<SFitCase>& info)
{
    return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
}

class PictureCellTest : public ::testing::TestWithParam<SFitCase> {};

TEST_P(PictureCellTest, PictureLandsWhereItFitsAndTheFrameIsDrawnLast)
{
    const SFitCase c = GetParam();
    const CPicture picture = FlatPicture(c.w, c.h);
    ASSERT_TRUE(picture.IsValid());
    const QImage cell = MakePictureCell(picture);
    ASSERT_EQ(cell.size(), QSize(kCellWidth, kCellHeight));
    // The frame covers the picture's outermost pixels where the picture reaches the edge.
    const QRect expected = c.drawn & QRect(1, 1, kCellWidth - 2, kCellHeight - 2);
    const QRect painted = PaintedArea(cell);
    EXPECT_LE(std::abs(painted.left() - expected.left()), 1) << painted.left();
    EXPECT_LE(std::abs(painted.top() - expected.top()), 1) << painted.top();
    EXPECT_LE(std::abs(painted.right() - expected.right()), 1) << painted.right();
    EXPECT_LE(std::abs(painted.bottom() - expected.bottom()), 1) << painted.bottom();
    ExpectFrameAndBackground(cell, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PictureCellTest,
    ::testing::Values(SFitCase{60, 40, QRect(20, 25, 60, 40)},    // smaller: its own size, centred
                      SFitCase{800, 600, QRect(0, 7, 100, 75)},   // wider: full width
                      SFitCase{450, 900, QRect(27, 0, 45, 90)},   // taller: full height
                      SFitCase{100, 50, QRect(0, 20, 100, 50)},   // as wide as the cell: fitted
                      SFitCase{99, 89, QRect(0, 0, 99, 89)}),     // just smaller: unscaled at 0,0
    CaseName);

TEST(IconCellTest, IconIsCentredAtThirtyTwoPixels)
{
    QPixmap square(64, 64);
    square.fill(kPictureColour);
    const QImage cell = MakeIconCell(QIcon(square));
    EXPECT_EQ(PaintedArea(cell), QRect(34, 29, 32, 32));
    ExpectFrameAndBackground(cell, QRect(34, 29, 32, 32));
}

TEST(IconCellTest, WithoutAnIconTheCellIsWhiteAndFramed)
{
    const QImage cell = MakeIconCell(QIcon());
    EXPECT_TRUE(PaintedArea(cell).isNull());
    ExpectFrameAndBackground(cell, QRect());
}

TEST(IconCellTest, FilmsGetAnIconByTheirExtension)
{
    const QIcon icon = FileTypeIcon(QStringLiteral("Cluster_1234.AVI"));
    ASSERT_FALSE(icon.isNull());
    const QImage cell = MakeIconCell(icon);
    int drawn = 0;
    for (int y = kCellIconRect.top(); y <= kCellIconRect.bottom(); ++y)
        for (int x = kCellIconRect.left(); x <= kCellIconRect.right(); ++x)
            drawn += QColor(cell.pixel(x, y)) != kCellBackground;
    EXPECT_GT(drawn, 0);
}
