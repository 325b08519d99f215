#pragma once
// Random access to one item's bytes, for the decoders that must not hold a whole item in
// memory (a film of several gigabytes, a large RAW): they ask for the ranges they need.
#include <cstdint>
#include <functional>
#include <stop_token>

class CDriver;
struct SFoundItem;

struct SItemSource {
    uint64_t size = 0;
    // Fills `buffer` with `length` bytes from `position` on; false when the range runs past
    // `size` or the read was stopped. Bytes that could not be read come out as zeros.
    std::function<bool(uint64_t position, uint8_t* buffer, uint32_t length)> read;
};

// Bytes already in memory; they must outlive the source.
SItemSource MemorySource(const uint8_t* data, uint64_t length);
// A found item on a volume, read through ReadItem. The volume's reads are not thread-safe:
// use the source only where nothing else reads the same volume at the same time.
SItemSource VolumeItemSource(CDriver& volume, const SFoundItem& item, std::stop_token stop = {});
// The same read straight from the medium past the volume's cache: safe on a decoder thread
// while the scan reads the same volume. `item` must outlive the source.
SItemSource DirectItemSource(CDriver& volume, const SFoundItem& item, std::stop_token stop = {});
