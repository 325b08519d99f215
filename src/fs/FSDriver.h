#pragma once
// What the FAT, exFAT and NTFS drivers have in common: opening a volume, its layout and a copy of
// its boot sector. A file system answers geometry (and, later, what it still knows of its
// files); the scan, the carving and the catalog are engine code above it.
#include <array>
#include <memory>
#include <string>

#include "fs/Driver.h"
#include "fs/FileRecord.h"

// "1.9 GB" or "250 MB", as the device page shows a drive's capacity.
std::string CapacityText(uint64_t bytes);

class CFSDriver : public CDriver {
public:
    ~CFSDriver() override;

    // Binds the driver to `source`, mounts it and lays out the volume. False when the volume
    // is not one this driver accepts.
    virtual bool Open(std::unique_ptr<CSectorSource> source, int32_t driveType, const std::string& displayName,
                      const std::string& devicePath);
    // Why Open refused the volume, in a few words ("cluster heap past the volume's end"); empty
    // when the driver gives no reason.
    const std::string& OpenProblem() const { return m_strOpenProblem; }
    // "File system" column of the device list: FAT12, FAT16, FAT32, exFAT, NTFS.
    std::string FileSystemName() const;
    std::string GetCapacityText() const;
    // The bytes an item of `size` bytes occupies on disk.
    virtual uint64_t SizeOnDisk(uint64_t size) const = 0;

    const std::array<uint8_t, 512>& BootSector() const { return m_bootSector; }

    // What the file system still knows of its files: every file reached from the root, live
    // and deleted. Empty when nothing can be read (a formatted card, a damaged table).
    virtual SFileRecords ReadFileRecords(std::stop_token stop);
    // Whether cluster `cluster`, whose bytes are `data` (a whole cluster), begins a folder
    // (as a FAT folder does with its "." and ".." entries).
    virtual bool IsFolderStart(uint32_t cluster, const uint8_t* data) const;
    // Whether cluster `cluster` (its bytes `data`) is a later cluster of a folder whose chain
    // is gone: entries without a "." entry before them.
    virtual bool IsFolderContinuation(uint32_t cluster, const uint8_t* data) const;
    // The files under the folder that begins (or goes on) at `cluster` and its subfolders,
    // with folder paths from that folder down ("" for its own files).
    virtual SFileRecords ReadFolderTree(uint32_t cluster, std::stop_token stop);
    // Whether the allocation map marks `cluster` as used; false when there is no map.
    virtual bool ClusterInUse(uint32_t cluster);

protected:
    // The geometry, then sector 0 into the boot sector copy (at least 512 bytes are read).
    bool ReadBootSector();
    virtual bool LayOut() = 0;

    std::array<uint8_t, 512> m_bootSector{};
    std::string m_strOpenProblem;
};
