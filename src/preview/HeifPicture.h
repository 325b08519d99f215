#pragma once
// HEIF pictures (HEIC, camera HEIF, AVIF) through libheif, from memory.
#include <cstdint>

#include "preview/Picture.h"

// Decodes the primary picture of `length` bytes of HEIF, reduced to cover `target`: from the
// smallest thumbnail the file stores for it that covers the target, else from the primary
// picture itself. The picture's own size stays the primary picture's. False when the bytes
// are not a HEIF file whose primary picture decodes (a cut file is refused whole). Primary
// pictures decoded whole are decoded one at a time, on whatever thread.
bool DecodeHeif(const uint8_t* data, uint64_t length, const SPictureTarget& target, CPicture& picture);
