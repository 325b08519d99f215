#pragma once
// Turns the parsed records of an MFT into the file records the engine takes: extension
// records joined to their base, folder paths followed up to the root, data runs checked
// against the volume.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fs/FileRecord.h"
#include "fs/ntfs/MftRecord.h"

// Folders deeper than this are cut: the path keeps the innermost levels.
inline constexpr size_t kMaxFolderDepth = 64;

struct SVolumeClusters {
    uint32_t first = 0;  // data runs must lie within [first, last]
    uint32_t last = 0;
    uint32_t bytesPerCluster = 0;
};

// `entries` in any order, at most one per record number; `untrustedSoFar` adds the records
// the reader already refused.
SFileRecords BuildFileRecords(std::vector<SMftEntry> entries, const SVolumeClusters& volume, int untrustedSoFar);
