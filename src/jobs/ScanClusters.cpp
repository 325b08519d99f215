#include "jobs/ScanClusters.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "carve/Detect.h"
#include "carve/ItemBytes.h"
#include "carve/JpegHeaderWalk.h"
#include "carve/TiffRawFit.h"
#include "carve/VisitedBitmap.h"
#include "fs/FSDriver.h"
#include "io/SectorSource.h"
#include "items/Catalog.h"
#include "items/Views.h"
#include "jobs/FilmJoin.h"
#include "jobs/FragmentJoin.h"
#include "jobs/CleanDecode.h"
#include "jobs/RecordLayouts.h"

namespace {
std::string CountText(uint32_t current, uint32_t last)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u/%u", current, last);
    return text;
}

// A layout an entry's picture was measured along.
struct SEntryLayout {
    SLayout layout;
    const CPictureFormat* format = nullptr;
    SMeasure measure;
};

// An entry of the file system, as the scan uses it.
struct SEntry {
    SFileRecord record;
    std::string lostFolder;  // the lost folder it was read from, or empty
    bool tried = false;      // looked at already: it names an item, or was judged
};

// The scan of one volume: the visited clusters, and the clusters each filed item made the
// scan skip, so that an item that is not listed can give them back. The entries the file
// system still holds are tried where their data begins: an entry whose data holds the
// picture its name promises names the item and lays out its extents (every fragment).
class CClusterScan {
public:
    CClusterScan(CFSDriver& volume, CCatalog& catalog, IScanView& view, int& found, std::stop_token stop,
                 const SScanOptions& options)
        : m_volume(volume), m_catalog(catalog), m_view(view), m_found(found), m_stop(std::move(stop)),
          m_formats(options.formats), m_visited(volume.LastCluster()),
          m_sink(volume, view, found, options.workers, m_stop, options.thumbnails, options.facts)
    {
        if (volume.LastCluster() >= volume.FirstCluster())
            m_ownLengthBudget = m_rawFitBudget = uint64_t{volume.LastCluster()} - volume.FirstCluster() + 1;
    }

    void ReadEntries();
    bool Run();

private:
    void AddEntries(SFileRecords records, const std::string& lostFolder);
    void LookAt(uint32_t cluster);
    bool WorthAFullLook(uint32_t cluster);
    void LookForLostFolder(uint32_t cluster);
    bool TryEntriesAt(uint32_t cluster);
    bool TryEntry(size_t index);
    void FileEntryItem(size_t index, const SLayout& layout, const CPictureFormat& format, const SMeasure& measure);
    void SettleTrailers();
    // Every item's claimed clusters, as [from, to) ranges in cluster order (no two overlap).
    struct SClaim {
        uint32_t from = 0, to = 0;
        CFSFile* item = nullptr;
    };
    std::vector<SClaim> SortedClaims() const;
    void FileOverwritten(size_t index);
    // On an image that ends before its volume: an entry wholly past the end, listed by its
    // name; one that runs past it, listed whole with zeros for what is missing. True when the
    // entry was one of these.
    bool FileAtTheEnd(size_t index);
    void File(uint32_t cluster, const CPictureFormat& format, const SMeasure& measure);
    CFSFile* FileCarved(uint32_t cluster, SFoundItem found);
    uint64_t OwnLength(uint32_t cluster, const CPictureFormat& format, uint64_t size);
    uint64_t RawOwnLength(uint32_t cluster, const CPictureFormat& format, uint64_t size);
    void Claim(CFSFile* item, uint32_t cluster);
    void TakeBack();
    bool LookAgain();
    bool JoinCutPictures();
    void FileJoined(uint32_t cluster, const SJoined& joined, const CPictureFormat& kind);
    // The clusters an item's extents lie in.
    std::vector<SClusterRun> RunsOf(const std::vector<SExtent>& extents) const;
    void SettleUntried();
    bool ReclaimEntryStarts();
    bool Wanted(const CPictureFormat* kind) const { return kind != nullptr && m_formats.Has(kind->Type()); }
    bool VisitedStart(uint32_t first) const
    {
        return first >= m_volume.FirstCluster() && first <= m_volume.LastCluster() && m_visited.Test(first);
    }

    CFSDriver& m_volume;
    CCatalog& m_catalog;
    IScanView& m_view;
    int& m_found;
    std::stop_token m_stop;
    CFormatSet m_formats;
    CVisitedBitmap m_visited;
    // Once the joining of cut pictures took the visited map: what it said of each entry's start.
    bool m_visitedGiven = false;
    std::vector<bool> m_untriedVisited;
    CFoundItemSink m_sink;
    // The clusters each item took, as [from, to) ranges, to be given back if it is not listed.
    std::unordered_map<const CFSFile*, std::vector<std::pair<uint32_t, uint32_t>>> m_claims;
    std::vector<std::pair<uint32_t, uint32_t>> m_givenBack;

    std::vector<SEntry> m_entries;
    std::unordered_multimap<uint32_t, size_t> m_entriesAt;  // first cluster -> entry
    std::unordered_set<uint32_t> m_knownFolders;
    std::map<uint32_t, std::string> m_lostFolderAt;  // first cluster -> folder, of lost folders' files
    std::set<std::tuple<uint32_t, uint64_t, std::string>> m_lostKeys;  // entries read from lost folders
    CEntryClusters m_entryClusters;
    std::unordered_map<const CFSFile*, size_t> m_entryOf;  // items an entry named and laid out
    std::unordered_map<uint32_t, size_t> m_nameAt;  // an entry whose layouts failed names the carved item
    std::unordered_map<uint32_t, CFSFile*> m_carvedAt;  // carved items by first cluster
    // What guessed layouts hold after their pictures' ends, claimed at the scan's end.
    struct STrailer {
        CFSFile* item = nullptr;
        uint64_t pictureLength = 0;
        std::vector<SClusterRun> runs;
    };
    std::vector<STrailer> m_trailers;
    // Clusters that begin a JPEG whose header the walk could not cross: it may run on in
    // another fragment.
    std::set<uint32_t> m_headerCut;
    // Films whose data box is followed by no movie box: they lie in fragments, their movie box
    // after the last one; and films and HEIF pictures whose samples stop being their own. Filed
    // once joined; their data is left for the scan to look through.
    struct SMovieToJoin {
        uint32_t cluster = 0;
        const CPictureFormat* kind = nullptr;
        uint64_t dataEnd = 0;
        std::vector<SMovieSample> items;  // when its movie or meta box lies in its first fragment
        bool listedUnjoined = true;       // as far as its clusters are free, when not joined
    };
    std::vector<SMovieToJoin> m_movies;
    // PNGs whose chunks stop being their own: first cluster, length to the last sound chunk.
    std::vector<std::pair<uint32_t, uint64_t>> m_pngs;
    // CRW starts whose heap does not end along their first fragment, to be joined at the end.
    std::vector<uint32_t> m_crws;
    // TIFF-based RAWs whose data stops being its own after `own` clusters, measured `length`
    // bytes long: joined at the end.
    struct SRawToJoin {
        uint32_t cluster;
        const CPictureFormat* kind;
        uint32_t own;
        uint64_t length;
    };
    std::vector<SRawToJoin> m_raws;
    // Clusters OwnLength may still read.
    uint64_t m_ownLengthBudget = 0;
    // Clusters the RAWs found whole may read again to see whether their data fits: one more
    // pass over the volume in all.
    uint64_t m_rawFitBudget = 0;
    std::vector<uint8_t> m_headPadded;  // a cluster's first sector, the rest zeros
};

