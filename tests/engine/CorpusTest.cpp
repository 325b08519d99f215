// Real camera pictures and films from the shared corpus, on real volumes: every picture,
// also one our decoder cannot show (12-bit samples), is recovered byte for byte up to its
// end-of-image marker, the film whose size
// field claims more than exists ends at the volume's end, and damaged pictures neither
// crash the scan nor show up in the list when they do not decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "CorpusManifest.h"
#include "RecordingViews.h"
#include "VolumeBuilder.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

namespace fs = std::filesystem;

const std::string kCorpus = CorpusDir();

bool HaveCorpus() { return fs::exists(kCorpus + "/jpeg/MANIFEST.tsv") && fs::exists(kCorpus + "/avi/MANIFEST.tsv"); }

struct SCorpusFile {
    SVolumeFile file;
    std::string source;     // its name in the corpus
    bool mustRecover = false;
    bool claimsMore = false;  // a film whose size field runs past its end
};

// Films first, then every picture, and last the film that claims more than it holds: it
// runs to the end of the volume and would hide anything after it.
std::vector<SCorpusFile> CorpusFiles()
{
    std::vector<SCorpusFile> films, pictures, last;
    int n = 0;
    for (auto& row : ReadManifest("avi")) {
        SCorpusFile f;
        f.source = row["file"];
        f.file.bytes = ReadWholeFile(kCorpus + "/avi/" + f.source);
        f.file.name = "MVI_" + std::to_string(++n) + ".AVI";
        f.claimsMore = std::stoull(row["riff_declared_end"]) > std::stoull(row["file_bytes"]);
        f.file.expectedLength = f.file.bytes.size();
        (f.claimsMore ? last : films).push_back(std::move(f));
    }
    for (auto& row : ReadManifest("jpeg")) {
        SCorpusFile f;
        f.source = row["file"];
        f.file.bytes = ReadWholeFile(kCorpus + "/jpeg/" + f.source);
        f.file.name = "IMG_" + std::to_string(++n) + ".JPG";
        f.file.expectedLength = std::stoull(row["eoi_end_by_marker_walk"]);
        f.file.deleted = n % 3 == 0;
        f.mustRecover = true;  // valid pictures, whether our decoder shows them or not
        pictures.push_back(std::move(f));
    }
    films.insert(films.end(), std::make_move_iterator(pictures.begin()), std::make_move_iterator(pictures.end()));
    films.insert(films.end(), std::make_move_iterator(last.begin()), std::make_move_iterator(last.end()));
    return films;
}

void SkipWithoutCorpusOrTools(EVolumeKind kind)
{
    if (!HaveCorpus())
        GTEST_SKIP() << "no corpus at " << kCorpus;
    if (!HaveVolumeTools(kind))
        GTEST_SKIP() << "no tools to make a " << VolumeKindName(kind) << " volume";
}

struct SCorpusVolume {
    EVolumeKind kind;
    int sectorsPerCluster;
};
void PrintTo(const SCorpusVolume& v, std::ostream* os)
{
    *os << VolumeKindName(v.kind) << " with " << v.sectorsPerCluster * 512 << "-byte clusters";
}

class CorpusRecoveryTest : public testing::TestWithParam<SCorpusVolume> {
protected:
    void SetUp() override { SkipWithoutCorpusOrTools(GetParam().kind); }
};

