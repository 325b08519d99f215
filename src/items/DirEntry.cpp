/*
 * Keeps the tree of folders and entries and turns an entry's facts into the texts shown for it. A
 * folder owns its children, while a child points back to its parent without owning it. Add and
 * Take keep the two in step, and GetPath and ItemPath depend on those back pointers to build a
 * path from the bottom up. The date, duration and media texts are empty when their value is
 * unknown.
 */
#include "items/DirEntry.h"

#include <algorithm>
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
        // Only the topmost folder shows a device path, and only when it has an owner; otherwise
        // its plain name is used.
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
    // Details are loaded on first use, before m_nQuality is read, since loading may change it. An
    // override of LoadDetails that leaves m_bDetailsLoaded false is run again on each call.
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

std::unique_ptr<CDirEntry> CDirectory::Take(const CDirEntry* child)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == child) {
            // Moved out before the erase, which would otherwise destroy the entry together with
            // its slot.
            std::unique_ptr<CDirEntry> taken = std::move(*it);
            m_children.erase(it);
            taken->m_pParent = nullptr;
            return taken;
        }
    }
    return nullptr;
}

int64_t CurrentTime() { return static_cast<int64_t>(std::time(nullptr)); }

std::string ItemPath(const CDirEntry& entry)
{
    // Passing the root as the stop keeps the device path out of the result. For the root itself
    // the path is empty and just its name is returned.
    const CDirEntry* root = &entry;
    while (root->m_pParent != nullptr)
        root = root->m_pParent;
    return entry.GetPath(root) + entry.m_strName;
}

// An existing item both overwritten and unreadable reads "existing, damaged" with the word given
// once, while a deleted one reads "deleted, overwritten, damaged".
std::string StateText(const SFoundItem& found)
{
    std::string text;
    switch (found.state) {
    case EItemState::Existing: text = "existing"; break;
    case EItemState::Deleted: text = "deleted"; break;
    case EItemState::Lost: text = "lost"; break;
    }
    // Its data is not what its name promises: written over once deleted, else damaged.
    if (found.overwritten)
        text += found.state == EItemState::Deleted ? ", overwritten" : ", damaged";
    if (found.pastEnd)
        return text + ", past the end of the image";
    // Parts the medium refused to give come out as zeros.
    if (found.unreadable && !(found.overwritten && found.state != EItemState::Deleted))
        text += ", damaged";
    return text;
}

std::string DateText(int64_t time)
{
    if (time == 0)
        return {};
    const auto t = static_cast<std::time_t>(time);
    std::tm local {};
    if (localtime_r(&t, &local) == nullptr)
        return {};
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// The negated comparison also turns away NaN, and the upper bound keeps the cast to an integer in
// range.
std::string DurationText(double seconds)
{
    // Rounded to the second, and never "0:00" for a film that lasts at all.
    if (!(seconds > 0) || seconds > 1e9)
        return {};
    // 0.3 rounds to 0 and is raised to 1, giving "0:01"; 3725.4 becomes 3725 and gives "1:02:05".
    const auto whole = std::max<uint64_t>(static_cast<uint64_t>(seconds + 0.5), 1);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned>(whole / 60 % 60), static_cast<unsigned>(whole % 60));
    else
        std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(whole / 60),
                      static_cast<unsigned>(whole % 60));
    return text;
}

std::string MediaText(const CFSFile& item)
{
    std::string text;
    if (item.m_nPixelWidth != 0 && item.m_nPixelHeight != 0)
        text = std::to_string(item.m_nPixelWidth) + " x " + std::to_string(item.m_nPixelHeight);
    const std::string duration = DurationText(item.m_dDurationSeconds);
    if (!text.empty() && !duration.empty())
        text += ", ";
    return text + duration;
}
