#pragma once
// The catalog of one scan of a volume: a tree whose root is named after the drive. The
// entries the file system still holds sit in their own folders under it, under their own
// names; what was found in folders no longer reached from the root sits under "Lost folders";
// every carved item nothing else explains sits under LostFiles.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "fs/FileRecord.h"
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
    // Files an item that entry `record` explains in the entry's folder (below "Lost folders/"
    // and `lostFolder` when that is not empty), under the entry's name and with its times.
    CFSFile* FileRecordItem(const SFileRecord& record, SFoundItem found, const std::string& lostFolder = {});
    // Moves a carved item into the folder of `record`, under its name and with its times.
    void Rename(CFSFile& item, const SFileRecord& record, const std::string& lostFolder = {});

    static constexpr const char* kLostFoldersName = "Lost folders";

private:
    std::unique_ptr<CFSFile> MakeFile() const;
    // The folder at `path` ('/'-separated) below the root, made as needed.
    CDirectory* FolderAt(const std::string& path);
    CDirectory* RecordFolder(const SFileRecord& record, const std::string& lostFolder);

    CFSDriver& m_volume;
    std::map<std::string, CDirectory*> m_folders;
    std::unique_ptr<CDirectory> m_pRoot;
    CDirectory* m_pLostFiles = nullptr;
    CDirectory* m_pDeletedFiles = nullptr;
};
