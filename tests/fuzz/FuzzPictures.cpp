/*
 * Checks a decoded picture's sizes before its buffer, because reading the first and last byte
 * makes sense only once both sides are above zero.
 */
#include "FuzzPictures.h"

#include <algorithm>

#include "FuzzVolumes.h"
#include "preview/Picture.h"

void CheckDecodedPicture(const CPicture& picture, uint32_t targetW, uint32_t targetH)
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
    // Three bytes a pixel with no row padding, multiplied in 64 bits because 32 would wrap on
    // large pictures; the volatile sum keeps the compiler from dropping the two reads.
    const uint64_t bytes = uint64_t{picture.PixelWidth()} * picture.PixelHeight() * 3;
    volatile uint8_t sum = p[0] ^ p[bytes - 1];
    (void)sum;
    const SRect r = FitPictureRect(picture.Width(), picture.Height(), 100, 90);
    FuzzCheck(r.left >= 0 && r.top >= 0 && r.right <= 100 && r.bottom <= 90 && r.left <= r.right &&
                  r.top <= r.bottom,
              "the fitted rectangle leaves the cell");
}
