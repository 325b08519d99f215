// PNG through libpng: every kind a PNG writer makes (palette, grey, 16 bits, alpha, Adam7
// interlacing; written by ImageMagick from pixels the test knows) decodes to those pixels,
// transparent parts laid on the background; reduced decodes are the mean of each box; a
// damaged file (bad checksum, no end chunk, cut short) shows what it holds with warnings;
// headers no real picture has are refused; and a large picture is reduced row by row.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "AllocationMeter.h"
#include "DecoderHelpers.h"
#include "preview/PngPicture.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

constexpr uint32_t kW = 64, kH = 48;
constexpr uint32_t kBackground = 0x204060;

using Rgba = std::array<uint8_t, 4>;

// Colours that change every 8 pixels, a checkerboard in blue, and alpha in bands of 16
// columns: opaque, half, clear, opaque. 96 colours: a palette holds them exactly.
Rgba SourcePixel(uint32_t x, uint32_t y, bool alpha)
{
    const uint8_t a = alpha ? std::array<uint8_t, 4>{255, 128, 0, 255}[x / 16] : 255;
    return {uint8_t(x / 8 * 32), uint8_t(y / 8 * 40), uint8_t((x + y) % 2 ? 200 : 30), a};
}

std::array<uint8_t, 3> OnBackground(const Rgba& p)
{
    const uint8_t bg[3] = {uint8_t(kBackground >> 16), uint8_t(kBackground >> 8), uint8_t(kBackground)};
    std::array<uint8_t, 3> out{};
    for (int c = 0; c < 3; ++c)
        out[c] = uint8_t((p[c] * p[3] + bg[c] * (255 - p[3]) + 127) / 255);
    return out;
}

void WritePam(const std::string& path, bool alpha)
{
    std::ofstream out(path, std::ios::binary);
    out << "P7\nWIDTH " << kW << "\nHEIGHT " << kH << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const Rgba p = SourcePixel(x, y, alpha);
            out.write(reinterpret_cast<const char*>(p.data()), 4);
        }
}

struct SPngKind {
    const char* name;
    bool alpha;                       // the source has transparent parts
    std::vector<std::string> options;  // ImageMagick's, before the output
    const char* output;
    uint8_t bitDepth, colourType, interlace;  // what the file must turn out to be
    uint32_t bitsPerPixel;
};

const SPngKind kKinds[] = {
    {"rgb8", false, {}, "PNG24:", 8, 2, 0, 24},
    {"rgb16", false, {}, "PNG48:", 16, 2, 0, 48},
    {"palette", false, {}, "PNG8:", 8, 3, 0, 8},
    {"rgb8 interlaced", false, {"-interlace", "PNG"}, "PNG24:", 8, 2, 1, 24},
    {"rgba8", true, {}, "PNG32:", 8, 6, 0, 32},
    {"rgba16 interlaced", true, {"-interlace", "PNG"}, "PNG64:", 16, 6, 1, 64},
};

class PngPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("convert"))
            GTEST_SKIP() << "ImageMagick's convert is needed";
    }
    std::vector<uint8_t> Make(const SPngKind& kind)
    {
        const std::string pam = m_dir.File(std::string(kind.alpha ? "alpha" : "opaque") + ".pam");
        WritePam(pam, kind.alpha);
        const std::string png = m_dir.File("out.png");
        std::vector<std::string> argv = {"convert", pam};
        if (!kind.alpha)
            argv.insert(argv.end(), {"-alpha", "off"});
        argv.insert(argv.end(), kind.options.begin(), kind.options.end());
        argv.push_back(std::string(kind.output) + png);
        EXPECT_EQ(RunTool(argv), 0) << kind.name;
        return ReadFileBytes(png);
    }
    // A noisy picture that deflate cannot shrink: libpng's writer splits its data into
    // chunks of 8 KiB, as most writers do.
    std::vector<uint8_t> Noise()
    {
        const std::string png = m_dir.File("noise.png");
        EXPECT_EQ(RunTool({"convert", "-size", "256x192", "xc:gray", "-seed", "5", "+noise", "Random", std::string("PNG24:") + png}), 0);
        return ReadFileBytes(png);
    }
    CTempDir m_dir;
};

