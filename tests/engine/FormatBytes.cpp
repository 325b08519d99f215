/*
 * Builds test files as byte vectors, from the inside out: a box, chunk or heap is wrapped only
 * once its contents exist, because its size field, CRC or offset table is computed from them. The
 * integer writers fix the byte order, and the makers of whole films, PNGs and RAWs join such parts
 * with Cat. Offsets from the start of a file are worked out by adding up the parts written before,
 * so a change to an early part's length moves what later fields must say. CTiffBytes works the
 * other way: it places fields at chosen offsets in one buffer.
 */
#include "FormatBytes.h"

#include <cstring>

#include <zlib.h>

// Bits above the field are dropped, so 0x12345 is written as 23 45.
Bytes Be16(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes Be32(uint32_t v) { return Cat({Be16(v >> 16), Be16(v & 0xFFFF)}); }
Bytes Be64(uint64_t v) { return Cat({Be32(static_cast<uint32_t>(v >> 32)), Be32(static_cast<uint32_t>(v))}); }
Bytes Le16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Le32(uint32_t v) { return Cat({Le16(v & 0xFFFF), Le16(v >> 16)}); }
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes BoxWithSize(uint32_t size, const char* type, const Bytes& payload)
{
    return Cat({Be32(size), Bytes(type, type + 4), payload});
}

Bytes Box(const char* type, const Bytes& payload)
{
    return BoxWithSize(static_cast<uint32_t>(payload.size() + 8), type, payload);
}

Bytes LargeBox(uint64_t size, const char* type, const Bytes& payload)
{
    // The size is written as given, so for a well-formed box the caller counts the 16 header bytes
    // too: 4 of size field, 4 of type, 8 of large size.
    return Cat({Be32(1), Bytes(type, type + 4), Be64(size), payload});
}

Bytes Ftyp(const char* major, std::initializer_list<const char*> compatible)
{
    Bytes payload = Cat({Bytes(major, major + 4), Be32(0)});
    for (const char* brand : compatible)
        payload.insert(payload.end(), brand, brand + 4);
    return Box("ftyp", payload);
}

Bytes MovieBox() { return Box("moov", Cat({Box("mvhd", Fill(100, 0)), Box("trak", Box("tkhd", Fill(84, 0)))})); }

// Unlike moov, meta has four bytes of version and flags before its child boxes.
Bytes MetaBox() { return Box("meta", Cat({Be32(0), Box("hdlr", Fill(25, 0)), Box("iloc", Fill(20, 0))})); }

Bytes Mdat(size_t bytes) { return Box("mdat", Coded(bytes)); }

Bytes Mp4Film(size_t dataBytes) { return Cat({Ftyp("isom", {"isom", "mp42"}), MovieBox(), Mdat(dataBytes)}); }

// The movie box comes last, so its own length never shifts the sample offsets its tables hold.
// sampleBytes must be at least 10, or size - 4 could reach zero or wrap, and perChunk must not be
// 0.
SSampledFilm Mp4FilmOfSamples(uint32_t samples, uint32_t sampleBytes, uint32_t perChunk, uint32_t seed,
                              bool quickTime)
{
    const Bytes ftyp = quickTime ? Bytes{} : Ftyp("isom", {"isom", "avc1"});
    SSampledFilm out;
    Bytes data, sizes;
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&] { return state = state * 1103515245u + 12345u; };
    for (uint32_t i = 0; i < samples; ++i) {
        // Counted from the start of the film: a 24-byte ftyp and the 8-byte mdat header put the
        // first sample at 32, or at 8 for quickTime.
        out.offsets.push_back(ftyp.size() + 8 + data.size());
        // From half of sampleBytes to just under one and a half times it: 900 gives 450 to 1349.
        const uint32_t size = sampleBytes / 2 + next() % sampleBytes;
        // One NAL unit, or two when there is room: a slice behind a small one.
        Bytes sample;
        // Each unit costs 4 bytes of length besides its own. A sample of 500 split in two is 4 +
        // 20 + 4 + 472; unsplit it is 4 + 496.
        const uint32_t first = size > 64 && i % 3 == 0 ? 20 : size - 4;
        auto nal = [&](uint32_t bytes, uint8_t header) {
            const Bytes body = RandomBytes(bytes - 1, next());
            sample = Cat({sample, Be32(bytes), Bytes{header}, body});
        };
        nal(first, i == 0 ? 0x65 : 0x41);
        if (first != size - 4)
            nal(size - 4 - first - 4, 0x41);
        data = Cat({data, sample});
        sizes = Cat({sizes, Be32(static_cast<uint32_t>(sample.size()))});
    }
    Bytes chunks;
    // Rounded up, so a last chunk may be part full: 7 samples at 3 to a chunk make 3 chunks.
    const uint32_t chunkCount = (samples + perChunk - 1) / perChunk;
    for (uint32_t c = 0; c < chunkCount; ++c)
        chunks = Cat({chunks, Be32(static_cast<uint32_t>(out.offsets[size_t{c} * perChunk]))});
    // The low two bits of 0xFF hold the NAL length size less one, hence the 4-byte lengths in the
    // samples. No parameter sets follow.
    const Bytes avcC = Box("avcC", Bytes{1, 0x42, 0, 0x1E, 0xFF, 0xE0, 0});
    const Bytes avc1 = Box("avc1", Cat({Fill(6, 0), Be16(1), Fill(16, 0), Be16(320), Be16(240), Be32(0x480000),
                                        Be32(0x480000), Be32(0), Be16(1), Fill(32, 0), Be16(24), Be16(0xFFFF), avcC}));
    // A common size of 0 in stsz means that a size for each sample follows. The single stsc entry
    // starts at chunk 1 and holds for all later chunks.
    const Bytes stbl = Box("stbl", Cat({Box("stsd", Cat({Be32(0), Be32(1), avc1})),
                                        Box("stsz", Cat({Be32(0), Be32(0), Be32(samples), sizes})),
                                        Box("stsc", Cat({Be32(0), Be32(1), Be32(1), Be32(perChunk), Be32(1)})),
                                        Box("stco", Cat({Be32(0), Be32(chunkCount), chunks}))}));
    const Bytes hdlr = Box("hdlr", Cat({Be32(0), Be32(0), Text("vide"), Fill(12, 0), Bytes{0}}));
    const Bytes moov = Box("moov", Cat({Box("mvhd", Fill(100, 0)),
                                        Box("trak", Cat({Box("tkhd", Fill(84, 0)),
                                                         Box("mdia", Cat({hdlr, Box("minf", stbl)}))}))}));
    out.film = Cat({ftyp, Box("mdat", data), moov});
    out.moovAt = out.film.size() - moov.size();
    return out;
}

