// AVI: a RIFF file of form type "AVI"; the length is the RIFF size field plus its 8-byte
// header, cut short where another picture or film plainly begins inside the claimed range,
// or at the fragment's end that its chunks show: the cluster where a chunk header is due but
// none lies.
#include <cctype>
#include <cstring>

#include "carve/AviChunks.h"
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
    // The chunks followed cluster by cluster; a header across two clusters is put together
    // from the end of one and the start of the next.
    SAviChunkWalk walk;
    bool walking = BeginAviChunkWalk(b, bpc, walk);
    uint8_t carry[kAviHeaderBytes] = {};
    auto follow = [&](uint64_t k, const uint8_t* data) {
        const uint64_t base = k * bpc;
        while (walking) {
            const uint32_t due = AviHeaderBytesDue(walk);
            const uint64_t end = base + bpc;
            if (walk.at >= end)
                return;  // a chunk's data runs over the whole cluster
            if (walk.at + due > end) {
                // Across the cluster's end: its first bytes are kept for the next one.
                if (walk.at >= base)
                    std::memcpy(carry, data + (walk.at - base), static_cast<size_t>(end - walk.at));
                return;
            }
            uint8_t header[kAviHeaderBytes];
            const uint8_t* at = header;
            if (walk.at >= base) {
                at = data + (walk.at - base);
            } else {
                const auto before = static_cast<size_t>(base - walk.at);
                std::memcpy(header, carry, before);
                std::memcpy(header + before, data, due - before);
            }
            const uint64_t previous = walk.previous, dueAt = walk.at;
            switch (StepAviChunkWalk(walk, at, due)) {
            case EFilmStep::Taken: break;
            case EFilmStep::End: walking = false; break;
            case EFilmStep::Foreign:
                walking = false;
                // The film's own data ended at a cluster's end after the last header taken.
                if (const uint64_t cut = dueAt / bpc * bpc; cut > previous && cut < measure.length) {
                    measure.length = cut;
                    measure.complete = false;
                }
                break;
            }
        }
    };
    follow(0, b);
    for (uint64_t k = 1; k < clusters; ++k) {
        if (uint64_t{k} * bpc >= measure.length)
            break;  // cut where its chunks stopped
        const uint64_t cluster = uint64_t{start} + k;
        if (!cursor.InRange(cluster))
            break;  // the volume ends here anyway
        if (!cursor.Start(static_cast<uint32_t>(cluster))) {
            if (cursor.StopRequested())
                return false;
            tailKnown = false;  // an unreadable cluster tells nothing
            walking = false;
            continue;
        }
        const uint8_t* data = cursor.Data();
        if (BeginsNewItem(data, bpc) && !(tailKnown && IsStreamChunkHeader(previousTail))) {
            measure.length = k * bpc;
            measure.complete = false;
            return true;
        }
        follow(k, data);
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
