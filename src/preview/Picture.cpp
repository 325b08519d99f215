#include "preview/Picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

// Bounds against a header that claims an absurd size: no camera makes more pixels than this,
// and the decoder's own working memory is capped.
constexpr uint64_t kMaxPicturePixels = 400ull * 1000 * 1000;
// Even a picture of one flat colour needs about a bit for every 8 x 8 block it codes, a few
// hundred pixels per byte at most: a header that claims far more pixels than its bytes can
// hold belongs to a damaged picture, whose decoding would allocate (and fill) vast buffers
// for nothing but grey.
constexpr uint64_t kMaxPixelsPerByte = 2048;
constexpr long kMaxDecoderMemory = 768L << 20;

struct SErrorManager {
    jpeg_error_mgr base;
    jmp_buf escape;
};

void OnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<SErrorManager*>(cinfo->err)->escape, 1);
}

void OnMessage(j_common_ptr) {}  // warnings are not printed

struct SDecoded {
    unsigned char* pixels;  // malloc'd, RGB
    uint32_t width, height, bitsPerPixel, pixelWidth, pixelHeight;
    uint32_t warnings;  // counted by the library's own message hook
};

unsigned ChooseScale(uint32_t size, uint32_t target)
{
    if (target == 0 || target >= size)
        return 8;
    for (unsigned num = 1; num < 8; ++num)
        if ((uint64_t{size} * num + 7) / 8 >= target)
            return num;
    return 8;
}

// The decoder reports errors by longjmp: this function holds no object with a destructor,
// so the jump skips none. Everything it allocates is freed on both paths.
bool DecodeRaw(const unsigned char* data, unsigned long length, uint32_t targetW, uint32_t targetH, SDecoded* out)
{
    jpeg_decompress_struct cinfo;
    SErrorManager err;
    unsigned char* volatile pixels = nullptr;
    unsigned char* volatile row = nullptr;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnError;
    err.base.output_message = OnMessage;
    if (setjmp(err.escape)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        std::free(row);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&cinfo, data, length);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        uint64_t{cinfo.image_width} * cinfo.image_height > kMaxPicturePixels ||
        uint64_t{cinfo.image_width} * cinfo.image_height > kMaxPixelsPerByte * length) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    out->width = cinfo.image_width;
    out->height = cinfo.image_height;
    out->bitsPerPixel = static_cast<uint32_t>(cinfo.num_components) * 8;
    unsigned scaleW = ChooseScale(cinfo.image_width, targetW);
    unsigned scaleH = ChooseScale(cinfo.image_height, targetH);
    cinfo.scale_num = scaleW > scaleH ? scaleW : scaleH;
    cinfo.scale_denom = 8;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    cinfo.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&cinfo);
    const uint32_t w = cinfo.output_width, h = cinfo.output_height;
    const unsigned components = static_cast<unsigned>(cinfo.output_components);
    pixels = static_cast<unsigned char*>(std::malloc(uint64_t{w} * h * 3 + 1));
    row = static_cast<unsigned char*>(std::malloc(uint64_t{w} * components + 1));
    if (pixels == nullptr || row == nullptr)
        std::longjmp(err.escape, 1);
    while (cinfo.output_scanline < h) {
        const uint32_t y = cinfo.output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1)
            std::longjmp(err.escape, 1);
        unsigned char* dst = pixels + uint64_t{y} * w * 3;
        for (uint32_t x = 0; x < w; ++x) {
            const unsigned char* s = row + uint64_t{x} * components;
            if (cmyk) {  // stored inverted by the makers that write CMYK JPEGs
                dst[3 * x] = static_cast<unsigned char>(s[0] * s[3] / 255);
                dst[3 * x + 1] = static_cast<unsigned char>(s[1] * s[3] / 255);
                dst[3 * x + 2] = static_cast<unsigned char>(s[2] * s[3] / 255);
            } else {
                dst[3 * x] = s[0];
                dst[3 * x + 1] = s[1];
                dst[3 * x + 2] = s[2];
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    out->warnings = static_cast<uint32_t>(err.base.num_warnings);
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    out->pixels = pixels;
    out->pixelWidth = w;
    out->pixelHeight = h;
    return true;
}

}  // namespace

bool CPicture::DecodeJpeg(const uint8_t* data, uint64_t length, uint32_t targetWidth, uint32_t targetHeight)
{
    *this = CPicture();
    if (data == nullptr || length < 4 || length > UINT32_MAX)
        return false;
    SDecoded decoded{};
    if (!DecodeRaw(data, static_cast<unsigned long>(length), targetWidth, targetHeight, &decoded))
        return false;
    const uint64_t bytes = uint64_t{decoded.pixelWidth} * decoded.pixelHeight * 3;
    m_pixels.assign(decoded.pixels, decoded.pixels + bytes);
    std::free(decoded.pixels);
    if (m_pixels.empty())
        return false;
    m_nWidth = decoded.width;
    m_nHeight = decoded.height;
    m_nBitsPerPixel = decoded.bitsPerPixel;
    m_nPixelWidth = decoded.pixelWidth;
    m_nPixelHeight = decoded.pixelHeight;
    m_nWarnings = decoded.warnings;
    return true;
}

bool CPicture::Adopt(SDecodedPixels&& decoded)
{
    *this = CPicture();
    const uint64_t bytes = uint64_t{decoded.pixelWidth} * decoded.pixelHeight * 3;
    if (bytes == 0 || decoded.rgb.size() != bytes || decoded.pixelWidth > decoded.width ||
        decoded.pixelHeight > decoded.height)
        return false;
    m_pixels = std::move(decoded.rgb);
    m_nWidth = decoded.width;
    m_nHeight = decoded.height;
    m_nBitsPerPixel = decoded.bitsPerPixel;
    m_nPixelWidth = decoded.pixelWidth;
    m_nPixelHeight = decoded.pixelHeight;
    m_nWarnings = decoded.warnings;
    return true;
}

SRect FitPictureRect(uint32_t w, uint32_t h, uint32_t W, uint32_t H)
{
    SRect r;
    if (w == 0 || h == 0)
        return r;
    if (w < W && h < H) {
        r.left = static_cast<int>((W - w) / 2);
        r.top = static_cast<int>((H - h) / 2);
        r.right = r.left + static_cast<int>(w);
        r.bottom = r.top + static_cast<int>(h);
        return r;
    }
    const double ratio = double(h) / double(w);
    const double cellRatio = double(H) / double(W);
    if (ratio > cellRatio) {
        const int width = static_cast<int>(H / ratio);
        r.left = (static_cast<int>(W) - width) / 2;
        r.right = r.left + width;
        r.bottom = static_cast<int>(H);
    } else {
        const int height = static_cast<int>(W * ratio);
        r.top = (static_cast<int>(H) - height) / 2;
        r.right = static_cast<int>(W);
        r.bottom = r.top + height;
    }
    return r;
}
