/*
 * Picks a decoder by family and runs it on an item given either as a source or as bytes in memory.
 * JPEG, PNG and HEIF end in DecodeBytes, after DecodeSource has read the item whole if it came as
 * a source. RAW and film read through a source, and bytes in memory are wrapped in one for them.
 * Both public entries empty the picture first and turn a failed allocation into false.
 */
#include "preview/ItemPicture.h"

#include <new>
#include <vector>

#include "preview/HeifPicture.h"
#include "preview/PngPicture.h"
#include "preview/RawPreview.h"

namespace {

bool DecodeBytes(EPictureFamily family, const uint8_t* data, uint64_t length, const SPictureTarget& target,
                 CPicture& picture)
{
    switch (family) {
    case EPictureFamily::Jpeg:
        // A zero on either side of the target makes the JPEG decoder keep full size.
        return picture.DecodeJpeg(data, length, target.width, target.height);
    case EPictureFamily::Png:
        return DecodePng(data, length, target, picture);
    case EPictureFamily::Heif:
        return DecodeHeif(data, length, target, picture);
    default:
        return false;
    }
}

bool DecodeSource(EPictureFamily family, const SItemSource& source, const SPictureTarget& target, CPicture& picture,
                  SFilmInfo* film)
{
    if (family == EPictureFamily::Raw)
        return DecodeRawPreview(source, target, picture);
    if (family == EPictureFamily::Film) {
        // Filled locally because the caller may pass no `film`; it is handed over even when
        // decoding fails, as it then tells why there is no frame.
        SFilmInfo info;
        const bool decoded = DecodeFilmFrame(source, target, picture, info);
        if (film != nullptr)
            *film = std::move(info);
        return decoded;
    }
    // The size bound also keeps the cast to 32 bits below lossless: 256 MiB is 268,435,456. An
    // empty `read` would throw something the callers do not catch.
    if (!source.read || source.size == 0 || source.size > kMaxWholeItemBytes)
        return false;
    std::vector<uint8_t> bytes(source.size);
    if (!source.read(0, bytes.data(), static_cast<uint32_t>(source.size)))
        return false;
    return DecodeBytes(family, bytes.data(), bytes.size(), target, picture);
}

}  // namespace

bool FindPictureFamily(FileType type, EPictureFamily& family)
{
    switch (type) {
    case kFileTypeJpg:
        family = EPictureFamily::Jpeg;
        return true;
    case kFileTypePng:
        family = EPictureFamily::Png;
        return true;
    case kFileTypeHeic:
    case kFileTypeAvif:
        family = EPictureFamily::Heif;
        return true;
    case kFileTypeTiff:
    case kFileTypeCr2:
    case kFileTypeCr3:
    case kFileTypeCrw:
    case kFileTypeNef:
    case kFileTypeArw:
    case kFileTypeDng:
    case kFileTypeOrf:
    case kFileTypeRw2:
    case kFileTypePef:
    case kFileTypeSrw:
    case kFileTypeRaf:
    case kFileTypeKdc:
    case kFileTypeGpr:
        family = EPictureFamily::Raw;
        return true;
    case kFileTypeAvi:
    case kFileTypeMov:
    case kFileTypeMp4:
    case kFileType3gp:
    case kFileTypeM4v:
        family = EPictureFamily::Film;
        return true;
    // `family` keeps its old value here, so it counts only after true.
    default:
        return false;
    }
}

bool DecodeItemPicture(EPictureFamily family, const SItemSource& source, const SPictureTarget& target,
                       CPicture& picture, SFilmInfo* film)
{
    picture = CPicture();
    try {
        return DecodeSource(family, source, target, picture, film);
    } catch (const std::bad_alloc&) {  // a damaged size that still passed every bound
        picture = CPicture();
        return false;
    }
}

bool DecodeItemPicture(EPictureFamily family, const uint8_t* data, uint64_t length, const SPictureTarget& target,
                       CPicture& picture, SFilmInfo* film)
{
    picture = CPicture();
    try {
        // These bytes are used where they lie, without a copy, so kMaxWholeItemBytes does not
        // apply on this path.
        if (DecodesFromMemory(family))
            return DecodeBytes(family, data, length, target, picture);
        return DecodeSource(family, MemorySource(data, length), target, picture, film);
    } catch (const std::bad_alloc&) {
        picture = CPicture();
        return false;
    }
}
