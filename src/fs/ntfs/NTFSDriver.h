#pragma once
// NTFS volumes: the boot sector's checks and layout, and the carving of pictures from every
// cluster. The catalog gets LostFiles for the finds and an (empty) DeletedFiles.
#include "fs/FSDriver.h"

class CNTFSDirectory : public CDirectory {};
class CNTFSFile : public CFSFile {};

class CNTFSDriver : public CFSDriver {
public:
    CNTFSDriver() { m_nFileSystemKind = kFsNtfs; }

    uint64_t ClusterToSector(uint32_t cluster) const override;
    bool Mount() override;
    bool ScanCluster(uint32_t cluster, CVisitedBitmap& visited, CFoundItemSink& sink,
                     const std::stop_token& stop) override;
    CDirectory* DeletedFilesFolder() const { return m_pDeletedFiles; }

protected:
    bool LayOut() override;
    void CreateRootFolders() override;
    uint64_t SizeOnDisk(uint64_t size) const override { return size; }

private:
    CDirectory* m_pDeletedFiles = nullptr;
};
