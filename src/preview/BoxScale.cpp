/*
 * Averages square blocks of source pixels into a smaller RGB picture while the pixels arrive, so
 * the memory held follows the reduced size. The constructor fixes the factor and allocates,
 * AddPixels puts each pixel into its block, and Finish divides sums by counts. At factor 1 there
 * are no sums: pixels go straight to their place. Finish gives up the buffers, so it is called
 * once, after the last pixel.
 */
#include "preview/BoxScale.h"

#include <algorithm>

namespace {
// 4096 x 4096 samples of 255 still fit a 32-bit sum.
constexpr uint32_t kMaxFactor = 4096;
// The reduced pixels are at most this many: far above any target, far below memory.
constexpr uint64_t kMaxOutPixels = 64ull << 20;
}  // namespace

uint32_t CBoxScaler::FactorFor(uint32_t width, uint32_t height, const SPictureTarget& target)
{
    if (target.width == 0 || target.height == 0 || width == 0 || height == 0)
        return 1;
    // The smaller quotient keeps both sides covering the target: 4000 x 3000 for 100 x 90 gives
    // min(40, 33) = 33. A source smaller than the target gives 0, raised to 1 below.
    const uint32_t f = std::min(width / target.width, height / target.height);
    return std::clamp<uint32_t>(f, 1, kMaxFactor);
}

CBoxScaler::CBoxScaler(uint32_t width, uint32_t height, const SPictureTarget& target)
{
    if (width == 0 || height == 0)
        return;
    const uint32_t f = FactorFor(width, height, target);
    // Rounded up so that a partial block at the edge keeps its own output pixel: 4000 columns at
    // factor 33 make 122.
    const uint32_t outW = static_cast<uint32_t>((uint64_t{width} + f - 1) / f);
    const uint32_t outH = static_cast<uint32_t>((uint64_t{height} + f - 1) / f);
    const uint64_t pixels = uint64_t{outW} * outH;
    if (pixels > kMaxOutPixels)
        return;
    m_background[0] = static_cast<uint8_t>(target.background >> 16);
    m_background[1] = static_cast<uint8_t>(target.background >> 8);
    m_background[2] = static_cast<uint8_t>(target.background);
    if (f == 1) {
        // One row of the background, then copies of it.
        std::vector<uint8_t> row(uint64_t{outW} * 3);
        for (uint32_t x = 0; x < outW; ++x)
            std::copy(m_background, m_background + 3, row.begin() + static_cast<ptrdiff_t>(x) * 3);
        m_pixels.resize(pixels * 3);
        for (uint32_t y = 0; y < outH; ++y)
            std::copy(row.begin(), row.end(), m_pixels.begin() + static_cast<ptrdiff_t>(uint64_t{y} * row.size()));
    } else {
        m_sums.assign(pixels * 3, 0);
        m_counts.assign(pixels, 0);
    }
    // Set last: an early return above leaves the output width 0, which is what IsValid tests.
    m_nWidth = width;
    m_nHeight = height;
    m_nFactor = f;
    m_nOutWidth = outW;
    m_nOutHeight = outH;
}

void CBoxScaler::AddPixels(uint32_t y, uint32_t x, uint32_t step, const uint8_t* pixels, uint32_t count,
                           unsigned channels) noexcept
{
    if (!IsValid() || y >= m_nHeight || step == 0 || (channels != 3 && channels != 4))
        return;
    const uint64_t outRow = uint64_t{y / m_nFactor} * m_nOutWidth;
    // The column is 64-bit so that adding a large step cannot wrap back into the picture.
    for (uint64_t col = x; count > 0 && col < m_nWidth; col += step, --count, pixels += channels) {
        uint8_t rgb[3] = {pixels[0], pixels[1], pixels[2]};
        if (channels == 4 && pixels[3] != 255) {
            const unsigned a = pixels[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = static_cast<uint8_t>((pixels[c] * a + m_background[c] * (255 - a) + 127) / 255);
        }
        const uint64_t at = outRow + col / m_nFactor;
        if (m_nFactor == 1) {
            std::copy(rgb, rgb + 3, m_pixels.begin() + static_cast<ptrdiff_t>(at * 3));
        } else {
            uint32_t* sum = &m_sums[at * 3];
            sum[0] += rgb[0];
            sum[1] += rgb[1];
            sum[2] += rgb[2];
            ++m_counts[at];
        }
    }
}

std::vector<uint8_t> CBoxScaler::Finish()
{
    if (m_nFactor == 1)
        return std::move(m_pixels);
    std::vector<uint8_t> out(m_counts.size() * 3);
    for (size_t i = 0; i < m_counts.size(); ++i) {
        const uint32_t n = m_counts[i];
        // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 3. Edge blocks divide by
        // the pixels they really received.
        for (size_t c = 0; c < 3; ++c)
            out[i * 3 + c] = n == 0 ? m_background[c] : static_cast<uint8_t>((m_sums[i * 3 + c] + n / 2) / n);
    }
    m_sums.clear();
    m_counts.clear();
    return out;
}
