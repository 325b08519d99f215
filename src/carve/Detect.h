#pragma once
// Whether a picture starts at a cluster of a volume: the formats' signatures, then the
// length measurement of the one that matches, over the volume's scan range.
#include <cstdint>
#include <stop_token>
#include <vector>

#include "carve/PictureFormat.h"
#include "fs/FileRecord.h"

class CDriver;

// True when a picture or film starts at `cluster`; `format` and `measure` then say which
// and how long (never 0 bytes). `stop` ends a long measurement early (false).
bool DetectPictureAt(CDriver& volume, uint32_t cluster, const CPictureFormat*& format, SMeasure& measure,
                     std::stop_token stop = {});
// As DetectPictureAt, for a picture whose bytes lie in `runs`, in their order (a file's data
// as its file system lays it out): the measurement follows the runs and ends with them.
// `known`: the runs are the file system's own, so the data is the file's whatever it holds;
// a JPEG's coded data is then not decoded to find where its own data ends.
bool DetectPictureAlong(CDriver& volume, const std::vector<SClusterRun>& runs, const CPictureFormat*& format,
                        SMeasure& measure, std::stop_token stop = {}, bool known = false);
