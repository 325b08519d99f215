/*
 * Fills a disk image with known files through external tools, opens it as a driver and saves the
 * items found back to disk, so that a test can match them by SHA-256. BuildVolume formats, copies
 * and then deletes, stopping at the first step that fails. The driver from OpenImage is what a
 * test scans for the items it hands to SaveAll. ExpectedByHash keys the input files by the hash
 * that the saved bytes should have.
 */
#include "VolumeBuilder.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "RecordingViews.h"
#include "Makers.h"
#include "support/ExfatVolume.h"
#include "support/Tools.h"
#include "fs/DeviceList.h"

namespace {

// For FAT kinds only: NTFS and exFAT would come out as 32. BuildVolume asks on its FAT branch
// alone.
int FatBits(EVolumeKind kind)
{
    switch (kind) {
    case EVolumeKind::Fat12: return 12;
    case EVolumeKind::Fat16: return 16;
    default: return 32;
    }
}

// The MFT record number of each file in the root folder of an NTFS image.
std::map<std::string, std::string> NtfsInodes(const std::string& image)
{
    std::string listing;
    std::map<std::string, std::string> inodes;
    // A failed listing gives an empty map, so NtfsRelease finds no name and reports failure.
    if (RunTool({"ntfsls", "-f", "-i", image}, &listing) != 0)
        return inodes;
    std::istringstream lines(listing);
    std::string inode, name;
    // Pairs are split at white space, so the names in the image must hold none.
    while (lines >> inode >> name)
        inodes[name] = inode;
    return inodes;
}

bool NtfsRelease(const std::string& image, const std::string& name)
{
    const auto inodes = NtfsInodes(image);
    const auto it = inodes.find(name);
    // The tool is addressed by record number, not by name; the test against end() has to come
    // before `it` is read.
    return it != inodes.end() && RunTool({"ntfstruncate", "-f", image, it->second, "0"}) == 0;
}

}  // namespace

