// The picture decoder on arbitrary bytes, at full size (the preview) and at the reduced
// scale of a 100 x 90 thumbnail: it either refuses the bytes or gives pixels that can all be
// read.
#include <algorithm>
#include <cstdint>

#include "FuzzVolumes.h"
#include "preview/Picture.h"

namespace {
void Check(const CPicture& picture, uint32_t targetW, uint32_t targetH)
{
    FuzzCheck(picture.PixelWidth() > 0 && picture.PixelHeight() > 0, "a decoded picture without pixels");
    FuzzCheck(picture.PixelWidth() <= picture.Width() && picture.PixelHeight() <= picture.Height(),
              "decoded larger than the picture");
    if (targetW != 0) {
        // The reduced scale still covers the cell, or is the full size.
        FuzzCheck(picture.PixelWidth() >= std::min(targetW, picture.Width()) &&
                      picture.PixelHeight() >= std::min(targetH, picture.Height()),
                  "a thumbnail decoded smaller than its cell");
    }
    const uint8_t* p = picture.Pixels();
    const uint64_t bytes = uint64_t{picture.PixelWidth()} * picture.PixelHeight() * 3;
    volatile uint8_t sum = p[0] ^ p[bytes - 1];
    (void)sum;
    const SRect r = FitPictureRect(picture.Width(), picture.Height(), 100, 90);
    FuzzCheck(r.left >= 0 && r.top >= 0 && r.right <= 100 && r.bottom <= 90 && r.left <= r.right &&
                  r.top <= r.bottom,
              "the fitted rectangle leaves the cell");
}
}  // namespace

// The full-size decode only of pictures up to this many pixels: filling a large picture's
// pixels costs the fuzzer's time without reaching more of the decoder's input handling, which
// the thumbnail decode covers for pictures of every size.
constexpr uint64_t kMaxFullDecodePixels = 2'000'000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPicture thumbnail;
    const bool decoded = thumbnail.DecodeJpeg(data, size, 100, 90);
    if (decoded)
        Check(thumbnail, 100, 90);
    if (decoded && uint64_t{thumbnail.Width()} * thumbnail.Height() > kMaxFullDecodePixels)
        return 0;
    CPicture full;
    if (full.DecodeJpeg(data, size))
        Check(full, 0, 0);
    return 0;
}
