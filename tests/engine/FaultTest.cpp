// Faults of the medium and of the data: unreadable sectors while an item is copied, items
// that claim more bytes than the volume holds, a claimed 4 GiB film, a "JPG" too long to
// check, an end marker split over two clusters, and segment lengths that would walk back.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "AllocationMeter.h"
#include "JpegBytes.h"
#include "MemoryFat.h"
#include "RecordingViews.h"
#include "VolumeBuilder.h"
#include "items/ReadItem.h"
#include "preview/FoundItemSink.h"
#include "Makers.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

// Counts the bytes read through it: what a scan really reads off the medium.
class CCountingSource : public CSectorSource {
public:
    CCountingSource(std::unique_ptr<CSectorSource> inner, std::atomic<uint64_t>& bytesRead)
        : m_inner(std::move(inner)), m_bytesRead(bytesRead)
    {
    }
    uint32_t BytesPerSector() const override { return m_inner->BytesPerSector(); }
    uint64_t SizeInBytes() const override { return m_inner->SizeInBytes(); }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override
    {
        const int64_t n = m_inner->ReadAt(offset, buffer, length);
        if (n > 0)
            m_bytesRead += static_cast<uint64_t>(n);
        return n;
    }

private:
    std::unique_ptr<CSectorSource> m_inner;
    std::atomic<uint64_t>& m_bytesRead;
};

// The offset of `needle` in `haystack`, or npos.
size_t Find(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle)
{
    const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? std::string::npos : static_cast<size_t>(it - haystack.begin());
}

// A camera picture with a long APP2 segment (as an ICC profile makes) after its start
// marker: the marker walk jumps over the clusters inside it without reading them.
std::vector<uint8_t> PictureWithLongApp2()
{
    const std::vector<uint8_t> jpeg = MakeJpeg(JpegOf(320, 240, 31));
    return Cat({Soi(), Segment(0xE2, 60000, 0x33), Bytes(jpeg.begin() + 2, jpeg.end())});
}

struct SBadSectorCase {
    std::string name;
    std::vector<uint8_t> (*make)();
    uint64_t badOffset;  // inside the item, sector-aligned
};
void PrintTo(const SBadSectorCase& c, std::ostream* os) { *os << c.name; }

class UnreadableSectorTest : public testing::TestWithParam<SBadSectorCase> {};

TEST_P(UnreadableSectorTest, IsWrittenAsZerosAndTheItemIsReportedDamaged)
{
    const SBadSectorCase& c = GetParam();
    if (!HaveVolumeTools(EVolumeKind::Fat16))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    CTempDir dir;
    const std::vector<uint8_t> original = c.make();
    const uint64_t length = original[0] == 0xFF ? JpegLengthToEoi(original) : original.size();
    ASSERT_GT(length, c.badOffset + 512);
    const std::string image = dir.File("card.img");
    ASSERT_TRUE(BuildVolume(EVolumeKind::Fat16, image, 16u << 20, {{"ITEM", original, length}}, dir.File("in"), 4));

    std::vector<uint8_t> bytes = ReadWholeFile(image);
    const size_t at = Find(bytes, std::vector<uint8_t>(original.begin(), original.begin() + 4096));
    ASSERT_NE(at, std::string::npos);
    auto source = std::make_unique<CFaultInjectingSource>(std::make_unique<CMemorySource>(std::move(bytes)));
    source->AddUnreadable(at + c.badOffset, 512);
    const CFaultInjectingSource* medium = source.get();
    auto driver = CMemoryFat::Open(std::move(source));
    ASSERT_NE(driver, nullptr);

    const SScanResult scan = ScanVolume(*driver);
    ASSERT_EQ(scan.rows.size(), 1u);
    CFSFile* item = scan.rows[0];
    EXPECT_EQ(item->GetSize(), length);

    CScriptedSaveView view;
    const std::vector<SSavedItem> saved = SaveAll(*driver, scan.rows, dir.File("out"), view);
    EXPECT_EQ(saved[0].outcome, ESaveOutcome::WrittenDamaged);
    EXPECT_TRUE(IsRecovered(saved[0].outcome));
    EXPECT_EQ(view.steps, 1) << "a damaged item is still written to its end";
    std::vector<uint8_t> expected(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length));
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(c.badOffset), 512, 0);
    ASSERT_EQ(saved[0].bytes.size(), expected.size());
    EXPECT_TRUE(saved[0].bytes == expected) << "only the unreadable sector may differ, as zeros";

    // A decoder's read straight from the medium, past the cache: the same bytes, the same
    // damage; a range past the item's end is refused.
    std::vector<uint8_t> direct(length, 0xA5);
    bool damaged = false;
    ASSERT_TRUE(ReadItemDirect(*driver, item->m_found, 0, direct.data(), uint32_t(length), damaged));
    EXPECT_TRUE(damaged);
    EXPECT_TRUE(direct == expected);
    EXPECT_FALSE(ReadItemDirect(*driver, item->m_found, 1, direct.data(), uint32_t(length), damaged));

    // The scan, the save and the decoder's read asked the medium for the bad sector in one
    // narrowing only (a large read, a smaller one, the sector): a failing card spends its
    // delay on it once, not once for every reader.
    EXPECT_LE(medium->RefusedCalls(), 3u);
    const std::vector<std::string> notes = driver->Source()->Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("1 sector could not be read"), std::string::npos) << notes[0];
}