Bytes PngChunk(const char* type, const Bytes& data)
{
    // The CRC covers the type and the data, but not the length field.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty())  // zlib takes a null buffer as a request for its initial value
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    return Cat({Be32(static_cast<uint32_t>(data.size())), Bytes(type, type + 4), data, Be32(static_cast<uint32_t>(crc))});
}

Bytes PngSignature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

Bytes PngHeaderChunk() { return PngChunk("IHDR", Cat({Be32(64), Be32(48), Bytes{8, 2, 0, 0, 0}})); }

Bytes PngPicture(size_t dataBytes)
{
    return Cat({PngSignature(), PngHeaderChunk(), PngChunk("IDAT", Coded(dataBytes)), PngChunk("IEND", {})});
}

CTiffBytes::CTiffBytes(bool little, size_t size, const char* mark, uint32_t firstIfd) : m_little(little), m_bytes(size, 0)
{
    // A given mark replaces only the first four bytes; m_little still decides the order of all
    // other fields. This copy does not grow the buffer, so size must be at least 4.
    if (mark != nullptr)
        std::memcpy(m_bytes.data(), mark, 4);
    else
        Put(0, little ? Bytes{'I', 'I', 42, 0} : Bytes{'M', 'M', 0, 42});
    Put32(4, firstIfd);
}

// Grows the buffer when needed, filling any gap with zeros; a later Put overwrites an earlier one
// where they overlap.
CTiffBytes& CTiffBytes::Put(uint32_t at, const Bytes& bytes)
{
    if (at + bytes.size() > m_bytes.size())
        m_bytes.resize(at + bytes.size());
    std::memcpy(m_bytes.data() + at, bytes.data(), bytes.size());
    return *this;
}

CTiffBytes& CTiffBytes::Put32(uint32_t at, uint32_t value) { return Put(at, m_little ? Le32(value) : Be32(value)); }