void CClusterScan::ReadEntries()
{
    AddEntries(m_volume.ReadFileRecords(m_stop), {});
}

void CClusterScan::AddEntries(SFileRecords records, const std::string& lostFolder)
{
    for (uint32_t c : records.folderClusters)
        m_knownFolders.insert(c);
    for (SFileRecord& record : records.files) {
        if (record.size == 0 || record.firstCluster == 0)
            continue;
        if (!lostFolder.empty() &&
            !m_lostKeys.emplace(record.firstCluster, record.size, record.folder + "/" + record.name).second)
            continue;  // read already, through the lost folder it lies in
        const size_t index = m_entries.size();
        if (!lostFolder.empty())
            m_lostFolderAt[record.firstCluster] = record.folder.empty() ? lostFolder : lostFolder + "/" + record.folder;
        m_entryClusters.Add(record.runs, index);
        m_entriesAt.emplace(record.firstCluster, index);
        m_entries.push_back({std::move(record), lostFolder, false});
    }
    m_entryClusters.Seal();
}

void CClusterScan::Claim(CFSFile* item, uint32_t cluster)
{
    if (m_visited.Test(cluster))
        return;
    MarkVisited(m_visited, cluster);
    auto& ranges = m_claims[item];
    if (!ranges.empty() && ranges.back().second == cluster)
        ++ranges.back().second;
    else
        ranges.emplace_back(cluster, cluster + 1);
}

// Entries whose data begins at `cluster`, the live ones first. True when one of them now
// holds the cluster.
bool CClusterScan::TryEntriesAt(uint32_t cluster)
{
    auto [begin, end] = m_entriesAt.equal_range(cluster);
    std::vector<size_t> untried;
    for (auto it = begin; it != end; ++it)
        if (!m_entries[it->second].tried)
            untried.push_back(it->second);
    std::stable_sort(untried.begin(), untried.end(), [&](size_t a, size_t b) {
        return !m_entries[a].record.deleted && m_entries[b].record.deleted;
    });
    for (size_t i = 0; i < untried.size(); ++i) {
        m_entries[untried[i]].tried = true;
        if (TryEntry(untried[i])) {
            // The others that began here lost their start to this one.
            for (size_t j = i + 1; j < untried.size(); ++j) {
                m_entries[untried[j]].tried = true;
                FileOverwritten(untried[j]);
            }
            return true;
        }
    }
    return false;
}

// An entry names and lays out an item when its data holds the picture its first cluster
// begins: along its own runs when the file system still knows them, else along the first
// guessed layout whose picture reaches its end inside the entry's size.
bool CClusterScan::FileAtTheEnd(size_t index)
{
    const SEntry& entry = m_entries[index];
    const SFileRecord& record = entry.record;
    const uint32_t last = m_volume.LastCluster();
    const uint32_t bpc = m_volume.BytesPerCluster();
    if (!m_volume.EndsEarly() || record.firstCluster < 2 || bpc == 0 || record.size == 0)
        return false;
    // Entries with clusters beyond anything the volume claims are no file of it.
    if (record.firstCluster > m_volume.ClaimedLastCluster())
        return false;
    std::vector<SClusterRun> runs = record.runs;
    const bool guessed = !record.runsKnown || runs.empty();
    if (guessed)
        runs = {{record.firstCluster, static_cast<uint32_t>((record.size + bpc - 1) / bpc)}};
    const bool crosses = std::any_of(runs.begin(), runs.end(), [&](const SClusterRun& r) {
        return uint64_t{r.first} + r.count - 1 > last;
    });
    if (!crosses || !Wanted(PictureFormatForName(record.name)))
        return false;
    SFoundItem found;
    found.format = PictureFormatForName(record.name);
    found.complete = false;
    found.unreadable = true;
    // What lies on the image, in order, up to its end; the rest comes out as zeros.
    std::vector<SClusterRun> inside;
    if (record.firstCluster > last) {
        found.pastEnd = true;
        found.length = record.size;  // as the entry says, though nothing of it is there
    } else {
        bool cutInRun = false;  // the file goes on into the cluster the image ends in
        for (const SClusterRun& r : runs) {
            if (r.first > last)
                break;
            inside.push_back({r.first, static_cast<uint32_t>(std::min<uint64_t>(r.count, uint64_t{last} - r.first + 1))});
            if (uint64_t{r.first} + r.count - 1 > last) {
                cutInRun = true;
                break;
            }
        }
        // A guessed layout is taken only where the named picture really begins.
        if (guessed) {
            const CPictureFormat* format = nullptr;
            SMeasure measure;
            if (!DetectPictureAlong(m_volume, inside, format, measure, m_stop, false) || format != found.format)
                return false;
        }
        found.extents = ExtentsOf(m_volume, inside, record.size);
        uint64_t held = 0;
        for (const SExtent& e : found.extents)
            held += e.length;
        // The part of the cluster the image ends in that it still holds.
        const uint64_t sector = m_volume.ClusterToSector(last + 1);
        const uint64_t partAt = sector == kNoSector ? ~uint64_t{0} : sector * m_volume.BytesPerSector();
        const uint64_t size = m_volume.VolumeSize();
        if (cutInRun && held < record.size && partAt < size) {
            const uint64_t part = std::min(record.size - held, size - partAt);
            if (!found.extents.empty() && found.extents.back().offset + found.extents.back().length == partAt)
                found.extents.back().length += part;
            else
                found.extents.push_back({partAt, part});
        }
        found.length = record.size;
    }
    CFSFile* item = m_catalog.FileRecordItem(record, std::move(found), entry.lostFolder);
    if (!item->m_found.pastEnd) {
        // Only the file system's own chain is claimed: a guess may run over other files.
        for (const SClusterRun& r : guessed ? std::vector<SClusterRun>{} : inside)
            for (uint64_t c = r.first; c < uint64_t{r.first} + r.count; ++c)
                Claim(item, static_cast<uint32_t>(c));
        m_entryOf[item] = index;
        ++m_found;
    }
    m_sink.AddFoundItem(item);
    return true;
}

