/*
 * Builds volumes in memory and compares what the drivers and the scan report with the bytes that
 * went in. A fuzz target makes a volume, opens a driver on it and hands that driver to one or more
 * of the checks. A failed FuzzCheck ends the process, so later lines rely on what earlier ones
 * proved, and reordering them can turn a finding into a bad read here. ScanAndCheck needs the very
 * bytes the driver was opened on, as it takes them for the truth.
 */
#include "FuzzVolumes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "items/DirEntry.h"
#include "items/OutputFile.h"
#include "carve/PictureFormat.h"
#include "preview/Picture.h"
#include "fs/FSDriver.h"
#include "items/Catalog.h"
#include "jobs/ScanClusters.h"
#include "carve/Detect.h"
#include "support/ExfatImage.h"

namespace {
constexpr uint32_t kSector = 512;
// Boot sector, one FAT sector, one root-directory sector: cluster 2 starts at sector 3.
constexpr uint32_t kSectorsBeforeData = 3;

// Little-endian, keeping only the low 16 bits of the value; Put32 relies on that when it passes
// its whole value for the lower half.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    Put16(v, at, x);
    Put16(v, at + 2, x >> 16);
}
}  // namespace

void FuzzCheck(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// The table and root sectors keep their fixed places whatever the cluster size, since the FAT tree
// target overwrites both with its input after this returns.
std::vector<uint8_t> MakeFatVolumeAround(const uint8_t* data, size_t size, uint32_t sectorsPerCluster)
{
    const uint64_t clusterBytes = uint64_t{kSector} * sectorsPerCluster;
    // Rounds up, with one cluster even for empty input. For example, 1025 bytes in clusters of two
    // sectors take 2 clusters, so the volume has 3 + 4 = 7 sectors.
    const uint64_t clusters = std::max<uint64_t>(1, (size + clusterBytes - 1) / clusterBytes);
    const uint64_t totalSectors = kSectorsBeforeData + clusters * sectorsPerCluster;
    std::vector<uint8_t> v(totalSectors * kSector, 0);
    const uint8_t jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(v.data(), jump, sizeof jump);
    std::memcpy(v.data() + 3, "MSWIN4.1", 8);
    Put16(v, 11, kSector);
    v[13] = static_cast<uint8_t>(sectorsPerCluster);
    Put16(v, 14, 1);   // reserved sectors: the boot sector
    v[16] = 1;         // one FAT
    Put16(v, 17, 16);  // root entries: one sector
    // A count that does not fit the 16-bit field goes into the 32-bit one, and the field not used
    // stays zero.
    if (totalSectors < 0x10000)
        Put16(v, 19, static_cast<uint32_t>(totalSectors));
    else
        Put32(v, 32, static_cast<uint32_t>(totalSectors));
    v[21] = 0xF8;
    Put16(v, 22, 1);  // sectors per FAT
    v[510] = 0x55;
    v[511] = 0xAA;
    // These three bytes pack two 12-bit entries, 0xFF8 and 0xFFF, for the reserved clusters 0 and
    // 1; the zeros after them mark the data clusters free.
    v[kSector] = 0xF8;  // media byte and end-of-chain entries
    v[kSector + 1] = 0xFF;
    v[kSector + 2] = 0xFF;
    if (size > 0)
        std::memcpy(v.data() + uint64_t{kSectorsBeforeData} * kSector, data, size);
    return v;
}

std::vector<uint8_t> MakeExfatVolumeAround(const uint8_t* fat, size_t fatSize, const uint8_t* heap, size_t heapSize,
                                           uint32_t clusterBytes, uint32_t clusters)
{
    CExfatImage image(clusterBytes, clusters);
    std::vector<uint8_t>& v = image.Bytes();
    const uint64_t fatStart = uint64_t{image.Fields().fatOffset} * 512;
    // Input longer than the FAT or the heap is cut to fit, and where it is shorter the image keeps
    // its own bytes.
    std::copy(fat, fat + std::min<size_t>(fatSize, uint64_t{image.Fields().fatLength} * 512), v.begin() + fatStart);
    const uint64_t heapStart = image.Offset(2);
    std::copy(heap, heap + std::min<size_t>(heapSize, v.size() - heapStart), v.begin() + heapStart);
    // The vector belongs to the local image and is named through a reference, so without the move
    // the whole volume would be copied.
    return std::move(v);
}

void CheckFileRecords(const CFSDriver& driver, const SFileRecords& records)
{
    for (const SFileRecord& r : records.files) {
        FuzzCheck(!r.name.empty() && r.name.find('/') == std::string::npos, "a name empty or holding '/'");
        uint64_t clusters = 0;
        for (const SClusterRun& run : r.runs) {
            FuzzCheck(run.count > 0 && run.first >= 2, "an empty run or one before the data clusters");
            // The last cluster is inclusive: a run of 3 from cluster 5 ends at 7. The sum is made
            // in 64 bits so that a huge count cannot wrap back into range.
            FuzzCheck(uint64_t{run.first} + run.count - 1 <= driver.LastCluster(), "a run past the last cluster");
            clusters += run.count;
        }
        const uint64_t bytes = driver.BytesPerCluster();
        // Rounds up without adding to the size, which could wrap near the 64-bit limit: 1025 bytes
        // in 512-byte clusters give 2 + 1 = 3. An empty file needs none, so it may have no runs.
        const uint64_t needed = r.size / bytes + (r.size % bytes != 0);
        FuzzCheck(clusters <= needed, "more clusters than the size takes");
        FuzzCheck(!r.runsKnown || clusters == needed, "known runs that do not hold the size");
    }
    FuzzCheck(records.untrusted >= 0, "a negative untrusted count");
}

void CCollectingScanView::SetProgressPos(uint32_t pos)
{
    // The range starts at zero, so a scan must set it before it reports a position above zero.
    FuzzCheck(pos <= m_nRange, "progress position beyond its range");
}

void CCollectingScanView::AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture> thumbnail)
{
    FuzzCheck(item != nullptr, "a row without an item");
    if (thumbnail) {
        FuzzCheck(thumbnail->IsValid(), "an empty thumbnail");
        FuzzCheck(thumbnail->PixelWidth() <= thumbnail->Width() && thumbnail->PixelHeight() <= thumbnail->Height(),
                  "thumbnail larger than its picture");
    }
    // Both lists grow together, so one row number serves for the item and its thumbnail flag. Only
    // the flag is kept, not the picture.
    m_rows.push_back(item);
    m_thumbnails.push_back(thumbnail != nullptr);
}

