// What a JPEG's head tells: the small JPEG of its EXIF block, found where IFD1 says in either
// byte order and refused whenever its stated place does not hold inside the block and the
// bytes given; and the picture's own frame size, past the EXIF thumbnail's.
#include <gtest/gtest.h>

#include <algorithm>

#include "FormatBytes.h"
#include "Makers.h"
#include "preview/JpegHead.h"
#include "preview/Picture.h"

namespace {

struct SExifCase {
    const char* name;
    bool bigEndian = false;
    uint16_t valueType = 4;        // LONG; 3 SHORT
    bool withIfd1 = true;
    bool ifd1LoopsToIfd0 = false;
    uint32_t offsetPastReal = 0;   // added to the thumbnail's stated offset
    uint32_t lengthPastReal = 0;   // added to its stated length
    size_t cutFromEnd = 0;         // bytes of the picture not given
    bool found = true;
};

void PrintTo(const SExifCase& c, std::ostream* os) { *os << c.name; }

// SOI, a JFIF APP0, the EXIF APP1 built from the case, then the rest of a plain picture.
struct SBuilt {
    Bytes jpeg;
    Bytes thumbnail;
    uint64_t thumbnailAt = 0;
};

SBuilt Build(const SExifCase& c)
{
    SBuilt built;
    built.thumbnail = MakeJpeg(JpegOf(160, 120, 9));
    auto u16 = [&](uint32_t v) { return c.bigEndian ? Be16(v) : Le16(v); };
    auto u32 = [&](uint32_t v) { return c.bigEndian ? Be32(v) : Le32(v); };
    auto value = [&](uint32_t v) {  // a value field: SHORT in its first two bytes
        if (c.valueType == 3)
            return Cat({u16(v), Bytes{0, 0}});
        return u32(v);
    };
    const uint32_t ifd1 = 14;
    const uint32_t thumbnailOffset = ifd1 + 2 + 2 * 12 + 4;
    const Bytes tiff = Cat({Text(c.bigEndian ? "MM" : "II"), u16(42), u32(8), u16(0),
                            u32(c.withIfd1 ? (c.ifd1LoopsToIfd0 ? 8 : ifd1) : 0), u16(2), u16(0x0201),
                            u16(c.valueType), u32(1), value(thumbnailOffset + c.offsetPastReal), u16(0x0202),
                            u16(c.valueType), u32(1),
                            value(static_cast<uint32_t>(built.thumbnail.size()) + c.lengthPastReal), u32(0),
                            built.thumbnail});
    const Bytes app1 = Cat({Text("Exif"), Bytes{0, 0}, tiff});
    const Bytes jfif = Cat({Text("JFIF"), Bytes{0, 1, 1, 0, 0, 1, 0, 1, 0, 0}});
    const Bytes main = MakeJpeg(JpegOf(480, 360, 3));
    built.jpeg = Cat({Bytes{0xFF, 0xD8, 0xFF, 0xE0}, Be16(uint32_t(jfif.size() + 2)), jfif, Bytes{0xFF, 0xE1},
                      Be16(uint32_t(app1.size() + 2)), app1, Bytes(main.begin() + 2, main.end())});
    built.thumbnailAt = 4 + 2 + jfif.size() + 4 + 6 + thumbnailOffset;
    built.jpeg.resize(built.jpeg.size() - c.cutFromEnd);
    return built;
}

class ExifThumbnailTest : public testing::TestWithParam<SExifCase> {};

TEST_P(ExifThumbnailTest, FoundWhereIfd1SaysOrRefused)
{
    const SExifCase& c = GetParam();
    const SBuilt built = Build(c);
    SByteRange range;
    ASSERT_EQ(FindExifThumbnail(built.jpeg.data(), built.jpeg.size(), range), c.found);
    if (!c.found)
        return;
    EXPECT_EQ(range.offset, built.thumbnailAt);
    ASSERT_EQ(range.length, built.thumbnail.size());
    EXPECT_TRUE(std::equal(built.thumbnail.begin(), built.thumbnail.end(), built.jpeg.begin() + range.offset));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExifThumbnailTest,
    testing::Values(SExifCase{"LittleEndianLongs"},
                    SExifCase{"BigEndianShorts", true, 3},
                    SExifCase{"NoIfd1", false, 4, false, false, 0, 0, 0, false},
                    SExifCase{"Ifd1LoopsBackToIfd0", false, 4, true, true, 0, 0, 0, false},
                    SExifCase{"OffsetPastTheBlock", false, 4, true, false, 70000, 0, 0, false},
                    SExifCase{"LengthPastTheBlock", false, 4, true, false, 0, 100, 0, false},
                    SExifCase{"AsciiValues", false, 2, true, false, 0, 0, 0, false}),
    [](const testing::TestParamInfo<SExifCase>& info) { return std::string(info.param.name); });

TEST(ExifThumbnailCutTest, PictureCutInsideTheBlockHasNone)
{
    const SBuilt whole = Build({"Whole"});
    for (size_t given : {size_t{0}, size_t{3}, size_t{40}, size_t(whole.thumbnailAt + 10)}) {
        SByteRange range;
        EXPECT_FALSE(FindExifThumbnail(whole.jpeg.data(), given, range)) << given;
    }
}

// The pictures the tests' camera maker writes carry one that decodes at its own size.
TEST(ExifThumbnailCutTest, CameraPictureThumbnailDecodes)
{
    const Bytes jpeg = MakeJpeg(With(JpegOf(640, 480, 5), [](SJpegOptions& o) { o.exifThumbnail = true; }));
    SByteRange range;
    ASSERT_TRUE(FindExifThumbnail(jpeg.data(), std::min<uint64_t>(jpeg.size(), kExifSearchBytes), range));
    CPicture picture;
    ASSERT_TRUE(picture.DecodeJpeg(jpeg.data() + range.offset, range.length, 100, 90));
    EXPECT_EQ(picture.Width(), 160u);
    EXPECT_EQ(picture.Height(), 120u);
}

TEST(JpegFrameSizeTest, ThePicturesOwnSizeOrNoneWhenCutBeforeTheFrame)
{
    const Bytes camera = MakeJpeg(With(JpegOf(640, 480, 5), [](SJpegOptions& o) { o.exifThumbnail = true; }));
    const Bytes built = Build({"Whole"}).jpeg;
    struct SCase {
        const Bytes* jpeg;
        uint64_t given;
        bool found;
        uint32_t width, height;
    } cases[] = {
        {&camera, camera.size(), true, 640, 480},  // not the EXIF thumbnail's 160 x 120
        {&built, built.size(), true, 480, 360},
        {&built, 200, false, 0, 0},                // the head ends inside the EXIF block
    };
    for (const SCase& c : cases) {
        uint32_t width = 0, height = 0;
        EXPECT_EQ(FindJpegFrameSize(c.jpeg->data(), c.given, width, height), c.found) << c.given;
        if (c.found) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        }
    }
}

}  // namespace
