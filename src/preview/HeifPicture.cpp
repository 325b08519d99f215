#include "preview/HeifPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <libheif/heif.h>

#include "preview/BoxScale.h"

namespace {
std::mutex g_wholeDecode;

// The largest cameras that write HEIF make about 100 megapixels; a primary picture decoded
// whole needs up to 9 bytes a pixel (16-bit planes at 10 bits).
constexpr uint64_t kMaxPicturePixels = 128ull * 1000 * 1000;
// Even a picture of one flat colour takes some bits for every block it codes: a header that
// claims far more pixels than its bytes can hold belongs to a damaged picture (and grid
// tiles that all point at the same bytes must not make a vast picture out of a small file).
constexpr uint64_t kMaxPixelsPerByte = 4096;
// An Exif item is one TIFF block, which an EXIF reader reads no further than 64 KiB into;
// a larger claim is damage.
constexpr size_t kMaxExifBytes = 1u << 20;
// A thumbnail stands for the picture only when shaped like it.
constexpr double kMaxAspectDifference = 0.03;

struct SContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct SHandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct SImageRelease {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct SOptionsFree {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using HeifContext = std::unique_ptr<heif_context, SContextFree>;
using HeifHandle = std::unique_ptr<heif_image_handle, SHandleRelease>;
using HeifImage = std::unique_ptr<heif_image, SImageRelease>;

// The decoder plugins are registered once for the process and stay.
void InitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

bool SameShape(uint32_t w1, uint32_t h1, uint32_t w2, uint32_t h2)
{
    const double a = double(w1) / h1, b = double(w2) / h2;
    return std::abs(a - b) <= kMaxAspectDifference * std::max(a, b);
}

// The smallest thumbnail shaped like the primary picture that still covers the target;
// none for a full-size decode.
HeifHandle ChooseThumbnail(const heif_image_handle* primary, uint32_t width, uint32_t height,
                           const SPictureTarget& target)
{
    if (target.width == 0 || target.height == 0)
        return nullptr;
    const int count = heif_image_handle_get_number_of_thumbnails(primary);
    if (count <= 0)
        return nullptr;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed = heif_image_handle_get_list_of_thumbnail_IDs(primary, ids.data(), count);
    HeifHandle best;
    uint64_t bestPixels = 0;
    for (int i = 0; i < listed; ++i) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_thumbnail(primary, ids[static_cast<size_t>(i)], &raw).code != heif_error_Ok)
            continue;
        HeifHandle thumbnail(raw);
        const int w = heif_image_handle_get_width(raw), h = heif_image_handle_get_height(raw);
        if (w <= 0 || h <= 0 || uint32_t(w) > width || uint32_t(h) > height ||
            !SameShape(uint32_t(w), uint32_t(h), width, height) ||
            uint32_t(w) < std::min(target.width, width) || uint32_t(h) < std::min(target.height, height))
            continue;
        const uint64_t pixels = uint64_t(w) * uint64_t(h);
        if (!best || pixels < bestPixels) {
            best = std::move(thumbnail);
            bestPixels = pixels;
        }
    }
    return best;
}

// A decoded picture and the part of it that is picture: some cameras code a thumbnail
// larger than it is and fill the rest, so only the size its handle states is used.
struct SHeifPixels {
    HeifImage image;
    bool alpha = false;
    uint32_t width = 0, height = 0;
};

// One plane of a decoded picture, read as 8-bit samples whatever its depth.
struct SPlane {
    const uint8_t* data = nullptr;
    int stride = 0;
    uint32_t width = 0, height = 0;
    bool wide = false;  // 9 to 16 bits, stored in 16
    unsigned shift = 0;

