#pragma once
// The video samples of an ISO media film (MP4, MOV, 3GP) as its movie box lays them out: the
// sample tables give each chunk's offset and each sample's size. An H.264 or H.265 sample is a
// chain of NAL units, each behind its length, that fills the sample exactly; a Motion-JPEG
// sample begins with a JPEG start; an MPEG-4 Visual sample (a phone's 3GP) with a start code
// of a frame, a group of frames or the stream's headers; an H.263 one with a picture's start. A film whose data lies in fragments is followed sample by
// sample through them, then to the movie box at the data's end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "carve/FilmWalk.h"

enum class EMovieCodec : uint8_t { Avc, Hevc, Jpeg, Mpeg4Visual, H263 };

struct SMovieSample {
    uint64_t offset = 0;
    uint32_t size = 0;
    EMovieCodec codec = EMovieCodec::Avc;
    uint8_t lengthBytes = 4;  // the NAL units' length fields (1, 2 or 4)
};

// A movie box larger than this is not believed, nor more samples than this.
inline constexpr uint64_t kMaxMovieBox = uint64_t{64} << 20;
inline constexpr uint64_t kMaxMovieSamples = uint64_t{1} << 22;

// The samples of the video tracks the movie box `moov` (`size` bytes, its header included)
// lays out in a codec whose samples can be judged, in the order of their offsets. False when
// it is no movie box, or holds no such track.
bool ReadMovieSamples(const uint8_t* moov, uint64_t size, std::vector<SMovieSample>& samples);

// Through the samples, then the movie box at `moovAt` of `moovSize` bytes, which ends the film
// (with `moovSize` 0, the film or picture ends at `moovAt`, after its last sample).
class CMovieFilmWalk : public IFilmWalk {
public:
    CMovieFilmWalk(std::vector<SMovieSample> samples, uint64_t moovAt, uint64_t moovSize);
    uint64_t At() const override;
    uint64_t Previous() const override { return m_previous; }
    uint32_t BytesDue() const override;
    EFilmStep Step(const uint8_t* bytes, uint32_t count) override;
    uint64_t Length() const override { return m_moovAt + m_moovSize; }

private:
    std::vector<SMovieSample> m_samples;
    uint64_t m_moovAt, m_moovSize;
    size_t m_index = 0;   // the sample walked
    uint64_t m_at = 0;    // its next NAL unit
    uint64_t m_previous = 0;
    bool m_done = false;
};
