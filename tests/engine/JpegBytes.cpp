/*
 * Builds JPEG byte streams for tests from small pieces, each returned as its own vector, which Cat
 * joins in the order given. Nothing is shared between calls, so only a piece's place in the list
 * matters. Length fields are big-endian and count themselves but not the two marker bytes, so a
 * well-formed segment is its field plus 2 bytes long.
 */
#include "JpegBytes.h"

#include <algorithm>
#include <array>
#include <random>

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Fill(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes Coded(size_t count)
{
    Bytes out(count);
    // 37 and the prime 251 share no factor, so values repeat only after 251 bytes. The remainder
    // is at most 250, which keeps FF out.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>((i * 37 + 11) % 251);
    return out;
}

Bytes Marker(uint8_t code) { return {0xFF, code}; }

Bytes Segment(uint8_t code, uint32_t lengthField, uint8_t fill)
{
    // Fields 0 and 1 still need room for the field itself: at least 4 bytes. Field 16 gives 18, 14
    // of them filler.
    Bytes out(2 + std::max<uint32_t>(lengthField, 2), fill);
    out[0] = 0xFF;
    out[1] = code;
    out[2] = static_cast<uint8_t>(lengthField >> 8);
    out[3] = static_cast<uint8_t>(lengthField);
    return out;
}

Bytes StandardHuffmanTables(uint32_t lengthField)
{
    // Code counts of the four tables of the JPEG standard's annex K: 12, 12, 162, 162 symbols.
    const std::array<std::array<uint8_t, 16>, 4> counts = {{
        {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
        {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
        {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    }};
    const std::array<uint8_t, 4> ids = {0x00, 0x01, 0x10, 0x11};
    // The field is written but sizes nothing: the result is 4 + 4 * 17 + 348 = 420 bytes whatever
    // it says.
    Bytes out = {0xFF, 0xC4, static_cast<uint8_t>(lengthField >> 8), static_cast<uint8_t>(lengthField)};
    for (size_t t = 0; t < 4; ++t) {
        out.push_back(ids[t]);
        unsigned symbols = 0;
        for (uint8_t c : counts[t]) {
            out.push_back(c);
            symbols += c;
        }
        // The mask keeps FF out of the symbols; 128 to 161 become 0 to 33.
        for (unsigned s = 0; s < symbols; ++s)
            out.push_back(static_cast<uint8_t>(s & 0x7F));
    }
    return out;
}

Bytes UndecodableJpeg(size_t entropyBytes)
{
    return Cat({Soi(), Segment(0xE0, 16), Segment(0xDA, 12), Fill(entropyBytes, 0x5A), Eoi()});
}

Bytes FrameHeader(uint8_t code, uint8_t precision, uint16_t width, uint8_t components)
{
    const uint32_t length = 8 + 3u * components;
    Bytes out = {0xFF, code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), precision, 0, 48,
                 static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), components};
    for (uint8_t c = 1; c <= components; ++c)
        out.insert(out.end(), {c, 0x11, 0});
    return out;
}

Bytes RestartInterval(uint16_t mcus)
{
    return {0xFF, 0xDD, 0, 4, static_cast<uint8_t>(mcus >> 8), static_cast<uint8_t>(mcus)};
}

Bytes ScanHeader(uint8_t components, uint8_t ss, uint8_t se)
{
    const uint32_t length = 6 + 2u * components;
    Bytes out = {0xFF, 0xDA, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), components};
    for (uint8_t c = 1; c <= components; ++c)
        out.insert(out.end(), {c, 0x00});
    out.insert(out.end(), {ss, se, 0});
    return out;
}

Bytes RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(count);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(random());
    return out;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t to)
{
    // Cutting `to` first lets `from` be held to it, so a start past the end gives an empty result.
    to = std::min(to, bytes.size());
    from = std::min(from, to);
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to));
}
