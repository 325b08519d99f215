#include "carve/PictureFormat.h"

const std::vector<const CPictureFormat*>& PictureFormats()
{
    // JPEG first: its signature is tested before the film's.
    static const std::vector<const CPictureFormat*> formats = {&JpegPictureFormat(), &AviPictureFormat()};
    return formats;
}

const CPictureFormat* FindPictureFormat(const uint8_t* bytes, uint32_t available)
{
    for (const CPictureFormat* format : PictureFormats())
        if (format->MatchesSignature(bytes, available))
            return format;
    return nullptr;
}

FileType GetSignatureType(const uint8_t* bytes, uint32_t available)
{
    const CPictureFormat* format = FindPictureFormat(bytes, available);
    return format ? format->Type() : kFileTypeNone;
}
