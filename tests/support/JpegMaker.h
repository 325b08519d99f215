#pragma once
// JPEG pictures encoded by libjpeg for the tests, in the shapes cameras write them.
#include <cstdint>
#include <vector>

struct SJpegOptions {
    int width = 320;
    int height = 240;
    int quality = 85;
    bool progressive = false;
    bool grayscale = false;
    int restartInterval = 0;        // in MCU rows... in MCUs; 0 for none
    bool exifThumbnail = false;     // an APP1 segment holding a small JPEG of its own
    std::vector<uint8_t> exif;      // else a TIFF block written as the EXIF APP1 segment
    std::vector<uint8_t> trailer;   // bytes after the end-of-image marker
    uint32_t seed = 1;              // varies the picture's content
};

// The options of a picture of this size, its content varied by `seed`; the rest as default.
SJpegOptions JpegOfSize(int width, int height, uint32_t seed);
std::vector<uint8_t> MakeJpeg(const SJpegOptions& options = {});
// The offset just past the first end-of-image marker after the first start of scan: the
// length a marker walk measures for `jpeg`.
uint64_t JpegLengthToEoi(const std::vector<uint8_t>& jpeg);
