#include "items/ReadItem.h"

#include <algorithm>
#include <cstring>

#include "fs/Driver.h"
#include "io/SectorSource.h"

namespace {
// Walks the item's extents from `position` on; `readVolume` copies one piece of the volume.
template <typename ReadVolume>
bool ReadAlongExtents(const SFoundItem& item, uint64_t position, uint8_t* buffer, uint32_t length, bool& damaged,
                      const std::stop_token& stop, ReadVolume readVolume)
{
    if (position > item.length || length > item.length - position)
        return false;
    uint64_t extentStart = 0;  // the item's byte at which the current extent begins
    for (const SExtent& extent : item.extents) {
        if (length == 0)
            break;
        const uint64_t extentEnd = extentStart + extent.length;
        if (position < extentEnd) {
            const uint64_t within = position - extentStart;
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(length, extent.length - within));
            if (!readVolume(extent.offset + within, buffer, n, damaged)) {
                if (stop.stop_requested())
                    return false;
                std::memset(buffer, 0, n);  // past the volume's end: nothing there to copy
                damaged = true;
            }
            buffer += n;
            position += n;
            length -= n;
        }
        extentStart = extentEnd;
    }
    if (length > 0) {  // extents shorter than the item claims: nothing there either
        std::memset(buffer, 0, length);
        damaged = true;
    }
    return true;
}
}  // namespace

// A medium that stopped answering gave zeros for what it was asked: that is no copy of it.
static bool StillThere(const CDriver& volume) { return volume.Source() == nullptr || !volume.Source()->Vanished(); }

bool ReadItem(CDriver& volume, const SFoundItem& item, uint64_t position, uint8_t* buffer, uint32_t length,
              bool& damaged, std::stop_token stop)
{
    return ReadAlongExtents(item, position, buffer, length, damaged, stop,
                            [&](uint64_t offset, uint8_t* to, uint32_t n, bool& bad) {
                                return volume.ReadVolume(offset, to, n, bad, stop);
                            }) &&
           StillThere(volume);
}

bool ReadItemDirect(CDriver& volume, const SFoundItem& item, uint64_t position, uint8_t* buffer, uint32_t length,
                    bool& damaged, std::stop_token stop)
{
    // In pieces: a stop ends a long read (a whole picture, a failing card's sector retries)
    // within one piece.
    constexpr uint32_t kPieceBytes = 1u << 20;
    return ReadAlongExtents(item, position, buffer, length, damaged, stop,
                            [&](uint64_t offset, uint8_t* to, uint32_t n, bool& bad) {
                                for (uint32_t done = 0; done < n;) {
                                    const uint32_t piece = std::min(n - done, kPieceBytes);
                                    if (stop.stop_requested() ||
                                        !volume.ReadVolumeDirect(offset + done, to + done, piece, bad, stop))
                                        return false;
                                    done += piece;
                                }
                                return true;
                            }) &&
           StillThere(volume);
}