INSTANTIATE_TEST_SUITE_P(Items, UnreadableSectorTest,
                         testing::Values(SBadSectorCase{"InsidePicture", PictureWithLongApp2, 20480},
                                         SBadSectorCase{"InsideFilm",
                                                        [] { return MakeAvi(AviOf(12, 160, 120, 5)); }, 40960}),
                         [](const testing::TestParamInfo<SBadSectorCase>& info) { return info.param.name; });

// A film whose size field claims far more than follows it on the volume.
struct SPastEndCase {
    std::string name;
    uint32_t clustersBeforeEnd;  // the film starts this many clusters before the last one
    uint32_t cutBytes;           // the image ends this many bytes early, inside a cluster
};
void PrintTo(const SPastEndCase& c, std::ostream* os) { *os << c.name; }

class ItemPastVolumeEndTest : public testing::TestWithParam<SPastEndCase> {};

TEST_P(ItemPastVolumeEndTest, EndsWhereTheVolumeEndsAndIsNeverPadded)
{
    const SPastEndCase& c = GetParam();
    constexpr uint32_t kClusterBytes = 512;
    CMemoryFat volume(kClusterBytes, 100);
    // Every cluster holds its own bytes, so a repeated cluster would show.
    for (uint32_t cl = 2; cl <= volume.LastDataCluster(); ++cl)
        volume.Put(cl, Bytes(kClusterBytes, static_cast<uint8_t>(cl)));
    std::vector<uint8_t> bytes = volume.Bytes();
    bytes.resize(bytes.size() - c.cutBytes);
    const uint32_t lastWhole = volume.LastDataCluster() - (c.cutBytes + kClusterBytes - 1) / kClusterBytes;
    const uint32_t start = lastWhole - c.clustersBeforeEnd;
    const Bytes film = MakeAvi(AviOf(1, 16, 16, 7, 1000000));
    std::copy_n(film.begin(), 64, bytes.begin() + static_cast<std::ptrdiff_t>(volume.Offset(start)));

    auto driver = CMemoryFat::Open(std::make_unique<CMemorySource>(bytes));
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->LastCluster(), lastWhole);
    const SScanResult scan = ScanVolume(*driver);
    ASSERT_EQ(scan.rows.size(), 1u);
    const uint64_t size = uint64_t{c.clustersBeforeEnd + 1} * kClusterBytes;
    EXPECT_EQ(scan.rows[0]->GetSize(), size);

    CTempDir dir;
    CScriptedSaveView view;
    const std::vector<SSavedItem> saved = SaveAll(*driver, scan.rows, dir.Path(), view);
    EXPECT_EQ(saved[0].outcome, ESaveOutcome::Written);
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(volume.Offset(start));
    EXPECT_TRUE(saved[0].bytes == std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(size)));
}

INSTANTIATE_TEST_SUITE_P(Volumes, ItemPastVolumeEndTest,
                         testing::Values(SPastEndCase{"WholeVolume", 3, 0}, SPastEndCase{"ImageCutShort", 3, 700},
                                         SPastEndCase{"OnTheLastCluster", 0, 0}),
                         [](const testing::TestParamInfo<SPastEndCase>& info) { return info.param.name; });

// A buffer for a whole item would be at least this large; the read-ahead windows are smaller.
constexpr size_t kNoItemSizedBuffer = 16u << 20;

