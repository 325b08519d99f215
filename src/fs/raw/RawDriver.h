#pragma once
// A drive with no file system this program reads (another file system, a wiped boot sector,
// a whole disk without a partition table): scanned raw, every 512-byte sector (or every
// sector of a medium with larger ones) a possible picture start. Nothing is known of files.
#include "fs/FSDriver.h"

class CRawDriver : public CFSDriver {
public:
    // What the device page says of such a drive.
    static constexpr const char* kDescription = "unknown file system, raw scan";
    static constexpr uint32_t kUnitBytes = 512;

    uint64_t ClusterToSector(uint32_t cluster) const override;
    uint64_t SizeOnDisk(uint64_t size) const override;

protected:
    bool LayOut() override;
};
