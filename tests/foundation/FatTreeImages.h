#pragma once
// Cards written by the system's FAT tools (mkfs.fat, mtools) for the directory-tree tests:
// long, non-ASCII and short names in nested folders, deleted files and folders, a live and
// a deleted file whose chains jump over other files.
#include <cstdint>
#include <memory>
#include <string>

#include "fs/fat/FATDriver.h"

struct SFatCardShape {
    const char* name;
    uint64_t bytes;
    int fatBits;
    int sectorsPerCluster;
};

// The modification time every file is written with (the FAT keeps even seconds).
inline constexpr int kCardYear = 2019, kCardMonth = 7, kCardDay = 4, kCardHour = 13, kCardMinute = 5,
                     kCardSecond = 23;

// mkfs.fat then mtools on `image`; false when a tool failed.
bool MakeCameraCard(const std::string& workDir, const std::string& image, const SFatCardShape& shape);
// mkfs.fat over the card again with the same options: a quick format.
bool QuickFormat(const std::string& image, const SFatCardShape& shape);
// The driver over the image, read-only.
std::unique_ptr<CFATDriver> OpenFatImage(const std::string& image);
