// Allocation-table entries of FAT12, FAT16 and FAT32 volumes whose chains mtools wrote,
// checked entry by entry against fsstat's listing of the table; the one-sector cache, the
// FAT12 entry that straddles a sector end, and unreadable table sectors.
#include <gtest/gtest.h>

#include <fstream>

#include "ToolReports.h"
#include "UnchangedImages.h"
#include "fs/fat/FATDriver.h"
#include "support/Tools.h"
#include "io/PosixSource.h"

namespace {

std::vector<uint8_t> Contents(uint64_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return bytes;
}

uint16_t Word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

std::vector<uint8_t> BootSectorOf(const std::string& image)
{
    std::vector<uint8_t> boot(512);
    std::ifstream in(image, std::ios::binary);
    in.read(reinterpret_cast<char*>(boot.data()), 512);
    return boot;
}

void Patch(const std::string& image, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A volume with four files copied in by mtools: A of `clustersOfA` clusters, B of 3 and C
// of 4; then B is deleted and D of 7 clusters copied in, so that D fills B's hole and goes
// on after C: a fragmented chain.
bool MakeChainedVolume(const CTempDir& dir, const std::string& image, uint64_t bytes, int fatBits,
                       int sectorsPerCluster, int sectorBytes, uint32_t clustersOfA)
{
    if (!MakeFatImage(image, bytes, fatBits, sectorsPerCluster, sectorBytes))
        return false;
    const uint64_t cluster = uint64_t(sectorsPerCluster) * sectorBytes;
    const struct {
        const char* name;
        uint64_t clusters;
    } files[] = {{"A.BIN", clustersOfA}, {"B.BIN", 3}, {"C.BIN", 4}, {"D.BIN", 7}};
    uint32_t seed = 1;
    for (const auto& f : files) {
        WriteFileBytes(dir.File(f.name), Contents(f.clusters * cluster - 10, seed++));
        if (std::string(f.name) == "D.BIN") {
            if (!FatDelete(image, "B.BIN"))
                return false;
            if (fatBits == 32) {
                // mtools looks for free clusters from the FSInfo hint, which points past C;
                // pointing it at the start makes D reuse B's hole, as a camera would.
                const std::vector<uint8_t> boot = BootSectorOf(image);
                const uint64_t fsInfo = uint64_t{Word(boot, 48)} * sectorBytes;
                Patch(image, fsInfo + 492, {2, 0, 0, 0});
            }
        }
        if (!FatCopyIn(image, dir.File(f.name), f.name))
            return false;
    }
    return true;
}

// The table as the published layout has it, read straight from the image's bytes: entry n
// of copy k, or the chain's end / free as the raw value.
class COwnFatReading {
public:
    COwnFatReading(const std::string& image, int fatBits) : m_bits(fatBits)
    {
        const std::vector<uint8_t> boot = BootSectorOf(image);
        const uint64_t bytesPerSector = Word(boot, 11);
        const uint64_t fatSectors = Word(boot, 22) != 0 ? Word(boot, 22) : (Word(boot, 36) | uint32_t(Word(boot, 38)) << 16);
        m_copyBytes = fatSectors * bytesPerSector;
        m_table.resize(2 * m_copyBytes);
        std::ifstream in(image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(Word(boot, 14) * bytesPerSector));
        in.read(reinterpret_cast<char*>(m_table.data()), static_cast<std::streamsize>(m_table.size()));
    }
    uint32_t Entry(uint32_t n, int copy) const
    {
        const uint8_t* fat = m_table.data() + copy * m_copyBytes;
        switch (m_bits) {
        case 12: {
            const uint32_t word = fat[n + n / 2] | fat[n + n / 2 + 1] << 8;
            return n % 2 ? word >> 4 : word & 0xFFF;
        }
        case 16: return fat[2 * n] | fat[2 * n + 1] << 8;
        default:
            return (fat[4 * n] | fat[4 * n + 1] << 8 | fat[4 * n + 2] << 16 | uint32_t(fat[4 * n + 3]) << 24) &
                   0x0FFFFFFF;
        }
    }

private:
    int m_bits;
    uint64_t m_copyBytes = 0;
    std::vector<uint8_t> m_table;
};

// Opens `image` read-only behind a read counter.
std::unique_ptr<CFATDriver> OpenCounted(const std::string& image, CFaultInjectingSource*& counter)
{
    int err = 0;
    auto posix = CPosixSource::Open(image, 0, 0, err);
    if (!posix)
        return nullptr;
    auto faults = std::make_unique<CFaultInjectingSource>(std::move(posix));
    counter = faults.get();
    auto driver = std::make_unique<CFATDriver>();
    if (!driver->Open(std::move(faults), kDriveRemovable, image, image))
        return nullptr;
    return driver;
}

uint32_t EndOfChainFloor(int32_t kind) { return kind == kFsFat12 ? 0xFF8 : kind == kFsFat16 ? 0xFFF8 : 0x0FFFFFF8; }

struct SEntryCase {
    const char* name;
    uint64_t bytes;
    int fatBits;
    int sectorsPerCluster;
    int sectorBytes;
    uint32_t clustersOfA;
    uint32_t straddling;  // FAT12: a cluster of A whose entry crosses a table sector end
};

void PrintTo(const SEntryCase& c, std::ostream* os) { *os << c.name; }

class FatEntries : public CImageTest, public ::testing::WithParamInterface<SEntryCase> {
protected:
    void SetUp() override
    {
        if (!HaveTool("mkfs.fat") || !HaveTool("mcopy") || !HaveTool("fsstat"))
            GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
        const SEntryCase& c = GetParam();
        m_image = m_dir.File("card.img");
        ASSERT_TRUE(MakeChainedVolume(m_dir, m_image, c.bytes, c.fatBits, c.sectorsPerCluster, c.sectorBytes,
                                      c.clustersOfA));
        Watch(m_image);
        std::string why;
        m_stat = RunFsstat(m_image, why);
        ASSERT_TRUE(m_stat) << why;
        ASSERT_EQ(m_stat->type, "FAT" + std::to_string(c.fatBits));
    }
    std::string m_image;
    std::optional<SFsstatReport> m_stat;
};

TEST_P(FatEntries, EveryEntryMatchesFsstat)
{
    const SEntryCase& c = GetParam();
    CFaultInjectingSource* counter = nullptr;
    auto driver = OpenCounted(m_image, counter);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->CountOfClusters() + 1, m_stat->lastCluster);

    // The volume holds what the test needs: a long chain, and a chain that jumps.
    ASSERT_GT(m_stat->fat.size(), c.clustersOfA);
    bool fragmented = false;
    for (const auto& [cluster, link] : m_stat->fat)
        fragmented = fragmented || (!link.endOfChain && link.next != cluster + 1);
    ASSERT_TRUE(fragmented) << "no chain of this volume jumps";

    const uint32_t eoc = EndOfChainFloor(driver->FileSystemKind());
    int mismatches = 0;
    for (uint32_t cluster = 2; cluster <= driver->CountOfClusters() + 1 && mismatches < 10; ++cluster) {
        // The sleuthkit misreads a FAT12 entry that straddles the end of a sector larger than
        // 512 bytes (cluster 2730 on 4096-byte sectors); the test against the image's own
        // bytes covers those.
        if (c.fatBits == 12 && c.sectorBytes > 512 &&
            (cluster + cluster / 2) % uint32_t(c.sectorBytes) == uint32_t(c.sectorBytes - 1))
            continue;
        const uint32_t entry = driver->GetFatEntry(cluster, 0);
        const auto it = m_stat->fat.find(cluster);
        bool ok;
        if (it == m_stat->fat.end())
            ok = entry == 0;  // free
        else if (it->second.endOfChain)
            ok = entry >= eoc;
        else
            ok = entry == it->second.next;
        if (!ok) {
            ++mismatches;
            ADD_FAILURE() << "cluster " << cluster << ": entry " << entry << ", fsstat says "
                          << (it == m_stat->fat.end() ? std::string("free")
                              : it->second.endOfChain ? std::string("end of chain")
                                                      : std::to_string(it->second.next));
        }
    }
}

TEST_P(FatEntries, EveryEntryOfBothCopiesMatchesTheImagesBytes)
{
    const SEntryCase& c = GetParam();
    const COwnFatReading own(m_image, c.fatBits);
    CFaultInjectingSource* counter = nullptr;
    auto driver = OpenCounted(m_image, counter);
    ASSERT_NE(driver, nullptr);
    for (int copy = 0; copy < 2; ++copy) {
        int mismatches = 0;
        for (uint32_t cluster = 2; cluster <= driver->CountOfClusters() + 1 && mismatches < 10; ++cluster)
            if (driver->GetFatEntry(cluster, uint8_t(copy)) != own.Entry(cluster, copy)) {
                ++mismatches;
                ADD_FAILURE() << "copy " << copy << ", cluster " << cluster << ": "
                              << driver->GetFatEntry(cluster, uint8_t(copy)) << " instead of "
                              << own.Entry(cluster, copy);
            }
    }
}

// FAT12 volumes, whose 12-bit entries cross table sector ends.
class Fat12Entries : public FatEntries {};

TEST_P(Fat12Entries, EntryStraddlingASectorEndReadsBothSectors)
{
    const SEntryCase& c = GetParam();
    ASSERT_EQ((c.straddling + c.straddling / 2) % c.sectorBytes, uint32_t(c.sectorBytes - 1));
    CFaultInjectingSource* counter = nullptr;
    auto driver = OpenCounted(m_image, counter);
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(COwnFatReading(m_image, c.fatBits).Entry(c.straddling, 0), c.straddling + 1);

    const uint64_t before = counter->ReadCalls();
    EXPECT_EQ(driver->GetFatEntry(c.straddling, 0), c.straddling + 1);
    EXPECT_EQ(counter->ReadCalls() - before, 2u) << "the entry's sector and the one after it";
    // Its neighbours, one in each of the two sectors.
    EXPECT_EQ(driver->GetFatEntry(c.straddling - 1, 0), c.straddling);
    EXPECT_EQ(driver->GetFatEntry(c.straddling + 1, 0), c.straddling + 2);
}

const SEntryCase kFat12Sectors512{"Fat12Sectors512", 2u << 20, 12, 1, 512, 400, 341};
const SEntryCase kFat12Sectors4096{"Fat12Sectors4096", 12u << 20, 12, 1, 4096, 2800, 2730};

INSTANTIATE_TEST_SUITE_P(Volumes, FatEntries,
                         ::testing::Values(kFat12Sectors512, kFat12Sectors4096,
                                           SEntryCase{"Fat16Sectors512", 16u << 20, 16, 4, 512, 300, 0},
                                           SEntryCase{"Fat16Sectors4096", 64u << 20, 16, 2, 4096, 2100, 0},
                                           SEntryCase{"Fat32Sectors512", 40u << 20, 32, 1, 512, 200, 0}),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Volumes, Fat12Entries, ::testing::Values(kFat12Sectors512, kFat12Sectors4096),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------
// The one-sector cache and unreadable table sectors, on a FAT16 volume of 512-byte sectors
// (256 entries per table sector) whose file A runs from cluster 2 to 301.

class FatEntryCache : public CImageTest {
protected:
    void SetUp() override
    {
        if (!HaveTool("mkfs.fat") || !HaveTool("mcopy"))
            GTEST_SKIP() << "dosfstools or mtools missing";
        m_image = m_dir.File("card.img");
        ASSERT_TRUE(MakeChainedVolume(m_dir, m_image, 16u << 20, 16, 4, 512, 300));
        const std::vector<uint8_t> boot = BootSectorOf(m_image);
        m_fatStart = uint64_t{Word(boot, 14)} * 512;  // after the reserved sectors
        m_fatBytes = uint64_t{Word(boot, 22)} * 512;
    }
    std::string m_image;
    uint64_t m_fatStart = 0;
    uint64_t m_fatBytes = 0;
};

TEST_F(FatEntryCache, EntriesInTheCachedSectorCostNoRead)
{
    Watch(m_image);
    CFaultInjectingSource* counter = nullptr;
    auto driver = OpenCounted(m_image, counter);
    ASSERT_NE(driver, nullptr);
    auto readsFor = [&](uint32_t cluster, uint8_t copy, uint32_t expected) {
        const uint64_t before = counter->ReadCalls();
        EXPECT_EQ(driver->GetFatEntry(cluster, copy), expected) << cluster;
        return counter->ReadCalls() - before;
    };
    EXPECT_EQ(readsFor(2, 0, 3), 1u);
    EXPECT_EQ(readsFor(3, 0, 4), 0u);
    EXPECT_EQ(readsFor(255, 0, 256), 0u);
    EXPECT_EQ(readsFor(256, 0, 257), 1u);
    EXPECT_EQ(readsFor(300, 0, 301), 0u);
    EXPECT_EQ(readsFor(2, 0, 3), 1u) << "only one table sector is kept";
    EXPECT_EQ(readsFor(2, 1, 3), 1u) << "the second copy is another sector";
    // Outside the data clusters: 0, without reading.
    EXPECT_EQ(readsFor(0, 0, 0), 0u);
    EXPECT_EQ(readsFor(1, 0, 0), 0u);
    EXPECT_EQ(readsFor(driver->CountOfClusters() + 2, 0, 0), 0u);
    EXPECT_EQ(readsFor(UINT32_MAX, 0, 0), 0u);
}

TEST_F(FatEntryCache, UnreadableTableSectorGivesZeroAndIsNotCached)
{
    Watch(m_image);
    CFaultInjectingSource* counter = nullptr;
    auto driver = OpenCounted(m_image, counter);
    ASSERT_NE(driver, nullptr);
    // The first copy's second sector: the entries of clusters 256 to 511.
    counter->AddUnreadable(m_fatStart + 512, 512);

    EXPECT_EQ(driver->GetFatEntry(2, 0), 3u);
    uint64_t before = counter->ReadCalls();
    // Cluster 258's entry lies where cluster 2's does in the cached sector; what that
    // sector holds must not be taken for it.
    EXPECT_EQ(driver->GetFatEntry(258, 0), 0u);
    EXPECT_EQ(driver->GetFatEntry(258, 0), 0u);
    // The medium is asked once: the refusal is remembered, and the sector is never cached.
    EXPECT_EQ(counter->ReadCalls() - before, 1u) << "a refused sector is asked for again";
    before = counter->ReadCalls();
    EXPECT_EQ(driver->GetFatEntry(2, 0), 3u);
    EXPECT_EQ(counter->ReadCalls() - before, 1u);
    // The second copy still answers.
    EXPECT_EQ(driver->GetFatEntry(258, 1), 259u);
}

TEST_F(FatEntryCache, CopyIndexSelectsTheTable)
{
    // Make the copies differ: cluster 5's entry in the second copy says 0x0123.
    Patch(m_image, m_fatStart + m_fatBytes + 5 * 2, {0x23, 0x01});
    Watch(m_image);
    CFaultInjectingSource* counter = nullptr;
    auto driver = OpenCounted(m_image, counter);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->GetFatEntry(5, 0), 6u);
    EXPECT_EQ(driver->GetFatEntry(5, 1), 0x0123u);
    EXPECT_EQ(driver->GetFatEntry(6, 1), 7u);
}

class FatEntryFat12 : public CImageTest {};

TEST_F(FatEntryFat12, StraddlingEntryWithAnUnreadableNextSectorGivesZero)
{
    if (!HaveTool("mkfs.fat") || !HaveTool("mcopy"))
        GTEST_SKIP() << "dosfstools or mtools missing";
    const std::string image = m_dir.File("card.img");
    ASSERT_TRUE(MakeChainedVolume(m_dir, image, 2u << 20, 12, 1, 512, 400));
    Watch(image);
    const std::vector<uint8_t> boot = BootSectorOf(image);
    const uint64_t fatStart = uint64_t{Word(boot, 14)} * 512;
    CFaultInjectingSource* counter = nullptr;
    auto driver = OpenCounted(image, counter);
    ASSERT_NE(driver, nullptr);
    counter->AddUnreadable(fatStart + 512, 512);
    EXPECT_EQ(driver->GetFatEntry(341, 0), 0u);  // its upper half is unreadable
    EXPECT_EQ(driver->GetFatEntry(340, 0), 341u);  // wholly in the first sector
}

}  // namespace
