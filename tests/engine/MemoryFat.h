#pragma once
// A small FAT volume built in memory: a valid boot sector, an empty allocation table and
// root folder, and a data region whose clusters the tests fill byte by byte. Lets a test
// put a marker or a length field exactly on a cluster end.
#include <cstdint>
#include <memory>
#include <vector>

#include "fs/fat/FATDriver.h"

class CMemoryFat {
public:
    // `clusters` data clusters (numbered from 2) of `bytesPerCluster` bytes, 512-byte
    // sectors. Below 4085 clusters the volume is FAT12, else FAT16.
    CMemoryFat(uint32_t bytesPerCluster, uint32_t clusters);

    uint32_t BytesPerCluster() const { return m_nBytesPerCluster; }
    // The highest data cluster number.
    uint32_t LastDataCluster() const { return m_nClusters + 1; }
    uint64_t Offset(uint32_t cluster) const;
    // Writes `data` from byte `at` of `cluster` on, running on into the following clusters.
    void Put(uint32_t cluster, const std::vector<uint8_t>& data, uint32_t at = 0);
    // Sets the cluster's entry in the allocation table (12 or 16 bits by the volume's kind).
    void SetFatEntry(uint32_t cluster, uint32_t value);
    std::vector<uint8_t>& Bytes() { return m_bytes; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    // A driver over a copy of the bytes, or over `source` (which must hold them).
    std::unique_ptr<CFATDriver> Open() const;
    static std::unique_ptr<CFATDriver> Open(std::unique_ptr<CSectorSource> source);

private:
    uint32_t m_nBytesPerCluster;
    uint32_t m_nClusters;
    uint64_t m_nDataOffset = 0;
    std::vector<uint8_t> m_bytes;
};
