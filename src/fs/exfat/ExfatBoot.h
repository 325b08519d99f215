#pragma once
// The exFAT boot region: a boot sector, eight extended boot sectors, the OEM parameters, a
// reserved sector and the checksum sector, twelve sectors in all; the main region at sector
// 0 and its backup at sector 12. Every field is checked before the layout trusts it.
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint32_t kExfatBootRegionSectors = 12;
inline constexpr uint32_t kExfatMaxClusterBytes = 32u << 20;

struct SExfatBoot {
    uint64_t volumeLength = 0;       // sectors
    uint32_t fatOffset = 0;          // sectors
    uint32_t fatLength = 0;          // sectors
    uint32_t clusterHeapOffset = 0;  // sectors
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 0;
    uint16_t volumeFlags = 0;
    uint8_t bytesPerSectorShift = 0;
    uint8_t sectorsPerClusterShift = 0;
    uint8_t numberOfFats = 0;

    uint32_t BytesPerSector() const { return 1u << bytesPerSectorShift; }
    uint32_t BytesPerCluster() const { return 1u << (bytesPerSectorShift + sectorsPerClusterShift); }
    // The FAT in use: the second one of a volume with two when its flags say so.
    uint64_t ActiveFatSector() const
    {
        return fatOffset + ((numberOfFats == 2 && (volumeFlags & 1)) ? uint64_t{fatLength} : 0);
    }
};

// The sector size a boot sector (its first 512 bytes) declares, when it is an exFAT one with
// a shift the format allows (9..12); 0 otherwise.
uint32_t ExfatSectorBytes(const uint8_t* bootSector);
// The checksum of a boot region's first eleven sectors, without the volume flags and the
// percentage in use (which change without the checksum being written again).
uint32_t ExfatBootChecksum(const uint8_t* region, uint32_t bytesPerSector);
// Checks a whole boot region (`length` bytes: twelve sectors of the size its boot sector
// declares) and reads its fields into `boot`. Empty when sound; otherwise what is wrong, in a
// few words for the user.
std::string CheckExfatBootRegion(const uint8_t* region, size_t length, SExfatBoot& boot);
