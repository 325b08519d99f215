#pragma once
// NTFS volumes: the boot sector's checks and layout, and what the MFT still knows.
#include <vector>

#include "fs/FSDriver.h"

class CNTFSDriver : public CFSDriver {
public:
    CNTFSDriver() { m_nFileSystemKind = kFsNtfs; }

    uint64_t ClusterToSector(uint32_t cluster) const override;
    bool Mount() override;

    uint64_t SizeOnDisk(uint64_t size) const override { return size; }

    SFileRecords ReadFileRecords(std::stop_token stop) override;
    // From $Bitmap, read the first time it is asked.
    bool ClusterInUse(uint32_t cluster) override;

protected:
    bool LayOut() override;

private:
    bool m_bitmapRead = false;
    std::vector<uint8_t> m_bitmap;
};
