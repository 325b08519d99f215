#pragma once
// The kinds of picture the carving recognises. Each kind is one class in its own file
// that knows its signature and how to measure a picture's length; the registry lists them
// in the order they are tried.
#include <cstdint>
#include <string>
#include <vector>

#include "carve/FileType.h"

class CClusterCursor;
class CPictureFormat;

// What measuring a find tells about it.
struct SMeasure {
    uint64_t length = 0;
    // It ends where its format says it ends (a JPEG at its end-of-image marker), rather than
    // where its data stopped being its own (a fragment's end, the range's end).
    bool complete = true;
    // Its structure is that of a whole picture: it is listed even when no decoder of ours
    // can show it (a 12-bit JPEG), with its icon.
    bool wellFormed = false;
    // The kind it proved to be, for a format that tells several apart (an ISO media file is
    // a film or a HEIC picture by its brands); null: the format itself.
    const CPictureFormat* kind = nullptr;
    // Its coded data was decoded block by block to its end marker (a JPEG): as strong a proof
    // as a decode of the picture, which it need not be given again.
    bool decoded = false;
};

class CPictureFormat {
public:
    virtual ~CPictureFormat() = default;
    virtual FileType Type() const = 0;
    // The type text the catalog and the file names use: "JPG", "AVI".
    std::string Name() const { return FileTypeText(Type()); }
    // Whether a picture of this kind starts at `bytes` (`available` bytes can be looked at).
    virtual bool MatchesSignature(const uint8_t* bytes, uint32_t available) const = 0;
    // The picture's length from the first byte of the cursor's start cluster, which holds
    // `first` (a whole cluster). False when it is no picture after all.
    virtual bool MeasureLength(CClusterCursor& cursor, const uint8_t* first, SMeasure& measure) const = 0;
    // Whether a find must decode before it is shown; other kinds are shown by their icon.
    virtual bool IsDecodedForDisplay() const = 0;
    // Whether measuring a find reads all of its data, and ends it where another picture
    // begins (a JPEG's walk, an AVI's chunks, a PNG's checksums); other kinds are measured by
    // size fields and offsets that jump over their data.
    virtual bool MeasuresByItsData() const { return false; }
    // Whether a file named with extension `extension` (lower case, no dot) promises this kind.
    virtual bool UsesExtension(const std::string& extension) const = 0;
    // The kinds a measurement of this format can give (SMeasure::kind): itself for most.
    virtual std::vector<const CPictureFormat*> Kinds() const { return {this}; }
};

// The formats in the order their signatures are tried.
const std::vector<const CPictureFormat*>& PictureFormats();
// Every kind the formats can give, in the same order: what items are named after.
const std::vector<const CPictureFormat*>& PictureKinds();
// The format whose signature starts at `bytes`, or null.
const CPictureFormat* FindPictureFormat(const uint8_t* bytes, uint32_t available);
inline bool StartsWithPictureSignature(const uint8_t* bytes, uint32_t available)
{
    return FindPictureFormat(bytes, available) != nullptr;
}
// The kind a file's name promises by its extension ("IMG_0001.JPG"), or null.
const CPictureFormat* PictureFormatForName(const std::string& name);
// The signature's FileType (a format's own, before any measurement), or kFileTypeNone.
FileType GetSignatureType(const uint8_t* bytes, uint32_t available);

// What a cluster holds, read as a JPEG's entropy-coded data from its first byte on (a
// fragment's continuation): one byte value throughout (free space), a marker coded data
// cannot hold before any end-of-image marker (foreign data), coded data that runs on past the
// cluster, or coded data that ends inside it at an end-of-image marker.
enum class ECodedData { Blank, Foreign, RunsOn, Ends };
ECodedData ReadAsJpegCodedData(const uint8_t* bytes, uint32_t count);
// Whether a JPEG marker code starts a frame: C0-CF but for DHT (C4), JPG (C8) and DAC (CC).
bool IsJpegStartOfFrame(uint8_t code);
// Whether one huffman table's class and id byte and its 16 code counts make codes a decoder
// can build (no more than 256 symbols, never the all-ones code of a length); `symbols` is
// their number.
bool HuffmanTableIsSound(uint8_t classAndId, const uint8_t* counts, uint32_t& symbols);

// Each kind's single instance, defined beside its class.
const CPictureFormat& JpegPictureFormat();
const CPictureFormat& AviPictureFormat();
const CPictureFormat& IsoMediaPictureFormat();
const CPictureFormat& PngPictureFormat();
const CPictureFormat& TiffRawPictureFormat();
const CPictureFormat& CrwPictureFormat();
const CPictureFormat& RafPictureFormat();
