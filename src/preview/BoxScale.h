#pragma once
// A cheap reduction of a decoded picture to the size a thumbnail or preview needs: every
// output pixel is the mean of a square of f x f source pixels, f the largest whole factor
// that still covers the target. The pixels are fed in any order (rows top down, or the
// scattered pixels of an interlaced pass), so no decoder has to hold its full-size picture.
#include <cstdint>
#include <vector>

#include "preview/Picture.h"

class CBoxScaler {
public:
    // The largest factor that keeps width x height covering the target (1: no reduction).
    static uint32_t FactorFor(uint32_t width, uint32_t height, const SPictureTarget& target);

    // False from IsValid() when the picture is empty or its reduced pixels would not fit in
    // memory (the caller's pixel limit keeps real pictures far below that).
    CBoxScaler(uint32_t width, uint32_t height, const SPictureTarget& target);
    bool IsValid() const { return m_nOutWidth != 0; }
    uint32_t OutWidth() const { return m_nOutWidth; }
    uint32_t OutHeight() const { return m_nOutHeight; }

    // Adds `count` pixels of row `y`: columns x, x + step, x + 2 step... `channels` is 3
    // (RGB) or 4 (RGBA, laid on the background colour). Pixels outside the picture are
    // ignored.
    void AddPixels(uint32_t y, uint32_t x, uint32_t step, const uint8_t* pixels, uint32_t count,
                   unsigned channels) noexcept;
    void AddRow(uint32_t y, const uint8_t* pixels, unsigned channels) noexcept
    {
        AddPixels(y, 0, 1, pixels, m_nWidth, channels);
    }
    // The reduced picture, RGB; where no source pixel was added, the background colour.
    std::vector<uint8_t> Finish();

private:
    uint32_t m_nWidth = 0, m_nHeight = 0, m_nFactor = 1;
    uint32_t m_nOutWidth = 0, m_nOutHeight = 0;
    uint8_t m_background[3] = {};
    // Factor 1: the pixels themselves, on the background. Otherwise sums per channel and
    // the number of pixels added to each output pixel.
    std::vector<uint8_t> m_pixels;
    std::vector<uint32_t> m_sums;
    std::vector<uint32_t> m_counts;
};