void ScanAndCheck(CFSDriver& driver, const std::vector<uint8_t>& volume)
{
    CCollectingScanView view;
    int found = -1;
    CCatalog catalog(driver);
    FuzzCheck(ScanClusters(driver, catalog, view, found), "a scan nobody stopped reports a stop");
    FuzzCheck(found >= 0 && static_cast<size_t>(found) == view.Rows().size(), "found count differs from rows");

    // Every item holds exactly the volume's bytes along its extents, from its first cluster on
    // (a picture joined across a gap has two).
    const size_t filed = catalog.LostFilesFolder()->Children().size();
    // An item may be filed without being shown, so the two counts need not be equal.
    FuzzCheck(filed >= view.Rows().size(), "more rows than filed items");
    for (size_t row = 0; row < view.Rows().size(); ++row) {
        CFSFile* item = view.Rows()[row];
        const uint64_t offset = driver.ClusterOffset(item->m_nFirstCluster);
        // This must come before the offset is used to point into the volume below.
        FuzzCheck(offset != kNoSector, "an item starts outside the volume");
        const std::vector<SExtent>& extents = item->m_found.extents;
        FuzzCheck(!extents.empty() && extents.front().offset == offset, "an item's bytes do not start at its cluster");
        std::vector<uint8_t> expected;
        for (const SExtent& e : extents) {
            // The start is tested first so that the subtraction cannot go below zero; adding
            // offset and length instead could wrap and let a bad extent through.
            FuzzCheck(e.offset <= volume.size() && e.length <= volume.size() - e.offset, "an item runs past the volume");
            expected.insert(expected.end(), volume.begin() + static_cast<std::ptrdiff_t>(e.offset),
                            volume.begin() + static_cast<std::ptrdiff_t>(e.offset + e.length));
        }
        FuzzCheck(expected.size() == item->GetSize(), "an item's extents do not add up to its size");
        // The signature is looked up again in the raw volume, independently of what the scan
        // stored. One signature's format can give several kinds, so the item's kind need only be
        // among them.
        const CPictureFormat* format =
            FindPictureFormat(volume.data() + offset, static_cast<uint32_t>(volume.size() - offset));
        FuzzCheck(format != nullptr, "an item does not start with a signature");
        const std::vector<const CPictureFormat*> kinds = format->Kinds();
        FuzzCheck(std::find(kinds.begin(), kinds.end(), item->m_found.format) != kinds.end(),
                  "an item is not of a kind its signature's format gives");
        FuzzCheck(item->m_strType == item->m_found.format->Name(), "an item is not named after its kind");
        // One byte more than the item, which the output file is not told of, so a write past the
        // size shows as a changed 0xA5.
        std::vector<uint8_t> copy(static_cast<size_t>(item->GetSize()) + 1, 0xA5);
        CMemoryFile out(copy.data(), item->GetSize());
        bool damaged = false;
        FuzzCheck(item->WriteData(driver, out, nullptr, damaged) == ECopyResult::Complete, "a copy did not complete");
        FuzzCheck(!damaged, "a copy from memory reports damage");
        FuzzCheck(out.Position() == item->GetSize(), "a copy wrote the wrong number of bytes");
        // Compares as many bytes as expected holds, which stays inside the copy because its size
        // was matched to the item's above.
        FuzzCheck(std::equal(expected.begin(), expected.end(), copy.begin()), "a copy differs from the volume");
        FuzzCheck(copy[item->GetSize()] == 0xA5, "a copy wrote past its size");
        if (item->m_strType == "JPG" && item->m_found.complete) {
            const uint64_t n = item->GetSize();
            FuzzCheck(n >= 4 && copy[n - 2] == 0xFF && copy[n - 1] == 0xD9, "a whole JPG item does not end with FF D9");
        }
        if (item->m_strType == "PNG" && item->m_found.complete) {
            const uint64_t n = item->GetSize();
            // The last eight bytes are the IEND type and its 4-byte checksum. A signature of 8
            // bytes and an empty closing chunk of 12 make 20 the least length, which also keeps
            // the subtraction in range.
            FuzzCheck(n >= 20 && std::memcmp(copy.data() + n - 8, "IEND", 4) == 0, "a whole PNG does not end with IEND");
        }
        // A find that showed no thumbnail is listed by its icon only when its structure is
        // whole (an AVI cut or not); a JPEG only when it ends where its format says.
        const bool thumbnail = view.HasThumbnail(row);
        const bool jpeg = item->m_strType == "JPG";
        // Without a thumbnail, a cut JPG fails here, a cut PNG passes here but fails the next
        // check, and a cut AVI passes both.
        FuzzCheck(item->m_found.complete || thumbnail || !jpeg, "a cut picture is listed without decoding");
        FuzzCheck(thumbnail || jpeg || item->m_strType == "AVI" || (item->m_found.complete && item->m_found.wellFormed),
                  "a find that is not whole is listed by its icon");
    }
}

void ProbeFirstClusters(CFSDriver& driver, uint32_t clusters)
{
    (void)driver.GetCapacityText();
    (void)driver.FileSystemName();
    FuzzCheck(driver.BytesPerCluster() == driver.BytesPerSector() * driver.SectorsPerCluster(),
              "cluster size is not sectors times sector size");
    const uint32_t first = driver.FirstCluster();
    const uint32_t last = driver.LastCluster();
    // The 64-bit counter lets the loop end even if the last cluster is the largest 32-bit number.
    // From cluster 2, a limit of 64 visits 2 to 65.
    for (uint64_t c = first; c <= last && c < uint64_t{first} + clusters; ++c) {
        const CPictureFormat* format = nullptr;
        SMeasure measure;
        const uint64_t offset = driver.ClusterOffset(static_cast<uint32_t>(c));
        // A cluster with no place on the volume is accepted and still goes to detection, so that
        // path is exercised too.
        FuzzCheck(offset == kNoSector || offset + driver.BytesPerCluster() <= driver.VolumeSize(),
                  "a cluster said to be on the volume runs past it");
        (void)DetectPictureAt(driver, static_cast<uint32_t>(c), format, measure);
    }
}