bool CClusterScan::TryEntry(size_t index)
{
    if (FileAtTheEnd(index))
        return true;
    const SFileRecord& record = m_entries[index].record;
    bool signature = false;
    const uint32_t bpc = m_volume.BytesPerCluster();
    // A guessed layout whose walk reaches the picture's end may still have run through another
    // picture's data to its end marker: one that also decodes cleanly is preferred.
    std::optional<SEntryLayout> walked;
    const std::vector<SLayout> layouts = CandidateLayouts(m_volume, record, index, m_entryClusters);
    // With one layout only, nothing else on the volume says the file was written around
    // other data: its walk is proof enough, and no decode is spent on it.
    const bool choice = layouts.size() > 1;
    for (const SLayout& layout : layouts) {
        const CPictureFormat* format = nullptr;
        SMeasure measure;
        const bool found = DetectPictureAlong(m_volume, layout.runs, format, measure, m_stop, layout.known);
        if (m_stop.stop_requested())
            return false;
        if (!found || !Wanted(format))
            continue;
        signature = true;
        // A deleted file's own layout (an exFAT file without a chain keeps it) holds its
        // picture only while that picture still ends inside it: a camera writes its next
        // pictures first-fit over the deleted file's first clusters.
        if (layout.known && (!record.deleted || measure.complete)) {
            FileEntryItem(index, layout, *format, measure);
            return true;
        }
        if (layout.known)
            continue;
        // A film's size field may claim more than the file: the entry's size ends it.
        const bool decoded = format->IsDecodedForDisplay();
        if (!measure.complete || (decoded && measure.length > record.size))
            continue;
        // A film or a HEIF picture whose samples do not lie where its tables say along the
        // guess was laid around other data: the carving and the joining decide.
        if (std::vector<SMovieSample> samples;
            IsSampledKind(format->Type()) &&
            SamplesAlong(m_volume, layout.runs, measure.length, samples, m_stop) == ESamplesAlong::Elsewhere)
            continue;
        // Laid around other files' data, a picture that ends clusters before the entry's size
        // (a camera trailer aside) may have jumped into a copy of the same picture at another
        // place: copies of one camera's header differ in nothing, and neither do the rest of
        // copies of one picture. Unless it decodes cleanly, with its header inside its first
        // run, the carving and the joining decide then.
        const bool endsShort = decoded && &layout != &layouts.front() && bpc != 0 &&
                               (measure.length + bpc - 1) / bpc < (record.size + bpc - 1) / bpc;
        // A header that runs on past a first run that ends before free clusters (no file the
        // file system lists holds them, only a guess of other deleted files' places) was
        // walked through whatever lay at the jump: its segment lengths may lead into another
        // picture's header, which then ends and decodes as that picture. The joining, which
        // finds each of the header's next markers where it is due, decides.
        auto jumpsFree = [&] {
            if (layout.runs.size() > 1)
                for (uint64_t c = uint64_t{layout.runs[0].first} + layout.runs[0].count; c < layout.runs[1].first; ++c)
                    if (!m_volume.ClusterInUse(static_cast<uint32_t>(c)))
                        return true;
            return false;
        };
        if (format == &JpegPictureFormat() && (endsShort || jumpsFree()) &&
            !JpegHeaderWithin(m_volume, layout.runs.front().first, layout.runs.front().count, m_stop))
            continue;
        // A kind shown by its icon has no decode to tell layouts apart: one along which its
        // structure is whole (a film's movie box where its boxes say) is preferred.
        if (!decoded && !measure.wellFormed) {
            if (!walked)
                walked.emplace(SEntryLayout{layout, format, measure});
            continue;
        }
        if (!decoded || !choice || measure.decoded || DecodesCleanly(m_volume, layout.runs, measure.length, m_stop)) {
            FileEntryItem(index, layout, *format, measure);
            return true;
        }
        if (!walked && !endsShort)
            walked.emplace(SEntryLayout{layout, format, measure});
    }
    if (walked) {
        FileEntryItem(index, walked->layout, *walked->format, walked->measure);
        return true;
    }
    if (signature)
        m_nameAt.try_emplace(record.firstCluster, index);  // the carved fragment is the first such file's start
    else
        FileOverwritten(index);
    return false;
}

void CClusterScan::FileEntryItem(size_t index, const SLayout& layout, const CPictureFormat& format,
                                 const SMeasure& measure)
{
    const SEntry& entry = m_entries[index];
    const std::vector<SClusterRun>& runs = layout.runs;
    SFoundItem found;
    found.format = &format;
    found.extents = ExtentsOf(m_volume, runs, entry.record.size);
    for (const SExtent& e : found.extents)
        found.length += e.length;
    // The file system's own layout holds the whole file, whatever the walk made of it; its
    // shape is what the walk found (a guessed layout is taken only when the walk was whole).
    found.complete = layout.known || measure.complete;
    found.wellFormed = measure.wellFormed;
    CFSFile* item = m_catalog.FileRecordItem(entry.record, std::move(found), entry.lostFolder);
    // Along a guessed layout, what the file holds after the picture's end (a camera's trailer)
    // is only claimed once the scan is over, and only if no other item holds any of it: the
    // guess may run over other files' data there.
    const uint32_t bpc = m_volume.BytesPerCluster();
    uint64_t own = ~uint64_t{0};
    if (!layout.known && measure.complete && measure.length < entry.record.size && bpc != 0)
        own = (measure.length + bpc - 1) / bpc;
    STrailer trailer{item, measure.length, {}};
    uint64_t at = 0;
    for (const SClusterRun& run : runs)
        for (uint64_t c = run.first; c < uint64_t{run.first} + run.count && c <= m_volume.LastCluster(); ++c, ++at) {
            if (at < own)
                Claim(item, static_cast<uint32_t>(c));
            else if (trailer.runs.empty() || uint64_t{trailer.runs.back().first} + trailer.runs.back().count != c)
                trailer.runs.push_back({static_cast<uint32_t>(c), 1});
            else
                ++trailer.runs.back().count;
        }
    if (!trailer.runs.empty())
        m_trailers.push_back(std::move(trailer));
    m_entryOf[item] = index;
    ++m_found;
    m_sink.AddFoundItem(item);
}

std::vector<CClusterScan::SClaim> CClusterScan::SortedClaims() const
{
    std::vector<SClaim> claims;
    for (const auto& [item, ranges] : m_claims)
        for (const auto& [from, to] : ranges)
            claims.push_back({from, to, const_cast<CFSFile*>(item)});
    std::sort(claims.begin(), claims.end(), [](const SClaim& a, const SClaim& b) { return a.from < b.from; });
    return claims;
}

// Each guessed trailer is claimed when no listed item holds any of its clusters; else the
// item ends with its picture.
void CClusterScan::SettleTrailers()
{
    // The first cluster of a carved item is held too, though it is no claim (the scan looked at
    // it first).
    std::vector<SClaim> held = SortedClaims();
    for (const auto& [cluster, item] : m_carvedAt)
        held.push_back({cluster, cluster + 1, item});
    std::sort(held.begin(), held.end(), [](const SClaim& a, const SClaim& b) { return a.from < b.from; });
    auto overlaps = [&](const SClusterRun& run) {
        const uint64_t end = uint64_t{run.first} + run.count;
        auto it = std::upper_bound(held.begin(), held.end(), run.first,
                                   [](uint32_t c, const SClaim& claim) { return c < claim.from; });
        if (it != held.begin() && std::prev(it)->to > run.first)
            return true;
        return it != held.end() && it->from < end;
    };
    for (STrailer& trailer : m_trailers) {
        CFSFile* item = trailer.item;
        if (m_claims.count(item) == 0 && m_entryOf.count(item) == 0)
            continue;  // not listed after all
        if (std::none_of(trailer.runs.begin(), trailer.runs.end(), overlaps)) {
            for (const SClusterRun& run : trailer.runs)
                m_claims[item].emplace_back(run.first, run.first + run.count);
            continue;
        }
        SFoundItem& found = item->m_found;
        uint64_t keep = trailer.pictureLength;
        std::vector<SExtent> extents;
        for (const SExtent& e : found.extents) {
            if (keep == 0)
                break;
            extents.push_back({e.offset, std::min(e.length, keep)});
            keep -= extents.back().length;
        }
        found.extents = std::move(extents);
        found.length = trailer.pictureLength;
        item->m_nSize = trailer.pictureLength;
        item->m_nSizeOnDisk = m_volume.SizeOnDisk(trailer.pictureLength);
    }
    m_trailers.clear();
}

