#pragma once
// A film or a HEIF picture read along runs of clusters, place by place as its structure lays
// them out (see carve/FilmWalk.h): the scan uses it to see where such a find's data stops being
// its own, the joining to find where it goes on.
#include <cstdint>
#include <stop_token>
#include <vector>

#include "carve/FileType.h"
#include "carve/MovieSamples.h"
#include "fs/FileRecord.h"

class CDriver;

// `count` bytes of the stream the runs make, from `offset` on. False past the runs' end, or
// where a cluster cannot be read.
bool ReadAlong(CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t offset, uint32_t count, uint8_t* out,
               std::stop_token stop);
// Follows `walk` along the runs: true at its end; false where a place is not what is due or
// lies past the runs (the walk then stands at it).
bool WalkAlong(CDriver& volume, const std::vector<SClusterRun>& runs, IFilmWalk& walk, std::stop_token stop);
// The coded samples of the ISO media film or HEIF picture along `runs` (`length` bytes as
// measured), from its movie box or its meta box. False when it has none we can judge.
bool CodedSamplesAt(CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t length,
                    std::vector<SMovieSample>& samples, std::stop_token stop);
// The kinds whose samples are judged: ISO media films and HEIF pictures.
bool IsSampledKind(FileType type);
// Whether a find's samples lie where its tables say along `runs`, judged every so many samples
// and at the last: Elsewhere when its data stops being its own before; Unknown without tables
// we can judge. `samples` are all of them.
enum class ESamplesAlong { Along, Elsewhere, Unknown };
ESamplesAlong SamplesAlong(CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t length,
                           std::vector<SMovieSample>& samples, std::stop_token stop);
