#pragma once
// The one way an item's bytes are read, for saving, decoding and preview alike: by its
// extents, through the volume's read-ahead cache.
#include <cstdint>
#include <stop_token>

#include "items/FoundItem.h"

class CDriver;

// Copies `length` bytes of `item` from byte `position` of the item on. Bytes that cannot be
// read (an unreadable sector, a part past the volume's end) come out as zeros and set
// `damaged`. False when the range runs past the item's end, or when `stop` ended a read
// early or the medium stopped answering (the buffer may then hold zeros where it was not read).
bool ReadItem(CDriver& volume, const SFoundItem& item, uint64_t position, uint8_t* buffer, uint32_t length,
              bool& damaged, std::stop_token stop = {});
// The same straight from the medium, past the cache: for a reader on another thread than the
// one that owns the volume's cache (a decoder beside the scan).
bool ReadItemDirect(CDriver& volume, const SFoundItem& item, uint64_t position, uint8_t* buffer, uint32_t length,
                    bool& damaged, std::stop_token stop = {});