// Listed apart by its icon ("written over"), when its name promises a picture or a film, so
// that the user knows it existed: it is no picture, so it is not counted among those found
// and never recovered. It claims nothing, so the carving still looks at its clusters.
void CClusterScan::FileOverwritten(size_t index)
{
    const SEntry& entry = m_entries[index];
    if (!Wanted(PictureFormatForName(entry.record.name)))
        return;
    const std::vector<SLayout> layouts = CandidateLayouts(m_volume, entry.record, index, m_entryClusters);
    SFoundItem found;
    found.overwritten = true;
    found.complete = false;
    if (!layouts.empty())
        found.extents = ExtentsOf(m_volume, layouts.front().runs, entry.record.size);
    for (const SExtent& e : found.extents)
        found.length += e.length;
    CFSFile* item = m_catalog.FileRecordItem(entry.record, std::move(found), entry.lostFolder);
    if (!item->m_found.NothingToRecover())
        ++m_found;  // a damaged file that still exists is recoverable as it is
    m_sink.AddFoundItem(item);
}

// A folder the tree no longer reaches (after a quick format, say): its files are entries too.
void CClusterScan::LookForLostFolder(uint32_t cluster)
{
    if (m_knownFolders.count(cluster) != 0)
        return;
    const uint8_t* data = m_volume.ClusterData(cluster, m_stop);
    if (data == nullptr)
        return;
    std::string folder = "Folder_" + std::to_string(cluster);
    if (!m_volume.IsFolderStart(cluster, data)) {
        if (!m_volume.IsFolderContinuation(cluster, data) || m_volume.ClusterInUse(cluster))
            return;
        // A folder's later cluster, its chain gone. A folder grows as its files are written:
        // it is the folder of the lost folders' file written last before this cluster.
        auto before = m_lostFolderAt.lower_bound(cluster);
        if (before != m_lostFolderAt.begin())
            folder = std::prev(before)->second;
    }
    m_knownFolders.insert(cluster);
    AddEntries(m_volume.ReadFolderTree(cluster, m_stop), folder);
}

// A cluster that begins no picture, folder or entry's file is not read further: in a failing
// area passed over, only its first sector is asked for, and that tells whether it begins one.
bool CClusterScan::WorthAFullLook(uint32_t cluster)
{
    uint32_t bytes = 0;
    const uint8_t* head = m_volume.ClusterHead(cluster, bytes, m_stop);
    const uint32_t bpc = m_volume.BytesPerCluster();
    if (bytes >= bpc)
        return true;
    if (head == nullptr)
        return false;  // the first sector refused: nothing can be told of what it begins
    m_headPadded.assign(bpc, 0);
    std::copy(head, head + bytes, m_headPadded.begin());
    return StartsWithPictureSignature(head, bytes) || m_volume.IsFolderStart(cluster, m_headPadded.data()) ||
           m_volume.IsFolderContinuation(cluster, m_headPadded.data());
}

// The kind a QuickTime film is listed as.
static const CPictureFormat* QuickTimeKind()
{
    static const CPictureFormat* const mov = [] {
        for (const CPictureFormat* kind : IsoMediaPictureFormat().Kinds())
            if (kind->Type() == kFileTypeMov)
                return kind;
        return static_cast<const CPictureFormat*>(nullptr);
    }();
    return mov;
}

void CClusterScan::LookAt(uint32_t cluster)
{
    if (m_visited.Test(cluster))
        return;
    if (TryEntriesAt(cluster))
        return;
    if (!WorthAFullLook(cluster)) {
        MarkVisited(m_visited, cluster);
        return;
    }
    LookForLostFolder(cluster);
    MarkVisited(m_visited, cluster);
    const CPictureFormat* format = nullptr;
    SMeasure measure;
    if (DetectPictureAt(m_volume, cluster, format, measure, m_stop)) {
        if (Wanted(format))
            File(cluster, *format, measure);
        return;
    }
    const uint8_t* data = m_volume.ClusterData(cluster, m_stop);
    if (data != nullptr && Wanted(&JpegPictureFormat()) && m_volume.BytesPerCluster() >= 4 && data[0] == 0xFF &&
        data[1] == 0xD8 && data[2] == 0xFF)
        m_headerCut.insert(cluster);
    if (data != nullptr && Wanted(&CrwPictureFormat()) &&
        CrwPictureFormat().MatchesSignature(data, m_volume.BytesPerCluster()))
        m_crws.push_back(cluster);
    // A QuickTime film that begins with its data box, followed by no box it could hold: its
    // movie box may lie after its last fragment. Set aside for the joining, which lists it
    // only when that box is found there.
    if (const CPictureFormat* mov = QuickTimeKind(); data != nullptr && mov != nullptr && Wanted(mov) &&
        m_volume.BytesPerCluster() >= 16 && std::memcmp(data + 4, "mdat", 4) == 0) {
        if (const uint64_t size = Be32(data); size > m_volume.BytesPerCluster())
            m_movies.push_back({cluster, mov, size, {}, false});
    }
}

// A carved item filed under the name of the entry whose data began there, when there is one.
CFSFile* CClusterScan::FileCarved(uint32_t cluster, SFoundItem found)
{
    CFSFile* item = m_catalog.FileFoundItem(cluster, std::move(found));
    if (auto named = m_nameAt.find(cluster); named != m_nameAt.end()) {
        const SEntry& entry = m_entries[named->second];
        m_catalog.Rename(*item, entry.record, entry.lostFolder);
        m_nameAt.erase(named);
    }
    m_carvedAt[cluster] = item;
    return item;
}

// A size field measures a find's length without looking at what lies there: an orphaned
// start whose rest was written over claims the pictures written after it. A whole picture
// that begins inside it and ends past its end is not part of it (a picture kept inside a file,
// a RAW's preview or a film's frame, ends inside): the find's own data ends where it begins.
// A kind measured by reading its data ends at a new picture's start itself.
uint64_t CClusterScan::OwnLength(uint32_t cluster, const CPictureFormat& format, uint64_t size)
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    if (format.MeasuresByItsData() || bpc == 0)
        return size;
    const uint64_t end = uint64_t{cluster} + (size + bpc - 1) / bpc;
    // At most one more pass over the volume in all, however many finds claim it again.
    for (uint64_t c = uint64_t{cluster} + 1;
         c < end && c <= m_volume.LastCluster() && !m_stop.stop_requested() && m_ownLengthBudget > 0; ++c) {
        --m_ownLengthBudget;
        const uint8_t* data = m_volume.ClusterData(static_cast<uint32_t>(c), m_stop);
        if (data == nullptr || !StartsWithPictureSignature(data, bpc))
            continue;
        const CPictureFormat* inner = nullptr;
        SMeasure measure;
        if (DetectPictureAt(m_volume, static_cast<uint32_t>(c), inner, measure, m_stop) && measure.complete &&
            (c - cluster) * bpc + measure.length > size)
            return (c - cluster) * bpc;
    }
    return size;
}

// A TIFF-based RAW found whole along consecutive clusters, whose data stops being its own in
// them (its VC-5 chunks are not where they are due, or a cluster takes byte values its data
// never does): other pictures were written between its fragments. Its own data ends there.
uint64_t CClusterScan::RawOwnLength(uint32_t cluster, const CPictureFormat& format, uint64_t size)
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    if (!IsTiffRawKind(&format) || bpc == 0 || size <= bpc)
        return size;
    std::vector<uint32_t> clusters;
    for (uint64_t c = cluster; c < uint64_t{cluster} + (size + bpc - 1) / bpc && c <= m_volume.LastCluster(); ++c)
        clusters.push_back(static_cast<uint32_t>(c));
    if (clusters.size() > m_rawFitBudget)
        return size;
    m_rawFitBudget -= clusters.size();
    STiffRawFit fit;
    if (!FitTiffRawAlong(m_volume, clusters, false, fit, m_stop) || fit.fits >= clusters.size() || fit.fits == 0)
        return size;
    return fit.fits * bpc;
}

