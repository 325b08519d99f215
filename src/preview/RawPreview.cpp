#include "preview/RawPreview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include <libraw/libraw.h>

#include "preview/BoxScale.h"
#include "preview/RawStream.h"

namespace {

// A camera's embedded preview is a JPEG of a few megabytes at most; a damaged header
// claiming more is not followed.
constexpr uint64_t kMaxPreviewBytes = 64ull << 20;
// LibRaw's own cap on what it allocates for raw data (none is unpacked here).
constexpr unsigned kMaxRawMemoryMb = 256;
// The preview stands for the picture's own size only when shaped like it.
constexpr double kMaxAspectDifference = 0.05;

// The size a RAW converter makes of the raw data: its visible area, non-square pixels
// stretched.
void DevelopedSize(const libraw_image_sizes_t& sizes, uint32_t& width, uint32_t& height)
{
    width = sizes.width;
    height = sizes.height;
    const double aspect = sizes.pixel_aspect;
    if (!(aspect > 0.1 && aspect < 10) || aspect == 1)
        return;
    if (aspect < 1)
        height = static_cast<uint32_t>(std::lround(height / aspect));
    else
        width = static_cast<uint32_t>(std::lround(width * aspect));
}

bool SameShape(uint32_t w1, uint32_t h1, uint32_t w2, uint32_t h2)
{
    const double a = double(w1) / h1, b = double(w2) / h2;
    return std::abs(a - b) <= kMaxAspectDifference * std::max(a, b);
}

// The preview's pixels (reduced) as a picture of `previewW` x `previewH`, reported at the
// RAW's developed size when the preview has its shape (turned as the preview is).
bool AdoptPreview(SDecodedPixels&& decoded, uint32_t previewW, uint32_t previewH, const libraw_image_sizes_t& sizes,
                  CPicture& picture)
{
    uint32_t width = 0, height = 0;
    DevelopedSize(sizes, width, height);
    if ((previewW > previewH) != (width > height))
        std::swap(width, height);
    if (width == 0 || height == 0 || !SameShape(previewW, previewH, width, height) ||
        decoded.pixelWidth > width || decoded.pixelHeight > height) {
        width = previewW;
        height = previewH;
    }
    decoded.width = width;
    decoded.height = height;
    return picture.Adopt(std::move(decoded));
}

bool FromJpeg(const libraw_thumbnail_t& thumb, const libraw_image_sizes_t& sizes, const SPictureTarget& target,
              CPicture& picture)
{
    CPicture jpeg;
    if (!jpeg.DecodeJpeg(reinterpret_cast<const uint8_t*>(thumb.thumb), thumb.tlength, target.width, target.height))
        return false;
    SDecodedPixels decoded;
    const uint8_t* pixels = jpeg.Pixels();
    decoded.rgb.assign(pixels, pixels + uint64_t{jpeg.PixelWidth()} * jpeg.PixelHeight() * 3);
    decoded.pixelWidth = jpeg.PixelWidth();
    decoded.pixelHeight = jpeg.PixelHeight();
    decoded.bitsPerPixel = jpeg.BitsPerPixel();
    decoded.warnings = jpeg.Warnings();
    return AdoptPreview(std::move(decoded), jpeg.Width(), jpeg.Height(), sizes, picture);
}

bool FromBitmap(const libraw_thumbnail_t& thumb, const libraw_image_sizes_t& sizes, const SPictureTarget& target,
                CPicture& picture)
{
    const uint32_t w = thumb.twidth, h = thumb.theight;
    if (w == 0 || h == 0 || (thumb.tcolors != 3 && thumb.tcolors != 1) ||
        uint64_t{w} * h * unsigned(thumb.tcolors) > thumb.tlength)
        return false;
    CBoxScaler scaler(w, h, target);
    if (!scaler.IsValid())
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(thumb.thumb);
    std::vector<uint8_t> row(uint64_t{w} * 3);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = data + uint64_t{y} * w * unsigned(thumb.tcolors);
        if (thumb.tcolors == 1) {
            for (uint32_t x = 0; x < w; ++x)
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = src[x];
            src = row.data();
        }
        scaler.AddRow(y, src, 3);
    }
    SDecodedPixels decoded;
    decoded.pixelWidth = scaler.OutWidth();
    decoded.pixelHeight = scaler.OutHeight();
    decoded.rgb = scaler.Finish();
    decoded.bitsPerPixel = 8 * unsigned(thumb.tcolors);
    return AdoptPreview(std::move(decoded), w, h, sizes, picture);
}

// A text field of LibRaw's, spaces trimmed.
template <size_t N>
std::string Field(const char (&text)[N])
{
    const std::string out(text, strnlen(text, N));
    const size_t first = out.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : out.substr(first, out.find_last_not_of(' ') - first + 1);
}

SRawShot ShotOf(const LibRaw& raw)
{
    SRawShot shot;
    shot.make = Field(raw.imgdata.idata.make);
    shot.model = Field(raw.imgdata.idata.model);
    const libraw_imgother_t& other = raw.imgdata.other;
    // Only values a camera can have.
    if (other.shutter > 0 && other.shutter < 100000)
        shot.exposureSeconds = other.shutter;
    if (other.aperture > 0.4 && other.aperture < 1000)
        shot.fNumber = other.aperture;
    if (other.iso_speed >= 1 && other.iso_speed < 10000000)
        shot.iso = static_cast<uint32_t>(std::lround(other.iso_speed));
    if (other.focal_len > 0 && other.focal_len < 10000)
        shot.focalLengthMm = other.focal_len;
    return shot;
}

}  // namespace

bool DecodeRawPreview(const SItemSource& source, const SPictureTarget& target, CPicture& picture, SRawShot* shot)
{
    picture = CPicture();
    if (!source.read || source.size < 16)
        return false;
    CRawItemStream stream(source);  // outlives the LibRaw object that reads it
    // LibRaw's object is large and holds all of its state: one on the heap per call.
    std::unique_ptr<LibRaw> raw(new (std::nothrow) LibRaw(LIBRAW_OPTIONS_NONE));
    if (!raw)
        return false;
    raw->imgdata.params.max_raw_memory_mb = kMaxRawMemoryMb;
    if (raw->open_datastream(&stream) != LIBRAW_SUCCESS)
        return false;
    if (shot != nullptr)
        *shot = ShotOf(*raw);
    const libraw_thumbnail_t& thumb = raw->imgdata.thumbnail;
    if (thumb.tlength == 0 || thumb.tlength > kMaxPreviewBytes || thumb.tlength > source.size)
        return false;
    if (raw->unpack_thumb() != LIBRAW_SUCCESS || thumb.thumb == nullptr || stream.Exhausted())
        return false;
    switch (thumb.tformat) {
    case LIBRAW_THUMBNAIL_JPEG:
        return FromJpeg(thumb, raw->imgdata.sizes, target, picture);
    case LIBRAW_THUMBNAIL_BITMAP:
        return FromBitmap(thumb, raw->imgdata.sizes, target, picture);
    default:
        return false;
    }
}
