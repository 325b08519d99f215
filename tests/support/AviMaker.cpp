/*
 * Builds the film from the inside out, because a chunk's size field comes before its data: the
 * stream and main headers are finished first, then the frames, and last the RIFF header around
 * them. The frame loop fills the movie list and the index together, so each index entry can take
 * its offset from the list's current length. Sizes and numbers are written low byte first.
 */
#include "support/AviMaker.h"

#include <algorithm>
#include <string>

#include "support/JpegMaker.h"

namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

void PutId(std::vector<uint8_t>& v, const char* id)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(id[i]));
}

// A chunk: id, size, data, and a pad byte to an even length.
void PutChunk(std::vector<uint8_t>& v, const char* id, const std::vector<uint8_t>& data)
{
    PutId(v, id);
    Put32(v, static_cast<uint32_t>(data.size()));
    v.insert(v.end(), data.begin(), data.end());
    if (data.size() % 2)
        v.push_back(0);
}

// Returns only the data of a list, the four-letter type and then the body. The caller wraps it
// with PutChunk under "LIST", so the size written there includes the type's 4 bytes.
std::vector<uint8_t> List(const char* type, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> data(4 + body.size());
    std::copy(type, type + 4, data.begin());
    std::copy(body.begin(), body.end(), data.begin() + 4);
    return data;
}

}  // namespace

std::vector<uint8_t> MakeAvi(const SAviOptions& o)
{
    std::vector<uint8_t> avih;
    // Fourteen values make the 56-byte main header. 40000 microseconds per frame is 25 frames a
    // second, which must agree with the stream header below.
    for (uint32_t value : {40000u, 0u, 0u, 0x10u, static_cast<uint32_t>(o.frames), 0u, 1u, 0u,
                           static_cast<uint32_t>(o.width), static_cast<uint32_t>(o.height), 0u, 0u, 0u, 0u})
        Put32(avih, value);
    std::vector<uint8_t> strh;
    PutId(strh, "vids");
    PutId(strh, "MJPG");
    // Values 3 and 4 are scale and rate, 1 and 25, so 25 frames a second; value 6 is the length in
    // frames.
    for (int i = 0; i < 12; ++i)
        Put32(strh, i == 3 ? 1 : i == 4 ? 25 : i == 6 ? static_cast<uint32_t>(o.frames) : 0);
    std::vector<uint8_t> strl;
    PutChunk(strl, "strh", strh);
    if (o.streamFormat) {
        std::vector<uint8_t> strf;  // BITMAPINFOHEADER: size, width, height, planes 1 and 24 bits, MJPG
        for (uint32_t value : {40u, static_cast<uint32_t>(o.width), static_cast<uint32_t>(o.height), 0x00180001u})
            Put32(strf, value);
        PutId(strf, "MJPG");
        for (uint32_t value :
             {static_cast<uint32_t>(o.width * o.height * 3), 0u, 0u, 0u, 0u})
            Put32(strf, value);
        PutChunk(strl, "strf", strf);
    }
    std::vector<uint8_t> hdrlBody;
    PutChunk(hdrlBody, "avih", avih);
    PutChunk(hdrlBody, "LIST", List("strl", strl));

    std::vector<uint8_t> movi;
    std::vector<uint8_t> index;
    for (int f = 0; f < o.frames; ++f) {
        SJpegOptions frame;
        frame.width = o.width;
        frame.height = o.height;
        frame.seed = o.seed + static_cast<uint32_t>(f);
        const std::vector<uint8_t> jpeg = MakeJpeg(frame);
        PutId(index, "00dc");
        Put32(index, 0x10);
        // Taken before the frame is appended, so it is where the frame's chunk header starts,
        // counted from the "movi" type, hence the 4. The first frame is at 4; after a 1001-byte
        // picture the next is at 4 + 8 + 1001 + 1 = 1014, pad byte included.
        Put32(index, static_cast<uint32_t>(movi.size() + 4));
        Put32(index, static_cast<uint32_t>(jpeg.size()));
        PutChunk(movi, "00dc", jpeg);
    }
    std::vector<uint8_t> body;
    PutId(body, "AVI ");
    PutChunk(body, "LIST", List("hdrl", hdrlBody));
    PutChunk(body, "LIST", List("movi", movi));
    PutChunk(body, "idx1", index);

    std::vector<uint8_t> avi;
    PutId(avi, "RIFF");
    // The true size leaves out the 8 bytes of "RIFF" and the field itself. A claimed size changes
    // only this field, never the bytes that follow.
    Put32(avi, o.claimedRiffSize.value_or(static_cast<uint32_t>(body.size())));
    avi.insert(avi.end(), body.begin(), body.end());
    return avi;
}
