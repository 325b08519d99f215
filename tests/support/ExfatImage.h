#pragma once
// An exFAT volume built in memory byte by byte, as the format lays it out, for hostile cases
// and fuzzing: both boot regions with their checksums, one FAT, the allocation bitmap in
// cluster 2 and the root folder in cluster 3 (no up-case table: nothing here needs one).
// Knows nothing of the driver: every byte is written from the format's own description.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/SectorSource.h"

// The boot sector's fields, as WriteBootRegions writes them.
struct SExfatFields {
    uint8_t sectorShift = 9;
    uint8_t clusterShift = 0;
    uint8_t numberOfFats = 1;
    uint16_t volumeFlags = 0;
    uint16_t revision = 0x0100;
    uint64_t volumeLength = 0;  // sectors
    uint32_t fatOffset = 0;
    uint32_t fatLength = 0;
    uint32_t clusterHeapOffset = 0;
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 3;
};

// One file or folder's entry set.
struct SExfatSetSpec {
    std::u16string name;
    uint32_t firstCluster = 0;
    uint64_t length = 0;
    uint64_t validLength = ~uint64_t{0};  // ~0: the length
    bool noFatChain = true;
    bool directory = false;
    bool deleted = false;  // every in-use bit cleared, as a deletion leaves it
    uint32_t created = 0x5A8F6C21;   // 2025-04-15 13:33:02
    uint32_t modified = 0x5A8F6C21;
    uint8_t created10ms = 0;
    uint8_t modified10ms = 0;
    uint8_t createdUtcOffset = 0;    // bit 7: valid; bits 0-6: quarter hours
    uint8_t modifiedUtcOffset = 0;
};

// The entry set's bytes: file entry, stream extension, name entries, with the set checksum.
std::vector<uint8_t> ExfatSet(const SExfatSetSpec& set);

class CExfatImage {
public:
    // `clusterCount` clusters of `clusterBytes` bytes (at most 8 * clusterBytes, for the
    // bitmap to fit in one cluster) on `sectorBytes`-byte sectors. The volume length field
    // claims at least 1 MiB, as the format asks; the bytes end with the last cluster.
    CExfatImage(uint32_t clusterBytes, uint32_t clusterCount, uint32_t sectorBytes = 512);

    std::vector<uint8_t>& Bytes() { return m_bytes; }
    SExfatFields& Fields() { return m_fields; }
    // Both boot regions from Fields(), each with its checksum sector.
    void WriteBootRegions();
    uint64_t Offset(uint32_t cluster) const;
    uint32_t ClusterBytes() const { return m_clusterBytes; }
    uint32_t RootCluster() const { return 3; }

    void SetFat(uint32_t cluster, uint32_t value);
    // Links `clusters` in order and ends the chain after the last.
    void Chain(const std::vector<uint32_t>& clusters);
    void SetUsed(uint32_t cluster, bool used = true);
    // Writes `bytes` into the volume from `at` bytes into `cluster`.
    void Put(uint32_t cluster, size_t at, const std::vector<uint8_t>& bytes);
    // Appends `entries` after the entries already put into the folder starting at `cluster`.
    void AddEntries(uint32_t cluster, const std::vector<uint8_t>& entries);

    std::unique_ptr<CMemorySource> Source() const;

private:
    uint32_t m_sectorBytes;
    uint32_t m_clusterBytes;
    SExfatFields m_fields;
    std::vector<uint8_t> m_bytes;
    std::vector<std::pair<uint32_t, size_t>> m_used;  // folder cluster -> bytes of entries put
};
