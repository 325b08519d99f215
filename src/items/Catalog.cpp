/*
 * Builds the tree of one scan and files found items in it. The constructor makes the root and its
 * fixed folders, choosing NTFS or FAT entry classes by the volume's file system; items and later
 * folders follow the same choice. An item with a file record goes to the folder its record names,
 * one without goes to LostFiles, and Rename can move it from there once a record is known. The
 * root owns the whole tree, so the other folder pointers kept here are plain ones into it.
 */
#include "items/Catalog.h"

#include <cstdio>

#include "carve/PictureFormat.h"
#include "fs/FSDriver.h"
#include "items/FileEntries.h"

namespace {
template <class Folder>
CDirectory* AddFolder(CDirectory& parent, CFSDriver& volume, const char* name)
{
    auto folder = std::make_unique<Folder>();
    folder->m_pOwner = &volume;
    folder->m_strName = name;
    folder->m_nQuality = kQualityExisting;
    folder->SetAllTimes(CurrentTime());
    return static_cast<CDirectory*>(parent.Add(std::move(folder)));
}

template <class Folder>
std::unique_ptr<CDirectory> MakeRoot(CFSDriver& volume)
{
    auto root = std::make_unique<Folder>();
    root->m_pOwner = &volume;
    root->m_strName = volume.DisplayName();
    root->m_nQuality = kQualityExisting;
    return root;
}
}  // namespace

CCatalog::CCatalog(CFSDriver& volume) : m_volume(volume)
{
    if (volume.FileSystemKind() == kFsNtfs) {
        m_pRoot = MakeRoot<CNTFSDirectory>(volume);
        m_pLostFiles = AddFolder<CNTFSDirectory>(*m_pRoot, volume, "LostFiles");
        m_pDeletedFiles = AddFolder<CNTFSDirectory>(*m_pRoot, volume, "DeletedFiles");
    } else {
        m_pRoot = MakeRoot<CFATDirectory>(volume);
        m_pLostFiles = AddFolder<CFATDirectory>(*m_pRoot, volume, "LostFiles");
    }
}

std::unique_ptr<CFSFile> CCatalog::MakeFile() const
{
    if (m_volume.FileSystemKind() == kFsNtfs)
        return std::make_unique<CNTFSFile>();
    return std::make_unique<CFATFile>();
}

// Makes missing parents first by calling itself on the part before the last slash: for
// "DCIM/100CANON" it gets or makes "DCIM", then adds "100CANON" to it. A folder made here is kept
// in m_folders under its full path, so a later item with the same path lands in the same folder.
// An empty path is the root.
CDirectory* CCatalog::FolderAt(const std::string& path)
{
    if (path.empty())
        return m_pRoot.get();
    if (auto it = m_folders.find(path); it != m_folders.end())
        return it->second;
    const size_t slash = path.rfind('/');
    CDirectory* parent = slash == std::string::npos ? m_pRoot.get() : FolderAt(path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    CDirectory* folder = nullptr;
    if (m_volume.FileSystemKind() == kFsNtfs)
        folder = AddFolder<CNTFSDirectory>(*parent, m_volume, name.c_str());
    else
        folder = AddFolder<CFATDirectory>(*parent, m_volume, name.c_str());
    m_folders.emplace(path, folder);
    return folder;
}

// With lostFolder "A" and record folder "DCIM" the path is "Lost folders/A/DCIM"; with both empty
// it is the root.
CDirectory* CCatalog::RecordFolder(const SFileRecord& record, const std::string& lostFolder)
{
    std::string path;
    if (!lostFolder.empty())
        path = std::string(kLostFoldersName) + "/" + lostFolder;
    if (!record.folder.empty())
        path += (path.empty() ? "" : "/") + record.folder;
    return FolderAt(path);
}

namespace {
EItemState StateOf(const SFileRecord& record, const std::string& lostFolder)
{
    // Lost takes precedence, even for a record marked deleted.
    if (!lostFolder.empty())
        return EItemState::Lost;
    return record.deleted ? EItemState::Deleted : EItemState::Existing;
}

void TakeRecordTexts(CFSFile& item, const SFileRecord& record, const std::string& lostFolder)
{
    item.m_strName = record.name;
    item.m_tCreated = record.created;
    item.m_tModified = item.m_tAccessed = record.modified;
    item.m_found.state = StateOf(record, lostFolder);
    // A modified time of 0 counts as none, so the times are then not marked as the file system's
    // own.
    item.m_bFileTimes = record.modified != 0;
}
}  // namespace

CFSFile* CCatalog::FileRecordItem(const SFileRecord& record, SFoundItem found, const std::string& lostFolder)
{
    std::unique_ptr<CFSFile> item = MakeFile();
    // The found item's own format goes before one looked up from the record's name.
    const CPictureFormat* format = found.format != nullptr ? found.format : PictureFormatForName(record.name);
    item->m_strType = format != nullptr ? format->Name() : std::string();
    item->m_nFirstCluster = record.firstCluster;
    item->m_nSize = found.length;
    item->m_nSizeOnDisk = m_volume.SizeOnDisk(found.length);
    item->m_nQuality = kQualityExcellent;
    // The move comes after the last use of `found` and before TakeRecordTexts, which sets the
    // state inside m_found.
    item->m_found = std::move(found);
    TakeRecordTexts(*item, record, lostFolder);
    return static_cast<CFSFile*>(RecordFolder(record, lostFolder)->Add(std::move(item)));
}

void CCatalog::Rename(CFSFile& item, const SFileRecord& record, const std::string& lostFolder)
{
    CDirectory* from = item.m_pParent;
    CDirectory* to = RecordFolder(record, lostFolder);
    // Done before the early return, so that an item staying in its folder still gets its new name,
    // times and state.
    TakeRecordTexts(item, record, lostFolder);
    if (from == nullptr || from == to)
        return;
    // Only ownership changes hands; the entry stays where it is in memory, so pointers to it
    // remain valid.
    if (std::unique_ptr<CDirEntry> taken = from->Take(&item))
        to->Add(std::move(taken));
}

CFSFile* CCatalog::FileFoundItem(uint32_t firstCluster, SFoundItem found)
{
    std::unique_ptr<CFSFile> item = MakeFile();
    const std::string type = found.format != nullptr ? found.format->Name() : std::string();
    char name[48];
    std::snprintf(name, sizeof name, "Cluster_%u.%s", firstCluster, type.c_str());
    item->m_strName = name;
    item->m_strType = type;
    item->SetAllTimes(CurrentTime());
    item->m_nFirstCluster = firstCluster;
    item->m_nSize = found.length;
    item->m_nSizeOnDisk = m_volume.SizeOnDisk(found.length);
    item->m_nQuality = kQualityExcellent;
    item->m_found = std::move(found);
    return static_cast<CFSFile*>(m_pLostFiles->Add(std::move(item)));
}
