#pragma once
// Films, HEIF pictures, PNGs and camera RAWs written byte by byte, for the structures no
// camera writes: boxes, chunks and directories of any size field, loops, references past
// the end.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "JpegBytes.h"

Bytes Be16(uint32_t value);
Bytes Be32(uint32_t value);
Bytes Be64(uint64_t value);
Bytes Le16(uint32_t value);
Bytes Le32(uint32_t value);
Bytes Text(const std::string& text);

// ISO base media boxes: the size field counts the header; BoxWithSize writes any size field,
// LargeBox a 64-bit one (size field 1).
Bytes Box(const char* type, const Bytes& payload = {});
Bytes BoxWithSize(uint32_t size, const char* type, const Bytes& payload = {});
Bytes LargeBox(uint64_t size, const char* type, const Bytes& payload = {});
Bytes Ftyp(const char* major, std::initializer_list<const char*> compatible = {});
// A movie box (header and one track), and a HEIF meta box (version, handler, locations).
Bytes MovieBox();
Bytes MetaBox();
Bytes Mdat(size_t bytes);
// ftyp (isom), moov, mdat.
Bytes Mp4Film(size_t dataBytes = 2000);
// A camera's MP4: ftyp, the data box, then the movie box with one H.264 video track whose
// sample tables lay out `samples` samples of about `sampleBytes` each (a NAL unit or two
// behind 4-byte lengths, random contents), `perChunk` to a chunk. `offsets`: each sample's.
struct SSampledFilm {
    Bytes film;
    std::vector<uint64_t> offsets;
    uint64_t moovAt = 0;
};
// `quickTime`: an older QuickTime camera's, that begins straight with its data box.
SSampledFilm Mp4FilmOfSamples(uint32_t samples, uint32_t sampleBytes, uint32_t perChunk, uint32_t seed,
                              bool quickTime = false);

// A PNG chunk with its CRC (computed by zlib), and a whole picture with `dataBytes` of IDAT.
Bytes PngChunk(const char* type, const Bytes& data);
Bytes PngHeaderChunk();
Bytes PngPicture(size_t dataBytes = 1500);
Bytes PngSignature();

// A TIFF file laid out by hand: fields at chosen offsets in either byte order.
class CTiffBytes {
public:
    CTiffBytes(bool little, size_t size, const char* mark = nullptr, uint32_t firstIfd = 8);
    struct SEntry {
        uint32_t tag, type, count, value;  // value: the value itself when it fits in 4 bytes, else its offset
    };
    // A directory at `at`: its entries (in the order given) and the next directory's offset.
    CTiffBytes& Ifd(uint32_t at, std::initializer_list<SEntry> entries, uint32_t next = 0);
    CTiffBytes& Put(uint32_t at, const Bytes& bytes);
    CTiffBytes& Put32(uint32_t at, uint32_t value);
    Bytes Take() const { return m_bytes; }
    bool Little() const { return m_little; }

private:
    bool m_little;
    Bytes m_bytes;
};
// Type codes.
inline constexpr uint32_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kUndefined = 7, kIfdType = 13;
// A camera RAW: IFD0 at 8 naming `make` (stored at 200) with one strip of `stripBytes` at 1000.
Bytes CameraTiff(bool little, const std::string& make, uint32_t stripBytes = 800);

// A CIFF heap: records of data (laid out one after the other) or of values held in the
// record itself (tags with 0x4000 set: 8 bytes), then the table and the offset of it.
struct SCiffRecord {
    uint32_t tag;
    Bytes data;
};
Bytes CiffHeap(const std::vector<SCiffRecord>& records);
// A Canon CRW: the header, and a root heap of raw data, a JPEG and a heap of properties.
Bytes Crw(size_t rawBytes = 3000);

// A Fujifilm RAF: its header, a JPEG at 160 of `jpegBytes`, a CFA header and `cfaBytes` of data.
Bytes Raf(uint32_t jpegBytes = 400, uint32_t cfaBytes = 2000);