TEST_F(PngPictureTest, EveryKindDecodesToItsPixelsOnTheBackground)
{
    for (const SPngKind& kind : kKinds) {
        const std::vector<uint8_t> png = Make(kind);
        ASSERT_GT(png.size(), 33u) << kind.name;
        ASSERT_EQ(png[24], kind.bitDepth) << kind.name << ": ImageMagick wrote another kind";
        ASSERT_EQ(png[25], kind.colourType) << kind.name;
        ASSERT_EQ(png[28], kind.interlace) << kind.name;
        CPicture picture;
        ASSERT_TRUE(DecodePng(png.data(), png.size(), SPictureTarget{0, 0, kBackground}, picture)) << kind.name;
        EXPECT_EQ(picture.Warnings(), 0u) << kind.name;
        EXPECT_EQ(picture.BitsPerPixel(), kind.bitsPerPixel) << kind.name;
        ASSERT_EQ(picture.PixelWidth(), kW) << kind.name;
        ASSERT_EQ(picture.PixelHeight(), kH) << kind.name;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                ASSERT_EQ(PixelAt(picture, x, y), OnBackground(SourcePixel(x, y, kind.alpha)))
                    << kind.name << " at " << x << "," << y;
    }
}

TEST_F(PngPictureTest, ReducedDecodeIsTheMeanOfEachBoxAndCoversTheTarget)
{
    // 64 x 48 for 20 x 15: boxes of 3 x 3, the last column and row of boxes partly outside.
    for (const SPngKind& kind : {kKinds[3], kKinds[5]}) {
        const std::vector<uint8_t> png = Make(kind);
        CPicture picture;
        ASSERT_TRUE(DecodePng(png.data(), png.size(), SPictureTarget{20, 15, kBackground}, picture)) << kind.name;
        EXPECT_EQ(picture.Width(), kW);
        EXPECT_EQ(picture.Height(), kH);
        ASSERT_EQ(picture.PixelWidth(), 22u) << kind.name;
        ASSERT_EQ(picture.PixelHeight(), 16u) << kind.name;
        for (uint32_t by = 0; by < 16; ++by)
            for (uint32_t bx = 0; bx < 22; ++bx) {
                uint32_t sum[3] = {}, n = 0;
                for (uint32_t y = by * 3; y < std::min(by * 3 + 3, kH); ++y)
                    for (uint32_t x = bx * 3; x < std::min(bx * 3 + 3, kW); ++x, ++n) {
                        const auto p = OnBackground(SourcePixel(x, y, kind.alpha));
                        for (int c = 0; c < 3; ++c)
                            sum[c] += p[c];
                    }
                const auto got = PixelAt(picture, bx, by);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(got[c], (sum[c] + n / 2) / n) << kind.name << " box " << bx << "," << by;
            }
    }
}

// The offset of the first chunk of `type` in a PNG.
size_t ChunkAt(const std::vector<uint8_t>& png, const char* type)
{
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (std::equal(type, type + 4, png.begin() + static_cast<ptrdiff_t>(at + 4)))
            return at;
        at += 12 + uint64_t{length};
    }
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

uint32_t ChunkLength(const std::vector<uint8_t>& png, size_t at)
{
    return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
}

