#pragma once
// Short forms of the test makers' options (designated initializers that skip members warn).
#include <cstdint>
#include <optional>

#include "support/AviMaker.h"
#include "support/JpegMaker.h"

inline SJpegOptions JpegOf(int width, int height, uint32_t seed)
{
    SJpegOptions o;
    o.width = width;
    o.height = height;
    o.seed = seed;
    return o;
}

inline SAviOptions AviOf(int frames, int width, int height, uint32_t seed = 7,
                         std::optional<uint32_t> claimedRiffSize = std::nullopt)
{
    SAviOptions o;
    o.frames = frames;
    o.width = width;
    o.height = height;
    o.seed = seed;
    o.claimedRiffSize = claimedRiffSize;
    return o;
}

// `options` changed by `change`: With(JpegOf(...), [](SJpegOptions& o) { o.progressive = true; }).
template <class Options, class Change>
Options With(Options options, Change change)
{
    change(options);
    return options;
}
