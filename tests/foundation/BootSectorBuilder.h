#pragma once
// Hand-made FAT and NTFS boot sectors, field by field, and volumes in memory built around
// them: what the hostile-boot-sector and addressing tests feed the drivers.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Defaults: a FAT16 volume of 40000 sectors of 512 bytes, 4 sectors per cluster, 4 reserved
// sectors, 2 FATs of 200 sectors and 512 root entries (data region at sector 436, 9891
// clusters).
struct SFatBootFields {
    uint16_t bytesPerSector = 512;
    uint8_t sectorsPerCluster = 4;
    uint16_t reservedSectors = 4;
    uint8_t numFats = 2;
    uint16_t rootEntries = 512;
    uint16_t totalSectors16 = 0;
    uint16_t fatSize16 = 200;
    uint32_t totalSectors32 = 40000;
    uint32_t fatSize32 = 0;
    uint32_t rootCluster = 2;
    uint16_t signature = 0xAA55;
};

// Defaults: "NTFS    ", 512-byte sectors, 8 sectors per cluster, 8003 total sectors.
struct SNtfsBootFields {
    std::string oem = "NTFS    ";  // the 8 bytes at offset 3
    uint16_t bytesPerSector = 512;
    uint8_t sectorsPerCluster = 8;
    uint64_t totalSectors = 8003;
    uint16_t signature = 0xAA55;
};

std::array<uint8_t, 512> MakeFatBootSector(const SFatBootFields& fields);
std::array<uint8_t, 512> MakeNtfsBootSector(const SNtfsBootFields& fields);

// `deviceBytes` zero bytes with `boot` at the start (cut short when the device is smaller).
std::vector<uint8_t> MakeVolumeBytes(const std::array<uint8_t, 512>& boot, uint64_t deviceBytes);