TEST_F(PngPictureTest, DamagedFileShowsWhatItHoldsWithWarnings)
{
    const std::vector<uint8_t> png = Noise();
    CPicture clean;
    ASSERT_TRUE(DecodePng(png.data(), png.size(), SPictureTarget{}, clean));
    ASSERT_EQ(clean.Warnings(), 0u);
    const size_t idat = ChunkAt(png, "IDAT");
    const size_t iend = ChunkAt(png, "IEND");

    std::vector<uint8_t> badCrc = png;
    badCrc[idat + 8 + ChunkLength(png, idat)] ^= 0x55;
    std::vector<uint8_t> noEnd(png.begin(), png.begin() + static_cast<ptrdiff_t>(iend));
    std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<ptrdiff_t>(png.size() / 2));
    struct SCase {
        const char* name;
        const std::vector<uint8_t>& bytes;
        bool whole;  // every pixel still there
    };
    for (const SCase& c : {SCase{"checksum error in the image data's chunk", badCrc, true},
                           SCase{"no end chunk", noEnd, true}, SCase{"cut in its image data", cut, false}}) {
        CPicture picture;
        ASSERT_TRUE(DecodePng(c.bytes.data(), c.bytes.size(), SPictureTarget{0, 0, kBackground}, picture)) << c.name;
        EXPECT_GT(picture.Warnings(), 0u) << c.name;
        ASSERT_EQ(picture.PixelHeight(), clean.PixelHeight()) << c.name;
        if (c.whole) {
            EXPECT_EQ(MeanDifference(picture, clean), 0.0) << c.name;
            continue;
        }
        // The rows before the cut as they are, the rest the background.
        const uint32_t w = picture.PixelWidth(), h = picture.PixelHeight();
        for (uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(PixelAt(picture, x, h / 4), PixelAt(clean, x, h / 4)) << c.name;
        EXPECT_EQ(PixelAt(picture, w - 1, h - 1), (std::array<uint8_t, 3>{0x20, 0x40, 0x60})) << c.name;
    }
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw)
{
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// A PNG written here byte by byte: the signature, an IHDR, the IDAT given, and an IEND.
std::vector<uint8_t> HandMade(const std::vector<uint8_t>& header, const std::vector<uint8_t>& idat, bool withIdat = true)
{
    std::vector<uint8_t> png = PngSignature();
    for (const auto& chunk : {PngChunk("IHDR", header), withIdat ? PngChunk("IDAT", idat) : std::vector<uint8_t>{},
                              PngChunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

TEST(PngHostileTest, HeadersNoRealPictureHasAreRefused)
{
    const std::vector<uint8_t> rows = Deflate(std::vector<uint8_t>(4 * (1 + 4 * 3), 0));
    struct SCase {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"the signature alone", PngSignature()},
        {"a million pixels square in a few bytes", HandMade(PngHeader(1000000, 1000000, 8, 2), rows)},
        {"no width", HandMade(PngHeader(0, 4, 8, 2), rows)},
        {"a bit depth PNG has not", HandMade(PngHeader(4, 4, 3, 2), rows)},
        {"a colour type PNG has not", HandMade(PngHeader(4, 4, 8, 5), rows)},
        {"no image data", HandMade(PngHeader(4, 4, 8, 2), rows, false)},
        {"image data that is not deflate", HandMade(PngHeader(4, 4, 8, 2), std::vector<uint8_t>(40, 0xAB))},
        {"a palette picture without its palette", HandMade(PngHeader(4, 4, 8, 3), rows)},
    };
    // The same header with a valid picture decodes: the refusals are for what each case broke.
    const std::vector<uint8_t> good = HandMade(PngHeader(4, 4, 8, 2), rows);
    CPicture picture;
    ASSERT_TRUE(DecodePng(good.data(), good.size(), SPictureTarget{100, 90}, picture));
    for (const SCase& c : cases) {
        EXPECT_FALSE(DecodePng(c.bytes.data(), c.bytes.size(), SPictureTarget{100, 90}, picture)) << c.name;
        EXPECT_FALSE(picture.IsValid()) << c.name;
    }
}

TEST(PngHostileTest, LargePictureIsReducedRowByRow)
{
    // 8000 x 8000 grey, 64 megapixels: 192 MB as RGB, never held.
    constexpr uint32_t side = 8000;
    std::vector<uint8_t> raw(uint64_t{side} * (side + 1));
    for (uint32_t y = 0; y < side; ++y)
        raw[uint64_t{y} * (side + 1) + 1 + y] = 255;  // a white diagonal on black
    const std::vector<uint8_t> png = HandMade(PngHeader(side, side, 8, 0), Deflate(raw));
    CPicture picture;
    CAllocationMeter meter;
    ASSERT_TRUE(DecodePng(png.data(), png.size(), SPictureTarget{100, 90}, picture));
    EXPECT_LT(meter.Largest(), 1u << 20);
    EXPECT_EQ(picture.Width(), side);
    ASSERT_EQ(picture.PixelWidth(), 100u);  // boxes of 80 x 80
    ASSERT_EQ(picture.PixelHeight(), 100u);
    // Each box on the diagonal holds 80 white pixels of 6400; the others none.
    EXPECT_EQ(PixelAt(picture, 7, 7), (std::array<uint8_t, 3>{3, 3, 3}));
    EXPECT_EQ(PixelAt(picture, 7, 8), (std::array<uint8_t, 3>{0, 0, 0}));
}

}  // namespace
