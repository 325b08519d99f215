// The PNG decoder on arbitrary bytes, reduced for a 100 x 90 cell and at full size: it either
// refuses the bytes or gives a picture whose pixels can all be read; a damaged file never
// crashes or hangs it.
#include <cstdint>

#include "FuzzPictures.h"
#include "preview/PngPicture.h"

// Full-size decodes only of small pictures: a large one costs the fuzzer's time without
// reaching more of the decoder's input handling, which the reduced decode covers.
constexpr uint64_t kMaxFullDecodePixels = 2'000'000;

// The size the header claims (its IHDR comes first, at a fixed place), 0 when there is none.
uint64_t ClaimedPixels(const uint8_t* data, size_t size)
{
    if (size < 24)
        return 0;
    auto big32 = [&](size_t at) {
        return uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
    };
    return uint64_t{big32(16)} * big32(20);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPicture thumbnail;
    if (DecodePng(data, size, SPictureTarget{100, 90, 0xA4A3A5}, thumbnail))
        CheckDecodedPicture(thumbnail, 100, 90);
    if (ClaimedPixels(data, size) > kMaxFullDecodePixels)
        return 0;
    CPicture full;
    if (DecodePng(data, size, SPictureTarget{}, full))
        CheckDecodedPicture(full, 0, 0);
    return 0;
}
