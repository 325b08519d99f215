#pragma once
// NTFS volumes: the boot sector's checks and layout.
#include "fs/FSDriver.h"

class CNTFSDriver : public CFSDriver {
public:
    CNTFSDriver() { m_nFileSystemKind = kFsNtfs; }

    uint64_t ClusterToSector(uint32_t cluster) const override;
    bool Mount() override;

    uint64_t SizeOnDisk(uint64_t size) const override { return size; }

protected:
    bool LayOut() override;
};
