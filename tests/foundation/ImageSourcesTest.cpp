// The sources an image is read through when the system cannot hand over one descriptor of
// its data: a raw image cut into pieces, a window over a partition, a partition table read
// through a source (MBR and GPT, as sfdisk writes them), and the hashes of the bytes read.
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "io/Digest.h"
#include "io/PartitionTable.h"
#include "io/SplitRawSource.h"
#include "io/WindowSource.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    std::mt19937 random(7);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(SplitRawPieces, FindsTheWholeSetFromAnyPieceAndNothingElse)
{
    CTempDir dir;
    for (const char* name : {"a.001", "a.002", "a.003", "b.000", "b.001", "c.aa", "c.ab", "lone.001", "x.01", "y.ab"})
        WriteFileBytes(dir.File(name), {1});
    struct SCase {
        const char* named;
        std::vector<std::string> pieces;
    };
    for (const SCase& c : {SCase{"a.001", {"a.001", "a.002", "a.003"}}, SCase{"a.003", {"a.001", "a.002", "a.003"}},
                           SCase{"b.001", {"b.000", "b.001"}}, SCase{"c.ab", {"c.aa", "c.ab"}},
                           SCase{"lone.001", {}},  // one piece is a plain image
                           SCase{"x.01", {}},      // too short a number
                           SCase{"y.ab", {}},      // no .aa: an extension like any other
                           SCase{"a.004", {}}}) {  // not one of the set
        SCOPED_TRACE(c.named);
        std::vector<std::string> expected;
        for (const std::string& p : c.pieces)
            expected.push_back(dir.File(p));
        EXPECT_EQ(SplitRawPieces(dir.File(c.named)), expected);
    }
}

TEST(SplitRawSource, ReadsAcrossPiecesOfAnySizeAsOneImage)
{
    CTempDir dir;
    const std::vector<uint8_t> whole = Pattern(10000);
    // Pieces of uneven sizes, one of them empty, as an interrupted copy may leave.
    const std::vector<size_t> sizes = {4096, 1, 0, 3000, 2903};
    std::vector<std::string> names;
    size_t at = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        names.push_back(dir.File("card." + std::string(1, 'a') + std::string(1, char('a' + i))));
        WriteFileBytes(names.back(), std::vector<uint8_t>(whole.begin() + at, whole.begin() + at + sizes[i]));
        at += sizes[i];
    }
    int error = 0;
    std::string failed;
    auto source = CSplitRawSource::Open(names, error, failed);
    ASSERT_TRUE(source) << error;
    EXPECT_EQ(source->SizeInBytes(), whole.size());
    for (const auto& [offset, length] : std::vector<std::pair<uint64_t, uint32_t>>{
             {0, 10000}, {4000, 200}, {4096, 1}, {4095, 3}, {9990, 100}, {7000, 3000}}) {
        SCOPED_TRACE(offset);
        std::vector<uint8_t> got(length);
        const uint32_t expected = static_cast<uint32_t>(std::min<uint64_t>(length, whole.size() - offset));
        ASSERT_TRUE(ReadFully(*source, offset, got.data(), expected));
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + expected, whole.begin() + offset));
    }
    uint8_t past = 0;
    EXPECT_EQ(source->ReadAt(whole.size(), &past, 1), 0);

    names.push_back(dir.File("card.zz"));
    EXPECT_FALSE(CSplitRawSource::Open(names, error, failed));
    EXPECT_EQ(failed, names.back());
    EXPECT_EQ(error, ENOENT);
}

TEST(WindowSource, ReadsOnlyItsPartAndRefusesOneOutside)
{
    const std::vector<uint8_t> whole = Pattern(4096);
    auto window = CWindowSource::Over(std::make_unique<CMemorySource>(whole), 1000, 2000);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->SizeInBytes(), 2000u);
    EXPECT_EQ(window->StartInImage(), 1000u);
    std::vector<uint8_t> got(600);
    EXPECT_EQ(window->ReadAt(1700, got.data(), 600), 300);  // cut at the window's end
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 300, whole.begin() + 2700));
    EXPECT_EQ(window->ReadAt(2000, got.data(), 1), 0);
    EXPECT_EQ(CWindowSource::Over(std::make_unique<CMemorySource>(whole), 0, 0)->SizeInBytes(), 4096u);
    EXPECT_FALSE(CWindowSource::Over(std::make_unique<CMemorySource>(whole), 5000, 0));
}

