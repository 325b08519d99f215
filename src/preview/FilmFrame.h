#pragma once
// A film's first picture (MP4, MOV, 3GP, M4V, AVI) through FFmpeg, read through an item
// source: only the headers and the first frames' data are read, never the whole film.
#include <cstdint>
#include <string>

#include "preview/ItemSource.h"
#include "preview/Picture.h"

// What a film's headers say, known even when no frame decodes.
struct SFilmInfo {
    double durationSeconds = 0;      // 0 when the headers do not say
    // The video's frame size (from its first frame when the headers do not give it); 0
    // without a video stream.
    uint32_t width = 0, height = 0;
    // The video's codec as people call it: "H.264", "Motion JPEG"; empty without a video.
    std::string codec;
    // Why there is no picture: FFmpeg's own message where it gave one.
    std::string error;
};

// Decodes the first video frame of the film that `source` reads, scaled to cover `target`;
// fills `info` from the headers as far as they were read. False, with `info.error` saying
// why, when no frame decodes within a bounded amount of reading and decoding.
bool DecodeFilmFrame(const SItemSource& source, const SPictureTarget& target, CPicture& picture, SFilmInfo& info);
