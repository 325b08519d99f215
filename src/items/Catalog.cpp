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

CFSFile* CCatalog::FileFoundItem(uint32_t firstCluster, SFoundItem found)
{
    std::unique_ptr<CFSFile> item;
    if (m_volume.FileSystemKind() == kFsNtfs)
        item = std::make_unique<CNTFSFile>();
    else
        item = std::make_unique<CFATFile>();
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
