// An item as the preview window shows it: decoded small at first and again larger only when a
// larger window or "actual size" needs more pixels than it holds, never twice for the same
// need; the kinds decoded from memory read from the card once, whatever the decodes; a RAW's
// facts come from its head; and a later decode that fails keeps the picture shown.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "CorpusManifest.h"
#include "DecoderHelpers.h"
#include "JpegBytes.h"
#include "Makers.h"
#include "preview/PreviewItem.h"
#include "support/Tools.h"

namespace {

TEST(PreviewItemTest, DecodesAgainOnlyWhenMorePixelsAreNeeded)
{
    const Bytes jpeg = MakeJpeg(JpegOf(1600, 1200, 3));
    uint64_t read = 0;
    CPreviewItem item(EPictureFamily::Jpeg, CountingSource(jpeg, &read));
    ASSERT_TRUE(item.Open({400, 300}));
    EXPECT_EQ(item.Picture().PixelWidth(), 400u);  // an eighth-step DCT scale: 2/8
    EXPECT_EQ(item.Picture().Width(), 1600u);

    struct SStep {
        SPictureTarget target;
        bool decodes;
        uint32_t pixelWidth, pixelHeight;
    };
    const SStep steps[] = {
        {{400, 300}, false, 400, 300},
        {{300, 200}, false, 400, 300},
        {{1000, 750}, true, 1000, 750},  // the window grew: 5/8
        {{800, 600}, false, 1000, 750},
        {{0, 0}, true, 1600, 1200},  // actual size
        {{2000, 1500}, false, 1600, 1200},
    };
    for (const SStep& s : steps) {
        EXPECT_EQ(item.Enlarge(s.target), s.decodes) << s.target.width << " x " << s.target.height;
        EXPECT_EQ(item.Picture().PixelWidth(), s.pixelWidth) << s.target.width << " x " << s.target.height;
        EXPECT_EQ(item.Picture().PixelHeight(), s.pixelHeight) << s.target.width << " x " << s.target.height;
    }
    EXPECT_TRUE(item.AtFullSize());
    EXPECT_EQ(read, jpeg.size());  // one read of the item for every decode
}

TEST(PreviewItemTest, ARawsSmallerPreviewIsDecodedWholeOnceAndItsFactsReadFromItsHead)
{
    if (!HaveCorpusFolder("raw"))
        GTEST_SKIP() << "no corpus folder raw under " << CorpusDir();
    const Bytes raw = ReadFileBytes(CorpusDir() + "/raw/digicam__DC120_P003908.KDC");
    uint64_t read = 0;
    CPreviewItem item(EPictureFamily::Raw, CountingSource(raw, &read));
    ASSERT_TRUE(item.Open({40, 30}));
    EXPECT_EQ(CameraText(item.Facts()), "Kodak DC120 ZOOM Digital Camera");
    EXPECT_EQ(item.Facts().dateTaken, "1994-01-02 15:52:32");
    EXPECT_LT(read, raw.size() / 2);  // the head, the structure and the preview only
    const uint32_t small = item.Picture().PixelWidth();

    // The preview is smaller than the picture: asked for more, it gives all it has, once.
    ASSERT_TRUE(item.Enlarge({1280, 960}));
    const uint32_t whole = item.Picture().PixelWidth();
    EXPECT_GT(whole, small);
    EXPECT_LT(whole, 1280u);
    const uint64_t afterWhole = read;
    EXPECT_FALSE(item.Enlarge({1280, 960}));
    EXPECT_FALSE(item.Enlarge({1000, 700}));
    EXPECT_EQ(read, afterWhole);
}

// A TIFF-based RAW's own EXIF entries come first; LibRaw's reading fills in what they lack, and
// is all there is for a CRW, whose heap holds no TIFF (its date is not taken from LibRaw).
TEST(PreviewItemTest, ARawsFactsComeFromItsTiffHeaderElseFromWhatLibRawReads)
{
    if (!HaveCorpusFolder("raw"))
        GTEST_SKIP() << "no corpus folder raw under " << CorpusDir();
    struct SCase {
        const char* file;
        const char* camera;
        std::optional<std::string> date;
    };
    const SCase cases[] = {
        {"digicam__DC120_P003908.KDC", "Kodak DC120 ZOOM Digital Camera", "1994-01-02 15:52:32"},
        {"digicam__PowerShot_G2_CRW_0304.CRW", "Canon PowerShot G2", std::nullopt},
        {"digicam__PowerShot_S40_CRW_0101.CRW", "Canon PowerShot S40", std::nullopt},
    };
    std::map<std::string, std::string> makeModel;
    for (auto& row : ReadManifest("raw"))
        makeModel[row["file"]] = row["make_model"];
    for (const SCase& c : cases) {
        const Bytes raw = ReadFileBytes(CorpusDir() + "/raw/" + c.file);
        CPreviewItem item(EPictureFamily::Raw, MemorySource(raw.data(), raw.size()));
        ASSERT_TRUE(item.Open({100, 90})) << c.file;
        EXPECT_EQ(CameraText(item.Facts()), c.camera) << c.file;
        EXPECT_TRUE(makeModel[c.file].ends_with(c.camera)) << makeModel[c.file];
        EXPECT_EQ(item.Facts().dateTaken, c.date) << c.file;
        EXPECT_TRUE(item.Facts().exposureSeconds && item.Facts().fNumber) << c.file;
    }
}

TEST(PreviewItemTest, ALaterDecodeThatFailsKeepsThePictureShown)
{
    if (!HaveCorpusFolder("raw"))
        GTEST_SKIP() << "no corpus folder raw under " << CorpusDir();
    const Bytes raw = ReadFileBytes(CorpusDir() + "/raw/digicam__DC120_P003908.KDC");
    bool cardPulled = false;
    SItemSource source = MemorySource(raw.data(), raw.size());
    source.read = [inner = source.read, &cardPulled](uint64_t at, uint8_t* out, uint32_t n) {
        return !cardPulled && inner(at, out, n);
    };
    CPreviewItem item(EPictureFamily::Raw, source);
    ASSERT_TRUE(item.Open({40, 30}));
    const uint32_t width = item.Picture().PixelWidth(), height = item.Picture().PixelHeight();
    cardPulled = true;
    EXPECT_FALSE(item.Enlarge({0, 0}));
    ASSERT_TRUE(item.Picture().IsValid());
    EXPECT_EQ(item.Picture().PixelWidth(), width);
    EXPECT_EQ(item.Picture().PixelHeight(), height);
    EXPECT_FALSE(item.AtFullSize());
}

TEST(PreviewItemTest, EachKindTellsWhatItCan)
{
    SAviOptions film = AviOf(3, 160, 120, 5);
    film.streamFormat = true;
    struct SCase {
        const char* what;
        EPictureFamily family;
        Bytes bytes;
        bool shows;
        const char* codec;  // a film's
    };
    const SCase cases[] = {
        {"a film", EPictureFamily::Film, MakeAvi(film), true, "Motion JPEG"},
        {"a picture without EXIF", EPictureFamily::Jpeg, MakeJpeg(JpegOf(64, 48, 2)), true, ""},
        {"a JPEG that does not decode", EPictureFamily::Jpeg, UndecodableJpeg(), false, ""},
        {"no bytes", EPictureFamily::Png, {}, false, ""},
    };
    for (const SCase& c : cases) {
        CPreviewItem item(c.family, MemorySource(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(item.Open({100, 90}), c.shows) << c.what;
        EXPECT_EQ(item.Picture().IsValid(), c.shows) << c.what;
        EXPECT_EQ(item.Film().codec, c.codec) << c.what;
        EXPECT_TRUE(item.Facts().Empty()) << c.what;
        if (!c.shows) {
            EXPECT_FALSE(item.Enlarge({0, 0})) << c.what;
        }
    }
}

}  // namespace