// Tables written by sfdisk on an empty disk image.
TEST(PartitionTable, ReadsWhatSfdiskWrites)
{
    if (!HaveTool("sfdisk"))
        GTEST_SKIP() << "sfdisk is needed";
    CTempDir dir;
    struct SCase {
        const char* label;
        std::string script;
        std::vector<SPartition> expected;
    };
    const uint64_t mib = 1u << 20;
    for (const SCase& c : {
             SCase{"dos", "label: dos\n2048,4096,c\n,2048,83\n,1024,5\n",
                   {{1, 2048 * 512, 4096 * 512}, {2, 6144 * 512, 2048 * 512}}},  // the extended one left out
             SCase{"gpt", "label: gpt\n2048,4096\n,8192\n", {{1, mib, 4096 * 512}, {2, 6144 * 512, 8192 * 512}}},
         }) {
        SCOPED_TRACE(c.label);
        const std::string image = dir.File(std::string(c.label) + ".img");
        MakeEmptyImage(image, 16 * mib);
        WriteFileBytes(dir.File("script"), std::vector<uint8_t>(c.script.begin(), c.script.end()));
        ASSERT_EQ(RunTool({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", image, dir.File("script")}), 0);
        CMemorySource disk(ReadFileBytes(image));
        const std::vector<SPartition> parts = ReadPartitionTable(disk);
        ASSERT_EQ(parts.size(), c.expected.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].number, c.expected[i].number);
            EXPECT_EQ(parts[i].offset, c.expected[i].offset);
            EXPECT_EQ(parts[i].length, c.expected[i].length);
        }
    }
}

TEST(PartitionTable, NoneInABootSectorAndCutAtTheEndOfTheDisk)
{
    std::vector<uint8_t> sector(64 * 1024);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    // A volume's boot code where a table would be: status bytes other than 0x00 and 0x80.
    sector[446] = 0x33;
    sector[446 + 4] = 0x0C;
    EXPECT_TRUE(ReadPartitionTable(*std::make_unique<CMemorySource>(sector)).empty());
    // A partition that runs past the end of the disk (an image that stopped early) keeps what
    // is there; one that starts past the end is none.
    sector[446] = 0x00;
    sector[446 + 8] = 0x10;        // starts at sector 16
    sector[446 + 12 + 1] = 0x10;   // 4096 sectors long: past the 64 KiB disk
    auto parts = ReadPartitionTable(*std::make_unique<CMemorySource>(sector));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].offset, 16u * 512);
    EXPECT_EQ(parts[0].length, 64u * 1024 - 16 * 512);
    sector[446 + 8 + 1] = 0x10;  // starts at sector 4112
    EXPECT_TRUE(ReadPartitionTable(*std::make_unique<CMemorySource>(sector)).empty());
    sector[446 + 8 + 1] = 0x00;
    sector[446 + 12 + 1] = 0x00;
    sector[446 + 12] = 0x20;  // 32 sectors: inside
    parts = ReadPartitionTable(*std::make_unique<CMemorySource>(sector));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].length, 32u * 512);
}

TEST(Digest, GivesTheKnownHashesInPiecesAsInOne)
{
    const std::string text = "The quick brown fox jumps over the lazy dog";
    CFileHasher hasher;
    hasher.Add(reinterpret_cast<const uint8_t*>(text.data()), 10);
    hasher.Add(reinterpret_cast<const uint8_t*>(text.data()) + 10, text.size() - 10);
    const SFileHashes hashes = hasher.Finish();
    EXPECT_EQ(hashes.md5, "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(hashes.sha256, "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
    EXPECT_EQ(CFileHasher().Finish().md5, "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
