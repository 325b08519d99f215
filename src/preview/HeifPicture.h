#pragma once
// HEIF pictures (HEIC, camera HEIF, AVIF) through libheif, from memory.
#include <cstdint>
#include <vector>

#include "preview/Picture.h"

// Decodes the primary picture of `length` bytes of HEIF, reduced to cover `target`: from the
// smallest thumbnail the file stores for it that covers the target, else from the primary
// picture itself. The picture's own size stays the primary picture's. False when the bytes
// are not a HEIF file whose primary picture decodes (a cut file is refused whole). Primary
// pictures decoded whole are decoded one at a time, on whatever thread.
bool DecodeHeif(const uint8_t* data, uint64_t length, const SPictureTarget& target, CPicture& picture);

// The TIFF bytes of the Exif item that `length` bytes of HEIF attach to their primary picture;
// empty when there is none or the file's boxes do not read. Decodes nothing.
std::vector<uint8_t> HeifExifTiff(const uint8_t* data, uint64_t length);
