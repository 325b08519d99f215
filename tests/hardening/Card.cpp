/*
 * Builds the card images that the hardening tests damage, and records where everything on them
 * lies. MakeCard formats an image, copies in a fixed set of generated files, then reads the
 * finished image back to take its layout from the boot sector and to search for each file's bytes.
 * SharedCard keeps one finished card per kind, so that tests share the cost, and OpenCard puts the
 * matching driver over whatever source a test supplies.
 */
#include "Card.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "fs/fat/FATDriver.h"
#include "fs/ntfs/NTFSDriver.h"
#include "support/AviMaker.h"
#include "support/JpegMaker.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

// Reads a little-endian number of up to four bytes, highest byte first: 00 02 at offset 11 gives
// 0x0200, or 512. The caller must make sure the bytes lie within `b`.
uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

SCardItem Picture(const char* name, const SJpegOptions& options)
{
    SCardItem item;
    item.name = name;
    item.bytes = MakeJpeg(options);
    item.length = JpegLengthToEoi(item.bytes);
    return item;
}

// The contents must differ from one another, since MakeCard finds each item by its first match on
// the volume. FaultTableTest looks the items up by these names.
std::vector<SCardItem> CardItems()
{
    std::vector<SCardItem> items;
    items.push_back(Picture("PLAIN.JPG", JpegOfSize(320, 240, 11)));
    SJpegOptions progressive = JpegOfSize(480, 360, 12);
    progressive.progressive = true;
    items.push_back(Picture("PROGRESS.JPG", progressive));
    SJpegOptions exif = JpegOfSize(320, 240, 13);
    exif.restartInterval = 4;
    exif.exifThumbnail = true;
    items.push_back(Picture("EXIF.JPG", exif));
    SAviOptions filmOptions;
    filmOptions.frames = 24;  // the largest item, as films are
    filmOptions.seed = 14;
    SCardItem film;
    film.name = "FILM.AVI";
    film.bytes = MakeAvi(filmOptions);
    film.length = film.bytes.size();
    film.film = true;
    items.push_back(std::move(film));
    SJpegOptions grey = JpegOfSize(256, 192, 15);
    grey.grayscale = true;
    items.push_back(Picture("GREY.JPG", grey));
    return items;
}

}  // namespace

const char* CardKindName(ECardKind kind) { return kind == ECardKind::Fat32 ? "FAT32" : "NTFS"; }

bool HaveCardTools(ECardKind kind)
{
    return kind == ECardKind::Fat32 ? HaveTool("mkfs.fat") && HaveTool("mcopy")
                                    : HaveTool("mkntfs") && HaveTool("ntfscp");
}

bool MakeCard(ECardKind kind, const std::string& image, SCard& card, std::string& why)
{
    card = SCard();
    card.kind = kind;
    card.image = image;
    // FAT32 needs 65525 clusters: 1 KiB clusters of 512-byte sectors, so that a bad sector is
    // part of a cluster. NTFS with 4 KiB clusters.
    const bool made = kind == ECardKind::Fat32 ? MakeFatImage(image, 72u << 20, 32, 2)
                                               : MakeNtfsImage(image, 32u << 20, 4096);
    if (!made) {
        why = std::string(CardKindName(kind)) + ": the image could not be made";
        return false;
    }
    card.items = CardItems();
    for (const SCardItem& item : card.items) {
        const std::string file = image + "." + item.name;
        WriteFileBytes(file, item.bytes);
        const bool copied = kind == ECardKind::Fat32 ? FatCopyIn(image, file, item.name)
                                                     : NtfsCopyIn(image, file, item.name);
        if (!copied) {
            why = item.name + " could not be copied onto the card";
            return false;
        }
    }
    // Read only after the last copy, so that the offsets found are the final ones.
    const std::vector<uint8_t> volume = ReadFileBytes(image);
    if (kind == ECardKind::Fat32) {
        card.clusterBytes = Le(volume, 11, 2) * volume[13];
        // The FATs follow the reserved sectors; their length is the number of FATs times the
        // sectors in each.
        card.metadataOffset = uint64_t{Le(volume, 14, 2)} * Le(volume, 11, 2);
        card.metadataLength = uint64_t{volume[16]} * Le(volume, 36, 4) * Le(volume, 11, 2);
    } else {
        card.clusterBytes = Le(volume, 11, 2) * volume[13];
        // The MFT's starting cluster is a 64-bit field; its low four bytes are enough for a volume
        // of 32 MiB.
        card.metadataOffset = uint64_t{Le(volume, 0x30, 4)} * card.clusterBytes;
        card.metadataLength = 16 * 1024;  // the first sixteen file records
    }
    for (SCardItem& item : card.items) {
        // One search for the whole content also proves that it is contiguous: a fragmented file
        // gives no match.
        const void* at = ::memmem(volume.data(), volume.size(), item.bytes.data(), item.bytes.size());
        if (at == nullptr) {
            why = item.name + " does not lie in one piece on the card";
            return false;
        }
        item.offset = static_cast<uint64_t>(static_cast<const uint8_t*>(at) - volume.data());
        // The tests match a listed row to its item by the offset of its first cluster, which needs
        // a start on a cluster boundary.
        if (item.offset % card.clusterBytes != 0) {
            why = item.name + " does not start on a cluster";
            return false;
        }
    }
    // Copy order need not be volume order, and FaultTableTest takes the next element as the item
    // that follows on the volume.
    std::sort(card.items.begin(), card.items.end(),
              [](const SCardItem& a, const SCardItem& b) { return a.offset < b.offset; });
    return true;
}

const SCard* SharedCard(ECardKind kind, std::string& why)
{
    static CTempDir dir;
    static std::map<ECardKind, SCard> cards;
    auto it = cards.find(kind);
    if (it == cards.end()) {
        // Filled as a local and stored only on success, so a failed attempt leaves no entry and
        // the next call tries again. Pointers handed out earlier stay good, as a map does not move
        // its elements.
        SCard card;
        if (!MakeCard(kind, dir.File(std::string(CardKindName(kind)) + ".img"), card, why))
            return nullptr;
        it = cards.emplace(kind, std::move(card)).first;
    }
    return &it->second;
}

std::unique_ptr<CFSDriver> OpenCard(ECardKind kind, std::unique_ptr<CSectorSource> source)
{
    std::unique_ptr<CFSDriver> driver;
    if (kind == ECardKind::Fat32)
        driver = std::make_unique<CFATDriver>();
    else
        driver = std::make_unique<CNTFSDriver>();
    if (!driver->Open(std::move(source), kDriveRemovable, "card", "card"))
        return nullptr;
    return driver;
}
