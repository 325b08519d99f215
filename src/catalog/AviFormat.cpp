// AVI: a RIFF file of form type "AVI"; the length is the RIFF size field plus its 8-byte header.
#include "catalog/PictureFormat.h"

namespace {

class CAviFormat : public CPictureFormat {
public:
    FileType Type() const override { return kFileTypeAvi; }
    bool IsDecodedForDisplay() const override { return false; }
    bool MatchesSignature(const uint8_t* b, uint32_t available) const override
    {
        return available >= 11 && b[0] == 'R' && b[1] == 'I' && b[2] == 'F' && b[3] == 'F' && b[8] == 'A' &&
               b[9] == 'V' && b[10] == 'I';
    }
    bool MeasureLength(CClusterCursor&, const uint8_t* b, uint32_t& length) const override
    {
        const uint32_t size = uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24;
        length = size + 8;  // modulo 2^32, as the field is
        return true;
    }
};

}  // namespace

const CPictureFormat& AviPictureFormat()
{
    static const CAviFormat format;
    return format;
}
