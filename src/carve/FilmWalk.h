#pragma once
// A film followed through the places where its structure says what must lie: each place
// judged from its first bytes tells where the next one is. A fragment's end shows as a place
// whose bytes are not what is due there, and its continuation as the cluster that holds them.
#include <cstdint>

enum class EFilmStep {
    Taken,    // sound: the walk moved on to the next place
    Foreign,  // not what is due there
    End,      // the walk reached the film's end
};

// The most bytes any place is judged by.
inline constexpr uint32_t kMaxFilmPlaceBytes = 16;

class IFilmWalk {
public:
    virtual ~IFilmWalk() = default;
    // Stream offset of the place due, and of the last one taken (0 before any).
    virtual uint64_t At() const = 0;
    virtual uint64_t Previous() const = 0;
    // The bytes the place due is judged by (at most kMaxFilmPlaceBytes; 0 at the film's end).
    virtual uint32_t BytesDue() const = 0;
    // Judges the place due by `count` bytes; moves on when they are sound.
    virtual EFilmStep Step(const uint8_t* bytes, uint32_t count) = 0;
    // The film's whole length.
    virtual uint64_t Length() const = 0;
};
