#pragma once
// PNG pictures encoded for the tests: rows of smooth shapes and a little noise, each row's
// filter type varied, the image data deflated by zlib and stored in IDAT chunks of a chosen
// size, as large pictures are.
#include <cstdint>
#include <vector>

struct SPngOptions {
    uint32_t width = 400;
    uint32_t height = 300;
    uint32_t idatBytes = 8192;  // the image data's chunks hold this much each (the last less)
    uint32_t seed = 1;
};

std::vector<uint8_t> MakePng(const SPngOptions& options = {});
