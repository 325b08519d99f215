/*
 * Builds the sources that decoders read ranges from: one copies out of memory, the other two pass
 * each request on to a volume reader. Each closure keeps references or a pointer to what it reads,
 * not a copy.
 */
#include "preview/ItemSource.h"

#include <cstring>

#include "items/ReadItem.h"

SItemSource MemorySource(const uint8_t* data, uint64_t length)
{
    SItemSource source;
    source.size = data != nullptr ? length : 0;
    // Null data has size 0, so only an empty read at position 0 succeeds.
    source.read = [data, size = source.size](uint64_t position, uint8_t* buffer, uint32_t n) {
        // Subtracting avoids overflow: with size 100, 20 bytes at 90 fail because 20 > 10.
        if (position > size || n > size - position)
            return false;
        if (n > 0)
            std::memcpy(buffer, data + position, n);
        return true;
    };
    return source;
}

SItemSource VolumeItemSource(CDriver& volume, const SFoundItem& item, std::stop_token stop)
{
    SItemSource source;
    source.size = item.length;
    // `volume` and `item` are held by reference and must outlive the source; `stop` is copied.
    source.read = [&volume, &item, stop](uint64_t position, uint8_t* buffer, uint32_t n) {
        bool damaged = false;  // zeros where unreadable: the decoder judges what it gets
        return ReadItem(volume, item, position, buffer, n, damaged, stop);
    };
    return source;
}

SItemSource DirectItemSource(CDriver& volume, const SFoundItem& item, std::stop_token stop)
{
    SItemSource source;
    source.size = item.length;
    source.read = [&volume, &item, stop](uint64_t position, uint8_t* buffer, uint32_t n) {
        bool damaged = false;
        return ReadItemDirect(volume, item, position, buffer, n, damaged, stop);
    };
    return source;
}
