/*
 * Opens a volume in a fixed order and holds what the file-system drivers share: the boot sector
 * copy, the display texts and empty default answers. Open sets the names, attaches the source,
 * mounts, then calls the derived LayOut, stopping at the first step that fails.
 */
#include "fs/FSDriver.h"

#include <cstdio>
#include <cstring>
#include <vector>

CFSDriver::~CFSDriver() = default;

bool CFSDriver::Open(std::unique_ptr<CSectorSource> source, int32_t driveType, const std::string& displayName,
                     const std::string& devicePath)
{
    Bind(driveType, displayName, devicePath);
    return OpenVolume(std::move(source)) && Mount() && LayOut();
}

bool CFSDriver::ReadBootSector()
{
    // The qualified call skips any override, so a derived Mount can call ReadBootSector without
    // recursing.
    if (!CDriver::Mount())
        return false;
    // Enough whole sectors of the medium to fill the 512-byte copy.
    const uint32_t sector = m_nBytesPerSector;
    // Rounds up: 128-byte sectors give 4, 4096-byte sectors give 1.
    const uint32_t count = (512 + sector - 1) / sector;
    std::vector<uint8_t> buffer(uint64_t{sector} * count);
    if (!ReadSectors(0, buffer.data(), sector, count))
        return false;
    std::memcpy(m_bootSector.data(), buffer.data(), m_bootSector.size());
    return true;
}

std::string CFSDriver::FileSystemName() const
{
    switch (m_nFileSystemKind) {
    case kFsFat12: return "FAT12";
    case kFsFat16: return "FAT16";
    case kFsFat32: return "FAT32";
    case kFsNtfs: return "NTFS";
    case kFsExfat: return "exFAT";
    case kFsRaw: return "raw";
    default: return "";
    }
}

std::string CFSDriver::GetCapacityText() const
{
    return CapacityText(uint64_t{m_nClusterCount} * m_nBytesPerCluster);
}

std::string CapacityText(uint64_t capacity)
{
    char text[32];
    // Exactly 1 GiB still prints as "1024 MB"; whole megabytes are rounded down.
    if (capacity > (uint64_t{1} << 30))
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(capacity) / double(uint64_t{1} << 30));
    else
        std::snprintf(text, sizeof text, "%d MB", static_cast<int>(capacity / 1048576));
    return text;
}

// Defaults for a driver that does not override them: callers get empty results, not an error.
SFileRecords CFSDriver::ReadFileRecords(std::stop_token) { return {}; }
bool CFSDriver::IsFolderStart(uint32_t, const uint8_t*) const { return false; }
bool CFSDriver::IsFolderContinuation(uint32_t, const uint8_t*) const { return false; }
SFileRecords CFSDriver::ReadFolderTree(uint32_t, std::stop_token) { return {}; }
bool CFSDriver::ClusterInUse(uint32_t) { return false; }
