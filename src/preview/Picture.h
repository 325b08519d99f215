#pragma once
// A decoded picture: JPEG bytes held in memory turned into RGB pixels, at full size or at
// the reduced DCT scale a thumbnail or a preview needs.
#include <cstdint>
#include <memory>
#include <vector>

// The size a decode is for: its pixels cover width x height (or the whole picture, when it is
// smaller), so that the cell or canvas never draws them enlarged. 0 x 0: full size.
struct SPictureTarget {
    uint32_t width = 0, height = 0;
    // 0xRRGGBB under the transparent parts of a picture: the cell's or canvas's colour.
    uint32_t background = 0xFFFFFF;
};

// Pixels that another decoder made, handed to CPicture::Adopt.
struct SDecodedPixels {
    std::vector<uint8_t> rgb;  // pixelWidth x pixelHeight x 3 bytes, rows packed
    uint32_t pixelWidth = 0, pixelHeight = 0;
    uint32_t width = 0, height = 0;  // the picture's own size
    uint32_t bitsPerPixel = 24;
    uint32_t warnings = 0;
};

class CPicture {
public:
    // Decodes `length` bytes of JPEG. With a target size, decodes at the smallest DCT scale
    // whose result still covers that size (never more than full size). False when the bytes
    // are not a picture that decodes; the object is then left empty. Never throws.
    bool DecodeJpeg(const uint8_t* data, uint64_t length, uint32_t targetWidth = 0, uint32_t targetHeight = 0);

    // Takes the pixels of another decoder (PNG, HEIF, a RAW's preview, a film's frame), so
    // that every kind is drawn the same way. False, and left empty, when the pixels do not
    // fill their stated size or are larger than the picture.
    bool Adopt(SDecodedPixels&& decoded);

    bool IsValid() const { return !m_pixels.empty(); }
    // Warnings the decoder gave for the last decode (corrupt data it passed over: a bad code,
    // a restart marker out of place, bytes left before the end marker, data that ran out). A
    // picture can decode with warnings; joined fragments are trusted only without any.
    uint32_t Warnings() const { return m_nWarnings; }
    // The picture's own size, whatever scale it was decoded at.
    uint32_t Width() const { return m_nWidth; }
    uint32_t Height() const { return m_nHeight; }
    uint32_t BitsPerPixel() const { return m_nBitsPerPixel; }
    // The decoded pixels: 3 bytes (R, G, B) each, rows packed.
    uint32_t PixelWidth() const { return m_nPixelWidth; }
    uint32_t PixelHeight() const { return m_nPixelHeight; }
    const uint8_t* Pixels() const { return m_pixels.data(); }

private:
    uint32_t m_nWidth = 0, m_nHeight = 0, m_nBitsPerPixel = 0;
    uint32_t m_nPixelWidth = 0, m_nPixelHeight = 0;
    uint32_t m_nWarnings = 0;
    std::vector<uint8_t> m_pixels;
};

struct SRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const SRect&) const = default;
};

// Where a picture of `width` x `height` is drawn in a cell of W x H: centred at its own size
// when smaller both ways, otherwise scaled down to fit, keeping its proportions.
SRect FitPictureRect(uint32_t width, uint32_t height, uint32_t cellWidth, uint32_t cellHeight);