void CClusterScan::File(uint32_t cluster, const CPictureFormat& format, const SMeasure& measure)
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    const uint32_t last = m_volume.LastCluster();
    const FileType type = format.Type();
    const bool film = IsSampledKind(type) && type != kFileTypeHeic;
    // A PNG whose chunks stop being its own lies in fragments: it is joined at the scan's end,
    // and its data is left for the scan to look through meanwhile.
    if (type == kFileTypePng && !measure.complete && bpc != 0) {
        m_pngs.emplace_back(cluster, measure.length);
        return;
    }
    // So does a RAW whose data stops being its own: other pictures were written between its
    // fragments.
    if (measure.complete && cluster <= last && bpc != 0) {
        const uint64_t reach = std::min<uint64_t>(measure.length, (uint64_t{last} - cluster + 1) * bpc);
        if (const uint64_t own = RawOwnLength(cluster, format, reach); own < reach) {
            m_raws.push_back({cluster, &format, static_cast<uint32_t>(own / bpc), measure.length});
            return;
        }
    }
    if (film && measure.complete && !measure.wellFormed && measure.length > bpc) {
        m_movies.push_back({cluster, &format, measure.length, {}, true});
        return;
    }
    // A whole one whose samples do not lie where its tables say, along its clusters, lies in
    // fragments too; the movie or meta box in its first one says where each sample is due.
    if (IsSampledKind(type) && measure.complete && measure.wellFormed && measure.length > bpc && cluster <= last) {
        std::vector<SMovieSample> samples;
        const std::vector<SClusterRun> runs{{cluster, static_cast<uint32_t>(std::min<uint64_t>(
                                                          (measure.length + bpc - 1) / bpc, last - cluster + 1))}};
        if (SamplesAlong(m_volume, runs, measure.length, samples, m_stop) == ESamplesAlong::Elsewhere) {
            m_movies.push_back({cluster, &format, measure.length, std::move(samples), true});
            return;
        }
    }
    // An item ends where the volume ends: a size field that claims more is cut there,
    // never padded.
    const uint64_t available = cluster > last ? 0 : (uint64_t{last} - cluster + 1) * bpc;
    uint64_t size = std::min<uint64_t>(measure.length, available);
    SFoundItem found;
    found.format = &format;
    found.complete = measure.complete;
    found.wellFormed = measure.wellFormed;
    if (const uint64_t own = OwnLength(cluster, format, size); own < size) {
        size = own;
        found.complete = found.wellFormed = false;
    }
    found.length = size;
    // A carved item's bytes are one run from its first cluster on.
    const uint64_t offset = m_volume.ClusterOffset(cluster);
    if (offset != kNoSector && size > 0)
        found.extents = {{offset, size}};
    CFSFile* item = FileCarved(cluster, std::move(found));

    // The scan skips the clusters the item covers, but never takes a cluster already looked
    // at or claimed by another item: each claim can then be given back whole.
    const uint64_t covered = std::max<uint64_t>(1, (size + bpc - 1) / bpc);
    const uint64_t end = std::min<uint64_t>(uint64_t{cluster} + covered, uint64_t{last} + 1);
    for (uint64_t c = cluster + uint64_t{1}; c < end && !m_visited.Test(static_cast<uint32_t>(c)); ++c)
        Claim(item, static_cast<uint32_t>(c));
    ++m_found;
    m_sink.AddFoundItem(item);
}

// A find that is not listed gives its clusters back: whatever lies in them (the pictures
// written after a fragment, say) is looked for again. An entry's item that is not listed
// (its data is no picture) gives back its first cluster too, for the carving to look at, and
// the entry is listed as written over.
void CClusterScan::TakeBack()
{
    for (CFSFile* item : m_sink.TakeRejected()) {
        if (auto carved = m_carvedAt.find(item->m_nFirstCluster); carved != m_carvedAt.end() && carved->second == item) {
            m_carvedAt.erase(carved);
            // Its walk may have found its way through foreign data after a header cut short.
            if (item->m_found.format == &JpegPictureFormat())
                m_headerCut.insert(item->m_nFirstCluster);
        }
        if (auto claims = m_claims.find(item); claims != m_claims.end()) {
            for (const auto& [from, to] : claims->second) {
                for (uint32_t c = from; c < to; ++c)
                    m_visited.Clear(c);
                m_givenBack.emplace_back(from, to);
            }
            m_claims.erase(claims);
        }
        if (auto entry = m_entryOf.find(item); entry != m_entryOf.end()) {
            const size_t index = entry->second;
            m_entryOf.erase(entry);
            FileOverwritten(index);
        }
    }
}

