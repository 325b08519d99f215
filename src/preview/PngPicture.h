#pragma once
// PNG pictures through libpng, from memory.
#include <cstdint>

#include "preview/Picture.h"

// Decodes `length` bytes of PNG, reduced to cover `target`; transparent parts lie on the
// target's background colour. A picture whose data stops early or is damaged (a checksum
// error, a damaged compressed stream, no end chunk) still decodes as far as it goes, with
// warnings; what was not decoded shows the background. False when not even a first row
// decodes, or when the header is not that of a picture we can hold.
bool DecodePng(const uint8_t* data, uint64_t length, const SPictureTarget& target, CPicture& picture);
