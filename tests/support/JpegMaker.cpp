/*
 * Encodes synthetic pictures in memory and measures them again by walking their markers. MakeJpeg
 * prepares the EXIF segment, if one is asked for, and hands it to Encode, which draws the pixels
 * and runs libjpeg; the trailer is added after the finished stream. An embedded thumbnail goes
 * through the same Encode first, without a segment of its own. The pixels depend only on the size,
 * the colour mode and the seed, so a test can make the same picture twice.
 */
#include "support/JpegMaker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace {

// `app1` may be null for no segment. The standard error handler ends the process on a fatal
// libjpeg error, so there is no failure to return.
std::vector<uint8_t> Encode(const SJpegOptions& o, const std::vector<uint8_t>* app1)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(o.width);
    cinfo.image_height = static_cast<JDIMENSION>(o.height);
    cinfo.input_components = o.grayscale ? 1 : 3;
    cinfo.in_color_space = o.grayscale ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set before. They also reset the
    // restart interval and scan script, so quality, progression and restarts come after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, o.quality, TRUE);
    if (o.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.restart_interval = static_cast<unsigned>(o.restartInterval);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg takes extra markers only between the start of compression and the first scanline.
    if (app1 != nullptr)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1->data(), static_cast<unsigned>(app1->size()));
    const int components = cinfo.input_components;
    std::vector<unsigned char> row(static_cast<size_t>(o.width * components));
    // Unsigned arithmetic wraps, so each seed gives a repeatable noise sequence.
    uint32_t state = o.seed * 2654435761u + 1;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < o.width; ++x)
            for (int c = 0; c < components; ++c) {
                state = state * 1103515245u + 12345u;
                // Smooth shapes plus a little noise: compresses like a photograph.
                const int v = ((x * (c + 1) + y * (3 - c)) * static_cast<int>(o.seed % 7 + 1) / 4 +
                               static_cast<int>((state >> 16) & 31)) & 255;
                // With seed 1, x 10, y 0 and the first component, the shape is 10 * 2 / 4 = 5, and
                // the noise adds 0 to 31. The mask with 255 makes the slopes wrap back to dark.
                row[static_cast<size_t>(x * components + c)] = static_cast<unsigned char>(v);
            }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + outSize);
    // jpeg_mem_dest allocated this buffer with malloc and leaves it to the caller, even after the
    // compressor is destroyed.
    std::free(out);
    return bytes;
}

}  // namespace

SJpegOptions JpegOfSize(int width, int height, uint32_t seed)
{
    SJpegOptions o;
    o.width = width;
    o.height = height;
    o.seed = seed;
    return o;
}

// When both are set, exifThumbnail wins and `exif` is ignored.
std::vector<uint8_t> MakeJpeg(const SJpegOptions& o)
{
    std::vector<uint8_t> app1;
    if (o.exifThumbnail) {
        SJpegOptions thumb;
        thumb.width = 160;
        thumb.height = 120;
        thumb.seed = o.seed + 100;
        const std::vector<uint8_t> small = Encode(thumb, nullptr);
        // "Exif\0\0", then a little-endian TIFF block: IFD0 with no entries, whose next IFD
        // (IFD1) states where the small JPEG lies and how long it is, as cameras write it.
        auto le16 = [&](uint32_t v) { app1.push_back(uint8_t(v)); app1.push_back(uint8_t(v >> 8)); };
        auto le32 = [&](uint32_t v) { le16(v & 0xFFFF); le16(v >> 16); };
        const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
        app1.assign(exif, exif + sizeof exif);
        le32(8);                 // IFD0
        le16(0);                 // no entries
        // TIFF offsets count from the "II", not from "Exif". IFD0 takes 2 bytes of count and 4 of
        // next offset from 8 on, hence 14. IFD1 with two entries takes 30 more, so the thumbnail
        // starts at 44.
        le32(14);                // IFD1, just after
        le16(2);
        le16(0x0201); le16(4); le32(1); le32(14 + 2 + 2 * 12 + 4);  // the thumbnail's offset
        le16(0x0202); le16(4); le32(1); le32(uint32_t(small.size()));
        le32(0);                 // no further IFD
        app1.insert(app1.end(), small.begin(), small.end());
    } else if (!o.exif.empty()) {
        const uint8_t header[] = {'E', 'x', 'i', 'f', 0, 0};
        app1.resize(sizeof header + o.exif.size());
        std::copy(header, header + sizeof header, app1.begin());
        std::copy(o.exif.begin(), o.exif.end(), app1.begin() + sizeof header);
    }
    std::vector<uint8_t> bytes = Encode(o, app1.empty() ? nullptr : &app1);
    bytes.insert(bytes.end(), o.trailer.begin(), o.trailer.end());
    return bytes;
}

// Returns 0 when the walk loses the marker chain or the data ends first. Segments are skipped by
// length, so the end marker of an EXIF thumbnail is not mistaken for the picture's own.
uint64_t JpegLengthToEoi(const std::vector<uint8_t>& jpeg)
{
    size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        if (jpeg[pos] != 0xFF)
            return 0;
        const uint8_t code = jpeg[pos + 1];
        if (code == 0xDA) {
            // Within scan data a 0xFF byte is followed by a stuffed zero or a restart marker, so
            // FF D9 there is the real end.
            for (size_t i = pos + 2; i + 1 < jpeg.size(); ++i)
                if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xD9)
                    return i + 2;
            return 0;
        }
        // The length counts its own two bytes but not the marker: a length of 16 moves on by 18.
        pos += 2 + ((size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3]);
    }
    return 0;
}
