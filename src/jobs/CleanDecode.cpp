/*
 * Lays a temporary item over the runs, copies the JPEG's bytes out through the volume's cache and
 * decodes them in memory.
 */
#include "jobs/CleanDecode.h"

#include "items/ReadItem.h"
#include "jobs/RecordLayouts.h"
#include "preview/Picture.h"

bool DecodesCleanly(CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t length, std::stop_token stop)
{
    return DecodesCleanlyAt(volume, runs, 0, length, stop);
}

bool DecodesCleanlyAt(CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t offset, uint64_t length,
                      std::stop_token stop)
{
    // Both limits keep offset + length from wrapping and let the length fit the 32-bit cast below.
    if (length == 0 || length > kMaxCleanDecodeBytes || offset > kMaxCleanDecodeBytes)
        return false;
    SFoundItem item;
    // Extents start at the file's first byte: offset 4096 with length 1000 makes a 5096-byte item,
    // its last 1000 read.
    item.extents = ExtentsOf(volume, runs, offset + length);
    item.length = offset + length;
    std::vector<uint8_t> bytes(length);
    bool damaged = false;
    // ReadItem still returns true when it put zeros for unreadable bytes; only `damaged` tells.
    if (!ReadItem(volume, item, offset, bytes.data(), static_cast<uint32_t>(length), damaged, stop) || damaged)
        return false;
    CPicture picture;
    return picture.DecodeJpeg(bytes.data(), length, 1, 1) && picture.Warnings() == 0;
}
