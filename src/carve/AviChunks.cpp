#include "carve/AviChunks.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

uint32_t Le32(const uint8_t* b)
{
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

bool Is(const uint8_t* b, const char* code) { return std::memcmp(b, code, 4) == 0; }

// A top-level code: four printable characters ("idx1", "JUNK", "LIST").
bool IsTopLevelCode(const uint8_t* b)
{
    return std::all_of(b, b + 4, [](uint8_t c) { return std::isalnum(c) || c == ' ' || c == '_'; });
}

// A stream chunk: two digits of the stream, two lower-case letters of its kind ("00dc",
// "01wb"); or a stream's index chunk ("ix00").
bool IsStreamCode(const uint8_t* b)
{
    if (b[0] == 'i' && b[1] == 'x')
        return std::isalnum(b[2]) && std::isalnum(b[3]);
    return std::isdigit(b[0]) && std::isdigit(b[1]) && std::islower(b[2]) && std::islower(b[3]);
}

}  // namespace

bool BeginAviChunkWalk(const uint8_t* riff, uint32_t available, SAviChunkWalk& walk)
{
    if (available < 12 || !Is(riff, "RIFF") || !Is(riff + 8, "AVI "))
        return false;
    walk = {};
    walk.riffEnd = uint64_t{Le32(riff + 4)} + 8;
    return walk.riffEnd >= 12;
}

uint32_t AviHeaderBytesDue(const SAviChunkWalk& walk)
{
    return static_cast<uint32_t>(std::min<uint64_t>(kAviHeaderBytes, walk.riffEnd - std::min(walk.at, walk.riffEnd)));
}

EFilmStep StepAviChunkWalk(SAviChunkWalk& walk, const uint8_t* b, uint32_t available)
{
    if (walk.moviEnd != 0 && walk.at >= walk.moviEnd)
        walk.moviEnd = 0;  // the movie list ended exactly here
    if (walk.riffEnd - std::min(walk.at, walk.riffEnd) < 8)
        return EFilmStep::End;  // what is left cannot hold a header: padding to the end
    if (available < 8 || walk.chunks >= kMaxAviChunks)
        return EFilmStep::Foreign;
    const uint64_t end = walk.moviEnd != 0 ? walk.moviEnd : walk.riffEnd;
    const uint64_t size = Le32(b + 4);
    if (walk.at + 8 + size > end)
        return EFilmStep::Foreign;
    const bool list = Is(b, "LIST");
    if (walk.moviEnd != 0) {
        if (list) {
            if (available < 12 || !Is(b + 8, "rec "))
                return EFilmStep::Foreign;
        } else if (!IsStreamCode(b) && !Is(b, "JUNK")) {
            return EFilmStep::Foreign;
        }
        // A video chunk of a Motion-JPEG film is a JPEG: its start shows the place is right.
        if (!list && b[2] == 'd' && b[3] == 'c' && size >= 2 && available >= 10) {
            const bool jpeg = b[8] == 0xFF && b[9] == 0xD8;
            if (!walk.frameSeen) {
                walk.frameSeen = true;
                walk.jpegFrames = jpeg;
            } else if (walk.jpegFrames && !jpeg) {
                return EFilmStep::Foreign;
            }
        }
    } else if (!IsTopLevelCode(b)) {
        return EFilmStep::Foreign;
    }
    ++walk.chunks;
    walk.previous = walk.at;
    if (list && available >= 12 && (walk.moviEnd != 0 || Is(b + 8, "movi"))) {
        if (walk.moviEnd == 0)
            walk.moviEnd = walk.at + 8 + size;
        walk.at += 12;  // into the list
    } else {
        walk.at += 8 + size + (size & 1);
    }
    if (walk.at >= walk.riffEnd)
        return EFilmStep::End;
    return EFilmStep::Taken;
}
