// The picture decoder on arbitrary bytes, at full size (the preview) and at the reduced
// scale of a 100 x 90 thumbnail: it either refuses the bytes or gives pixels that can all be
// read.
#include <cstdint>

#include "FuzzPictures.h"
#include "preview/Picture.h"

// The full-size decode only of pictures up to this many pixels: filling a large picture's
// pixels costs the fuzzer's time without reaching more of the decoder's input handling, which
// the thumbnail decode covers for pictures of every size.
constexpr uint64_t kMaxFullDecodePixels = 2'000'000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPicture thumbnail;
    const bool decoded = thumbnail.DecodeJpeg(data, size, 100, 90);
    if (decoded)
        CheckDecodedPicture(thumbnail, 100, 90);
    if (decoded && uint64_t{thumbnail.Width()} * thumbnail.Height() > kMaxFullDecodePixels)
        return 0;
    CPicture full;
    if (full.DecodeJpeg(data, size))
        CheckDecodedPicture(full, 0, 0);
    return 0;
}
