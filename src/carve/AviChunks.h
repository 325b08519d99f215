#pragma once
// An AVI followed chunk by chunk from its RIFF header: every chunk header says where the next
// one begins, so a header that is not one shows where the film's data stopped being its own
// (a fragment's end), and a continuation is recognised by the header it holds where one is
// due. Inside the movie list only stream chunks ("00dc", "01wb"), index chunks ("ix00"),
// "JUNK" and "rec " lists are taken; a Motion-JPEG film's video chunks must each begin with
// a JPEG start, as its first one did.
#include <algorithm>
#include <cstdint>

#include "carve/FilmWalk.h"

// The bytes a header is judged by: four-character code, size, a list's type or the first
// bytes of a video chunk.
inline constexpr uint32_t kAviHeaderBytes = 12;
// Chunks walked at most in one film: a header of size 0 moves on by 8 bytes only, and a
// hostile film must not walk a whole card that way.
inline constexpr uint64_t kMaxAviChunks = uint64_t{1} << 21;

struct SAviChunkWalk {
    uint64_t at = 12;       // stream offset of the next header
    uint64_t previous = 0;  // the last header taken (0: the RIFF header)
    uint64_t riffEnd = 0;   // the film's length: the RIFF size field + 8
    uint64_t moviEnd = 0;   // the movie list's end while inside it, else 0
    uint64_t chunks = 0;
    bool jpegFrames = false;  // the first video chunk began with a JPEG start
    bool frameSeen = false;
};

// The walk from a RIFF header (12 bytes). False unless it is an AVI's.
bool BeginAviChunkWalk(const uint8_t* riff, uint32_t available, SAviChunkWalk& walk);
// Judges the header at walk.at, of which `available` bytes lie at `bytes` (kAviHeaderBytes,
// or fewer where the film ends sooner), and moves on past it when it is one.
EFilmStep StepAviChunkWalk(SAviChunkWalk& walk, const uint8_t* bytes, uint32_t available);
// The bytes the header at walk.at needs to be judged: kAviHeaderBytes, or what is left of the film.
uint32_t AviHeaderBytesDue(const SAviChunkWalk& walk);

// The walk as a film's walk, for the joining of its fragments.
class CAviFilmWalk : public IFilmWalk {
public:
    explicit CAviFilmWalk(const SAviChunkWalk& walk) : m_walk(walk) {}
    uint64_t At() const override { return m_walk.at; }
    uint64_t Previous() const override { return m_walk.previous; }
    uint32_t BytesDue() const override
    {
        return m_walk.riffEnd - std::min(m_walk.at, m_walk.riffEnd) < 8 ? 0 : AviHeaderBytesDue(m_walk);
    }
    EFilmStep Step(const uint8_t* bytes, uint32_t count) override { return StepAviChunkWalk(m_walk, bytes, count); }
    uint64_t Length() const override { return m_walk.riffEnd; }

private:
    SAviChunkWalk m_walk;
};
