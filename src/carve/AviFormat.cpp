// AVI: a RIFF file of form type "AVI"; the length is the RIFF size field plus its 8-byte
// header, cut short where another picture or film plainly begins inside the claimed range.
#include <cctype>

#include "carve/ClusterCursor.h"
#include "carve/PictureFormat.h"

namespace {

// The 8 bytes before a Motion-JPEG frame: a stream chunk header such as "00dc" + size.
bool IsStreamChunkHeader(const uint8_t* b)
{
    return std::isdigit(b[0]) && std::isdigit(b[1]) && (b[2] == 'd' || b[2] == 'w') && (b[3] == 'c' || b[3] == 'b');
}

// A picture signature at a cluster start, taken strictly: a JPEG start must be followed by
// a marker (FF D8 FF), so that sound samples that happen to begin FF D8 do not cut a film.
bool BeginsNewItem(const uint8_t* b, uint32_t available)
{
    const CPictureFormat* format = FindPictureFormat(b, available);
    return format != nullptr && (format->Type() != kFileTypeJpg || (available > 2 && b[2] == 0xFF));
}

class CAviFormat : public CPictureFormat {
public:
    FileType Type() const override { return kFileTypeAvi; }
    bool IsDecodedForDisplay() const override { return false; }
    bool MeasuresByItsData() const override { return true; }
    bool UsesExtension(const std::string& e) const override { return e == "avi"; }
    bool MatchesSignature(const uint8_t* b, uint32_t available) const override
    {
        return available >= 11 && b[0] == 'R' && b[1] == 'I' && b[2] == 'F' && b[3] == 'F' && b[8] == 'A' &&
               b[9] == 'V' && b[10] == 'I';
    }
    bool MeasureLength(CClusterCursor& cursor, const uint8_t* b, SMeasure& measure) const override;
};

bool CAviFormat::MeasureLength(CClusterCursor& cursor, const uint8_t* b, SMeasure& measure) const
{
    // A film is shown by its icon: whatever its length, it is listed.
    measure.complete = measure.wellFormed = true;
    const uint32_t size = uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24;
    const uint32_t length = size + 8;  // modulo 2^32, as the field is
    measure.length = length;
    // A film found where cameras write them is contiguous; but when its clusters were reused
    // (deleted, then overwritten) or its size field is wrong, the range it claims holds other
    // pictures. Look at the start of every cluster it claims: a picture signature there that
    // is not one of the film's own frames (those follow a stream chunk header) ends the film.
    const uint32_t bpc = cursor.BytesPerCluster();
    const uint32_t start = cursor.Cluster();
    const uint64_t clusters = (uint64_t{length} + bpc - 1) / bpc;
    uint8_t previousTail[8] = {};
    bool tailKnown = false;
    for (uint64_t k = 1; k < clusters; ++k) {
        const uint64_t cluster = uint64_t{start} + k;
        if (!cursor.InRange(cluster))
            break;  // the volume ends here anyway
        if (!cursor.Start(static_cast<uint32_t>(cluster))) {
            if (cursor.StopRequested())
                return false;
            tailKnown = false;  // an unreadable cluster tells nothing
            continue;
        }
        const uint8_t* data = cursor.Data();
        if (BeginsNewItem(data, bpc) && !(tailKnown && IsStreamChunkHeader(previousTail))) {
            measure.length = k * bpc;
            measure.complete = false;
            return true;
        }
        for (int i = 0; i < 8; ++i)
            previousTail[i] = data[bpc - 8 + i];
        tailKnown = bpc >= 8;
    }
    return true;
}

}  // namespace

const CPictureFormat& AviPictureFormat()
{
    static const CAviFormat format;
    return format;
}
