// The picture decoder against a header that claims a vast picture in a few bytes (as a damaged
// card easily holds): it is refused before any buffer is allocated, while the most compressible
// real picture, one flat colour at camera size, still decodes.
#include <gtest/gtest.h>

#include "preview/Picture.h"
#include "support/JpegMaker.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

// Rewrites the frame header's height and width.
void ClaimSize(std::vector<uint8_t>& jpeg, uint16_t width, uint16_t height)
{
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return;
        }
    FAIL() << "no frame header";
}

TEST(DecoderBoundsTest, HeaderClaimingFarMorePixelsThanItsBytesHoldIsRefused)
{
    SJpegOptions o;
    o.width = 64;
    o.height = 48;
    for (bool progressive : {false, true}) {
        o.progressive = progressive;
        std::vector<uint8_t> jpeg = MakeJpeg(o);
        CPicture picture;
        ASSERT_TRUE(picture.DecodeJpeg(jpeg.data(), jpeg.size(), 100, 90));
        // 224 million pixels in a few kilobytes: a progressive one would need a 670 MB
        // coefficient buffer, a full-size decode 670 MB of pixels.
        ClaimSize(jpeg, 8197, 27397);
        EXPECT_FALSE(picture.DecodeJpeg(jpeg.data(), jpeg.size(), 100, 90)) << progressive;
        EXPECT_FALSE(picture.DecodeJpeg(jpeg.data(), jpeg.size())) << progressive;
        EXPECT_FALSE(picture.IsValid());
    }
}

TEST(DecoderBoundsTest, FlatColourPictureAtCameraSizeStillDecodes)
{
    if (!HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick's convert is needed";
    CTempDir dir;
    for (const char* interlace : {"None", "JPEG"}) {
        const std::string file = dir.File(std::string("white-") + interlace + ".jpg");
        ASSERT_EQ(RunTool({"convert", "-size", "6000x4000", "xc:white", "-interlace", interlace, "-strip", "-quality",
                           "95", file}),
                  0);
        const std::vector<uint8_t> jpeg = ReadFileBytes(file);
        CPicture picture;
        EXPECT_TRUE(picture.DecodeJpeg(jpeg.data(), jpeg.size(), 100, 90)) << interlace << ", " << jpeg.size();
        EXPECT_EQ(picture.Width(), 6000u);
    }
}

}  // namespace
