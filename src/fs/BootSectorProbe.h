#pragma once
// Which file system a volume's first sector announces, read through a source: for images the
// system's prober cannot reach (evidence images, split images). The driver's own checks still
// decide when the volume is opened.
#include <cstdint>
#include <string>

#include "io/SectorSource.h"

// "vfat", "exfat" or "ntfs" (the prober's names) and the FAT label, from the sector at
// `offset`; false when it announces none of them.
bool ProbeBootSector(CSectorSource& source, uint64_t offset, std::string& type, std::string& label);
