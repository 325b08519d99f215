#pragma once
// The partitions of a whole disk as its MBR or GPT lays them out, read through a source: for
// images that have no descriptor the system's prober could read.
#include <cstdint>
#include <vector>

#include "io/SectorSource.h"

struct SPartition {
    int number = 0;       // 1-based, as the table numbers it
    uint64_t offset = 0;  // bytes from the start of the disk
    uint64_t length = 0;
};

// Primary MBR partitions, or the GPT's when the MBR only protects one; extended containers
// are left out. Entries that do not lie inside the source are left out. Empty when the first
// sector holds no partition table.
std::vector<SPartition> ReadPartitionTable(CSectorSource& source);
