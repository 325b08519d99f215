/*
 * Serves byte vectors to the decoders through read callbacks, and reduces the decoded pixels to
 * numbers a test can compare. The pixel functions rely on rows of three bytes per pixel with no
 * gap between them.
 */
#include "DecoderHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

SItemSource CountingSource(const std::vector<uint8_t>& bytes, uint64_t* bytesRead)
{
    return PaddedSource(bytes, bytes.size(), bytesRead);
}

SItemSource PaddedSource(const std::vector<uint8_t>& bytes, uint64_t size, uint64_t* bytesRead)
{
    SItemSource source;
    source.size = size;
    // The lambda holds a reference to the vector and the raw counter pointer, so both must outlive
    // the source.
    source.read = [&bytes, size, bytesRead](uint64_t position, uint8_t* buffer, uint32_t length) {
        // Subtracting from the size avoids the wrap that position + length could have; a refused
        // read counts nothing.
        if (position > size || length > size - position)
            return false;
        for (uint32_t i = 0; i < length; ++i)
            buffer[i] = position + i < bytes.size() ? bytes[position + i] : 0;
        *bytesRead += length;
        return true;
    };
    return source;
}

std::array<uint8_t, 3> PixelAt(const CPicture& picture, uint32_t x, uint32_t y)
{
    // The caller keeps x and y in range. At width 100, pixel (2, 1) starts at byte 306.
    const uint8_t* p = picture.Pixels() + (uint64_t{y} * picture.PixelWidth() + x) * 3;
    return {p[0], p[1], p[2]};
}

double MeanDifference(const CPicture& a, const CPicture& b)
{
    // Far above 255, the largest mean real pixels can give.
    if (a.PixelWidth() != b.PixelWidth() || a.PixelHeight() != b.PixelHeight() || !a.IsValid())
        return 1e9;
    const uint64_t n = uint64_t{a.PixelWidth()} * a.PixelHeight() * 3;
    double sum = 0;
    for (uint64_t i = 0; i < n; ++i)
        sum += std::abs(int(a.Pixels()[i]) - int(b.Pixels()[i]));
    return sum / double(n);
}

std::array<double, 3> MeanColour(const CPicture& picture)
{
    std::array<double, 3> sum{};
    const uint64_t n = uint64_t{picture.PixelWidth()} * picture.PixelHeight();
    for (uint64_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            sum[c] += picture.Pixels()[i * 3 + c];
    // Without the minimum of 1, an empty picture would divide zero by zero.
    for (double& s : sum)
        s /= double(std::max<uint64_t>(n, 1));
    return sum;
}

std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType,
                               uint8_t interlace)
{
    std::vector<uint8_t> data = Be32(width);
    for (uint8_t b : Be32(height))
        data.push_back(b);
    // The two zeros are PNG's compression and filter methods.
    for (uint8_t b : {bitDepth, colourType, uint8_t{0}, uint8_t{0}, interlace})
        data.push_back(b);
    return data;
}
