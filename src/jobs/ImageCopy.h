#pragma once
// Copies a source (a failing card, usually) to an image file, as data-rescue tools do: the
// healthy rest of the card first, jumping past a failing area in growing steps; then the
// areas jumped over, read finely (64 KiB, then sector by sector) within a time budget; each
// failing sector is asked for once. The map beside the image says what is copied, skipped or
// unreadable, so that a copy stopped at any point goes on where it was.
#include <cstdint>
#include <stop_token>
#include <string>

#include "io/Error.h"
#include "io/RescueMap.h"

class CSectorSource;

struct SImageCopyOptions {
    double retrySeconds = 300;  // the budget of the fine pass over the areas jumped over
};

struct SImageProgress {
    uint64_t totalBytes = 0;
    uint64_t copiedBytes = 0;
    uint64_t unreadableBytes = 0;
    uint64_t skippedBytes = 0;  // jumped over, to be read finely
    uint64_t untriedBytes = 0;
    double bytesPerSecond = 0;  // of this run's reads
    double secondsLeft = -1;    // unknown: -1
    int pass = 1;               // 1: the healthy rest; 2: the areas jumped over
    uint64_t failedReads = 0;
};

class IImageCopyView {
public:
    virtual ~IImageCopyView() = default;
    // A few times a second, and once at the end.
    virtual void Progress(const SImageProgress& progress) = 0;
};

enum class EImageCopyEnd {
    Complete,    // every sector copied or found unreadable
    Incomplete,  // the fine pass's budget ran out: skipped areas are left for another run
    Stopped,     // the caller stopped it
    SourceGone,  // the source stopped answering (a card pulled out)
    Failed,      // the image or the map could not be written, or the map is not this source's
};

struct SImageCopyResult {
    EImageCopyEnd end = EImageCopyEnd::Failed;
    SError error;
    SImageProgress last;
};

// Goes on from the map at `mapPath` when there is one, else starts afresh; `sourceName` is
// written into the map.
SImageCopyResult CopyToImage(CSectorSource& source, const std::string& sourceName, const std::string& imagePath,
                             const std::string& mapPath, const SImageCopyOptions& options, IImageCopyView& view,
                             std::stop_token stop);
