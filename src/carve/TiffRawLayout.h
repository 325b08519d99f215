#pragma once
// Where a camera's TIFF-based RAW keeps its data, as its directories say: for joining one that
// lies in fragments, whose directories are in its first one.
#include <cstdint>
#include <vector>

class CClusterCursor;
class CPictureFormat;

struct STiffPiece {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool jpeg = false;  // it begins as a JPEG stream does (a preview, a JPEG-coded strip or tile)
};

struct STiffRawLayout {
    uint64_t length = 0;              // the furthest byte anything reaches
    std::vector<STiffPiece> pieces;  // in the order of their offsets
};

// The layout of the camera's TIFF at the cursor's start cluster, which holds `first`; false
// when it is none, or its length is not known (data that runs to the file's end).
bool TiffRawLayout(CClusterCursor& cursor, const uint8_t* first, STiffRawLayout& layout);

// Whether `format` is one of the camera kinds of TIFF.
bool IsTiffRawKind(const CPictureFormat* format);
