// Copying a failing card to an image with its map: the healthy rest exact, zeros exactly
// where the medium refused, each failing sector asked for a bounded number of times, and a
// copy stopped at any point (by the user, by a pulled card, by the fine pass's budget) going
// on from its map to the very image an uninterrupted copy makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "io/RescueMap.h"
#include "io/SectorSource.h"
#include "jobs/ImageCopy.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "VolumeBuilder.h"

namespace {

constexpr uint64_t kCard = 8u << 20;

std::vector<uint8_t> CardBytes()
{
    std::vector<uint8_t> bytes(kCard);
    std::mt19937 random(11);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

struct SBad {
    uint64_t sector, count;
};
// Inside one 1 MiB piece, across two, a single sector, a stretch of 64, the very last.
const std::vector<SBad> kBad = {{2049, 1}, {6100, 8}, {8191, 3}, {10300, 64}, {16383, 1}};

std::unique_ptr<CFaultInjectingSource> FailingCard(const std::vector<uint8_t>& bytes)
{
    auto source = std::make_unique<CFaultInjectingSource>(std::make_unique<CMemorySource>(bytes));
    for (const SBad& b : kBad)
        source->AddUnreadable(b.sector * 512, b.count * 512);
    return source;
}

std::vector<uint8_t> WithZerosWhereBad(std::vector<uint8_t> bytes)
{
    for (const SBad& b : kBad)
        std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(b.sector * 512), b.count * 512, 0);
    return bytes;
}

class CNoView : public IImageCopyView {
public:
    void Progress(const SImageProgress&) override {}
};

// Reads through another source; after `reads` reads, asks for the stop, or fails every read
// from then on (a card pulled out).
class CEndingSource : public CSectorSource {
public:
    CEndingSource(CSectorSource& inner, uint64_t reads, bool pulled) : m_inner(inner), m_left(reads), m_pulled(pulled) {}
    uint32_t BytesPerSector() const override { return m_inner.BytesPerSector(); }
    uint64_t SizeInBytes() const override { return m_inner.SizeInBytes(); }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override
    {
        if (m_left == 0) {
            if (m_pulled)
                return -1;
            m_stop.request_stop();
        } else {
            --m_left;
        }
        return m_inner.ReadAt(offset, buffer, length);
    }
    std::stop_token Token() const { return m_stop.get_token(); }

private:
    CSectorSource& m_inner;
    uint64_t m_left;
    bool m_pulled;
    std::stop_source m_stop;
};

SImageCopyResult Copy(CSectorSource& source, const CTempDir& dir, double budget = 300, std::stop_token stop = {})
{
    CNoView view;
    SImageCopyOptions options;
    options.retrySeconds = budget;
    return CopyToImage(source, "card", dir.File("card.img"), dir.File("card.map"), options, view, stop);
}

TEST(ImageCopy, HealthyRestExactZerosWhereRefusedEachBadSectorAskedForLittle)
{
    CTempDir dir;
    const std::vector<uint8_t> bytes = CardBytes();
    auto card = FailingCard(bytes);
    const SImageCopyResult result = Copy(*card, dir);
    ASSERT_EQ(result.end, EImageCopyEnd::Complete) << result.error.message;
    EXPECT_TRUE(ReadWholeFile(dir.File("card.img")) == WithZerosWhereBad(bytes));

    CRescueMap map(kCard / 512, 512);
    SError error;
    ASSERT_TRUE(CRescueMap::Load(dir.File("card.map"), kCard / 512, 512, map, error)) << error.message;
    std::vector<SMapRange> unreadable;
    for (const SMapRange& r : map.Ranges())
        if (r.state == ESectorState::Unreadable)
            unreadable.push_back(r);
        else
            EXPECT_EQ(r.state, ESectorState::Copied);
    std::vector<SMapRange> expected;
    for (const SBad& b : kBad)
        expected.push_back({b.sector, b.count, ESectorState::Unreadable});
    EXPECT_EQ(unreadable, expected);
    EXPECT_EQ(result.last.unreadableBytes, 77u * 512);
    // Each bad area fails once in the first pass and once more in 64 KiB; each bad sector
    // once on its own.
    uint64_t sectors = 0;
    for (const SBad& b : kBad)
        sectors += b.count;
    EXPECT_LE(card->RefusedCalls(), sectors + 2 * kBad.size() + 2);
}

// Stopped after so many reads (in the first pass, at a failing area, in the fine pass), then
// run again: the same image and map as without a stop.
TEST(ImageCopy, GoesOnAfterAStopOrAPulledCardToTheSameImage)
{
    const std::vector<uint8_t> bytes = CardBytes();
    CTempDir whole;
    auto card = FailingCard(bytes);
    ASSERT_EQ(Copy(*card, whole).end, EImageCopyEnd::Complete);
    const std::vector<uint8_t> expectedImage = ReadWholeFile(whole.File("card.img"));
    const std::vector<uint8_t> expectedMap = ReadWholeFile(whole.File("card.map"));

    struct SCase {
        uint64_t reads;
        bool pulled;
        EImageCopyEnd end;
    };
    for (const SCase& c : {SCase{0, false, EImageCopyEnd::Stopped}, SCase{2, false, EImageCopyEnd::Stopped},
                           SCase{4, false, EImageCopyEnd::Stopped}, SCase{12, false, EImageCopyEnd::Stopped},
                           SCase{40, false, EImageCopyEnd::Stopped}, SCase{3, true, EImageCopyEnd::SourceGone},
                           SCase{30, true, EImageCopyEnd::SourceGone}}) {
        SCOPED_TRACE(std::to_string(c.reads) + (c.pulled ? " reads, then pulled" : " reads, then stopped"));
        CTempDir dir;
        auto first = FailingCard(bytes);
        CEndingSource ending(*first, c.reads, c.pulled);
        const SImageCopyResult cut = Copy(ending, dir, 300, ending.Token());
        EXPECT_EQ(cut.end, c.end);
        auto again = FailingCard(bytes);
        const SImageCopyResult rest = Copy(*again, dir);
        ASSERT_EQ(rest.end, EImageCopyEnd::Complete) << rest.error.message;
        EXPECT_TRUE(ReadWholeFile(dir.File("card.img")) == expectedImage);
        EXPECT_TRUE(ReadWholeFile(dir.File("card.map")) == expectedMap);
    }
}

TEST(ImageCopy, FinePassWithoutTimeLeavesTheFailingAreasForTheNextRun)
{
    CTempDir dir;
    const std::vector<uint8_t> bytes = CardBytes();
    auto card = FailingCard(bytes);
    const SImageCopyResult first = Copy(*card, dir, 0);
    ASSERT_EQ(first.end, EImageCopyEnd::Incomplete);
    EXPECT_GT(first.last.skippedBytes, 0u);
    EXPECT_EQ(first.last.unreadableBytes, 0u);
    const SImageCopyResult second = Copy(*card, dir);
    EXPECT_EQ(second.end, EImageCopyEnd::Complete);
    EXPECT_TRUE(ReadWholeFile(dir.File("card.img")) == WithZerosWhereBad(bytes));
}

TEST(ImageCopy, MapWhoseImageIsGoneStartsAfresh)
{
    CTempDir dir;
    const std::vector<uint8_t> bytes = CardBytes();
    CMemorySource card(bytes);
    ASSERT_EQ(Copy(card, dir).end, EImageCopyEnd::Complete);
    std::remove(dir.File("card.img").c_str());
    ASSERT_EQ(Copy(card, dir).end, EImageCopyEnd::Complete);
    EXPECT_TRUE(ReadWholeFile(dir.File("card.img")) == bytes) << "copied again, not zeros under an old map";
}

// Maps that are not whole maps of this source: each refused with a line that says why.
TEST(RescueMap, LoadRefusesWhatIsNotAWholeMapOfTheSource)
{
    CTempDir dir;
    struct SCase {
        const char* what;
        std::string text;
        const char* says;
    };
    for (const SCase& c : {
             SCase{"source line without figures", "# source /dev/sdb\n0 16 copied\n", "not a map's source line"},
             SCase{"another size", "# source x bytes 4096 sector 512\n0 8 copied\n", "the map is of another source"},
             SCase{"a gap", "# source x bytes 8192 sector 512\n0 8 copied\n9 7 untried\n", "is not a range"},
             SCase{"an unknown state", "# source x bytes 8192 sector 512\n0 16 lost\n", "is not a range"},
             SCase{"short of the end", "# source x bytes 8192 sector 512\n0 8 copied\n", "does not cover"},
         }) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(dir.File("m.map"), std::vector<uint8_t>(c.text.begin(), c.text.end()));
        CRescueMap map(16, 512);
        SError error;
        EXPECT_FALSE(CRescueMap::Load(dir.File("m.map"), 16, 512, map, error));
        EXPECT_NE(error.message.find(c.says), std::string::npos) << error.message;
    }
}

