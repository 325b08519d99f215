// The scan of a volume holding films, HEIF pictures, PNGs and camera RAWs beside JPEGs:
// each whole one is listed by its icon under its kind's name; a film that is not whole (its
// movie box missing) and a TIFF that is no camera's are not listed, and a picture inside
// the range the film claimed is found; the kinds asked for are the only ones listed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "FormatBytes.h"
#include "Makers.h"
#include "MemoryFat.h"
#include "RecordingViews.h"
#include "jobs/ScanClusters.h"

namespace {

constexpr uint32_t kClusterBytes = 2048;
constexpr uint32_t kClusters = 160;

// What each cluster of the volume begins, and the type it must be listed as ("" for none).
struct SPlaced {
    uint32_t cluster;
    Bytes bytes;
    std::string type;
};

std::vector<SPlaced> Placed()
{
    CTiffBytes document(true, 3000);
    document.Ifd(8, {{0x0100, kLong, 1, 64}, {0x0111, kLong, 1, 1000}, {0x0117, kLong, 1, 2000}});
    return {
        {4, MakeJpeg(JpegOf(64, 48, 1)), "JPG"},
        {10, Mp4Film(3000), "MP4"},
        {16, Cat({Ftyp("heic", {"mif1", "heic"}), MetaBox(), Mdat(5000)}), "HEIC"},
        {22, PngPicture(4000), "PNG"},
        {28, CameraTiff(true, "NIKON CORPORATION", 5000), "NEF"},
        {34, Crw(6000), "CRW"},
        {40, Raf(), "RAF"},
        // A film's start whose movie box was written over: it claims 10 clusters, among them
        // a picture written later.
        {46, Cat({Ftyp("isom", {"isom"}), Mdat(20000)}), ""},
        {49, MakeJpeg(JpegOf(64, 48, 2)), "JPG"},
        {60, document.Take(), ""},
    };
}

std::map<uint32_t, std::string> Listed(const SScanResult& scan)
{
    std::map<uint32_t, std::string> listed;
    for (const CFSFile* row : scan.rows)
        listed[row->m_nFirstCluster] = row->m_strType;
    return listed;
}

class FormatScanTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const SPlaced& p : Placed())
            m_volume.Put(p.cluster, p.bytes);
        m_driver = m_volume.Open();
        ASSERT_NE(m_driver, nullptr);
    }
    CMemoryFat m_volume{kClusterBytes, kClusters};
    std::unique_ptr<CFATDriver> m_driver;
};

TEST_F(FormatScanTest, WholeOnesAreListedByTheirIconAndNoJunk)
{
    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*m_driver, view);
    EXPECT_TRUE(scan.completed);
    std::map<uint32_t, std::string> expected;
    for (const SPlaced& p : Placed())
        if (!p.type.empty())
            expected[p.cluster] = p.type;
    EXPECT_EQ(Listed(scan), expected);
    EXPECT_EQ(scan.found, static_cast<int>(scan.rows.size()));
    for (size_t i = 0; i < scan.rows.size(); ++i) {
        CFSFile* row = scan.rows[i];
        SCOPED_TRACE(row->m_strName);
        EXPECT_EQ(row->m_strName, "Cluster_" + std::to_string(row->m_nFirstCluster) + "." + row->m_strType);
        if (row->m_strType == "JPG")
            continue;
        EXPECT_EQ(view.thumbnails[i], nullptr);  // shown by its icon, not read
        EXPECT_EQ(row->GetQualityText(), "Poor");
        EXPECT_TRUE(row->m_found.complete && row->m_found.wellFormed);
    }
}

struct STypesCase {
    std::string name;
    std::string types;
    std::vector<std::string> listed;  // in cluster order
};
void PrintTo(const STypesCase& c, std::ostream* os) { *os << c.name; }

class ChosenTypesTest : public FormatScanTest, public testing::WithParamInterface<STypesCase> {};

TEST_P(ChosenTypesTest, OnlyTheKindsAskedForAreListed)
{
    SScanOptions options;
    std::string error;
    ASSERT_TRUE(ParseFormatNames(GetParam().types, options.formats, error)) << error;
    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*m_driver, view, options);
    std::vector<std::string> listed;
    for (const auto& [cluster, type] : Listed(scan))
        listed.push_back(type);
    EXPECT_EQ(listed, GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ChosenTypesTest,
    testing::Values(STypesCase{"PicturesOnly", "jpg", {"JPG", "JPG"}},
                    STypesCase{"FilmsAndRaw", "MP4,raw", {"MP4", "NEF", "CRW", "RAF"}},
                    STypesCase{"HeifAndPng", "heif,png", {"HEIC", "PNG"}},
                    STypesCase{"AKindNotOnTheVolume", "avi", {}}),
    [](const testing::TestParamInfo<STypesCase>& info) { return info.param.name; });

TEST(FormatNamesListTest, UnknownOrEmptyNamesAreRefused)
{
    CFormatSet set;
    std::string error;
    EXPECT_TRUE(ParseFormatNames("jpg,raw,JPEG,tif,heif", set, error)) << error;
    EXPECT_TRUE(set.Has(kFileTypeJpg) && set.Has(kFileTypeCrw) && set.Has(kFileTypeCr3) && set.Has(kFileTypeTiff) &&
                set.Has(kFileTypeHeic));
    EXPECT_FALSE(set.Has(kFileTypeMov) || set.Has(kFileTypeAvif) || set.Has(kFileTypePng));
    for (const char* list : {"jpg,bmp", "", "jpg,", "mp4,,mov", "rawr"}) {
        EXPECT_FALSE(ParseFormatNames(list, set, error)) << list;
        EXPECT_NE(error.find("known: jpg, avi, mp4"), std::string::npos) << error;
    }
}

TEST(FormatNamesListTest, WhatAScanLooksForIsSaidInWords)
{
    const std::pair<const char*, const char*> cases[] = {
        {"jpg", "JPEG pictures"},
        {"raw", "camera RAW pictures"},
        {"mp4,avi", "AVI and MP4 films"},
        {"png,jpg,mov", "JPEG and PNG pictures, and MOV films"},
    };
    for (const auto& [list, text] : cases) {
        CFormatSet set;
        std::string error;
        ASSERT_TRUE(ParseFormatNames(list, set, error)) << error;
        EXPECT_EQ(LookedForText(set), text) << list;
    }
    EXPECT_EQ(LookedForText(CFormatSet::None()), "");
    EXPECT_EQ(LookedForText(CFormatSet::All()),
              "JPEG, HEIC, AVIF, PNG and camera RAW pictures, and AVI, MP4, MOV, 3GP and M4V films");
}

}  // namespace
