#include "items/DirEntry.h"

#include <array>
#include <cinttypes>
#include <cstdio>

#include "fs/FSDriver.h"

std::string FormatSizeText(uint64_t bytes, bool withBytes)
{
    char text[64];
    const uint64_t kb = (bytes > 0 && bytes < 1024) ? 1 : bytes / 1024;
    if (withBytes)
        std::snprintf(text, sizeof text, "%" PRIu64 " KB (%" PRIu64 " Bytes)", kb, bytes);
    else
        std::snprintf(text, sizeof text, "%" PRIu64 " KB", kb);
    return text;
}

std::string QualityText(int32_t quality)
{
    switch (quality) {
    case kQualityExcellent: return "Excellent";
    case kQualityGood: return "Good";
    case kQualityPoor: return "Poor";
    default: return "Existing";
    }
}

std::string CDirEntry::GetPath(const CDirEntry* stop) const
{
    std::string path;
    for (const CDirectory* dir = m_pParent; dir != nullptr && dir != stop; dir = dir->m_pParent) {
        const bool isRoot = dir->m_pParent == nullptr;
        const std::string name =
            isRoot && dir->m_pOwner != nullptr ? dir->m_pOwner->DevicePath() + ":" : dir->m_strName;
        path.insert(0, name + "/");
    }
    return path;
}

std::string CDirEntry::GetSizeText(bool withBytes) const { return FormatSizeText(GetSize(), withBytes); }

std::string CDirEntry::GetSizeOnDiskText(bool withBytes) const
{
    return FormatSizeText(GetSizeOnDisk(), withBytes);
}

std::string CDirEntry::GetQualityText()
{
    if (!m_bDetailsLoaded)
        LoadDetails();
    return QualityText(m_nQuality);
}

CDirEntry* CDirectory::Add(std::unique_ptr<CDirEntry> child)
{
    child->m_pParent = this;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

int64_t CurrentTime() { return static_cast<int64_t>(std::time(nullptr)); }
