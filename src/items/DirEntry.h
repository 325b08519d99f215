#pragma once
// The catalog: a small tree per opened drive. Its root is named after the drive, the
// driver's special folders sit under it, and every carved picture or film is a file entry
// under LostFiles.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class CFSDriver;
class CDirectory;
class CPictureFormat;
class COutputFile;
class ISaveView;

enum : int32_t { kQualityExisting = 0, kQualityExcellent = 1, kQualityGood = 2, kQualityPoor = 3 };

// Index into the table of type texts; the carving produces kFileTypeJpg and kFileTypeAvi.
using FileType = int;
inline constexpr FileType kFileTypeNone = -1;
inline constexpr FileType kFileTypeJpg = 1;
inline constexpr FileType kFileTypeAvi = 17;
inline constexpr int kFileTypeCount = 25;
// "BMP", "JPG", ..., "TAR"; empty for an index outside the table.
std::string FileTypeText(FileType type);

// Whole kilobytes rounded down, except that 1 to 1023 bytes show as 1 KB.
std::string FormatSizeText(uint64_t bytes, bool withBytes);
std::string QualityText(int32_t quality);

class CDirEntry {
public:
    CDirEntry() = default;
    virtual ~CDirEntry() = default;
    CDirEntry(const CDirEntry&) = delete;
    CDirEntry& operator=(const CDirEntry&) = delete;

    // Folders above the entry, top down to its parent, each followed by '/', stopping
    // below `stop`; the root folder is written as its device's path and a colon.
    virtual std::string GetPath(const CDirEntry* stop = nullptr) const;
    virtual uint64_t GetSize() const { return m_nSize; }
    virtual uint64_t GetSizeOnDisk() const { return m_nSizeOnDisk; }
    virtual std::string GetSizeText(bool withBytes) const;
    virtual std::string GetSizeOnDiskText(bool withBytes) const;
    virtual std::string GetQualityText();
    virtual void LoadDetails() { m_bDetailsLoaded = true; }

    std::string m_strName;
    std::string m_strType;
    uint64_t m_nSize = 0;
    uint64_t m_nSizeOnDisk = 0;
    int64_t m_tCreated = 0;
    int64_t m_tModified = 0;
    int64_t m_tAccessed = 0;
    int32_t m_nQuality = kQualityPoor;
    CFSDriver* m_pOwner = nullptr;
    CDirectory* m_pParent = nullptr;
    bool m_bDetailsLoaded = false;

    void SetAllTimes(int64_t t) { m_tCreated = m_tModified = m_tAccessed = t; }
};

class CDirectory : public CDirEntry {
public:
    CDirectory() { m_nQuality = kQualityExisting; }
    std::string GetSizeText(bool) const override { return {}; }
    std::string GetSizeOnDiskText(bool) const override { return {}; }

    // Appends `child` and takes ownership; returns it.
    CDirEntry* Add(std::unique_ptr<CDirEntry> child);
    const std::vector<std::unique_ptr<CDirEntry>>& Children() const { return m_children; }

private:
    std::vector<std::unique_ptr<CDirEntry>> m_children;
};

// Why an item's copy ended.
enum class ECopyResult { Complete, Stopped, OutputFailed };

// What became of one item saved to a folder.
enum class ESaveOutcome { Written, WrittenDamaged, KeptExisting, Stopped, Failed };
// Whether the outcome counts as recovered.
inline bool IsRecovered(ESaveOutcome o)
{
    return o == ESaveOutcome::Written || o == ESaveOutcome::WrittenDamaged || o == ESaveOutcome::KeptExisting;
}

// A recoverable item: its bytes lie in consecutive clusters from its first cluster.
class CFSFile : public CDirEntry {
public:
    // Copies the item's bytes into `out`. With a save view it reports progress and honours a
    // stop request. Sectors that cannot be read are written as zeros and set `damaged`; the
    // copy always goes on to the item's end.
    virtual ECopyResult WriteData(COutputFile& out, ISaveView* view, bool& damaged);
    // Writes the item as a file named after it into `folder` (which ends with '/'), asking
    // through `view` before it replaces a file; `yesToAll` belongs to one save run.
    ESaveOutcome SaveToFolder(const std::string& folder, ISaveView& view, bool& yesToAll);

    uint32_t m_nFirstCluster = 0;
    // The kind of picture the carving found; null for an entry that was not carved.
    const CPictureFormat* m_pFormat = nullptr;
    // Ends where its format says it ends; false for a picture cut where its data stopped
    // being its own (a fragment's end).
    bool m_bComplete = true;
    // Shaped like a whole picture: listed even when no decoder of ours can show it.
    bool m_bWellFormed = false;
    // One past the last cluster the scan skips because of this item; the clusters from the
    // first one's successor up to here are looked at again when the item is not listed.
    uint32_t m_nClaimedEnd = 0;
};

int64_t CurrentTime();
