#pragma once
// Camera RAW files (CRW, CR2, NEF, ARW, DNG, KDC, RAF...) through LibRaw: the preview the
// camera embedded, never the raw data itself.
#include "preview/ItemSource.h"
#include "preview/Picture.h"

// Decodes the largest embedded preview of the RAW that `source` reads, reduced to cover
// `target`: a JPEG preview at a reduced DCT scale, a bitmap one directly. The picture's own
// size is the developed RAW's (when the preview is shaped like it). False for a RAW without
// a usable preview (it is then shown by its icon) and for what is not a RAW LibRaw knows.
// Reads only the structure and the preview, a block at a time: memory stays bounded by the
// preview's size whatever the file's. Safe on any thread (one LibRaw object per call).
bool DecodeRawPreview(const SItemSource& source, const SPictureTarget& target, CPicture& picture);
