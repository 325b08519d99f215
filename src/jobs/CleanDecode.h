#pragma once
// Whether a JPEG laid along given clusters decodes without a single decoder warning: the
// proof that a joint between fragments, or a guessed layout, is the picture's own.
#include <cstdint>
#include <stop_token>
#include <vector>

#include "fs/FileRecord.h"

class CDriver;

// A picture longer than this is not decoded to prove a layout.
inline constexpr uint64_t kMaxCleanDecodeBytes = 64ull << 20;

// The first `length` bytes of `runs` read and decoded at the smallest scale, which still
// entropy-decodes every block: a wrong joint shows as a bad code, a restart marker out of
// place, data left over or running out. False too when a sector cannot be read.
bool DecodesCleanly(CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t length, std::stop_token stop);
// The same for a JPEG kept inside a file laid along `runs`, `length` bytes from `offset` on.
bool DecodesCleanlyAt(CDriver& volume, const std::vector<SClusterRun>& runs, uint64_t offset, uint64_t length,
                      std::stop_token stop);
