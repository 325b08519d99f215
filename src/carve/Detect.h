#pragma once
// Whether a picture starts at a cluster of a volume: the formats' signatures, then the
// length measurement of the one that matches, over the volume's scan range.
#include <cstdint>
#include <stop_token>

#include "carve/PictureFormat.h"

class CDriver;

// True when a picture or film starts at `cluster`; `format` and `measure` then say which
// and how long (never 0 bytes). `stop` ends a long measurement early (false).
bool DetectPictureAt(CDriver& volume, uint32_t cluster, const CPictureFormat*& format, SMeasure& measure,
                     std::stop_token stop = {});
