#pragma once
// What every decoded picture must be, whatever bytes it came from: pixels that fill their
// stated size and can all be read, never more than the picture, covering the target (or
// the whole picture when it is smaller), and a cell rectangle inside the cell.
#include <cstdint>

class CPicture;

// Aborts (a fuzz finding) when `picture` breaks one of those; `targetW` 0 for a full-size
// decode.
void CheckDecodedPicture(const CPicture& picture, uint32_t targetW, uint32_t targetH);
