#pragma once
// Opens whatever a user names as a disk image: a device or raw image file, a raw image split
// into pieces, or an evidence image. The rest of the engine reads each the same way.
#include <memory>
#include <string>

#include "io/Error.h"
#include "io/SectorSource.h"

enum class EImageKind { Plain, SplitRaw, Ewf };

EImageKind ImageKindOf(const std::string& path);

// Opens `path` read-only, `length` bytes from `offset` (0: to the end). Null with `error`.
std::unique_ptr<CSectorSource> OpenImageFile(const std::string& path, uint64_t offset, uint64_t length,
                                             SError& error);