TEST_P(CorpusRecoveryTest, CameraPicturesAndFilmsAreRecoveredByteExact)
{
    const EVolumeKind kind = GetParam().kind;
    const std::vector<SCorpusFile> corpus = CorpusFiles();
    std::vector<SVolumeFile> files;
    for (const SCorpusFile& f : corpus)
        files.push_back(f.file);
    CTempDir dir;
    const std::string image = dir.File("card.img");
    ASSERT_TRUE(BuildVolume(kind, image, 96u << 20, files, dir.File("in"), GetParam().sectorsPerCluster));
    const std::string imageHash = Sha256OfFile(image);
    const std::vector<uint8_t> imageBytes = ReadWholeFile(image);

    auto driver = OpenImage(image);
    ASSERT_NE(driver, nullptr);
    const SScanResult scan = ScanVolume(*driver);
    EXPECT_TRUE(scan.completed);
    EXPECT_EQ(scan.found, static_cast<int>(scan.rows.size()));
    CScriptedSaveView view;
    const std::vector<SSavedItem> saved = SaveAll(*driver, scan.rows, dir.File("out"), view);

    std::multimap<std::string, const SCorpusFile*> expected;
    for (const SCorpusFile& f : corpus)
        if (!f.claimsMore)
            expected.emplace(Sha256Prefix(f.file.bytes, f.file.expectedLength), &f);
    std::vector<const SCorpusFile*> claimsMore;
    for (const SCorpusFile& f : corpus)
        if (f.claimsMore)
            claimsMore.push_back(&f);

    for (const SSavedItem& s : saved) {
        SCOPED_TRACE(s.item->m_strName);
        EXPECT_EQ(s.outcome, ESaveOutcome::Written);
        // A carved item holds the picture up to where its format ends; an item a directory
        // entry names holds the whole file, as the file system knows it.
        const std::string hash = Sha256(s.bytes);
        auto match = expected.find(hash);
        if (match == expected.end())
            match = std::find_if(expected.begin(), expected.end(),
                                 [&](const auto& e) { return Sha256(e.second->file.bytes) == hash; });
        if (match != expected.end()) {
            EXPECT_EQ(s.item->m_strType, match->second->file.name.ends_with(".AVI") ? "AVI" : "JPG")
                << match->second->source;
            expected.erase(match);
            continue;
        }
        // The film that claims more: its entry gives the file itself; carved, it starts as the
        // file did and ends with the volume, or where a picture found after it begins inside
        // the range it claims (NTFS may place files after it even though it was copied last).
        const auto film = std::find_if(claimsMore.begin(), claimsMore.end(), [&](const SCorpusFile* f) {
            return s.bytes.size() >= f->file.bytes.size() &&
                   std::equal(f->file.bytes.begin(), f->file.bytes.end(), s.bytes.begin());
        });
        if (film != claimsMore.end() && s.bytes.size() == (*film)->file.bytes.size()) {
            // Its directory entry gives the file as it was written.
            EXPECT_NE(s.item->m_found.state, EItemState::Lost) << (*film)->source;
            claimsMore.erase(film);
            continue;
        }
        if (film != claimsMore.end()) {
            const uint64_t offset = driver->ClusterOffset(s.item->m_nFirstCluster);
            uint32_t end = driver->LastCluster() + 1;
            for (const CFSFile* row : scan.rows)
                if (row->m_nFirstCluster > s.item->m_nFirstCluster)
                    end = std::min(end, row->m_nFirstCluster);
            const uint64_t toEnd = uint64_t{end - s.item->m_nFirstCluster} * driver->BytesPerCluster();
            EXPECT_EQ(s.item->GetSize(), toEnd) << (*film)->source;
            ASSERT_LE(offset + toEnd, imageBytes.size());
            EXPECT_TRUE(std::equal(s.bytes.begin(), s.bytes.end(),
                                   imageBytes.begin() + static_cast<std::ptrdiff_t>(offset)))
                << (*film)->source << " is not the volume's bytes up to its end";
            claimsMore.erase(film);
            continue;
        }
        ADD_FAILURE() << "saved bytes match no corpus file (" << s.bytes.size() << " bytes)";
    }
    for (const auto& [hash, f] : expected)
        if (f->mustRecover || f->file.name.ends_with(".AVI"))
            ADD_FAILURE() << f->source << (f->file.deleted ? " (deleted)" : "") << " was not recovered";
    for (const SCorpusFile* f : claimsMore)
        ADD_FAILURE() << f->source << " was not found";
    driver.reset();
    EXPECT_EQ(Sha256OfFile(image), imageHash) << "the scanned image was changed";
}

