#pragma once
// The catalog's entries: folders and the recoverable items in them, their size and quality
// texts, and saving items to a folder. A scan's tree is built by CCatalog (items/Catalog.h).
#include <cstdint>
#include <ctime>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "carve/FileType.h"
#include "items/FoundItem.h"

class CDriver;
class CFSDriver;
class CDirectory;
class CDiskFile;
class COutputFile;
class ISaveView;

enum : int32_t { kQualityExisting = 0, kQualityExcellent = 1, kQualityGood = 2, kQualityPoor = 3 };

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
    // Hands `child` over to the caller; null when it is not a child of this folder.
    std::unique_ptr<CDirEntry> Take(const CDirEntry* child);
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

// A recoverable item: the catalog's entry around a found item's value. Its bytes are read
// by the found item's extents from the volume the caller hands in.
class CFSFile : public CDirEntry {
public:
    // Copies the item's bytes from `volume` into `out`. With a save view it reports progress
    // and honours `stop`. Sectors that cannot be read are written as zeros and set
    // `damaged`; the copy always goes on to the item's end.
    virtual ECopyResult WriteData(CDriver& volume, COutputFile& out, ISaveView* view, bool& damaged,
                                  std::stop_token stop = {});
    // Writes the item as a file named after it into `folder` (which ends with '/'), asking
    // through `view` before it replaces a file; `yesToAll` belongs to one save run.
    ESaveOutcome SaveToFolder(CDriver& volume, const std::string& folder, ISaveView& view, bool& yesToAll,
                              std::stop_token stop = {});
    // As above, as `path` below `folder` (its folders are made as needed).
    ESaveOutcome SaveToFolder(CDriver& volume, const std::string& folder, const std::string& path, ISaveView& view,
                              bool& yesToAll, std::stop_token stop = {});
    // The first part of SaveToFolder: the file written and left open in `file`, whose sync
    // and close (FinishSavedFile) end the save. `file` stays null when no file was made or it
    // was closed already after a failed write; the outcome is then final.
    ESaveOutcome WriteToFolder(CDriver& volume, const std::string& folder, const std::string& path, ISaveView& view,
                               bool& yesToAll, std::stop_token stop, std::unique_ptr<CDiskFile>& file);

    uint32_t m_nFirstCluster = 0;
    // The times are the file system's own (set on the saved file), not the time of the scan.
    bool m_bFileTimes = false;
    // What was found: its format, extents, length and how whole it is.
    SFoundItem m_found;
    // What its decode told: the picture's or a film's frame size, a film's duration; 0 where
    // it is not known.
    uint32_t m_nPixelWidth = 0, m_nPixelHeight = 0;
    double m_dDurationSeconds = 0;
};

// What a save run did, item by item.
struct SSaveCounts {
    int written = 0;  // damaged ones among them
    int damaged = 0;
    int kept = 0;
    int failed = 0;
    size_t handled = 0;  // items taken in hand before the run ended (all of them unless stopped)
    void Count(ESaveOutcome outcome);
};
// The save loop of every front end: each item in turn into `folder` (ending with '/'),
// through `view` (which also hears of each item's start and outcome), until `stop`.
struct SSaveOptions {
    // Saves each item in its folders below the volume's root (DCIM/100CANON/...) rather than
    // all side by side.
    bool keepFolders = false;
};
// Each file is synced behind the copy of the next ones (items/SyncBehind.h): an item's
// outcome, and any error of its file, are told once its data is on the disk, in order.
SSaveCounts SaveItems(CDriver& volume, const std::vector<CFSFile*>& items, const std::string& folder,
                      ISaveView& view, std::stop_token stop = {}, SSaveOptions options = {});

int64_t CurrentTime();
// The entry's folders below the volume's root and its name: "DCIM/100CANON/IMG_0001.JPG",
// "LostFiles/Cluster_123.JPG".
std::string ItemPath(const CDirEntry& entry);
// "existing", "deleted" or "lost"; "deleted, overwritten" (else ", damaged") for an entry
// whose data is not what its name promises.
std::string StateText(const SFoundItem& found);
// "2024-05-01 14:03" in local time; empty for 0.
std::string DateText(int64_t time);
// What the decode told of the item: "4000 x 3000" for a picture, "1920 x 1080, 1:05" for a
// film ("0:42" without a frame size); empty when nothing is known.
std::string MediaText(const CFSFile& item);
// "0:42", "1:02:03"; empty for no duration.
std::string DurationText(double seconds);