TEST(LargeItemTest, ClaimedFourGiBFilmIsCutToTheVolumeAndCostsNoMemory)
{
    constexpr uint32_t kClusterBytes = 4096;
    CMemoryFat volume(kClusterBytes, 12000);  // 47 MiB
    volume.Put(2, MakeJpeg(JpegOf(64, 48, 8)));
    volume.Put(3, MakeAvi(AviOf(1, 16, 16, 7, 0xFFFFFFF0u)));
    const uint64_t volumeBytes = volume.Bytes().size();
    std::atomic<uint64_t> bytesRead{0};
    auto driver = CMemoryFat::Open(
        std::make_unique<CCountingSource>(std::make_unique<CMemorySource>(std::move(volume.Bytes())), bytesRead));
    ASSERT_NE(driver, nullptr);
    bytesRead = 0;

    CRecordingScanView view;
    SScanResult scan;
    size_t largest = 0;
    {
        CAllocationMeter meter;
        scan = ScanVolume(*driver, view);
        largest = meter.Largest();
    }
    EXPECT_TRUE(scan.completed);
    ASSERT_EQ(scan.rows.size(), 2u);
    EXPECT_EQ(scan.found, 2);
    CFSFile* film = scan.rows[1];
    EXPECT_EQ(film->m_strName, "Cluster_3.AVI");
    EXPECT_EQ(film->GetSize(), uint64_t{12001 - 3 + 1} * kClusterBytes);
    EXPECT_EQ(film->GetQualityText(), "Poor");
    EXPECT_EQ(view.thumbnails[1], nullptr);
    EXPECT_LT(largest, kNoItemSizedBuffer);
    // The volume is read once; the film's bytes are not read again to be shown.
    EXPECT_LT(bytesRead.load(), volumeBytes * 3 / 2);
}

TEST(LargeItemTest, PictureTooLongToCheckIsListedUncheckedAndReadOnce)
{
    constexpr uint32_t kClusterBytes = 4096;
    const uint64_t entropy = CFoundItemSink::kMaxCheckedBytes + (1u << 20);
    CMemoryFat volume(kClusterBytes, static_cast<uint32_t>(entropy / kClusterBytes + 16));
    const Bytes head = Cat({Soi(), Segment(0xE0, 16), Segment(0xDA, 12)});
    volume.Put(2, head);
    const uint64_t eoiAt = volume.Offset(2) + head.size() + entropy;
    volume.Bytes()[eoiAt] = 0xFF;
    volume.Bytes()[eoiAt + 1] = 0xD9;
    std::atomic<uint64_t> bytesRead{0};
    auto driver = CMemoryFat::Open(
        std::make_unique<CCountingSource>(std::make_unique<CMemorySource>(std::move(volume.Bytes())), bytesRead));
    ASSERT_NE(driver, nullptr);
    bytesRead = 0;

    CRecordingScanView view;
    SScanResult scan;
    size_t largest = 0;
    {
        CAllocationMeter meter;
        scan = ScanVolume(*driver, view);
        largest = meter.Largest();
    }
    ASSERT_EQ(scan.rows.size(), 1u);
    EXPECT_EQ(scan.found, 1);
    EXPECT_EQ(scan.rows[0]->GetSize(), head.size() + entropy + 2);
    EXPECT_EQ(scan.rows[0]->GetQualityText(), "Poor");
    EXPECT_EQ(view.thumbnails[0], nullptr);
    EXPECT_LT(largest, kNoItemSizedBuffer);
    // Measured once by the walk; not read a second time to be decoded.
    EXPECT_LT(bytesRead.load(), scan.rows[0]->GetSize() * 3 / 2);
}

TEST(SplitEndMarkerTest, PictureIsFoundAndSavedWhole)
{
    // Padding in an APP segment puts the end marker's FF on a cluster's last byte.
    constexpr uint32_t kClusterBytes = 2048;
    const std::vector<uint8_t> jpeg = MakeJpeg(JpegOf(120, 90, 12));
    const uint64_t eoi = JpegLengthToEoi(jpeg);
    const uint64_t pad = (kClusterBytes + 1 - (eoi + 4) % kClusterBytes) % kClusterBytes;
    const Bytes picture = Cat({Soi(), Segment(0xE3, static_cast<uint32_t>(pad + 2)), Bytes(jpeg.begin() + 2, jpeg.end())});
    const uint64_t length = eoi + pad + 4;
    ASSERT_EQ(length % kClusterBytes, 1u);
    ASSERT_EQ(picture[length - 2], 0xFF);

    CMemoryFat volume(kClusterBytes, 64);
    volume.Put(7, picture);
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);
    CRecordingScanView view;
    const SScanResult scan = ScanVolume(*driver, view);
    ASSERT_EQ(scan.rows.size(), 1u);
    EXPECT_EQ(scan.rows[0]->GetSize(), length);
    EXPECT_EQ(scan.rows[0]->GetQualityText(), "Excellent");

    CTempDir dir;
    CScriptedSaveView saveView;
    const std::vector<SSavedItem> saved = SaveAll(*driver, scan.rows, dir.Path(), saveView);
    EXPECT_EQ(saved[0].outcome, ESaveOutcome::Written);
    EXPECT_TRUE(saved[0].bytes == Bytes(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(length)));
}

