#pragma once
// exFAT volumes (every SD card above 32 GB): the boot region's checks (the main one, else its
// backup) and layout, cluster addressing, FAT entries, the allocation bitmap, and what the
// directory tree still knows.
#include <stop_token>
#include <vector>

#include "fs/FSDriver.h"
#include "fs/exfat/ExfatBoot.h"
#include "fs/exfat/ExfatDirectory.h"
#include "fs/fat/FATChain.h"

class CExfatDriver : public CFSDriver {
public:
    CExfatDriver() { m_nFileSystemKind = kFsExfat; }

    uint64_t ClusterToSector(uint32_t cluster) const override;
    // Reads and checks the main boot region, else the backup one.
    bool Mount() override;
    uint64_t SizeOnDisk(uint64_t size) const override;

    // The directory tree (ExfatTree): files reached from the root, or from a lost folder.
    SFileRecords ReadFileRecords(std::stop_token stop) override;
    // A folder's cluster begins with an entry set whose checksum holds. (exFAT folders have no
    // "." entry: a later cluster of a folder that begins with a set looks the same.)
    bool IsFolderStart(uint32_t cluster, const uint8_t* data) const override;
    SFileRecords ReadFolderTree(uint32_t cluster, std::stop_token stop) override;
    // From the allocation bitmap, read the first time it is asked; false when there is none.
    bool ClusterInUse(uint32_t cluster) override;

    // The entry of `cluster` in the active FAT; 0 outside the cluster heap or when unreadable.
    uint32_t GetFatEntry(uint32_t cluster);
    const SExfatBoot& Boot() const { return m_boot; }
    // Whether the main boot region was damaged and the backup one was used.
    bool UsesBackupBootRegion() const { return m_backupRegion; }

protected:
    bool LayOut() override;

private:
    // Checks the region at sector `first` of `sectorBytes`-byte sectors; empty when sound.
    std::string TryBootRegion(uint64_t first, uint32_t sectorBytes);
    SFATTable Table();
    void LoadBitmap(std::stop_token stop);

    SExfatBoot m_boot;
    bool m_backupRegion = false;
    uint64_t m_fatBlockCached = ~uint64_t{0};
    std::vector<uint8_t> m_fatBlock;
    bool m_bitmapRead = false;
    std::vector<uint8_t> m_bitmap;  // bit n: cluster n + 2
};
