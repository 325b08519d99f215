// The HEIF decoder (HEIC, camera HEIF, AVIF) on arbitrary bytes, for a 100 x 90 cell (a
// thumbnail the file stores, else its picture reduced) and for the preview's canvas: it
// either refuses the bytes or gives a picture whose pixels can all be read.
#include <cstdint>

#include "FuzzPictures.h"
#include "preview/HeifPicture.h"

// The canvas decode only of small pictures: a large one costs the fuzzer's time in the
// codec without reaching more of our handling.
constexpr uint64_t kMaxCanvasDecodePixels = 2'000'000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPicture thumbnail;
    const bool decoded = DecodeHeif(data, size, SPictureTarget{100, 90}, thumbnail);
    if (decoded)
        CheckDecodedPicture(thumbnail, 100, 90);
    if (decoded && uint64_t{thumbnail.Width()} * thumbnail.Height() > kMaxCanvasDecodePixels)
        return 0;
    CPicture canvas;
    if (DecodeHeif(data, size, SPictureTarget{520, 390}, canvas))
        CheckDecodedPicture(canvas, 520, 390);
    return 0;
}
