#include "fs/ntfs/MftFiles.h"

#include <algorithm>
#include <unordered_map>


namespace {

constexpr uint64_t kRootRecord = 5;
// Records 0 to 15 are the file system's own ($MFT, $Bitmap, $Extend, ...).
constexpr uint64_t kFirstUserRecord = 16;

using EntryIndex = std::unordered_map<uint64_t, SMftEntry*>;

// A record's sequence number goes up by one when it is freed: a folder deleted after its
// files (or with them) still is the folder they name, one sequence number on.
bool SameRecord(const SMftEntry& entry, uint16_t referencedSequence)
{
    return referencedSequence == 0 || entry.sequence == referencedSequence ||
           (!entry.inUse && entry.sequence == static_cast<uint16_t>(referencedSequence + 1));
}

SMftEntry* Find(const EntryIndex& index, uint64_t reference)
{
    const auto it = index.find(ReferenceRecord(reference));
    return it == index.end() || !SameRecord(*it->second, ReferenceSequence(reference)) ? nullptr : it->second;
}

// Extension records carry the attributes that did not fit in their base record: their data
// extents belong to the base's stream.
void JoinExtensions(std::vector<SMftEntry>& entries, const EntryIndex& index)
{
    for (SMftEntry& extension : entries) {
        if (extension.baseReference == 0 || !extension.hasData)
            continue;
        SMftEntry* base = Find(index, extension.baseReference);
        if (base == nullptr || base->baseReference != 0 || base == &extension)
            continue;
        base->hasData = true;
        base->transformed |= extension.transformed;
        if (extension.sizeKnown && !base->sizeKnown) {
            base->sizeKnown = true;
            base->size = extension.size;
            base->resident = extension.resident;
        }
        for (SMftDataExtent& e : extension.extents)
            base->extents.push_back(std::move(e));
        extension.extents.clear();
    }
}

struct SPlace {
    std::string folder;
    bool rooted = false;  // the chain of folders reached the root
    bool system = false;  // it went through a system record ($Extend and the like)
};

// The folders from the root down to the file. Where the chain breaks (a parent that is
// missing, reused by another file, no folder, part of a loop, or deeper than kMaxFolderDepth) the
// path starts at the last folder that could be followed, as a lost folder's files do: the
// user still sees the names that survive, and nothing is filed under a folder it never was in.
SPlace Place(const SMftEntry& file, const EntryIndex& index)
{
    SPlace place;
    std::vector<const SMftEntry*> chain;
    uint64_t reference = file.parentReference;
    while (chain.size() < kMaxFolderDepth) {
        const uint64_t record = ReferenceRecord(reference);
        if (record == kRootRecord) {
            place.rooted = true;
            break;
        }
        if (record < kFirstUserRecord) {
            place.system = true;
            break;
        }
        const SMftEntry* folder = Find(index, reference);
        if (folder == nullptr || folder->baseReference != 0 || !folder->directory || !folder->hasName ||
            std::find(chain.begin(), chain.end(), folder) != chain.end())
            break;
        chain.push_back(folder);
        reference = folder->parentReference;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!place.folder.empty())
            place.folder += '/';
        place.folder += (*it)->name;
    }
    return place;
}

// Fills the runs of `record` from `entry`'s data stream; true when they are trusted.
// Sparse parts have no clusters: such a file's runs are not trusted and hold only its
// clusters on disk. Compressed and encrypted files are not trusted either: their clusters
// do not hold the file's bytes as they are.
bool TakeRuns(SMftEntry& entry, const SVolumeClusters& volume, SFileRecord& record)
{
    auto& extents = entry.extents;
    std::sort(extents.begin(), extents.end(),
              [](const SMftDataExtent& a, const SMftDataExtent& b) { return a.startVcn < b.startVcn; });
    bool trusted = entry.sizeKnown && !entry.transformed && !extents.empty() && extents.front().startVcn == 0;
    uint64_t nextVcn = 0;
    uint64_t clusters = 0;
    for (const SMftDataExtent& extent : extents) {
        if (!extent.runsValid || extent.startVcn != nextVcn)
            trusted = false;
        nextVcn = extent.lastVcn + 1;
        for (const SNtfsRun& run : extent.runs) {
            const uint64_t first = static_cast<uint64_t>(run.lcn);
            if (run.sparse || first < volume.first || run.length > uint64_t{volume.last} - first + 1 ||
                first > volume.last) {
                trusted = false;
                continue;
            }
            clusters += run.length;
            auto& runs = record.runs;
            if (!runs.empty() && uint64_t{runs.back().first} + runs.back().count == first)
                runs.back().count += static_cast<uint32_t>(run.length);
            else
                runs.push_back(SClusterRun{static_cast<uint32_t>(first), static_cast<uint32_t>(run.length)});
        }
    }
    // Runs that share clusters would read some twice: no file system writes that.
    std::vector<SClusterRun> sorted = record.runs;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < sorted.size(); ++i)
        if (uint64_t{sorted[i - 1].first} + sorted[i - 1].count > sorted[i].first)
            trusted = false;
    // Rounded up without adding first: a size near 2^64 must not wrap to a few clusters.
    const uint64_t cluster = volume.bytesPerCluster;
    const uint64_t needed = cluster ? entry.size / cluster + (entry.size % cluster != 0) : 0;
    if (clusters < needed)
        trusted = false;
    record.firstCluster = record.runs.empty() ? 0 : record.runs.front().first;
    return trusted;
}

}  // namespace

SFileRecords BuildFileRecords(std::vector<SMftEntry> entries, const SVolumeClusters& volume, int untrustedSoFar)
{
    SFileRecords result;
    result.untrusted = untrustedSoFar;
    EntryIndex index;
    index.reserve(entries.size());
    for (SMftEntry& e : entries)
        index.emplace(e.number, &e);
    JoinExtensions(entries, index);

    for (SMftEntry& entry : entries) {
        if (entry.baseReference != 0 || entry.directory || !entry.hasName || entry.number < kFirstUserRecord)
            continue;
        const SPlace place = Place(entry, index);
        if (place.system || (place.rooted && place.folder.empty() && entry.name[0] == '$'))
            continue;
        SFileRecord record;
        record.folder = place.folder;
        record.name = entry.name;
        record.size = entry.sizeKnown ? entry.size : 0;
        record.created = entry.created;
        record.modified = entry.modified;
        record.deleted = !entry.inUse;
        if (!entry.complete) {
            // A broken attribute length ended the walk: what came after it, the data
            // stream among it, is unknown.
            record.runsKnown = false;
            if (entry.hasData && !entry.resident)
                TakeRuns(entry, volume, record);
        } else if (!entry.hasData) {
            // No data stream: an empty file, unless its stream sat in an extension record
            // that is gone.
            record.runsKnown = !entry.hasAttributeList;
        } else if (entry.resident) {
            // The data is kept inside the record (a few hundred bytes at most): no clusters
            // to name. Not known, and nothing wrong either.
            record.runsKnown = false;
        } else {
            record.runsKnown = TakeRuns(entry, volume, record);
        }
        if (!record.runsKnown && !(entry.resident && entry.complete))
            ++result.untrusted;
        result.files.push_back(std::move(record));
    }
    return result;
}