// A listed JPEG or AVI film cut where its data stopped being its own, with no entry that lays
// out the rest, and the films and HEIF pictures set aside as lying in fragments: their
// continuations are looked for among the clusters no listed item holds, in the order of their
// first clusters so that the outcome never hangs on a hash map's order. False when `stop`
// ended the joining early.
bool CClusterScan::JoinCutPictures()
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    std::vector<CFSFile*> cut, films;
    for (const auto& [cluster, item] : m_carvedAt) {
        const SFoundItem& found = item->m_found;
        // A first fragment ends on a cluster's end; a cut inside the first cluster is damage.
        if ((found.format == &JpegPictureFormat() || found.format == &AviPictureFormat()) && !found.complete &&
            !found.overwritten && bpc != 0 && found.length >= bpc && found.length % bpc == 0)
            (found.format == &AviPictureFormat() ? films : cut).push_back(item);
    }
    // The starts whose header the walk could not cross, but for those a later look listed.
    std::vector<uint32_t> headers;
    for (uint32_t cluster : m_headerCut)
        if (m_carvedAt.count(cluster) == 0)
            headers.push_back(cluster);
    // TIFF-based RAWs cut where a new picture begins inside them or their data stops fitting:
    // carved, or named by an entry whose layout was a guess.
    std::vector<CFSFile*> raws;
    auto cutRaw = [&](const SFoundItem& found) {
        return IsTiffRawKind(found.format) && !found.complete && !found.overwritten && found.extents.size() == 1 &&
               bpc != 0 && found.length >= bpc && found.length % bpc == 0;
    };
    for (const auto& [cluster, item] : m_carvedAt)
        if (cutRaw(item->m_found))
            raws.push_back(item);
    for (const auto& [item, index] : m_entryOf)
        if (!m_entries[index].record.runsKnown && cutRaw(item->m_found) && m_carvedAt.count(item->m_nFirstCluster) == 0)
            raws.push_back(const_cast<CFSFile*>(item));
    if (cut.empty() && headers.empty() && films.empty() && m_pngs.empty() && m_movies.empty() && m_crws.empty() &&
        raws.empty() && m_raws.empty())
        return true;
    auto byCluster = [](const CFSFile* a, const CFSFile* b) { return a->m_nFirstCluster < b->m_nFirstCluster; };
    std::sort(cut.begin(), cut.end(), byCluster);
    std::sort(films.begin(), films.end(), byCluster);
    std::sort(m_pngs.begin(), m_pngs.end());
    std::sort(m_movies.begin(), m_movies.end(),
              [](const SMovieToJoin& a, const SMovieToJoin& b) { return a.cluster < b.cluster; });
    // The visited map is done with but for the entries still to settle: what it says of their
    // first clusters is kept, and its bits become the map of held clusters, so that a large
    // volume (a raw scan has a bit for every sector) never holds two maps at once.
    m_untriedVisited.assign(m_entries.size(), false);
    for (size_t index = 0; index < m_entries.size(); ++index)
        m_untriedVisited[index] = !m_entries[index].tried && VisitedStart(m_entries[index].record.firstCluster);
    CVisitedBitmap held = std::move(m_visited);
    std::fill(held.Bytes().begin(), held.Bytes().end(), uint8_t{0});
    m_visitedGiven = true;
    for (const auto& [item, ranges] : m_claims)
        for (const auto& [from, to] : ranges)
            for (uint32_t c = from; c < to; ++c)
                MarkVisited(held, c);
    for (const auto& [cluster, item] : m_carvedAt)
        MarkVisited(held, cluster);
    for (uint32_t cluster : headers)
        MarkVisited(held, cluster);
    for (const SMovieToJoin& movie : m_movies)
        MarkVisited(held, movie.cluster);
    for (const auto& [cluster, length] : m_pngs)
        MarkVisited(held, cluster);
    for (uint32_t cluster : m_crws)
        MarkVisited(held, cluster);
    for (const SRawToJoin& raw : m_raws)
        MarkVisited(held, raw.cluster);
    CFragmentJoiner joiner(m_volume, std::move(held), m_stop);
    // A RAW set aside holds its first fragment, as far as its data fits, from the other joins.
    std::vector<SClusterRun> asideFirst;
    for (const SRawToJoin& raw : m_raws) {
        asideFirst.push_back(joiner.FirstFragment(raw.cluster, raw.own));
        joiner.HoldAgain({asideFirst.back()});
    }
    // In cluster order, the cut pictures and the cut headers alike.
    size_t nextHeader = 0;
    auto joinHeadersBefore = [&](uint64_t cluster) {
        for (; nextHeader < headers.size() && headers[nextHeader] < cluster; ++nextHeader) {
            if (auto joined = joiner.JoinHeader(headers[nextHeader]))
                FileJoined(headers[nextHeader], *joined, JpegPictureFormat());
            if (m_stop.stop_requested())
                return false;
        }
        return true;
    };
    // A search that found nothing is made once more after the others: the fragments the
    // pictures after it took are held by then, so that where its own continuation begins shows
    // (first-fit refills lay one picture's fragment right after another's).
    std::vector<CFSFile*> unjoined;
    // A cut picture made whole (or joined further): its runs, size and claims.
    auto apply = [&](CFSFile* item, const SJoined& joined, bool header) {
        SFoundItem& found = item->m_found;
        auto& claims = m_claims[item];
        const SClusterRun& first = joined.runs.front();
        if (header) {
            // Its claims are the joined runs now, from the cluster after its start.
            claims.clear();
            if (first.count > 1)
                claims.emplace_back(first.first + 1, first.first + first.count);
        } else {
            // Its first fragment may end before what it had claimed: the rest is free again.
            const uint32_t end = first.first + first.count;
            std::vector<SClusterRun> freed;
            for (auto& [from, to] : claims) {
                if (to > end) {
                    const uint32_t cut = std::max(from, end);
                    freed.push_back({cut, to - cut});
                    to = cut;
                }
            }
            std::erase_if(claims, [](const std::pair<uint32_t, uint32_t>& c) { return c.first >= c.second; });
            joiner.Release(freed);
        }
        found.extents = ExtentsOf(m_volume, joined.runs, joined.length);
        found.length = joined.length;
        found.complete = joined.complete;
        found.wellFormed = joined.wellFormed;
        item->m_nSize = joined.length;
        item->m_nSizeOnDisk = m_volume.SizeOnDisk(joined.length);
        if (joined.complete && found.format == &JpegPictureFormat())
            item->m_nQuality = kQualityExcellent;  // the joined bytes decoded to their end
        for (size_t r = 1; r < joined.runs.size(); ++r)
            m_claims[item].emplace_back(joined.runs[r].first, joined.runs[r].first + joined.runs[r].count);
        m_view.RowRenamed(item);
    };
    auto joinCut = [&](CFSFile* item) {
        SFoundItem& found = item->m_found;
        const auto clusters = static_cast<uint32_t>(found.length / bpc);
        // A header that does not lie whole in the fragment measured was walked through foreign
        // data, or runs on past a first fragment of one cluster: it is joined first, over the
        // item's own clusters too; else the item is joined as it was cut.
        std::optional<SJoined> joined;
        bool header = false;
        if (found.format == &AviPictureFormat())
            joined = joiner.JoinAvi(item->m_nFirstCluster, clusters);
        else if (!JpegHeaderWithin(m_volume, item->m_nFirstCluster, clusters, m_stop)) {
            std::vector<SClusterRun> own;
            for (const auto& [from, to] : m_claims[item])
                own.push_back({from, to - from});
            joiner.Release(own);
            joined = joiner.JoinHeader(item->m_nFirstCluster);
            header = joined.has_value();
            if (!header)
                joiner.HoldAgain(own);
        }
        if (!joined && found.format == &JpegPictureFormat())
            joined = joiner.Join(item->m_nFirstCluster, clusters);
        if (m_stop.stop_requested() || !joined)
            return joined.has_value();
        apply(item, *joined, header);
        return true;
    };
    // Films first: their structure tells for sure where each of their fragments goes on, where
    // a picture's joints are weighed.
    for (const SMovieToJoin& movie : m_movies) {
        if (auto joined = movie.items.empty() ? joiner.JoinMovie(movie.cluster, movie.dataEnd)
                                              : joiner.JoinBySamples(movie.cluster, movie.dataEnd, movie.items)) {
            FileJoined(movie.cluster, *joined, *movie.kind);
        } else if (movie.listedUnjoined) {
            // Filed as far as its clusters are free, as it was measured.
            SJoined part;
            part.runs = {joiner.FirstFragment(movie.cluster, (movie.dataEnd + bpc - 1) / bpc)};
            part.length = std::min<uint64_t>(movie.dataEnd, uint64_t{part.runs.front().count} * bpc);
            part.complete = part.length == movie.dataEnd;
            joiner.HoldAgain(part.runs);
            FileJoined(movie.cluster, part, *movie.kind);
        }
        if (m_stop.stop_requested())
            return false;
    }
    for (CFSFile* item : films) {
        joinCut(item);
        if (m_stop.stop_requested())
            return false;
    }
    // PNGs next, as sure of their joints as films (every chunk's CRC must hold): the picture
    // measured to its last sound chunk, its first fragment as far as its clusters are free.
    for (const auto& [cluster, length] : m_pngs) {
        const uint64_t clusters = (length + bpc - 1) / bpc + kMaxFollowedClusters;
        if (auto joined = joiner.JoinPng(cluster, static_cast<uint32_t>(clusters))) {
            FileJoined(cluster, *joined, PngPictureFormat());
        } else {
            // Filed as it was measured, to its last sound chunk, as far as its clusters are free.
            SJoined part;
            part.runs = {joiner.FirstFragment(cluster, (length + bpc - 1) / bpc)};
            part.length = std::min<uint64_t>(length, uint64_t{part.runs.front().count} * bpc);
            part.complete = false;
            joiner.HoldAgain(part.runs);
            FileJoined(cluster, part, PngPictureFormat());
        }
        if (m_stop.stop_requested())
            return false;
    }
    for (CFSFile* item : cut) {
        if (!joinHeadersBefore(item->m_nFirstCluster))
            return false;
        if (!joinCut(item))
            unjoined.push_back(item);
        if (m_stop.stop_requested())
            return false;
    }
    if (!joinHeadersBefore(~uint64_t{0}))
        return false;
    for (CFSFile* item : unjoined) {
        joinCut(item);
        if (m_stop.stop_requested())
            return false;
    }
    // A picture still cut may have lost its continuation to a cut picture before it whose first
    // fragment ran on over it: another picture's middle fragment that decodes on with it, its
    // edges leaping too little to tell. It is searched once more with the clusters after the
    // other cut pictures' first ones free to it. Where that makes it whole, its decode to the
    // end marker outweighs theirs: they are cut where it took their clusters and searched again.
    std::vector<CFSFile*> stillCut;
    for (CFSFile* item : cut)
        if (!item->m_found.complete && item->m_found.extents.size() == 1)
            stillCut.push_back(item);
    auto claimedRuns = [&](CFSFile* item) {
        std::vector<SClusterRun> runs;
        for (const auto& [from, to] : m_claims[item])
            runs.push_back({from, to - from});
        return runs;
    };
    for (CFSFile* item : stillCut) {
        if (item->m_found.complete)
            continue;
        std::vector<CFSFile*> others;
        for (CFSFile* other : stillCut) {
            if (other != item && !other->m_found.complete && other->m_found.extents.size() == 1) {
                others.push_back(other);
                joiner.Release(claimedRuns(other));
            }
        }
        const std::optional<SJoined> joined =
            joiner.Join(item->m_nFirstCluster, static_cast<uint32_t>(item->m_found.length / bpc));
        std::vector<CFSFile*> cutAgain;
        for (CFSFile* other : others) {
            auto& claims = m_claims[other];
            uint32_t taken = ~uint32_t{0};
            for (const SClusterRun& run : joined ? joined->runs : std::vector<SClusterRun>{})
                for (const auto& [from, to] : claims)
                    if (run.first < to && run.first + run.count > from)
                        taken = std::min(taken, std::max(run.first, from));
            if (taken != ~uint32_t{0}) {
                // Cut before the first cluster taken; the rest it had claimed stays free.
                std::erase_if(claims, [&](const std::pair<uint32_t, uint32_t>& c) { return c.first >= taken; });
                for (auto& c : claims)
                    c.second = std::min(c.second, taken);
                SFoundItem& found = other->m_found;
                found.length = uint64_t{taken - other->m_nFirstCluster} * bpc;
                found.extents = ExtentsOf(m_volume, {{other->m_nFirstCluster, taken - other->m_nFirstCluster}},
                                          found.length);
                found.complete = found.wellFormed = false;
                other->m_nSize = found.length;
                other->m_nSizeOnDisk = m_volume.SizeOnDisk(found.length);
                m_view.RowRenamed(other);
                cutAgain.push_back(other);
            }
            joiner.HoldAgain(claimedRuns(other));
        }
        if (joined)
            apply(item, *joined, false);
        for (CFSFile* other : cutAgain)
            joinCut(other);
        if (m_stop.stop_requested())
            return false;
    }
    // RAWs last. Their data passes for coded data, so the JPEGs' continuations must be held
    // first; a JPEG's joint is proven by its decode, which the raw data does not pass. A RAW
    // is laid over the clusters no listed item lies in: an entry read late lays its item over
    // clusters the scan had already passed, which it does not claim.
    if (!m_crws.empty() || !raws.empty() || !m_raws.empty()) {
        for (const auto& [item, index] : m_entryOf)
            joiner.HoldAgain(RunsOf(item->m_found.extents));
        for (const auto& [cluster, item] : m_carvedAt)
            joiner.HoldAgain(RunsOf(item->m_found.extents));
    }
    // Last picture first: a camera writes a picture's fragments before the next picture's
    // start, so each one's clusters are held by the time the search for the one before it
    // looks for its rest there.
    struct SRawPass {
        uint32_t cluster;
        CFSFile* listed;             // a TIFF-based RAW listed cut
        const SRawToJoin* setAside;  // a TIFF-based RAW set aside, and the first fragment it holds
        SClusterRun first;
    };
    std::vector<SRawPass> pass;
    for (CFSFile* item : raws)
        pass.push_back({item->m_nFirstCluster, item, nullptr, {}});
    for (size_t i = 0; i < m_raws.size(); ++i)
        pass.push_back({m_raws[i].cluster, nullptr, &m_raws[i], asideFirst[i]});
    for (uint32_t cluster : m_crws)
        pass.push_back({cluster, nullptr, nullptr, {}});
    std::sort(pass.begin(), pass.end(), [](const SRawPass& a, const SRawPass& b) { return a.cluster > b.cluster; });
    uint32_t nextCrw = ~uint32_t{0};
    for (const SRawPass& raw : pass) {
        if (raw.listed != nullptr) {
            // Its own clusters past where its data stops fitting may hold its continuation.
            CFSFile* item = raw.listed;
            const std::vector<SClusterRun> own = claimedRuns(item);
            joiner.Release(own);
            if (auto joined = joiner.JoinTiffRaw(raw.cluster, static_cast<uint32_t>(item->m_found.length / bpc))) {
                apply(item, *joined, false);
                joiner.HoldAgain(joined->runs);  // what it gave back of its claims may lie in them
            } else {
                joiner.HoldAgain(own);
            }
        } else if (raw.setAside != nullptr) {
            const SRawToJoin& aside = *raw.setAside;
            const std::vector<SClusterRun> first{raw.first};
            joiner.Release(first);
            if (auto joined = joiner.JoinTiffRaw(aside.cluster, aside.own, aside.length)) {
                FileJoined(aside.cluster, *joined, *aside.kind);
            } else {
                // Filed as far as its data fits: what follows was shown not to be its own.
                SJoined part;
                part.runs = first;
                part.length = uint64_t{first.front().count} * bpc;
                part.complete = false;
                joiner.HoldAgain(part.runs);
                FileJoined(aside.cluster, part, *aside.kind);
            }
        } else {
            // A CRW's layout is sure or not taken at all; one not joined stays unlisted, as a
            // CRW without its end. Its end lies before the next CRW's start.
            if (auto joined = joiner.JoinCrw(raw.cluster, nextCrw))
                FileJoined(raw.cluster, *joined, CrwPictureFormat());
            nextCrw = raw.cluster;
        }
        if (m_stop.stop_requested())
            return false;
    }
    return true;
}