CTiffBytes& CTiffBytes::Ifd(uint32_t at, std::initializer_list<SEntry> entries, uint32_t next)
{
    auto u16 = [&](uint32_t v) { return m_little ? Le16(v) : Be16(v); };
    auto u32 = [&](uint32_t v) { return m_little ? Le32(v) : Be32(v); };
    Bytes ifd = u16(static_cast<uint32_t>(entries.size()));
    for (const SEntry& e : entries) {
        // The width matters in big-endian order: 1 is 00 00 00 01 as a LONG, but 00 01 00 00 as a
        // single SHORT.
        Bytes value = u32(e.value);
        // A SHORT held in the entry lies in its first two bytes.
        if (e.type == kShort && e.count == 1)
            value = Cat({u16(e.value), Bytes(2, 0)});
        ifd = Cat({ifd, u16(e.tag), u16(e.type), u32(e.count), value});
    }
    return Put(at, Cat({ifd, u32(next)}));
}

// The make needs at least 4 letters, so that with its closing zero it is too long for the entry's
// 4 bytes and 200 is read as an offset.
Bytes CameraTiff(bool little, const std::string& make, uint32_t stripBytes)
{
    CTiffBytes t(little, 1000 + stripBytes);
    const auto length = static_cast<uint32_t>(make.size() + 1);
    t.Ifd(8, {{0x0100, kLong, 1, 64}, {0x010F, kAscii, length, 200}, {0x0111, kLong, 1, 1000},
              {0x0117, kLong, 1, stripBytes}});
    t.Put(200, Cat({Text(make), Bytes{0}}));
    t.Put(1000, Coded(stripBytes));
    return t.Take();
}

Bytes CiffHeap(const std::vector<SCiffRecord>& records)
{
    Bytes data, table = Le16(static_cast<uint32_t>(records.size()));
    for (const SCiffRecord& r : records) {
        // Such a record has no size or offset: its 8 bytes, padded with zeros or cut to fit, take
        // their place, so every table entry is 10 bytes.
        if ((r.tag & 0xC000) == 0x4000) {
            Bytes inRecord = r.data;
            inRecord.resize(8, 0);
            table = Cat({table, Le16(r.tag), inRecord});
            continue;
        }
        // The offset counts from the heap's own start and is taken before the data is appended. A
        // heap can therefore be nested as a record's data unchanged.
        table = Cat({table, Le16(r.tag), Le32(static_cast<uint32_t>(r.data.size())),
                     Le32(static_cast<uint32_t>(data.size()))});
        data = Cat({data, r.data});
    }
    return Cat({data, table, Le32(static_cast<uint32_t>(data.size()))});
}

Bytes Crw(size_t rawBytes)
{
    // The header is 2 + 4 + 8 + 4 + 8 = 26 bytes, the length it states, and the root heap begins
    // right behind it.
    const Bytes header = Cat({Text("II"), Le32(26), Text("HEAPCCDR"), Le32(0x00010002), Fill(8, 0)});
    const Bytes properties = CiffHeap({{0x5803, Le32(3)}, {0x1810, Fill(28, 1)}, {0x3003, CiffHeap({{0x1814, Fill(8, 2)}})}});
    return Cat({header, CiffHeap({{0x2005, Coded(rawBytes)}, {0x2007, Cat({Soi(), Coded(400), Eoi()})},
                                  {0x300A, properties}})});
}

Bytes Raf(uint32_t jpegBytes, uint32_t cfaBytes)
{
    // With the defaults the JPEG lies at 160, the CFA header at 560 and the CFA data at 660.
    const uint32_t jpeg = 160, cfaHeader = jpeg + jpegBytes, cfa = cfaHeader + 100;
    Bytes b = Cat({Text("FUJIFILMCCD-RAW 0201FF129502"), Text("X-T1"), Fill(28, 0), Text("0100"), Fill(20, 0),
                   Be32(jpeg), Be32(jpegBytes), Be32(cfaHeader), Be32(100), Be32(cfa), Be32(cfaBytes)});
    // The fields end at byte 108; zeros fill up to the JPEG's offset. jpegBytes includes the two
    // 2-byte markers, so it must be at least 4.
    b.resize(jpeg, 0);
    return Cat({b, Soi(), Coded(jpegBytes - 4), Eoi(), Fill(100, 3), Coded(cfaBytes)});
}
