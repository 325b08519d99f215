#pragma once
// What the decoder tests share: item sources that count or fail their reads, comparisons of
// decoded pixels, and PNG headers written byte by byte (chunks: FormatBytes).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "FormatBytes.h"
#include "preview/ItemSource.h"
#include "preview/Picture.h"

// A source over `bytes` that adds every byte it hands out to `*bytesRead`.
SItemSource CountingSource(const std::vector<uint8_t>& bytes, uint64_t* bytesRead);
// A source of `size` bytes: `bytes` first, zeros after them (a film whose size field
// claims gigabytes on a card).
SItemSource PaddedSource(const std::vector<uint8_t>& bytes, uint64_t size, uint64_t* bytesRead);

std::array<uint8_t, 3> PixelAt(const CPicture& picture, uint32_t x, uint32_t y);
// The mean absolute difference of two pictures' pixels, per channel; a large value when
// their pixel sizes differ.
double MeanDifference(const CPicture& a, const CPicture& b);
// The mean of each channel over the picture.
std::array<double, 3> MeanColour(const CPicture& picture);

// An IHDR chunk's data.
std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType,
                               uint8_t interlace = 0);