    uint8_t At(uint32_t x, uint32_t y) const
    {
        const uint8_t* row = data + uint64_t(y) * uint64_t(stride);
        if (!wide)
            return row[x];
        uint16_t v = 0;
        std::memcpy(&v, row + 2 * uint64_t(x), 2);
        return static_cast<uint8_t>(std::min<unsigned>(v >> shift, 255));
    }
};

bool GetPlane(const heif_image* image, heif_channel channel, uint32_t width, uint32_t height, SPlane& plane)
{
    if (heif_image_has_channel(image, channel) == 0)  // libheif asserts on a missing one
        return false;
    const int storage = heif_image_get_bits_per_pixel(image, channel);
    const int range = heif_image_get_bits_per_pixel_range(image, channel);
    const int w = heif_image_get_width(image, channel), h = heif_image_get_height(image, channel);
    plane.data = heif_image_get_plane_readonly(image, channel, &plane.stride);
    if (plane.data == nullptr || w < 0 || h < 0 || uint32_t(w) < width || uint32_t(h) < height ||
        !(storage == 8 || (storage == 16 && range > 8 && range <= 16)))
        return false;
    plane.wide = storage == 16;
    plane.shift = plane.wide ? unsigned(range - 8) : 0;
    plane.width = uint32_t(w);
    plane.height = uint32_t(h);
    return plane.stride >= w * (plane.wide ? 2 : 1);
}

// Decodes `handle` to planes of R, G and B (and alpha) at their own depth, its
// transformations (rotation, crop) applied. libheif turns a grid picture's colours into RGB
// tile by tile, so this costs the least memory: the full-size picture is held once. Empty
// when it does not decode.
SHeifPixels DecodeHandle(const heif_image_handle* handle)
{
    SHeifPixels out;
    std::unique_ptr<heif_decoding_options, SOptionsFree> options(heif_decoding_options_alloc());
    if (!options)
        return out;
    // AV1 through libaom: libheif's dav1d decoder keeps the coded data of every picture that
    // dav1d refuses (each damaged AVIF would cost its size in memory until the program ends).
    // HEVC pictures are unaffected: libheif takes its usual decoder for them.
    options->decoder_id = "aom";
    heif_image* image = nullptr;
    const heif_error error = heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_444, options.get());
    HeifImage owned(image);
    const int statedW = heif_image_handle_get_width(handle), statedH = heif_image_handle_get_height(handle);
    if (error.code != heif_error_Ok || !owned || statedW <= 0 || statedH <= 0 ||
        heif_image_has_channel(image, heif_channel_R) == 0)
        return out;
    const int w = heif_image_get_width(image, heif_channel_R), h = heif_image_get_height(image, heif_channel_R);
    if (w <= 0 || h <= 0)
        return out;
    out.width = uint32_t(std::min(w, statedW));
    out.height = uint32_t(std::min(h, statedH));
    out.alpha = heif_image_has_channel(image, heif_channel_Alpha) != 0;
    out.image = std::move(owned);
    return out;
}

// The planes reduced to cover the target, transparent parts on the background.
bool Reduce(const SHeifPixels& pixels, const SPictureTarget& target, SDecodedPixels& out)
{
    const uint32_t w = pixels.width, h = pixels.height;
    SPlane r, g, b, a;
    if (!GetPlane(pixels.image.get(), heif_channel_R, w, h, r) ||
        !GetPlane(pixels.image.get(), heif_channel_G, w, h, g) ||
        !GetPlane(pixels.image.get(), heif_channel_B, w, h, b))
        return false;
    const bool alpha = pixels.alpha && GetPlane(pixels.image.get(), heif_channel_Alpha, w, h, a);
    const unsigned channels = alpha ? 4 : 3;
    CBoxScaler scaler(w, h, target);
    if (!scaler.IsValid())
        return false;
    std::vector<uint8_t> row(uint64_t(w) * channels);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* p = row.data();
        for (uint32_t x = 0; x < w; ++x, p += channels) {
            p[0] = r.At(x, y);
            p[1] = g.At(x, y);
            p[2] = b.At(x, y);
            if (alpha)
                p[3] = a.At(x, y);
        }
        scaler.AddRow(y, row.data(), channels);
    }
    out.pixelWidth = scaler.OutWidth();
    out.pixelHeight = scaler.OutHeight();
    out.rgb = scaler.Finish();
    out.bitsPerPixel = 8 * channels;
    return true;
}

}  // namespace

