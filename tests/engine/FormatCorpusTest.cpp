// Every film, HEIF/AVIF picture, camera RAW and PNG of the shared corpus, put on a volume in
// memory between random bytes: measured to the length its manifest gives (where the walk of
// its structure ends), named by its kind, whole and well formed; the same when its clusters
// are split in two fragments and measured along them. A scan lists each kind with the
// thumbnail its own decoder makes, and a film with its frame size and duration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "CorpusManifest.h"
#include "JpegBytes.h"
#include "MemoryFat.h"
#include "RecordingViews.h"
#include "VolumeBuilder.h"
#include "carve/Detect.h"
#include "jobs/ScanClusters.h"
#include "preview/Picture.h"

namespace {

constexpr uint32_t kClusterBytes = 4096;
constexpr uint32_t kStart = 10;
constexpr uint32_t kGap = 7;  // random clusters between the two fragments

struct SCorpusCase {
    std::string folder;
    std::string file;
    uint64_t length = 0;  // the manifest's measured end
    std::string type;     // the kind it must be named
};
void PrintTo(const SCorpusCase& c, std::ostream* os) { *os << c.folder << "/" << c.file; }

// The kind a file's extension names; a few files' brands say otherwise.
std::string ExpectedType(const std::string& folder, const std::string& file)
{
    static const std::map<std::string, std::string> exceptions = {
        {"mei__ftyp3gp5.mp4", "3GP"},  // a 3gp5 recording named .mp4: its brand decides
    };
    if (auto e = exceptions.find(file); e != exceptions.end())
        return e->second;
    if (folder == "png")
        return "PNG";
    if (folder == "jpeg")
        return "JPG";
    std::string extension = file.substr(file.rfind('.') + 1);
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (extension == "HIF")
        return "HEIC";
    return extension;
}

std::vector<SCorpusCase> CorpusCases()
{
    const std::pair<const char*, const char*> folders[] = {
        {"mp4", "box_end"}, {"heic", "box_end"}, {"raw", "furthest_ref"}, {"png", "iend_end"},
        {"jpeg", "eoi_end_by_marker_walk"}};
    std::vector<SCorpusCase> cases;
    for (const auto& [folder, column] : folders)
        for (ManifestRow& row : ReadManifest(folder))
            cases.push_back({folder, row["file"], std::stoull(row[column]), ExpectedType(folder, row["file"])});
    if (cases.empty())
        cases.push_back({"", "no corpus", 0, ""});  // skipped in SetUp, saying why
    return cases;
}

class FormatCorpusTest : public testing::TestWithParam<SCorpusCase> {
protected:
    void SetUp() override
    {
        if (!HaveCorpusFolders({"mp4", "heic", "raw", "png", "jpeg"}))
            GTEST_SKIP() << "no corpus at " << CorpusDir();
    }
};

// Whether a picture signature begins a cluster inside a JPEG's header (the preview in a
// maker note, say): the walk then distrusts the header, and only a decode of the coded data
// (or of the whole picture) decides.
bool SignatureAtClusterInHeader(const Bytes& jpeg)
{
    uint64_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA)
        at += 2 + (uint64_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    for (uint64_t cluster = kClusterBytes; cluster < at && cluster < jpeg.size(); cluster += kClusterBytes)
        if (GetSignatureType(jpeg.data() + cluster, static_cast<uint32_t>(std::min<uint64_t>(
                                                        kClusterBytes, jpeg.size() - cluster))) != kFileTypeNone)
            return true;
    return false;
}

TEST_P(FormatCorpusTest, MeasuredToTheManifestsLength)
{
    const SCorpusCase& c = GetParam();
    const Bytes bytes = ReadWholeFile(CorpusDir() + "/" + c.folder + "/" + c.file);
    ASSERT_FALSE(bytes.empty());
    const bool headerDistrusted = c.folder == "jpeg" && SignatureAtClusterInHeader(bytes);
    const auto clusters = static_cast<uint32_t>((bytes.size() + kClusterBytes - 1) / kClusterBytes);
    const uint32_t total = kStart + clusters + kGap + 16;
    CMemoryFat volume(kClusterBytes, total);
    volume.Put(2, RandomBytes(uint64_t{total} * kClusterBytes, 11));

    SCOPED_TRACE("contiguous");
    {
        volume.Put(kStart, bytes);
        auto driver = volume.Open();
        const CPictureFormat* format = nullptr;
        SMeasure measure;
        ASSERT_TRUE(DetectPictureAt(*driver, kStart, format, measure));
        EXPECT_EQ(measure.length, c.length);
        EXPECT_EQ(format->Name(), c.type);
        EXPECT_TRUE(measure.complete);
        EXPECT_TRUE(measure.wellFormed || headerDistrusted);
    }

    SCOPED_TRACE("in two fragments, random clusters between them");
    if (clusters >= 2) {  // a file of one cluster has no second fragment
        // The first third's clusters stay; the rest moves on past a gap of random clusters.
        const uint32_t head = std::max<uint32_t>(1, clusters / 3);
        volume.Put(kStart + head, RandomBytes(uint64_t{kGap} * kClusterBytes, 12));
        volume.Put(kStart + head + kGap, Bytes(bytes.begin() + uint64_t{head} * kClusterBytes, bytes.end()));
        auto driver = volume.Open();
        const std::vector<SClusterRun> runs = {{kStart, head}, {kStart + head + kGap, clusters - head + 4}};
        const CPictureFormat* format = nullptr;
        SMeasure measure;
        ASSERT_TRUE(DetectPictureAlong(*driver, runs, format, measure));
        EXPECT_EQ(measure.length, c.length);
        EXPECT_EQ(format->Name(), c.type);
        EXPECT_TRUE(measure.complete);
        EXPECT_TRUE(measure.wellFormed || headerDistrusted);
    }
}

TEST(FormatCorpusScanTest, EachKindIsListedWithItsOwnDecodersThumbnail)
{
    if (!HaveCorpusFolders({"mp4", "heic", "raw", "png"}))
        GTEST_SKIP() << "no corpus at " << CorpusDir();
    // The two smallest files of each folder, one after another with random clusters between.
    struct SPut {
        std::string folder, file;
        uint32_t cluster;
    };
    std::vector<SPut> put;
    std::vector<Bytes> contents;
    uint32_t cluster = 4;
    for (const char* folder : {"mp4", "heic", "raw", "png"}) {
        std::vector<std::pair<uint64_t, std::string>> bySize;
        for (ManifestRow& row : ReadManifest(folder))
            bySize.emplace_back(std::stoull(row["bytes"]), row["file"]);
        std::sort(bySize.begin(), bySize.end());
        for (size_t i = 0; i < 2 && i < bySize.size(); ++i) {
            contents.push_back(ReadWholeFile(CorpusDir() + "/" + folder + "/" + bySize[i].second));
            put.push_back({folder, bySize[i].second, cluster});
            cluster += static_cast<uint32_t>(contents.back().size() / kClusterBytes) + 1 + kGap;
        }
    }
    CMemoryFat volume(kClusterBytes, cluster + 4);
    volume.Put(2, RandomBytes(uint64_t{cluster + 4} * kClusterBytes, 13));
    for (size_t i = 0; i < put.size(); ++i)
        volume.Put(put[i].cluster, contents[i]);
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);
    CCatalog catalog(*driver);
    CRecordingScanView view;
    int found = 0;
    ASSERT_TRUE(ScanClusters(*driver, catalog, view, found));

    for (const SPut& p : put) {
        SCOPED_TRACE(p.folder + "/" + p.file);
        size_t row = 0;
        while (row < view.rows.size() && view.rows[row]->m_nFirstCluster != p.cluster)
            ++row;
        ASSERT_LT(row, view.rows.size()) << "not listed";
        CFSFile& item = *view.rows[row];
        ASSERT_NE(view.thumbnails[row], nullptr) << "listed by its icon";
        EXPECT_GT(view.thumbnails[row]->PixelWidth(), 0u);
        EXPECT_EQ(item.GetQualityText(), "Excellent");
        if (p.folder == "mp4") {
            EXPECT_GT(item.m_dDurationSeconds, 0);
            EXPECT_GT(item.m_nPixelWidth, 0u);
        } else if (p.folder != "raw") {
            EXPECT_EQ(item.m_nPixelWidth, view.thumbnails[row]->Width());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FormatCorpusTest, testing::ValuesIn(CorpusCases()),
                         [](const testing::TestParamInfo<SCorpusCase>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

}  // namespace