INSTANTIATE_TEST_SUITE_P(Volumes, CorpusRecoveryTest,
                         testing::Values(SCorpusVolume{EVolumeKind::Fat12, 64}, SCorpusVolume{EVolumeKind::Fat16, 4},
                                         SCorpusVolume{EVolumeKind::Fat32, 2}, SCorpusVolume{EVolumeKind::Ntfs, 8}),
                         [](const testing::TestParamInfo<SCorpusVolume>& info) {
                             return std::string(VolumeKindName(info.param.kind)) + "_" +
                                    std::to_string(info.param.sectorsPerCluster * 512) + "ByteClusters";
                         });

class DamagedCorpusTest : public testing::TestWithParam<EVolumeKind> {
protected:
    void SetUp() override { SkipWithoutCorpusOrTools(GetParam()); }
};

// A find that does not decode is listed only when it is shaped like a whole picture (a frame,
// tables and scans that exist, an end marker), by its icon and rated Poor; a picture cut where
// damage begins may decode where the whole file does not.
TEST_P(DamagedCorpusTest, DamagedPicturesDoNotCrashAndOnlyWholeOnesAreListedUndecoded)
{
    const EVolumeKind kind = GetParam();
    std::vector<SVolumeFile> files;
    std::vector<std::map<std::string, std::string>> manifest = ReadManifest("jpeg-broken");
    for (auto& row : manifest) {
        std::vector<uint8_t> bytes = ReadWholeFile(kCorpus + "/jpeg-broken/" + row["file"]);
        const uint64_t size = bytes.size();
        std::string name = "B";  // appended piece by piece: GCC 12 warns wrongly on "B" + to_string
        name += std::to_string(files.size());
        name += ".JPG";
        files.push_back({name, std::move(bytes), size});
    }
    ASSERT_FALSE(files.empty());
    CTempDir dir;
    const std::string image = dir.File("card.img");
    const bool ntfs = kind == EVolumeKind::Ntfs;
    ASSERT_TRUE(BuildVolume(kind, image, ntfs ? 24u << 20 : 40u << 20, files, dir.File("in"), ntfs ? 8 : 1));

    auto driver = OpenImage(image);
    ASSERT_NE(driver, nullptr);
    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*driver, view);
    EXPECT_TRUE(scan.completed);
    EXPECT_EQ(scan.found, static_cast<int>(scan.rows.size()));
    CScriptedSaveView saveView;
    const std::vector<SSavedItem> saved = SaveAll(*driver, scan.rows, dir.File("out"), saveView);
    for (size_t i = 0; i < saved.size(); ++i) {
        const SSavedItem& s = saved[i];
        if (view.thumbnails[i] == nullptr) {
            // A file the directory still holds is listed for what it is, flagged.
            EXPECT_TRUE((s.item->m_found.wellFormed && s.item->m_found.complete) ||
                        (s.item->m_found.overwritten && s.item->m_found.state != EItemState::Lost))
                << s.item->m_strName << " is listed without its decode but is not a whole picture";
            EXPECT_EQ(s.item->m_nQuality, kQualityPoor) << s.item->m_strName;
            continue;
        }
        for (size_t f = 0; f < files.size(); ++f) {
            if (s.bytes == files[f].bytes) {
                EXPECT_EQ(manifest[f]["decode_check"].rfind("djpeg-error", 0), std::string::npos)
                    << manifest[f]["file"] << " does not decode but was listed with a picture";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedCorpusTest, testing::Values(EVolumeKind::Fat32, EVolumeKind::Ntfs),
                         [](const testing::TestParamInfo<EVolumeKind>& info) {
                             return std::string(VolumeKindName(info.param));
                         });

}  // namespace