const char* VolumeKindName(EVolumeKind kind)
{
    switch (kind) {
    case EVolumeKind::Fat12: return "FAT12";
    case EVolumeKind::Fat16: return "FAT16";
    case EVolumeKind::Fat32: return "FAT32";
    case EVolumeKind::Ntfs: return "NTFS";
    case EVolumeKind::Exfat: return "exFAT";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind lacks a name.
    return "";
}

std::string MissingVolumeTools(EVolumeKind kind)
{
    std::string why;
    switch (kind) {
    case EVolumeKind::Ntfs:
        if (!(HaveTool("mkntfs") && HaveTool("ntfscp") && HaveTool("ntfsls") && HaveTool("ntfstruncate")))
            why = "mkntfs, ntfscp, ntfsls or ntfstruncate (ntfs-3g) is not installed";
        break;
    case EVolumeKind::Exfat:
        // The verdict is read from `why`, not from the result: text left in it means that the kind
        // cannot be built.
        CanFillExfat(why);
        break;
    default:
        if (!(HaveTool("mkfs.fat") && HaveTool("mcopy") && HaveTool("mdel")))
            why = "mkfs.fat (dosfstools), mcopy or mdel (mtools) is not installed";
        break;
    }
    return why;
}

bool HaveVolumeTools(EVolumeKind kind) { return MissingVolumeTools(kind).empty(); }

testing::AssertionResult BuildVolume(EVolumeKind kind, const std::string& image, uint64_t size,
                                     const std::vector<SVolumeFile>& files, const std::string& scratch,
                                     int sectorsPerCluster)
{
    if (kind == EVolumeKind::Exfat) {
        // Counts sectors of 512 bytes: 8 gives 4096. With 0 the size is fixed at 32768 here,
        // because FillExfatCard needs the same figure as the formatter.
        const uint32_t clusterBytes = sectorsPerCluster > 0 ? uint32_t(sectorsPerCluster) * 512 : 32768;
        if (!MakeExfatImage(image, size, clusterBytes))
            return testing::AssertionFailure() << "cannot format " << image << " as exFAT";
        std::vector<SExfatCardFile> card;
        for (const SVolumeFile& f : files) {
            SExfatCardFile c;
            c.path = f.name;
            c.bytes = f.bytes;
            c.deleted = f.deleted;
            card.push_back(std::move(c));
        }
        // Returns the problem as text, empty on success. It deletes the marked files too, so this
        // branch ends here.
        const std::string problem = FillExfatCard(image, scratch + "-mnt", clusterBytes, card);
        if (!problem.empty())
            return testing::AssertionFailure() << problem;
        return testing::AssertionSuccess();
    }
    const bool ntfs = kind == EVolumeKind::Ntfs;
    // NTFS takes the cluster size in bytes, FAT in sectors: 8 is passed as 4096 to the one and as
    // 8 to the other, while 0 stays 0 for both.
    const bool made = ntfs ? MakeNtfsImage(image, size, sectorsPerCluster * 512)
                           : MakeFatImage(image, size, FatBits(kind), sectorsPerCluster);
    if (!made)
        return testing::AssertionFailure() << "cannot format " << image << " as " << VolumeKindName(kind);
    std::filesystem::create_directories(scratch);
    for (const SVolumeFile& f : files) {
        const std::string path = scratch + "/" + f.name;
        WriteFileBytes(path, f.bytes);
        if (!(ntfs ? NtfsCopyIn(image, path, f.name) : FatCopyIn(image, path, f.name)))
            return testing::AssertionFailure() << "cannot copy " << f.name << " into the volume";
    }
    // Deleting waits until every file is copied; otherwise a later copy could take the clusters
    // just freed and overwrite the bytes to be recovered.
    for (const SVolumeFile& f : files)
        if (f.deleted && !(ntfs ? NtfsRelease(image, f.name) : FatDelete(image, f.name)))
            return testing::AssertionFailure() << "cannot delete " << f.name;
    return testing::AssertionSuccess();
}

std::unique_ptr<CFSDriver> OpenImage(const std::string& image)
{
    SError error;
    const std::vector<SVolumeInfo> volumes = ProbeImage(image, error);
    // Exactly one volume is accepted. ADD_FAILURE records the failure but does not leave the
    // function, so the caller still has to check for null.
    if (volumes.size() != 1) {
        ADD_FAILURE() << image << ": " << volumes.size() << " volumes " << error.message;
        return nullptr;
    }
    std::unique_ptr<CFSDriver> driver = OpenProbedVolume(volumes.front(), error);
    if (!driver)
        ADD_FAILURE() << image << ": " << error.message;
    return driver;
}

std::vector<SSavedItem> SaveAll(CDriver& volume, const std::vector<CFSFile*>& items, const std::string& folder,
                                CScriptedSaveView& view)
{
    std::filesystem::create_directories(folder);
    const std::string dir = FolderArg(folder);
    std::vector<SSavedItem> saved;
    // One flag serves the whole loop instead of starting at false again for each item.
    bool yesToAll = false;
    for (CFSFile* item : items) {
        SSavedItem s;
        s.item = item;
        s.outcome = item->SaveToFolder(volume, dir, view, yesToAll);
        // Read back before the next save, so that a later item of the same name cannot replace
        // these bytes first. The name is appended directly, so `dir` has to end in a separator.
        s.bytes = ReadWholeFile(dir + item->m_strName);
        saved.push_back(std::move(s));
    }
    return saved;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    // Opened at its end so that tellg gives the size. A file that cannot be opened returns the
    // same empty vector as an empty file; SaveAll keeps the outcome beside the bytes to tell them
    // apart.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::string Sha256Prefix(const std::vector<uint8_t>& bytes, uint64_t length)
{
    // The caller keeps `length` within bytes.size(), as the end iterator is formed from it
    // directly.
    return Sha256(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
}

std::multimap<std::string, const SVolumeFile*> ExpectedByHash(const std::vector<SVolumeFile>& files)
{
    // A multimap, so two files with equal content both stay expected. The values point into
    // `files`, which must outlive the map and not be resized meanwhile.
    std::multimap<std::string, const SVolumeFile*> expected;
    for (const SVolumeFile& f : files)
        expected.emplace(Sha256Prefix(f.bytes, f.expectedLength), &f);
    return expected;
}

std::vector<SVolumeFile> CameraCardFiles()
{
    std::vector<SVolumeFile> files;
    auto film = [&](const char* name, SAviOptions o, bool deleted) {
        std::vector<uint8_t> bytes = MakeAvi(o);
        // Taken before the move below, which empties `bytes`.
        const uint64_t length = bytes.size();
        files.push_back({name, std::move(bytes), length, deleted});
    };
    auto picture = [&](const char* name, SJpegOptions o, bool deleted) {
        std::vector<uint8_t> bytes = MakeJpeg(o);
        // The directory entry gives the whole file back, a trailer after the end marker too.
        const uint64_t length = bytes.size();
        files.push_back({name, std::move(bytes), length, deleted});
    };
    film("MVI_0001.AVI", AviOf(6, 160, 120, 3), false);
    film("MVI_0002.AVI", AviOf(4, 176, 144, 9), true);

    // A fixed seed gives the same trailer on every run; the first byte is 220. The arithmetic
    // wraps at 32 bits, and bits 16 to 23 are used because the lowest bits of such a generator
    // repeat after few steps.
    std::vector<uint8_t> trailer(2500);
    uint32_t state = 12345;
    for (uint8_t& b : trailer) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 16);
    }
    // Kept and deleted files alternate through the list, films included: 4 of each among 8.
    picture("BASELINE.JPG", JpegOf(640, 480, 1), false);
    picture("PROGRESS.JPG", With(JpegOf(400, 300, 2), [](SJpegOptions& o) { o.progressive = true; }), true);
    picture("RESTART.JPG", With(JpegOf(320, 240, 3), [](SJpegOptions& o) { o.restartInterval = 8; }), false);
    picture("EXIFTHMB.JPG", With(JpegOf(480, 360, 4), [](SJpegOptions& o) { o.exifThumbnail = true; }), true);
    picture("TRAILER.JPG", With(JpegOf(320, 200, 5), [&](SJpegOptions& o) { o.trailer = trailer; }), false);
    picture("GRAY.JPG", With(JpegOf(300, 220, 6), [](SJpegOptions& o) { o.grayscale = true; }), true);
    return files;
}
