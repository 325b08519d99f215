/*
 * Reads the start of a cluster layout into memory and runs it through the JPEG decoder, so the
 * layout is judged by its data.
 */
#include "jobs/CleanDecode.h"

#include "items/ReadItem.h"
#include "jobs/RecordLayouts.h"
#include "preview/Picture.h"

bool DecodesCleanly(CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t length, std::stop_token stop)
{
    // The cap also keeps the length within the 32-bit count passed to ReadItem.
    if (length == 0 || length > kMaxCleanDecodeBytes)
        return false;
    SFoundItem item;
    item.extents = ExtentsOf(volume, runs, length);
    item.length = length;
    std::vector<uint8_t> bytes(length);
    bool damaged = false;
    if (!ReadItem(volume, item, 0, bytes.data(), static_cast<uint32_t>(length), damaged, stop) || damaged)
        return false;
    CPicture picture;
    return picture.DecodeJpeg(bytes.data(), length, 1, 1) && picture.Warnings() == 0;
}
