/*
 * Answers two lookups over one fixed list of formats: by a file's leading bytes and by its name.
 * The byte lookup asks the formats themselves, while the name lookup asks the kinds they expand
 * to, since the TIFF format claims no extension and leaves that to its kinds. Both return the
 * first match, so list order decides.
 */
#include "carve/PictureFormat.h"

#include <cctype>

const std::vector<const CPictureFormat*>& PictureFormats()
{
    // JPEG first: its signature is tested before the others'.
    static const std::vector<const CPictureFormat*> formats = {
        &JpegPictureFormat(),     &AviPictureFormat(),     &IsoMediaPictureFormat(), &PngPictureFormat(),
        &TiffRawPictureFormat(), &CrwPictureFormat(), &RafPictureFormat()};
    return formats;
}

const std::vector<const CPictureFormat*>& PictureKinds()
{
    static const std::vector<const CPictureFormat*> kinds = [] {
        std::vector<const CPictureFormat*> all;
        for (const CPictureFormat* format : PictureFormats())
            for (const CPictureFormat* kind : format->Kinds())
                all.push_back(kind);
        return all;
    }();
    return kinds;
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
    // The signature settles only the container: a NEF gives kFileTypeTiff here, and its own kind
    // is known only after MeasureLength has walked its directories.
    const CPictureFormat* format = FindPictureFormat(bytes, available);
    return format ? format->Type() : kFileTypeNone;
}

const CPictureFormat* PictureFormatForName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // "IMG." has its dot at 3 and size 4, so 3 + 1 >= 4: no extension to look up.
    if (dot == std::string::npos || dot + 1 >= name.size())
        return nullptr;
    std::string extension = name.substr(dot + 1);
    // Formats compare with lower-case text, so "NEF" must become "nef". Without the unsigned cast,
    // a byte above 0x7F could reach tolower as a negative value, which is undefined.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const CPictureFormat* format : PictureKinds())
        if (format->UsesExtension(extension))
            return format;
    return nullptr;
}