std::vector<SClusterRun> CClusterScan::RunsOf(const std::vector<SExtent>& extents) const
{
    std::vector<SClusterRun> runs;
    const uint32_t bpc = m_volume.BytesPerCluster();
    const uint64_t base = m_volume.ClusterOffset(m_volume.FirstCluster());
    if (bpc == 0 || base == kNoSector)
        return runs;
    for (const SExtent& e : extents) {
        if (e.length == 0 || e.offset < base)
            continue;
        const uint64_t first = m_volume.FirstCluster() + (e.offset - base) / bpc;
        const uint64_t last = std::min<uint64_t>(m_volume.FirstCluster() + (e.offset + e.length - 1 - base) / bpc,
                                                 m_volume.LastCluster());
        if (first <= last)
            runs.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last - first + 1)});
    }
    return runs;
}

// A picture whose header was joined across fragments, or a film whose movie box was found
// after its data: filed as a carved one.
void CClusterScan::FileJoined(uint32_t cluster, const SJoined& joined, const CPictureFormat& kind)
{
    SFoundItem found;
    found.format = &kind;
    found.extents = ExtentsOf(m_volume, joined.runs, joined.length);
    found.length = joined.length;
    found.complete = joined.complete;
    found.wellFormed = joined.wellFormed;
    CFSFile* item = FileCarved(cluster, std::move(found));
    for (const SClusterRun& run : joined.runs)
        m_claims[item].emplace_back(run.first, run.first + run.count);
    ++m_found;
    m_sink.AddFoundItem(item);
}

