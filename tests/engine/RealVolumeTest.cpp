// Volumes made by the real tools, holding pictures encoded by libjpeg and films written
// here, existing and deleted: every one is found and saved byte for byte, and the image
// itself is not changed by scanning and saving.
#include <gtest/gtest.h>

#include <set>

#include "RecordingViews.h"
#include "VolumeBuilder.h"
#include "preview/Picture.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

// Builds a card image for one combination of file system, volume size and cluster size (counted in
// 512-byte sectors), scans it, saves the rows found and pairs each saved file with its source by
// the SHA-256 of its content. The volume kind decides which name and state a row must have, since
// file systems keep different amounts of a deleted entry. Matches are struck off the expected
// files, so whatever remains at the end was missed. The image is hashed before it is opened and
// again after the driver's scope has ended.
struct SVolumeCase {
    EVolumeKind kind;
    uint64_t size;
    int sectorsPerCluster;
};
// GoogleTest picks this up by argument-dependent lookup to describe a failing case; 8 sectors
// print as "4096-byte clusters".
void PrintTo(const SVolumeCase& c, std::ostream* os)
{
    *os << VolumeKindName(c.kind) << " with " << c.sectorsPerCluster * 512 << "-byte clusters";
}

class RealVolumeTest : public testing::TestWithParam<SVolumeCase> {};

TEST_P(RealVolumeTest, RecoversEveryPictureAndFilmByteExactWithoutTouchingTheImage)
{
    const SVolumeCase& c = GetParam();
    // A machine without the needed tools skips the case instead of failing it.
    if (const std::string missing = MissingVolumeTools(c.kind); !missing.empty())
        GTEST_SKIP() << "no " << VolumeKindName(c.kind) << " volume can be made here: " << missing;
    CTempDir dir;
    const std::string image = dir.File("card.img");
    const std::vector<SVolumeFile> files = CameraCardFiles();
    ASSERT_TRUE(BuildVolume(c.kind, image, c.size, files, dir.File("in"), c.sectorsPerCluster));
    const std::string imageHash = Sha256OfFile(image);

    std::vector<SSavedItem> saved;
    CRecordingScanView scanView;
    {
        // The inner block lets the local driver go before the image is hashed again, so the second
        // hash also covers whatever closing it does.
        auto driver = OpenImage(image);
        ASSERT_NE(driver, nullptr);
        ASSERT_EQ(driver->FileSystemName(), VolumeKindName(c.kind));
        const SScanResult scan = ScanVolume(*driver, scanView);
        EXPECT_TRUE(scan.completed);
        EXPECT_EQ(scan.found, static_cast<int>(scan.rows.size()));
        // A file listed twice, say once by its entry and once by carving, would break this count
        // even though each copy saved correctly.
        EXPECT_EQ(scan.rows.size(), files.size());

        CScriptedSaveView saveView;
        saved = SaveAll(*driver, scan.rows, dir.File("out"), saveView);
        EXPECT_EQ(saveView.steps, static_cast<int>(scan.rows.size()));
        EXPECT_TRUE(saveView.errors.empty());

        auto expected = ExpectedByHash(files);
        // Saved item i and thumbnail i have to belong to the same row; the thumbnail check below
        // relies on that order.
        for (size_t i = 0; i < saved.size(); ++i) {
            const SSavedItem& s = saved[i];
            SCOPED_TRACE(s.item->m_strName);
            EXPECT_EQ(s.outcome, ESaveOutcome::Written);
            const auto match = expected.find(Sha256(s.bytes));
            // Without a source file there is nothing to compare with, and the checks below
            // dereference the match.
            if (match == expected.end()) {
                ADD_FAILURE() << "saved bytes match no file put on the volume (" << s.bytes.size() << " bytes)";
                continue;
            }
            const SVolumeFile& f = *match->second;
            SCOPED_TRACE(f.name);
            EXPECT_EQ(s.item->GetSize(), f.expectedLength);
            const bool film = f.name.ends_with(".AVI");
            EXPECT_EQ(s.item->m_strType, film ? "AVI" : "JPG");
            // Under its own name; a deleted FAT entry has lost its first character, a deleted
            // exFAT one keeps it. On NTFS
            // the builder releases a file's data by truncating it: its entry no longer knows
            // the data, which the carving alone finds.
            if (f.deleted && c.kind == EVolumeKind::Ntfs) {
                // A lost JPG whose data starts at cluster 120 must be called "Cluster_120.JPG".
                EXPECT_EQ(s.item->m_strName,
                          "Cluster_" + std::to_string(s.item->m_nFirstCluster) + "." + s.item->m_strType);
                EXPECT_EQ(s.item->m_found.state, EItemState::Lost);
            } else {
                std::string name = f.name;
                // Deleted NTFS files took the branch above, so this leaves the FAT kinds:
                // "IMG_1.JPG" is expected as "_MG_1.JPG".
                if (f.deleted && c.kind != EVolumeKind::Exfat)
                    name[0] = '_';
                EXPECT_EQ(s.item->m_strName, name);
                EXPECT_EQ(s.item->m_found.state, f.deleted ? EItemState::Deleted : EItemState::Existing);
            }
            EXPECT_EQ(s.item->GetQualityText(), film ? "Poor" : "Excellent");
            // A picture's row carries its small decode, a film's none.
            EXPECT_EQ(scanView.thumbnails[i] == nullptr, film);
            // A source file can be matched once; another save with the same bytes no longer finds
            // this entry.
            expected.erase(match);
        }
        for (const auto& [hash, f] : expected)
            ADD_FAILURE() << f->name << (f->deleted ? " (deleted)" : "") << " was not recovered";
    }
    EXPECT_EQ(Sha256OfFile(image), imageHash) << "the scanned image was changed";
}

INSTANTIATE_TEST_SUITE_P(Kinds, RealVolumeTest,
                         testing::Values(SVolumeCase{EVolumeKind::Fat12, 3u << 20, 2},
                                         SVolumeCase{EVolumeKind::Fat12, 8u << 20, 8},
                                         SVolumeCase{EVolumeKind::Fat16, 24u << 20, 4},
                                         SVolumeCase{EVolumeKind::Fat16, 160u << 20, 64},
                                         SVolumeCase{EVolumeKind::Fat32, 40u << 20, 1},
                                         SVolumeCase{EVolumeKind::Ntfs, 24u << 20, 8},
                                         SVolumeCase{EVolumeKind::Ntfs, 24u << 20, 2},
                                         SVolumeCase{EVolumeKind::Exfat, 24u << 20, 8},
                                         SVolumeCase{EVolumeKind::Exfat, 64u << 20, 256}),
                         [](const testing::TestParamInfo<SVolumeCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // wants unique names. The volume size is not part of the name, so two
                             // cases of one kind need different cluster sizes.
                             return std::string(VolumeKindName(info.param.kind)) + "_" +
                                    std::to_string(info.param.sectorsPerCluster * 512) + "ByteClusters";
                         });

}  // namespace
