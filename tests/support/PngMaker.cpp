/*
 * Draws rows of RGB samples, deflates them as one zlib stream and wraps that in PNG chunks. The
 * stream is cut at a fixed size regardless of row borders, so a reader has to join the IDAT chunks
 * before inflating. Chunk adds the length and checksum around each piece, with Put32 giving the
 * big-endian numbers PNG uses.
 */
#include "support/PngMaker.h"

#include <algorithm>
#include <string>
#include <zlib.h>

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers type and data. An empty chunk such as
// IEND therefore still has a CRC over its four type bytes.
void Chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, uint32_t length)
{
    Put32(out, length);
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + length);
    Put32(out, static_cast<uint32_t>(crc32(0, out.data() + typeAt, length + 4)));
}

}  // namespace

std::vector<uint8_t> MakePng(const SPngOptions& o)
{
    // Rows of RGB, each with its filter type (the samples are stored as they are: any type
    // decodes to some picture, and the type bytes are what a trail checks).
    std::vector<uint8_t> raw;
    uint32_t state = o.seed * 2654435761u + 7;
    for (uint32_t y = 0; y < o.height; ++y) {
        // Cycles through 0 to 4, the filter types PNG defines.
        raw.push_back(static_cast<uint8_t>((y + o.seed) % 5));
        for (uint32_t x = 0; x < o.width; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                state = state * 1103515245u + 12345u;
                raw.push_back(static_cast<uint8_t>((x * (c + 1) + y * (3 - c)) * (o.seed % 5 + 1) / 3 + ((state >> 16) & 15)));
            }
    }
    // compressBound gives the worst case, so the output fits; compress2 then replaces packedSize
    // with the length really used.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6);
    packed.resize(packedSize);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    Put32(header, o.width);
    Put32(header, o.height);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, not interlaced
    Chunk(out, "IHDR", header.data(), static_cast<uint32_t>(header.size()));
    // idatBytes is the step and must be above 0. With 8192, a stream of 20000 bytes gives chunks
    // of 8192, 8192 and 3616.
    for (size_t at = 0; at < packed.size(); at += o.idatBytes) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(o.idatBytes, packed.size() - at));
        Chunk(out, "IDAT", packed.data() + at, n);
    }
    Chunk(out, "IEND", nullptr, 0);
    return out;
}
