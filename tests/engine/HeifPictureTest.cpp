// HEIF through libheif: pictures that libheif's own encoders write (HEVC and AV1, 8 and 10
// bits, with alpha, lossless and lossy) decode to their pixels on the background; of the
// thumbnails a file stores, the smallest one that covers the target and is shaped like the
// picture is shown, else the picture itself; and what no real file holds is refused.
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <cstring>
#include <functional>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "CorpusManifest.h"
#include "DecoderHelpers.h"
#include "preview/HeifPicture.h"
#include "support/Tools.h"

namespace {

// Builds HEIF files in memory and checks what DecodeHeif makes of them. An SHeifImage says what to
// encode, MakeImage paints it into a libheif image, and CHeifWriter encodes it and gathers the
// file's bytes through Append. The same pixel function then supplies the expected values, blended
// by OnBackground, so no reference pictures are stored. The thumbnail test tells the stored
// pictures apart by their flat colours, one test reads a file from the corpus instead, and the
// refusal test damages a file that was first shown to decode.
constexpr uint32_t kBackground = 0x204060;
using Rgba = std::array<uint8_t, 4>;

// Blue flips between 30 and 200 from one pixel to the next, which halved chroma would smear, so
// this pattern suits the lossless cases. Made for 64 x 48: red ends at 63 * 4 = 252 and green at
// 47 * 5 = 235, so neither wraps.
Rgba Pattern(uint32_t x, uint32_t y)
{
    // Four upright bands of 16 pixels: opaque, half, clear, opaque. x = 20 gives 80 / 64 = 1 and
    // so alpha 128. An x of 64 or more would index past the array.
    const uint8_t a = std::array<uint8_t, 4>{255, 128, 0, 255}[x * 4 / 64];
    return {uint8_t(x * 4), uint8_t(y * 5), uint8_t((x + y) % 2 ? 200 : 30), a};
}

// What 4:2:0 chroma can hold: no colour changes from one pixel to the next.
Rgba Smooth(uint32_t x, uint32_t y) { return {uint8_t(x * 4), uint8_t(y * 5), 128, 255}; }

// The expected blend in whole numbers; adding 127 before the division rounds to the nearest. Red
// 64 at alpha 128 over 0x20 gives (8192 + 4064 + 127) / 255 = 48. The lossless cases compare
// exactly, so a change of rounding here makes them fail.
std::array<uint8_t, 3> OnBackground(const Rgba& p)
{
    // The three bytes of kBackground, red first. Both must change together.
    const uint8_t bg[3] = {0x20, 0x40, 0x60};
    std::array<uint8_t, 3> out{};
    for (int c = 0; c < 3; ++c)
        out[c] = uint8_t((p[c] * p[3] + bg[c] * (255 - p[3]) + 127) / 255);
    return out;
}

// The case table fills this by position, so moving or inserting a field changes what its rows
// mean. A larger width needs another pixel function than Pattern, whose alpha bands end at x = 63.
struct SHeifImage {
    heif_compression_format format = heif_compression_HEVC;
    int bits = 8;
    bool alpha = false;
    bool lossless = true;
    uint32_t width = 64, height = 48;
    std::function<Rgba(uint32_t, uint32_t)> pixel = Pattern;
};

// libheif's write callback: userdata is the vector that Write hands over with it. Adding at the
// end keeps the file whole if the data comes in several pieces.
heif_error Append(heif_context*, const void* data, size_t size, void* userdata)
{
    auto* out = static_cast<std::vector<uint8_t>*>(userdata);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

using HeifImage = std::unique_ptr<heif_image, void (*)(const heif_image*)>;

// The chroma layout, the plane's depth and the width of the samples written below all follow from
// bits and alpha and must agree. The caller owns the image returned.
HeifImage MakeImage(const SHeifImage& s)
{
    heif_image* raw = nullptr;
    const heif_chroma chroma = s.bits > 8 ? (s.alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                          : (s.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    EXPECT_EQ(heif_image_create(int(s.width), int(s.height), heif_colorspace_RGB, chroma, &raw).code, heif_error_Ok);
    HeifImage image(raw, heif_image_release);
    // An interleaved layout has a single plane holding all the channels. It has to be added before
    // its address and stride can be asked for.
    heif_image_add_plane(raw, heif_channel_interleaved, int(s.width), int(s.height), s.bits);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
    const unsigned channels = s.alpha ? 4 : 3;
    // Rows are stepped by the stride libheif reports, which may be larger than width * channels
    // because of padding. Without alpha the fourth value of the pixel is never written.
    for (uint32_t y = 0; y < s.height; ++y)
        for (uint32_t x = 0; x < s.width; ++x) {
            const Rgba p = s.pixel(x, y);
            for (unsigned c = 0; c < channels; ++c) {
                if (s.bits == 8) {
                    plane[y * stride + x * channels + c] = p[c];
                } else {
                    // Keeps the 8-bit value in the upper bits: at 10 bits 200 becomes 800, and
                    // dropping the two low bits gives 200 again. White is thus 1020, not 1023.
                    const uint16_t v = uint16_t(p[c] << (s.bits - 8));
                    // The plane is addressed in bytes, so the offset counts two per sample. memcpy
                    // writes the value in the machine's own byte order, which is what the _LE
                    // layouts want on a little-endian machine.
                    std::memcpy(plane + y * stride + (x * channels + c) * 2, &v, 2);
                }
            }
        }
    if (s.lossless) {  // RGB coded as it is (identity matrix), every pixel its own chroma
        std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> nclx(
            heif_nclx_color_profile_alloc(), heif_nclx_color_profile_free);
        // Any other matrix would turn RGB into YCbCr, whose rounding alone would break the exact
        // comparison.
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        nclx->full_range_flag = 1;
        EXPECT_EQ(heif_image_set_nclx_color_profile(raw, nclx.get()).code, heif_error_Ok);
    }
    return image;
}

// A HEIF file written by libheif's encoders: the first picture added is the primary one.
class CHeifWriter {
public:
    CHeifWriter() : m_context(heif_context_alloc(), heif_context_free) {}
    // The handles are released in the body, before the members go, so the context they came from
    // is still alive at that point.
    ~CHeifWriter()
    {
        for (heif_image_handle* h : m_handles)
            heif_image_handle_release(h);
    }
    // A copy would release the same raw handles a second time.
    CHeifWriter(const CHeifWriter&) = delete;
    CHeifWriter& operator=(const CHeifWriter&) = delete;

    // The handle returned stays the writer's: use it as a master for AddThumbnail, never release
    // it, and don't keep it beyond the writer's life.
    heif_image_handle* Add(const SHeifImage& s) { return Encode(s, nullptr, 0); }
    // A thumbnail of `master`: `s` scaled down to fit a square of `side`.
    void AddThumbnail(heif_image_handle* master, const SHeifImage& s, int side) { Encode(s, master, side); }
    std::vector<uint8_t> Write()
    {
        std::vector<uint8_t> out;
        heif_writer writer{1, Append};
        EXPECT_EQ(heif_context_write(m_context.get(), &writer, &out).code, heif_error_Ok);
        return out;
    }

private:
    // Shared by pictures and thumbnails: a null master adds a picture of its own, otherwise the
    // image becomes a thumbnail of that master and side bounds its longer edge. Failures are
    // reported with EXPECT, so the function still runs to its end.
    heif_image_handle* Encode(const SHeifImage& s, heif_image_handle* master, int side)
    {
#if defined(__SANITIZE_ADDRESS__)
        // x265 keeps a block of its own for the life of the process: not ours to report.
        struct SLeaksIgnored {
            // Declared first and so destroyed last: leak tracking stays off until the encoder,
            // options and image below have been released too.
            SLeaksIgnored() { __lsan_disable(); }
            ~SLeaksIgnored() { __lsan_enable(); }
        } ignored;
#endif
        HeifImage image = MakeImage(s);
        heif_encoder* encoder = nullptr;
        EXPECT_EQ(heif_context_get_encoder_for_format(m_context.get(), s.format, &encoder).code, heif_error_Ok);
        std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> owned(encoder, heif_encoder_release);
        if (s.lossless) {
            heif_encoder_set_lossless(encoder, 1);
            // Lossless coding alone doesn't stop chroma from being halved beforehand; 4:4:4 keeps
            // a chroma sample for each pixel.
            EXPECT_EQ(heif_encoder_set_parameter_string(encoder, "chroma", "444").code, heif_error_Ok);
        } else {
            heif_encoder_set_lossy_quality(encoder, 90);
        }
        std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(heif_encoding_options_alloc(),
                                                                                          heif_encoding_options_free);
        options->save_alpha_channel = s.alpha ? 1 : 0;
        heif_image_handle* handle = nullptr;
        const heif_error error =
            master == nullptr
                ? heif_context_encode_image(m_context.get(), image.get(), encoder, options.get(), &handle)
                : heif_context_encode_thumbnail(m_context.get(), image.get(), master, encoder, options.get(), side,
                                                &handle);
        EXPECT_EQ(error.code, heif_error_Ok) << error.message;
        EXPECT_NE(handle, nullptr);
        // Kept for the destructor, thumbnails included, though AddThumbnail drops the returned
        // value.
        m_handles.push_back(handle);
        return handle;
    }

    std::unique_ptr<heif_context, void (*)(heif_context*)> m_context;
    std::vector<heif_image_handle*> m_handles;
};

std::vector<uint8_t> OnePicture(const SHeifImage& s)
{
    CHeifWriter writer;
    writer.Add(s);
    return writer.Write();
}

// The files hold no thumbnail and the target is 0 x 0, so the picture comes back at its full 64 x
// 48. Lossless cases must match at each pixel, lossy ones on average over all channels.
TEST(HeifPictureTest, EveryKindDecodesToItsPixelsOnTheBackground)
{
    struct SCase {
        const char* name;
        SHeifImage image;
        double maxMeanDifference;  // 0: lossless, every pixel exact
    };
    SCase cases[] = {
        {"HEVC, 8 bits, alpha, lossless", {heif_compression_HEVC, 8, true, true}, 0},
        {"HEVC, 10 bits, alpha, lossless", {heif_compression_HEVC, 10, true, true}, 0},
        {"AV1, 8 bits, alpha, lossless", {heif_compression_AV1, 8, true, true}, 0},
        {"HEVC, 8 bits, 4:2:0 at quality 90", {heif_compression_HEVC, 8, false, false, 64, 48, Smooth}, 2},
        {"AV1, 8 bits, 4:2:0 at quality 90", {heif_compression_AV1, 8, false, false, 64, 48, Smooth}, 2},
    };
    for (const SCase& c : cases) {
        const std::vector<uint8_t> file = OnePicture(c.image);
        CPicture picture;
        ASSERT_TRUE(DecodeHeif(file.data(), file.size(), SPictureTarget{0, 0, kBackground}, picture)) << c.name;
        EXPECT_EQ(picture.Warnings(), 0u) << c.name;
        // Counts the depth as stored, not as shown: 10 bits with alpha gives 40, 8 bits without
        // gives 24.
        EXPECT_EQ(picture.BitsPerPixel(), uint32_t(c.image.bits) * (c.image.alpha ? 4 : 3)) << c.name;
        ASSERT_EQ(picture.PixelWidth(), 64u) << c.name;
        ASSERT_EQ(picture.PixelHeight(), 48u) << c.name;
        double difference = 0;
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                Rgba p = c.image.pixel(x, y);
                // Without alpha the file can't carry transparency, so the expected pixel is opaque
                // whatever the pixel function returned. Smooth is opaque already; this matters
                // once Pattern is used without alpha.
                if (!c.image.alpha)
                    p[3] = 255;
                const auto want = OnBackground(p);
                const auto got = PixelAt(picture, x, y);
                if (c.maxMeanDifference == 0) {
                    ASSERT_EQ(got, want) << c.name << " at " << x << "," << y;
                }
                for (int k = 0; k < 3; ++k)
                    difference += std::abs(int(got[k]) - int(want[k]));
            }
        // 64 * 48 * 3 = 9216 samples, so a mean of 2 allows a summed difference of 18432.
        EXPECT_LE(difference / (64 * 48 * 3), c.maxMeanDifference) << c.name;
    }
}

Rgba Flat(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }

// After fitting to their squares the thumbnails are 300 x 300, 320 x 240 and 160 x 120. For a
// target of 200 x 150 the smallest is too small, and the square one would cover it but has the
// wrong shape, so 320 x 240 is expected.
TEST(HeifPictureTest, SmallestThumbnailThatCoversTheTargetIsShown)
{
    // Each picture of the file in a colour of its own, so that the decode shows which it took.
    auto flat = [](uint32_t w, uint32_t h, Rgba colour) {
        SHeifImage s;
        s.width = w, s.height = h, s.lossless = false;
        s.pixel = [colour](uint32_t, uint32_t) { return colour; };
        return s;
    };
    CHeifWriter writer;
    heif_image_handle* master = writer.Add(flat(640, 480, Flat(200, 0, 0)));
    writer.AddThumbnail(master, flat(600, 600, Flat(200, 200, 0)), 300);  // square: never shown
    writer.AddThumbnail(master, flat(640, 480, Flat(0, 0, 200)), 320);
    writer.AddThumbnail(master, flat(640, 480, Flat(0, 200, 0)), 160);
    const std::vector<uint8_t> file = writer.Write();

    struct SCase {
        SPictureTarget target;
        uint32_t pixelWidth, pixelHeight;
        std::array<uint8_t, 3> colour;
    } cases[] = {
        {{100, 90}, 160, 120, {0, 200, 0}},   // the small thumbnail
        {{160, 120}, 160, 120, {0, 200, 0}},
        {{200, 150}, 320, 240, {0, 0, 200}},  // the large one; never the square one
        {{520, 390}, 640, 480, {200, 0, 0}},  // none covers it: the picture itself
        {{0, 0}, 640, 480, {200, 0, 0}},
    };
    for (const SCase& c : cases) {
        CPicture picture;
        ASSERT_TRUE(DecodeHeif(file.data(), file.size(), c.target, picture)) << c.target.width;
        // Width and Height stay those of the main picture even when a thumbnail was decoded;
        // PixelWidth and PixelHeight tell which one it was.
        EXPECT_EQ(picture.Width(), 640u);
        EXPECT_EQ(picture.Height(), 480u);
        EXPECT_EQ(picture.PixelWidth(), c.pixelWidth) << c.target.width;
        EXPECT_EQ(picture.PixelHeight(), c.pixelHeight) << c.target.width;
        const auto mean = MeanColour(picture);
        // The colours differ by 200 in some channel, so a tolerance of 3 absorbs the lossy coding
        // without mistaking one picture for another.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(mean[k], c.colour[k], 3) << c.target.width << " channel " << k;
    }
}

TEST(HeifPictureTest, ThumbnailCodedLargerThanItIsShowsOnlyItsPicture)
{
    // The camera codes its 320 x 214 thumbnail as 320 x 320, the rest filled with green.
    if (!HaveCorpusFolder("heic"))
        GTEST_SKIP() << "no corpus folder heic under " << CorpusDir();
    const std::vector<uint8_t> file = ReadFileBytes(CorpusDir() + "/heic/exiv2__Canon.HIF");
    CPicture thumbnail, primary;
    ASSERT_TRUE(DecodeHeif(file.data(), file.size(), SPictureTarget{100, 90}, thumbnail));
    ASSERT_TRUE(DecodeHeif(file.data(), file.size(), SPictureTarget{400, 267}, primary));
    // Half of 214 rows; counting the filled rows as well would give 160. The fill is 106 of 320
    // rows, about a third, so it would also pull the mean colour away from that of the larger
    // decode below.
    EXPECT_EQ(thumbnail.PixelHeight(), 107u);
    const auto a = MeanColour(thumbnail), b = MeanColour(primary);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(a[k], b[k], 4) << "channel " << k;
}

// Sets every 'ispe' property (a picture's size) of a HEIF file.
void ClaimSize(std::vector<uint8_t>& file, uint32_t width, uint32_t height)
{
    const char tag[] = "ispe";
    int found = 0;
    // tag + 4 leaves the closing zero out of the search. Stepping on by one after a match finds
    // the next property, as a file may hold several.
    for (auto at = file.begin(); (at = std::search(at, file.end(), tag, tag + 4)) != file.end(); ++at, ++found) {
        const size_t p = size_t(at - file.begin()) + 8;  // past the type, version and flags
        for (int i = 0; i < 4; ++i) {
            // Big-endian, highest byte first: 8000 is 0x1F40 and is written as 00 00 1F 40. The
            // height follows the width directly.
            file[p + i] = uint8_t(width >> (24 - 8 * i));
            file[p + 4 + i] = uint8_t(height >> (24 - 8 * i));
        }
    }
    // Guards against a test that changes nothing. A failure here returns from this function alone;
    // the calling test goes on.
    ASSERT_GT(found, 0);
}

TEST(HeifPictureTest, WhatNoRealFileHoldsIsRefused)
{
    const std::vector<uint8_t> good = OnePicture(SHeifImage{});
    CPicture picture;
    // Shows that the undamaged file decodes, so the refusals below come from the damage. It also
    // leaves a valid picture behind, which the first failing decode has to clear for IsValid to be
    // false.
    ASSERT_TRUE(DecodeHeif(good.data(), good.size(), SPictureTarget{100, 90}, picture));
    std::vector<uint8_t> vast = good;
    // Only the claimed size changes; the coded data is still that of 64 x 48 pixels.
    ClaimSize(vast, 8000, 8000);
    std::vector<uint8_t> zeros(good.begin(), good.begin() + 32);
    zeros.resize(64 * 1024);
    struct SCase {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a picture of 64 megapixels in 2 KB", vast},
        {"its start, then zeros", zeros},
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(good.size() / 2))},
        {"its end alone", std::vector<uint8_t>(good.begin() + ptrdiff_t(good.size() / 2), good.end())},
    };
    for (const SCase& c : cases) {
        EXPECT_FALSE(DecodeHeif(c.bytes.data(), c.bytes.size(), SPictureTarget{100, 90}, picture)) << c.name;
        EXPECT_FALSE(picture.IsValid()) << c.name;
    }
}

}  // namespace
