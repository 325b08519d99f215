// Unreadable sectors and short reads on real FAT32 and NTFS cards: inside a picture's data,
// its headers and its end marker, inside a film, in the file system's own structures, in the
// boot sector, at the last cluster, all at once, and everywhere but the boot sector. The scan
// always runs to its end and lists what can still be read; every listed item is saved with
// zeros where the card could not be read, reported damaged exactly when that happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

#include "Card.h"
#include "Views.h"
#include "items/DirEntry.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "io/PosixSource.h"
#include "items/Catalog.h"
#include "jobs/ScanClusters.h"

namespace {

constexpr uint64_t kSector = 512;

enum class EWhere {
    Nowhere,
    PictureData,    // the middle of PROGRESS.JPG's entropy-coded data
    PictureHeader,  // the first sector of EXIF.JPG
    PictureEnd,     // the sector(s) holding PLAIN.JPG's end-of-image marker
    FilmData,       // the middle of FILM.AVI
    Metadata,       // the FATs, or the first MFT records
    BootSector,
    LastCluster,
    Scattered,      // picture data, film data, metadata and the last cluster together
    AllButBoot,     // everything after the boot sector
};

struct SFaultCase {
    const char* name;
    ECardKind kind;
    EWhere where;
    uint32_t shortReads;  // every read returns at most this many bytes; 0: whole reads
    bool opens;
    // The card's files are live entries: their entries list them and give their sizes even
    // where a header or an end marker cannot be read.
    std::set<std::string> lost;     // not listed
    std::set<std::string> damaged;  // saved with zeros, reported WrittenDamaged
    std::set<std::string> endLost;  // the end marker was unreadable: the item runs on to the next one
};

void PrintTo(const SFaultCase& c, std::ostream* os) { *os << c.name; }

struct SRange {
    uint64_t offset, length;
};

class FaultTableTest : public testing::TestWithParam<SFaultCase> {};

const SCardItem& Item(const SCard& card, const std::string& name)
{
    for (const SCardItem& item : card.items)
        if (item.name == name)
            return item;
    throw std::runtime_error("no item " + name);
}

// A sector of `name` at about `fraction` of its length, well clear of its first and last
// sectors.
SRange SectorInside(const SCard& card, const std::string& name, double fraction)
{
    const SCardItem& item = Item(card, name);
    const uint64_t at = static_cast<uint64_t>(static_cast<double>(item.length) * fraction) / kSector * kSector;
    return {item.offset + at, kSector};
}

uint64_t LastClusterOffset(const SCard& card)
{
    int err = 0;
    auto driver = OpenCard(card.kind, CPosixSource::Open(card.image, 0, 0, err));
    return driver ? driver->ClusterOffset(driver->LastCluster()) : kNoSector;
}

std::vector<SRange> BadRanges(const SCard& card, EWhere where)
{
    switch (where) {
    case EWhere::Nowhere: return {};
    case EWhere::PictureData: return {SectorInside(card, "PROGRESS.JPG", 0.6)};
    case EWhere::PictureHeader: return {{Item(card, "EXIF.JPG").offset, kSector}};
    case EWhere::PictureEnd: {
        const SCardItem& item = Item(card, "PLAIN.JPG");
        const uint64_t first = (item.offset + item.length - 2) / kSector * kSector;
        const uint64_t end = (item.offset + item.length + kSector - 1) / kSector * kSector;
        return {{first, end - first}};
    }
    case EWhere::FilmData: return {SectorInside(card, "FILM.AVI", 0.5)};
    case EWhere::Metadata: return {{card.metadataOffset, card.metadataLength}};
    case EWhere::BootSector: return {{0, kSector}};
    case EWhere::LastCluster: return {{LastClusterOffset(card), card.clusterBytes}};
    case EWhere::Scattered:
        return {SectorInside(card, "PROGRESS.JPG", 0.6), SectorInside(card, "FILM.AVI", 0.5),
                {card.metadataOffset, card.metadataLength}, {LastClusterOffset(card), card.clusterBytes}};
    case EWhere::AllButBoot: return {{kSector, std::filesystem::file_size(card.image) - kSector}};
    }
    return {};
}

std::vector<uint8_t> ReadImage(const std::string& image, uint64_t offset, uint64_t length)
{
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<uint8_t> bytes(length);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
    return bytes;
}

TEST_P(FaultTableTest, ScanCompletesListsWhatCanBeReadAndSavesZerosForTheRest)
{
    const SFaultCase& c = GetParam();
    if (!HaveCardTools(c.kind))
        GTEST_SKIP() << "the tools that make " << CardKindName(c.kind) << " volumes are missing";
    std::string why;
    const SCard* card = SharedCard(c.kind, why);
    ASSERT_NE(card, nullptr) << why;
    const std::vector<SRange> bad = BadRanges(*card, c.where);

    int err = 0;
    auto posix = CPosixSource::Open(card->image, 0, 0, err);
    ASSERT_NE(posix, nullptr) << err;
    auto source = std::make_unique<CFaultInjectingSource>(std::move(posix));
    for (const SRange& r : bad)
        source->AddUnreadable(r.offset, r.length);
    source->SetShortReads(c.shortReads);
    CFaultInjectingSource* faults = source.get();
    std::unique_ptr<CFSDriver> driver = OpenCard(c.kind, std::move(source));
    if (!c.opens) {
        EXPECT_EQ(driver, nullptr) << "a card whose boot sector cannot be read is refused";
        return;
    }
    ASSERT_NE(driver, nullptr);

    CKeepingScanView scan;
    int found = -1;
    CCatalog catalog(*driver);
    ASSERT_TRUE(ScanClusters(*driver, catalog, scan, found)) << "the scan runs to its end";
    EXPECT_GT(faults->ReadCalls(), 0u);
    EXPECT_EQ(static_cast<size_t>(found), scan.rows.size());
    EXPECT_EQ(scan.position, scan.range) << "progress reaches the end";

    // Which of the card's items were listed, by where they start.
    std::map<std::string, CFSFile*> listed;
    for (CFSFile* row : scan.rows) {
        const uint64_t offset = driver->ClusterOffset(row->m_nFirstCluster);
        const auto item = std::find_if(card->items.begin(), card->items.end(),
                                       [&](const SCardItem& i) { return i.offset == offset; });
        ASSERT_NE(item, card->items.end()) << row->m_strName << " is none of the card's items";
        listed[item->name] = row;
    }
    for (const SCardItem& item : card->items)
        EXPECT_EQ(listed.count(item.name), c.lost.count(item.name) ? 0u : 1u)
            << item.name << (c.lost.count(item.name) ? " should be lost" : " should be listed");

    CTempDir out;
    const std::string folder = out.Path() + "/";
    CKeepingSaveView save;
    bool yesToAll = false;
    for (size_t i = 0; i < card->items.size(); ++i) {
        const SCardItem& item = card->items[i];
        auto it = listed.find(item.name);
        if (it == listed.end())
            continue;
        CFSFile* row = it->second;
        SCOPED_TRACE(item.name);
        uint64_t expectedSize = item.length;
        if (c.endLost.count(item.name)) {
            ASSERT_LT(i + 1, card->items.size());
            expectedSize = card->items[i + 1].offset - item.offset;  // on to where the next one starts
        }
        EXPECT_EQ(row->GetSize(), expectedSize);

        const ESaveOutcome outcome = row->SaveToFolder(*driver, folder, save, yesToAll);
        EXPECT_EQ(outcome, c.damaged.count(item.name) ? ESaveOutcome::WrittenDamaged : ESaveOutcome::Written);

        // The card's bytes, with zeros wherever it could not be read.
        std::vector<uint8_t> expected = ReadImage(card->image, item.offset, row->GetSize());
        for (const SRange& r : bad) {
            const uint64_t from = std::max(r.offset, item.offset);
            const uint64_t to = std::min(r.offset + r.length, item.offset + row->GetSize());
            if (from < to)
                std::fill(expected.begin() + static_cast<std::ptrdiff_t>(from - item.offset),
                          expected.begin() + static_cast<std::ptrdiff_t>(to - item.offset), 0);
        }
        const std::vector<uint8_t> saved = ReadFileBytes(folder + row->m_strName);
        ASSERT_EQ(saved.size(), expected.size());
        EXPECT_TRUE(saved == expected) << "the saved bytes are the card's, zeros where unreadable";
        if (!c.damaged.count(item.name) && !c.endLost.count(item.name)) {
            EXPECT_TRUE(std::equal(saved.begin(), saved.end(), item.bytes.begin())) << "identical to the original";
        }
    }
    EXPECT_TRUE(save.errors.empty());
    EXPECT_EQ(save.steps, static_cast<int>(listed.size())) << "every item is written to its end";
}

INSTANTIATE_TEST_SUITE_P(
    Cards, FaultTableTest,
    testing::Values(
        SFaultCase{"Fat32Clean", ECardKind::Fat32, EWhere::Nowhere, 0, true, {}, {}, {}},
        SFaultCase{"Fat32PictureData", ECardKind::Fat32, EWhere::PictureData, 0, true, {}, {"PROGRESS.JPG"}, {}},
        SFaultCase{"Fat32PictureHeader", ECardKind::Fat32, EWhere::PictureHeader, 0, true, {}, {"EXIF.JPG"}, {}},
        SFaultCase{"Fat32PictureEnd", ECardKind::Fat32, EWhere::PictureEnd, 0, true, {}, {"PLAIN.JPG"}, {}},
        SFaultCase{"Fat32FilmData", ECardKind::Fat32, EWhere::FilmData, 0, true, {}, {"FILM.AVI"}, {}},
        SFaultCase{"Fat32Fat", ECardKind::Fat32, EWhere::Metadata, 0, true, {}, {}, {}},
        SFaultCase{"Fat32BootSector", ECardKind::Fat32, EWhere::BootSector, 0, false, {}, {}, {}},
        SFaultCase{"Fat32LastCluster", ECardKind::Fat32, EWhere::LastCluster, 0, true, {}, {}, {}},
        SFaultCase{"Fat32ShortReads", ECardKind::Fat32, EWhere::Nowhere, 509, true, {}, {}, {}},
        SFaultCase{"Fat32ScatteredAndShortReads", ECardKind::Fat32, EWhere::Scattered, 4099, true, {},
                   {"PROGRESS.JPG", "FILM.AVI"}, {}},
        SFaultCase{"Fat32AllButBoot", ECardKind::Fat32, EWhere::AllButBoot, 0, true,
                   {"PLAIN.JPG", "PROGRESS.JPG", "EXIF.JPG", "FILM.AVI", "GREY.JPG"}, {}, {}},
        SFaultCase{"NtfsClean", ECardKind::Ntfs, EWhere::Nowhere, 0, true, {}, {}, {}},
        SFaultCase{"NtfsPictureData", ECardKind::Ntfs, EWhere::PictureData, 0, true, {}, {"PROGRESS.JPG"}, {}},
        SFaultCase{"NtfsPictureHeader", ECardKind::Ntfs, EWhere::PictureHeader, 0, true, {}, {"EXIF.JPG"}, {}},
        SFaultCase{"NtfsPictureEnd", ECardKind::Ntfs, EWhere::PictureEnd, 0, true, {}, {"PLAIN.JPG"}, {}},
        SFaultCase{"NtfsFilmData", ECardKind::Ntfs, EWhere::FilmData, 0, true, {}, {"FILM.AVI"}, {}},
        SFaultCase{"NtfsMft", ECardKind::Ntfs, EWhere::Metadata, 0, true, {}, {}, {}},
        SFaultCase{"NtfsBootSector", ECardKind::Ntfs, EWhere::BootSector, 0, false, {}, {}, {}},
        SFaultCase{"NtfsLastCluster", ECardKind::Ntfs, EWhere::LastCluster, 0, true, {}, {}, {}},
        SFaultCase{"NtfsShortReads", ECardKind::Ntfs, EWhere::Nowhere, 1000, true, {}, {}, {}},
        SFaultCase{"NtfsScatteredAndShortReads", ECardKind::Ntfs, EWhere::Scattered, 777, true, {},
                   {"PROGRESS.JPG", "FILM.AVI"}, {}},
        SFaultCase{"NtfsAllButBoot", ECardKind::Ntfs, EWhere::AllButBoot, 0, true,
                   {"PLAIN.JPG", "PROGRESS.JPG", "EXIF.JPG", "FILM.AVI", "GREY.JPG"}, {}, {}}),
    [](const testing::TestParamInfo<SFaultCase>& info) { return info.param.name; });

}  // namespace