// Entries read after the scan had passed their data (from a lost folder found late) whose
// first cluster begins a picture of the kind their name promises, inside another item that
// the file system does not lay out: that item's data ended where this file begins. It is cut
// there and the clusters after the cut are looked at again, the entry first. True when any
// item was cut.
bool CClusterScan::ReclaimEntryStarts()
{
    std::vector<SClaim> claims = SortedClaims();
    auto claimant = [&](uint32_t cluster) -> CFSFile* {
        auto it = std::upper_bound(claims.begin(), claims.end(), cluster,
                                   [](uint32_t c, const SClaim& claim) { return c < claim.from; });
        if (it == claims.begin())
            return nullptr;
        --it;
        return it->from <= cluster && cluster < it->to ? it->item : nullptr;
    };
    const uint32_t bpc = m_volume.BytesPerCluster();
    bool cut = false;
    for (size_t index = 0; index < m_entries.size(); ++index) {
        const SEntry& entry = m_entries[index];
        const uint32_t first = entry.record.firstCluster;
        if (entry.tried || !VisitedStart(first) || m_carvedAt.count(first) != 0 || bpc == 0)
            continue;
        CFSFile* other = claimant(first);
        if (other == nullptr || other->m_nFirstCluster == first || other->m_found.state == EItemState::Existing)
            continue;
        if (auto owner = m_entryOf.find(other);
            owner != m_entryOf.end() && m_entries[owner->second].record.runsKnown)
            continue;  // the file system's own layout: its data is that file's
        const uint8_t* data = m_volume.ClusterData(first, m_stop);
        const CPictureFormat* promised = PictureFormatForName(entry.record.name);
        if (data == nullptr || promised == nullptr || !Wanted(promised) || FindPictureFormat(data, bpc) == nullptr)
            continue;
        // The other item's bytes up to the cluster.
        const uint64_t at = m_volume.ClusterOffset(first);
        SFoundItem& found = other->m_found;
        uint64_t kept = 0;
        std::vector<SExtent> extents;
        for (const SExtent& e : found.extents) {
            if (at >= e.offset && at < e.offset + e.length) {
                if (at > e.offset)
                    extents.push_back({e.offset, at - e.offset});
                kept += at - e.offset;
                break;
            }
            extents.push_back(e);
            kept += e.length;
        }
        if (kept == 0)
            continue;
        found.extents = std::move(extents);
        found.length = kept;
        found.complete = false;
        found.wellFormed = false;
        other->m_nSize = kept;
        other->m_nSizeOnDisk = m_volume.SizeOnDisk(kept);
        other->m_nQuality = kQualityGood;
        // Its claims are what its extents still cover; the rest is looked at again.
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (const auto& [from, to] : m_claims[other])
            for (uint32_t c = from; c < to; ++c) {
                const uint64_t offset = m_volume.ClusterOffset(c);
                const bool inside = std::any_of(found.extents.begin(), found.extents.end(), [&](const SExtent& e) {
                    return offset >= e.offset && offset < e.offset + e.length;
                });
                if (inside) {
                    if (!ranges.empty() && ranges.back().second == c)
                        ++ranges.back().second;
                    else
                        ranges.emplace_back(c, c + 1);
                } else {
                    m_visited.Clear(c);
                    m_givenBack.emplace_back(c, c + 1);
                }
            }
        m_claims[other] = std::move(ranges);
        m_view.RowRenamed(other);
        cut = true;
        claims = SortedClaims();  // the table was stale: for the next entries
    }
    return cut;
}

// Entries never tried, because their first cluster lay inside another item or because they
// were read from a lost folder found after the scan had passed their data: one that begins
// a carved item names it; one whose start lies inside another item's data was written over.
void CClusterScan::SettleUntried()
{
    for (size_t index = 0; index < m_entries.size(); ++index) {
        SEntry& entry = m_entries[index];
        if (entry.tried)
            continue;
        entry.tried = true;
        // The scan never reaches an entry past the end of an image that ends early.
        if (entry.record.firstCluster > m_volume.LastCluster() && FileAtTheEnd(index))
            continue;
        const uint32_t first = entry.record.firstCluster;
        if (auto carved = m_carvedAt.find(first); carved != m_carvedAt.end()) {
            CFSFile* item = carved->second;
            if (item->m_pParent == m_catalog.LostFilesFolder()) {
                m_catalog.Rename(*item, entry.record, entry.lostFolder);
                m_view.RowRenamed(item);
            }
            continue;
        }
        if (m_visitedGiven ? m_untriedVisited[index] : VisitedStart(first))
            FileOverwritten(index);
    }
}

// Looking again may find more finds that are not listed, and so on.
bool CClusterScan::LookAgain()
{
    while (!m_givenBack.empty()) {
        const auto [from, to] = m_givenBack.back();
        m_givenBack.pop_back();
        for (uint32_t c = from; c < to; ++c) {
            if (m_stop.stop_requested())
                return false;
            LookAt(c);
            TakeBack();
        }
    }
    return true;
}

bool CClusterScan::Run()
{
    const uint32_t first = m_volume.FirstCluster();
    const uint32_t last = m_volume.LastCluster();
    bool completed = true;
    for (uint64_t c = first; c <= last && completed; ++c) {
        const auto cluster = static_cast<uint32_t>(c);
        // A card pulled out ends the scan as a stop does: what was found is kept.
        if (m_stop.stop_requested() || m_volume.Source()->Vanished()) {
            completed = false;
            break;
        }
        LookAt(cluster);
        TakeBack();
        completed = LookAgain() && !m_stop.stop_requested();
        if (cluster % 32 == 0 || c + 1 >= last) {
            m_view.SetCountText(CountText(cluster, last));
            m_view.SetProgressPos(cluster - first);
            m_sink.Poll();
            TakeBack();
        }
    }
    // The last finds are still decoding: each one not listed may give clusters back.
    auto settle = [&] {
        for (;;) {
            m_sink.Drain();  // what was found before a stop is still shown
            TakeBack();
            if (m_givenBack.empty() || !completed)
                break;
            completed = LookAgain();
        }
    };
    settle();
    if (completed && ReclaimEntryStarts()) {
        completed = LookAgain() && !m_stop.stop_requested();
        settle();
    }
    if (completed)
        completed = JoinCutPictures();
    if (completed)
        SettleTrailers();
    if (completed) {
        SettleUntried();
        m_sink.Drain();
    }
    return completed;
}
}  // namespace

bool ScanClusters(CFSDriver& volume, CCatalog& catalog, IScanView& view, int& found, std::stop_token stop,
                  unsigned workers)
{
    SScanOptions options;
    options.workers = workers;
    return ScanClusters(volume, catalog, view, found, options, std::move(stop));
}

bool ScanClusters(CFSDriver& volume, CCatalog& catalog, IScanView& view, int& found, const SScanOptions& options,
                  std::stop_token stop)
{
    found = 0;
    const uint32_t first = volume.FirstCluster();
    const uint32_t last = volume.LastCluster();
    view.SetStatusText("Calculating...");
    view.SetCountText(CountText(first, last));
    view.SetProgressRange(last >= first ? last - first : 0);
    CClusterScan scan(volume, catalog, view, found, stop, options);
    scan.ReadEntries();
    view.SetStatusText("Scanning...");
    view.SetProgressPos(0);
    return scan.Run();
}
