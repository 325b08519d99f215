// The catalog's display texts: sizes, qualities and the file-type table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "items/DirEntry.h"

namespace {

// `plain` is the text expected with the flag false, `withBytes` the one with it true.
struct SSizeCase {
    uint64_t bytes;
    const char* plain;
    const char* withBytes;
};

// GoogleTest finds this by argument lookup and names the failing case by its size instead of
// dumping the struct's raw bytes.
void PrintTo(const SSizeCase& c, std::ostream* os) { *os << c.bytes; }

class FormatSizeText : public ::testing::TestWithParam<SSizeCase> {};

TEST_P(FormatSizeText, WholeKilobytesRoundedDownButNeverZeroForAFewBytes)
{
    const SSizeCase& c = GetParam();
    // The leading :: is needed: inside the test the bare name means the fixture class, which hides
    // the function.
    EXPECT_EQ(::FormatSizeText(c.bytes, false), c.plain);
    EXPECT_EQ(::FormatSizeText(c.bytes, true), c.withBytes);
}

// The pairs sit on both sides of each step: 1023 is raised to 1 KB, 2047 is rounded down to 1 and
// 2048 gives 2. The last size, cut to 32 bits, would be 1024 and show 1 KB.
INSTANTIATE_TEST_SUITE_P(Sizes, FormatSizeText,
                         ::testing::Values(SSizeCase{0, "0 KB", "0 KB (0 Bytes)"},
                                           SSizeCase{1, "1 KB", "1 KB (1 Bytes)"},
                                           SSizeCase{1023, "1 KB", "1 KB (1023 Bytes)"},
                                           SSizeCase{1024, "1 KB", "1 KB (1024 Bytes)"},
                                           SSizeCase{2047, "1 KB", "1 KB (2047 Bytes)"},
                                           SSizeCase{2048, "2 KB", "2 KB (2048 Bytes)"},
                                           SSizeCase{4096, "4 KB", "4 KB (4096 Bytes)"},
                                           SSizeCase{2147483648u, "2097152 KB", "2097152 KB (2147483648 Bytes)"},
                                           // Sizes of 4 GiB and more keep all their bits.
                                           SSizeCase{(uint64_t{1} << 32) + 1024, "4194305 KB",
                                                     "4194305 KB (4294968320 Bytes)"}));

TEST(CatalogTexts, QualityTexts)
{
    EXPECT_EQ(QualityText(kQualityExisting), "Existing");
    EXPECT_EQ(QualityText(kQualityExcellent), "Excellent");
    EXPECT_EQ(QualityText(kQualityGood), "Good");
    EXPECT_EQ(QualityText(kQualityPoor), "Poor");
    // Values that match no quality, negative ones and the type's limits included, must give a
    // text, so a lookup cannot index with them unchecked.
    for (int32_t outside : {-1, 4, 100, INT32_MIN, INT32_MAX})
        EXPECT_EQ(QualityText(outside), "Existing") << outside;
}

TEST(CatalogTexts, GetQualityTextLoadsDetailsFirst)
{
    CFSFile item;
    EXPECT_EQ(item.m_nQuality, kQualityPoor);  // as constructed
    EXPECT_FALSE(item.m_bDetailsLoaded);
    EXPECT_EQ(item.GetQualityText(), "Poor");
    EXPECT_TRUE(item.m_bDetailsLoaded);
    // Set after the first call has loaded the details, so that loading cannot interfere with the
    // value.
    item.m_nQuality = 7;
    EXPECT_EQ(item.GetQualityText(), "Existing");
    // A new folder reads "Existing" where a new file reads "Poor".
    CDirectory folder;
    EXPECT_EQ(folder.GetQualityText(), "Existing");
}

TEST(CatalogTexts, FileTypeTable)
{
    // The catalog's historical 25 keep their places; today's kinds follow.
    const std::vector<std::string> expected = {
        "BMP", "JPG", "GIF", "TGA", "TIFF", "PCX", "PNG", "OFFICE", "DOC", "XLS", "PPT", "VSD", "MDB", "PDF",
        "DBF", "HTM", "HTML", "AVI", "WAV", "CDR", "MID", "MOV", "ZIP", "RAR", "TAR", "MP4", "3GP", "M4V",
        "HEIC", "AVIF", "CR2", "CR3", "CRW", "NEF", "ARW", "DNG", "ORF", "RW2", "PEF", "SRW", "RAF", "KDC", "GPR"};
    // Must stop the test on a mismatch, since the loop indexes `expected` up to kFileTypeCount.
    ASSERT_EQ(expected.size(), static_cast<size_t>(kFileTypeCount));
    for (int i = 0; i < kFileTypeCount; ++i)
        EXPECT_EQ(FileTypeText(i), expected[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(FileTypeText(kFileTypeJpg), "JPG");
    EXPECT_EQ(FileTypeText(kFileTypeAvi), "AVI");
    // No type and the index one past the table, 43 here, both give an empty text.
    EXPECT_EQ(FileTypeText(kFileTypeNone), "");
    EXPECT_EQ(FileTypeText(kFileTypeCount), "");
}

TEST(CatalogTexts, FoldersHaveNoSizeTexts)
{
    CDirectory folder;
    folder.m_nSize = 5000;  // never set on a folder; even so it shows nothing
    folder.m_nSizeOnDisk = 8192;
    EXPECT_EQ(folder.GetSizeText(true), "");
    EXPECT_EQ(folder.GetSizeText(false), "");
    EXPECT_EQ(folder.GetSizeOnDiskText(true), "");
    EXPECT_EQ(folder.GetSizeOnDiskText(false), "");
}

TEST(CatalogTexts, ItemSizeAndSizeOnDiskTexts)
{
    // 1000 bytes carved on a volume of 4096-byte clusters.
    CFSFile item;
    // 1000 bytes are less than 1 KB yet show as 1, while 4096 / 1024 gives 4. The two sizes are
    // kept apart, and the plain getters return them in bytes, unrounded.
    item.m_nSize = 1000;
    item.m_nSizeOnDisk = 4096;
    EXPECT_EQ(item.GetSizeText(false), "1 KB");
    EXPECT_EQ(item.GetSizeText(true), "1 KB (1000 Bytes)");
    EXPECT_EQ(item.GetSizeOnDiskText(true), "4 KB (4096 Bytes)");
    EXPECT_EQ(item.GetSize(), 1000u);
    EXPECT_EQ(item.GetSizeOnDisk(), 4096u);
}

}  // namespace
