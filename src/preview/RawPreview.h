#pragma once
// Camera RAW files (CRW, CR2, NEF, ARW, DNG, KDC, RAF...) through LibRaw: the preview the
// camera embedded, never the raw data itself.
#include <cstdint>
#include <string>

#include "preview/ItemSource.h"
#include "preview/Picture.h"

// What LibRaw read of the camera and the exposure, from whatever structure the RAW keeps them
// in (a CRW's heap has no EXIF block): empty or 0 where it found nothing a camera could have.
// Not the date: LibRaw gives it in a different time zone for each kind of RAW.
struct SRawShot {
    std::string make, model;
    double exposureSeconds = 0, fNumber = 0, focalLengthMm = 0;
    uint32_t iso = 0;
};

// Decodes the largest embedded preview of the RAW that `source` reads, reduced to cover
// `target`: a JPEG preview at a reduced DCT scale, a bitmap one directly. The picture's own
// size is the developed RAW's (when the preview is shaped like it). False for a RAW without
// a usable preview (it is then shown by its icon) and for what is not a RAW LibRaw knows.
// Reads only the structure and the preview, a block at a time: memory stays bounded by the
// preview's size whatever the file's. Safe on any thread (one LibRaw object per call).
// `shot`, when given, receives what LibRaw read of the shot, even when no preview decodes.
bool DecodeRawPreview(const SItemSource& source, const SPictureTarget& target, CPicture& picture,
                      SRawShot* shot = nullptr);
