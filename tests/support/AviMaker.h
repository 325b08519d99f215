#pragma once
// Small AVI films written by the tests: a RIFF "AVI " file with a header list, a movie list
// of Motion-JPEG frames and an index.
#include <cstdint>
#include <optional>
#include <vector>

struct SAviOptions {
    int frames = 5;
    int width = 160;
    int height = 120;
    // The RIFF size field as written; by default the true size.
    std::optional<uint32_t> claimedRiffSize;
    uint32_t seed = 7;
    // The video stream's format chunk (a bitmap header naming the codec), as cameras write
    // it and players need it; the carving tests do without.
    bool streamFormat = false;
};

std::vector<uint8_t> MakeAvi(const SAviOptions& options = {});
