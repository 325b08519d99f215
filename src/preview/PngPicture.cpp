#include "preview/PngPicture.h"

#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

#include "preview/BoxScale.h"

namespace {

// As for JPEG: no camera or scanner makes more pixels than this.
constexpr uint64_t kMaxPicturePixels = 400ull * 1000 * 1000;
// Deflate packs at most about 1032 bytes into one, and a byte holds at most 8 pixels (one
// bit each): a header claiming more pixels than that belongs to a damaged picture.
constexpr uint64_t kMaxPixelsPerByte = 8 * 1032;
// Ancillary chunks are skipped, never held: this bounds what a damaged one can make
// libpng allocate.
constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;

// The reader's state, reached from libpng's callbacks. Plain data: it lives outside the
// functions that call setjmp.
struct SPngInput {
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    uint64_t position = 0;
    uint32_t warnings = 0;
    uint32_t rowsAdded = 0;
};

void ReadBytes(png_structp png, png_bytep out, size_t n)
{
    auto* in = static_cast<SPngInput*>(png_get_io_ptr(png));
    if (n > in->length - in->position)
        png_error(png, "the data ends early");
    std::memcpy(out, in->data + in->position, n);
    in->position += n;
}

[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void OnWarning(png_structp png, png_const_charp)
{
    ++static_cast<SPngInput*>(png_get_error_ptr(png))->warnings;
}

struct SPngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    SPngReader() = default;
    SPngReader(const SPngReader&) = delete;
    SPngReader& operator=(const SPngReader&) = delete;
    ~SPngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

struct SPngHeader {
    uint32_t width = 0, height = 0;
    uint32_t bitsPerPixel = 0;
    unsigned channels = 0;  // after the transformations: 3 or 4
    size_t rowBytes = 0;
    bool interlaced = false;
};

// libpng reports errors by longjmp: the three functions that call setjmp hold no object
// with a destructor, so the jump skips none; what they fill lives in their callers.
bool ReadHeader(png_structp png, png_infop info, const SPngInput* in, SPngHeader* header)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // A checksum error is counted and the data still used: damage is judged by what
    // decodes. So are the errors libpng calls benign (e.g. data after the image's end).
    png_set_crc_action(png, PNG_CRC_WARN_USE, PNG_CRC_WARN_USE);
    png_set_benign_errors(png, 1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
    png_read_info(png, info);
    const uint64_t pixels = uint64_t{png_get_image_width(png, info)} * png_get_image_height(png, info);
    if (pixels == 0 || pixels > kMaxPicturePixels || pixels > kMaxPixelsPerByte * in->length)
        return false;
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    header->bitsPerPixel = uint32_t{png_get_bit_depth(png, info)} * png_get_channels(png, info);
    header->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // Every kind to 8-bit RGB or RGBA: palettes and small greys expanded, a transparent
    // colour (tRNS) to alpha, 16 bits to 8.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    header->channels = png_get_channels(png, info);
    header->rowBytes = png_get_rowbytes(png, info);
    return (header->channels == 3 || header->channels == 4) &&
           header->rowBytes >= uint64_t{header->width} * header->channels;
}

// Without libpng's interlace handling an interlaced picture comes as its seven passes, each
// a small picture of every so many rows and columns: their pixels go straight to where they
// belong, so no full-size picture is ever held.
bool ReadRows(png_structp png, const SPngHeader* header, uint8_t* row, CBoxScaler* scaler, SPngInput* in)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (!header->interlaced) {
        for (uint32_t y = 0; y < header->height; ++y) {
            png_read_row(png, row, nullptr);
            scaler->AddRow(y, row, header->channels);
            ++in->rowsAdded;
        }
        return true;
    }
    for (int pass = 0; pass < 7; ++pass) {
        const uint32_t cols = PNG_PASS_COLS(header->width, pass);
        const uint32_t rows = PNG_PASS_ROWS(header->height, pass);
        if (cols == 0 || rows == 0)
            continue;  // libpng skips an empty pass
        for (uint32_t r = 0; r < rows; ++r) {
            png_read_row(png, row, nullptr);
            scaler->AddPixels(PNG_ROW_FROM_PASS_ROW(r, pass), PNG_PASS_START_COL(pass), 1u << PNG_PASS_COL_SHIFT(pass),
                              row, cols, header->channels);
            ++in->rowsAdded;
        }
    }
    return true;
}

// The chunks after the image, up to the end chunk: a picture cut after its data is damaged.
bool ReadEnd(png_structp png)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool DecodePng(const uint8_t* data, uint64_t length, const SPictureTarget& target, CPicture& picture)
{
    picture = CPicture();
    if (data == nullptr || length < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;
    SPngInput in;
    in.data = data;
    in.length = length;
    SPngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &in, OnError, OnWarning);
    if (reader.png == nullptr)
        return false;
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr)
        return false;
    png_set_read_fn(reader.png, &in, ReadBytes);

    SPngHeader header;
    if (!ReadHeader(reader.png, reader.info, &in, &header))
        return false;
    CBoxScaler scaler(header.width, header.height, target);
    if (!scaler.IsValid())
        return false;
    std::vector<uint8_t> row(header.rowBytes);
    if (!ReadRows(reader.png, &header, row.data(), &scaler, &in)) {
        if (in.rowsAdded == 0)
            return false;
        ++in.warnings;  // shown as far as it decoded
    } else if (!ReadEnd(reader.png)) {
        ++in.warnings;
    }

    SDecodedPixels decoded;
    decoded.pixelWidth = scaler.OutWidth();
    decoded.pixelHeight = scaler.OutHeight();
    decoded.rgb = scaler.Finish();
    decoded.width = header.width;
    decoded.height = header.height;
    decoded.bitsPerPixel = header.bitsPerPixel;
    decoded.warnings = in.warnings;
    return picture.Adopt(std::move(decoded));
}