TEST(SegmentLengthTest, ScanOfVolumeFullOfZeroAndOneLengthsEnds)
{
    constexpr uint32_t kClusterBytes = 512;
    CMemoryFat volume(kClusterBytes, 400);
    for (uint32_t cl = 2; cl <= volume.LastDataCluster(); ++cl) {
        const uint32_t lengthField = cl % 2;
        const uint32_t appBytes = 2 + (cl * 37) % 400;  // the bad segment at a different offset each time
        volume.Put(cl, Cat({Soi(), Segment(0xE0, appBytes), Segment(0xE1, lengthField)}));
    }
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);
    const SScanResult scan = ScanVolume(*driver);
    EXPECT_TRUE(scan.completed);
    EXPECT_EQ(scan.found, 0);
    EXPECT_TRUE(scan.catalog->LostFilesFolder()->Children().empty());
}

}  // namespace

namespace {

// The card is pulled out of its reader after the first picture was saved: that picture stays
// saved, the others are neither written nor counted, and the medium says it is gone.
TEST(PulledCardTest, SaveEndsKeepingWhatWasWrittenAndWritesNoZeros)
{
    if (!HaveVolumeTools(EVolumeKind::Fat16))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    CTempDir dir;
    std::vector<SVolumeFile> files;
    for (uint32_t i = 0; i < 4; ++i) {
        std::vector<uint8_t> bytes = MakeJpeg(JpegOf(2400, 1800, 40 + i));  // several MiB each
        const uint64_t length = bytes.size();
        files.push_back({"PIC" + std::to_string(i) + ".JPG", std::move(bytes), length});
    }
    // Larger than what the scan leaves in its cache: the save reads the pictures off the medium.
    const std::string image = dir.File("card.img");
    ASSERT_TRUE(BuildVolume(EVolumeKind::Fat16, image, 64u << 20, files, dir.File("in"), 4));
    auto source = std::make_unique<CFaultInjectingSource>(std::make_unique<CMemorySource>(ReadWholeFile(image)));
    CFaultInjectingSource* medium = source.get();
    auto driver = CMemoryFat::Open(std::move(source));
    ASSERT_NE(driver, nullptr);
    const SScanResult scan = ScanVolume(*driver);
    ASSERT_EQ(scan.rows.size(), files.size());

    class CPullingView : public CScriptedSaveView {
    public:
        explicit CPullingView(CFaultInjectingSource& medium) : m_medium(medium) {}
        void ItemEnded(const CFSFile&, ESaveOutcome outcome) override { ended.push_back(outcome); }
        void StepSaveProgress() override
        {
            CScriptedSaveView::StepSaveProgress();
            m_medium.Pull();  // after the first picture was copied to its end
        }
        std::vector<ESaveOutcome> ended;

    private:
        CFaultInjectingSource& m_medium;
    } view(*medium);
    const std::string out = dir.File("out") + "/";
    std::filesystem::create_directories(out);
    const SSaveCounts counts = SaveItems(*driver, scan.rows, out, view, {});
    EXPECT_EQ(counts.written, 1);
    ASSERT_GE(view.ended.size(), 1u);
    EXPECT_EQ(view.ended[0], ESaveOutcome::Written);
    for (size_t i = 1; i < view.ended.size(); ++i)
        EXPECT_NE(view.ended[i], ESaveOutcome::Written) << i;
    EXPECT_TRUE(driver->Source()->Vanished());
    const std::vector<std::string> notes = driver->Source()->Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("stopped answering (was the card pulled out?)"), std::string::npos) << notes[0];
    // Nothing of zeros was left as if it were a picture.
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        const std::vector<uint8_t> bytes = ReadWholeFile(entry.path().string());
        EXPECT_FALSE(!bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
            << entry.path();
    }
}

}  // namespace
