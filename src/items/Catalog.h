#pragma once
// The catalog of one scan of a volume: a small tree whose root is named after the drive,
// with the file system's special folders under it and every carved item under LostFiles.
#include <cstdint>
#include <memory>

#include "items/DirEntry.h"

class CFSDriver;

class CCatalog {
public:
    // The root and LostFiles, and on NTFS an (empty) DeletedFiles, of `volume`'s entry kinds.
    explicit CCatalog(CFSDriver& volume);
    CCatalog(const CCatalog&) = delete;
    CCatalog& operator=(const CCatalog&) = delete;

    CDirectory* RootFolder() const { return m_pRoot.get(); }
    CDirectory* LostFilesFolder() const { return m_pLostFiles; }
    // Null but on NTFS.
    CDirectory* DeletedFilesFolder() const { return m_pDeletedFiles; }

    // Files an item carved at `firstCluster` under LostFiles as "Cluster_<first cluster>.<type>"
    // and returns its entry.
    CFSFile* FileFoundItem(uint32_t firstCluster, SFoundItem found);

private:
    CFSDriver& m_volume;
    std::unique_ptr<CDirectory> m_pRoot;
    CDirectory* m_pLostFiles = nullptr;
    CDirectory* m_pDeletedFiles = nullptr;
};