bool DecodeHeif(const uint8_t* data, uint64_t length, const SPictureTarget& target, CPicture& picture)
{
    picture = CPicture();
    if (data == nullptr || length < 16)
        return false;
    InitOnce();
    HeifContext context(heif_context_alloc());
    if (!context)
        return false;
    // The callers decode several items at once: one thread each.
    heif_context_set_max_decoding_threads(context.get(), 0);
    if (heif_context_read_from_memory_without_copy(context.get(), data, length, nullptr).code != heif_error_Ok)
        return false;
    heif_image_handle* rawPrimary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawPrimary).code != heif_error_Ok)
        return false;
    HeifHandle primary(rawPrimary);
    const int pw = heif_image_handle_get_width(rawPrimary), ph = heif_image_handle_get_height(rawPrimary);
    const uint64_t area = uint64_t(std::max(pw, 0)) * uint64_t(std::max(ph, 0));
    if (area == 0 || area > kMaxPicturePixels || area > kMaxPixelsPerByte * length)
        return false;
    const uint32_t width = uint32_t(pw), height = uint32_t(ph);

    // A picture decoded whole takes hundreds of MiB for a camera's: one at a time, whoever
    // asks (the scan's workers, the thumbnails of the rows shown, the preview), held until its
    // pixels are gone.
    std::unique_lock whole(g_wholeDecode, std::defer_lock);
    SHeifPixels pixels;
    if (HeifHandle thumbnail = ChooseThumbnail(rawPrimary, width, height, target)) {
        pixels = DecodeHandle(thumbnail.get());
        // Its decoded picture must still be the picture's shape and cover the target.
        if (pixels.image && (!SameShape(pixels.width, pixels.height, width, height) ||
                             pixels.width < std::min(target.width, width) || pixels.height < std::min(target.height, height)))
            pixels = SHeifPixels();
    }
    uint32_t ownWidth = width, ownHeight = height;
    if (!pixels.image) {
        whole.lock();
        pixels = DecodeHandle(rawPrimary);
        // A picture whose coded data is smaller than its header states is as large as it
        // decodes.
        ownWidth = pixels.width;
        ownHeight = pixels.height;
    }
    if (!pixels.image || pixels.width > width || pixels.height > height)
        return false;
    SDecodedPixels decoded;
    if (!Reduce(pixels, target, decoded))
        return false;
    decoded.width = ownWidth;
    decoded.height = ownHeight;
    const int luma = heif_image_handle_get_luma_bits_per_pixel(rawPrimary);
    decoded.bitsPerPixel = uint32_t(std::max(luma, 8)) * (decoded.bitsPerPixel / 8);
    decoded.warnings = static_cast<uint32_t>(heif_image_get_decoding_warnings(pixels.image.get(), 0, nullptr, 0));
    return picture.Adopt(std::move(decoded));
}

std::vector<uint8_t> HeifExifTiff(const uint8_t* data, uint64_t length)
{
    std::vector<uint8_t> tiff;
    if (data == nullptr || length < 16)
        return tiff;
    InitOnce();
    HeifContext context(heif_context_alloc());
    if (!context || heif_context_read_from_memory_without_copy(context.get(), data, length, nullptr).code != heif_error_Ok)
        return tiff;
    heif_image_handle* rawPrimary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawPrimary).code != heif_error_Ok)
        return tiff;
    HeifHandle primary(rawPrimary);
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(rawPrimary, "Exif", &id, 1) != 1)
        return tiff;
    const size_t size = heif_image_handle_get_metadata_size(rawPrimary, id);
    if (size < 4 + 8 || size > kMaxExifBytes)
        return tiff;
    std::vector<uint8_t> block(size);
    if (heif_image_handle_get_metadata(rawPrimary, id, block.data()).code != heif_error_Ok)
        return tiff;
    // The item starts with the distance from its fifth byte to the TIFF header (past an
    // "Exif\0\0" most writers put there).
    const uint32_t skip = uint32_t{block[0]} << 24 | uint32_t{block[1]} << 16 | uint32_t{block[2]} << 8 | block[3];
    if (skip > size - 4)
        return tiff;
    tiff.assign(block.begin() + 4 + skip, block.end());
    return tiff;
}
