#pragma once
// FAT12, FAT16 and FAT32 volumes: the boot sector's checks and layout, cluster addressing and
// allocation-table entries.
#include <vector>

#include "fs/FSDriver.h"
#include "fs/fat/FATChain.h"

class CFATDriver : public CFSDriver {
public:
    CFATDriver() = default;

    uint64_t ClusterToSector(uint32_t cluster) const override;
    bool Mount() override;
    // The entry of `cluster` in FAT copy `copy` (0 is the first); 0 outside the data clusters.
    uint32_t GetFatEntry(uint32_t cluster, uint8_t copy);
    // The number of data clusters the boot sector declares.
    uint32_t CountOfClusters() const { return m_nCountOfClusters; }

    uint64_t SizeOnDisk(uint64_t size) const override;

    // The directory tree (FATTree): files reached from the root, or from a lost folder.
    SFileRecords ReadFileRecords(std::stop_token stop) override;
    bool IsFolderStart(uint32_t cluster, const uint8_t* data) const override;
    bool IsFolderContinuation(uint32_t cluster, const uint8_t* data) const override;
    SFileRecords ReadFolderTree(uint32_t cluster, std::stop_token stop) override;
    // Bad-cluster marks count as used.
    bool ClusterInUse(uint32_t cluster) override;

protected:
    bool LayOut() override;

private:
    uint16_t Word(size_t offset) const { return uint16_t(m_bootSector[offset] | m_bootSector[offset + 1] << 8); }
    uint32_t DWord(size_t offset) const { return uint32_t(Word(offset)) | uint32_t(Word(offset + 2)) << 16; }
    bool ReadFatSector(uint64_t sector, uint8_t* into);
    // The first table copy, as the directory walk reads it.
    SFATTable Table();

    uint32_t m_nCountOfClusters = 0;
    uint32_t m_nReservedSectors = 0;
    uint32_t m_nSectorsPerFat = 0;
    uint64_t m_nFatSectorCached = 0;  // 0: none (sector 0 is the boot sector)
    std::vector<uint8_t> m_fatSectors;  // the cached sector and, for FAT12, the one after it
};