// Another card of the same size, put in the reader before the copy goes on: refused, and the
// image keeps the first card's data.
TEST(ImageCopy, GoingOnFromAnotherCardOfTheSameSizeIsRefused)
{
    CTempDir dir;
    const std::vector<uint8_t> bytes = CardBytes();
    auto first = FailingCard(bytes);
    CEndingSource ending(*first, 3, false);
    ASSERT_EQ(Copy(ending, dir, 300, ending.Token()).end, EImageCopyEnd::Stopped);
    const std::vector<uint8_t> image = ReadWholeFile(dir.File("card.img"));
    std::vector<uint8_t> otherBytes = bytes;
    for (size_t i = 0; i < otherBytes.size(); i += 4096)
        otherBytes[i] ^= 0x5A;
    CMemorySource other(otherBytes);
    const SImageCopyResult result = Copy(other, dir);
    EXPECT_EQ(result.end, EImageCopyEnd::Failed);
    EXPECT_NE(result.error.message.find("the image and its map are of another card"), std::string::npos)
        << result.error.message;
    EXPECT_TRUE(ReadWholeFile(dir.File("card.img")) == image);
}

TEST(ImageCopy, MapOfAnotherSourceIsRefusedAndNothingIsWritten)
{
    CTempDir dir;
    CMemorySource small(std::vector<uint8_t>(1u << 20, 7));
    ASSERT_EQ(Copy(small, dir).end, EImageCopyEnd::Complete);
    std::remove(dir.File("card.img").c_str());
    CMemorySource other(std::vector<uint8_t>(2u << 20, 9));
    const SImageCopyResult result = Copy(other, dir);
    EXPECT_EQ(result.end, EImageCopyEnd::Failed);
    EXPECT_NE(result.error.message.find("the map is of another source"), std::string::npos) << result.error.message;
    EXPECT_FALSE(std::filesystem::exists(dir.File("card.img")));
}

}  // namespace
