#pragma once
// The coded items of a HEIF picture (HEIC) as its meta box lays them out: the item locations
// give each item's extents in the file, the item infos their types, and the H.265 decoder
// configuration the NAL units' length size. Each H.265 item's extent is a chain of NAL units
// that fills it, judged as a film's sample is.
#include <cstdint>
#include <vector>

#include "carve/MovieSamples.h"

// A meta box larger than this is not believed, nor more extents than this.
inline constexpr uint64_t kMaxHeifMeta = uint64_t{4} << 20;
inline constexpr uint32_t kMaxHeifExtents = 1u << 16;

// The extents of the H.265 items the meta box `meta` (`size` bytes, its header included) lays
// out in the file, in the order of their offsets. False when it is no meta box we can read,
// or holds no such item.
bool ReadHeifItemSamples(const uint8_t* meta, uint64_t size, std::vector<SMovieSample>& samples);
