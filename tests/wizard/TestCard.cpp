#include "TestCard.h"

#include <algorithm>

#include "support/AviMaker.h"
#include "support/JpegMaker.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

// Markers that a marker walk measures (a comment, then a scan up to the end marker) but
// without a frame header: no decoder makes a picture of it.
std::vector<uint8_t> UndecodableJpeg()
{
    std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x0A, 'b', 'r', 'o', 'k', 'e', 'n', 0, 0};
    const std::vector<uint8_t> sos = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    bytes.insert(bytes.end(), sos.begin(), sos.end());
    for (int i = 0; i < 6000; ++i)
        bytes.push_back(uint8_t(0x21 + i % 90));
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return bytes;
}
}  // namespace

SCardFile CardPicture(const std::string& name, const SJpegOptions& options, bool deleted)
{
    SCardFile f;
    f.name = name;
    f.bytes = MakeJpeg(options);
    f.deleted = deleted;
    f.width = options.width;
    f.height = options.height;
    f.bitsPerPixel = options.grayscale ? 8 : 24;
    return f;
}

std::vector<SCardFile> StandardCardFiles()
{
    std::vector<SCardFile> files;
    files.push_back(CardPicture("IMG_0001.JPG", JpegOfSize(640, 480, 11)));
    SJpegOptions big = JpegOfSize(1600, 1200, 12);
    big.progressive = true;
    files.push_back(CardPicture("IMG_0002.JPG", big, true));
    SJpegOptions grey = JpegOfSize(320, 240, 13);
    grey.grayscale = true;
    files.push_back(CardPicture("IMG_0003.JPG", grey));
    SCardFile film;
    film.name = "MVI_0004.AVI";
    SAviOptions movie;
    movie.frames = 4;
    movie.seed = 14;
    film.bytes = MakeAvi(movie);
    film.film = true;
    files.push_back(film);
    SCardFile broken;
    broken.name = "BAD_0005.JPG";
    broken.bytes = UndecodableJpeg();
    // Its entry still names it: listed by its icon, flagged as damaged, not dropped.
    broken.shown = true;
    files.push_back(broken);
    files.push_back(CardPicture("IMG_0006.JPG", JpegOfSize(60, 40, 16)));
    SJpegOptions restarts = JpegOfSize(800, 600, 17);
    restarts.restartInterval = 4;
    files.push_back(CardPicture("IMG_0007.JPG", restarts, true));
    return files;
}

bool MakeCard(const std::string& image, const std::vector<SCardFile>& files, uint64_t bytes)
{
    if (!MakeFatImage(image, bytes, 16))
        return false;
    CTempDir staging;
    for (const SCardFile& f : files) {
        const std::string path = staging.File(f.name);
        WriteFileBytes(path, f.bytes);
        if (!FatCopyIn(image, path, f.name))
            return false;
    }
    for (const SCardFile& f : files)
        if (f.deleted && !FatDelete(image, f.name))
            return false;
    return true;
}

int ExpectedRows(const std::vector<SCardFile>& files)
{
    int rows = 0;
    for (const SCardFile& f : files)
        rows += f.shown ? 1 : 0;
    return rows;
}

bool MakeWrittenOverCard(const std::string& image, SWrittenOverCard& card)
{
    const SCardFile first = CardPicture("IMG_0001.JPG", JpegOfSize(640, 480, 21));
    const std::vector<SCardFile> gone = {CardPicture("IMG_0002.JPG", JpegOfSize(160, 120, 22)),
                                         CardPicture("IMG_0003.JPG", JpegOfSize(200, 150, 23)),
                                         CardPicture("IMG_0004.JPG", JpegOfSize(240, 180, 24))};
    const SCardFile whole = CardPicture("IMG_0005.JPG", JpegOfSize(320, 240, 25), true);
    const SCardFile later = CardPicture("IMG_0006.JPG", JpegOfSize(1024, 768, 26));
    // The later picture must take all of the deleted ones' clusters (of 2 KiB on this card,
    // reckoned as 4 KiB).
    uint64_t goneBytes = 0;
    for (const SCardFile& f : gone)
        goneBytes += (f.bytes.size() + 4095) / 4096 * 4096;
    if (later.bytes.size() <= goneBytes || !MakeFatImage(image, 16u << 20, 16))
        return false;
    CTempDir staging;
    const auto copyIn = [&](const SCardFile& f) {
        const std::string path = staging.File(f.name);
        WriteFileBytes(path, f.bytes);
        return FatCopyIn(image, path, f.name);
    };
    for (const SCardFile& f : {first, gone[0], gone[1], gone[2], whole})
        if (!copyIn(f))
            return false;
    for (const SCardFile& f : gone)
        if (!FatDelete(image, f.name))
            return false;
    // mcopy takes the first free clusters (the deleted pictures', then past IMG_0005) and the
    // first free entry, IMG_0002's: the entries of IMG_0003 and IMG_0004 are left pointing
    // into the later picture.
    if (!copyIn(later) || !FatDelete(image, whole.name))
        return false;
    card.pictures = {first, whole, later};
    card.writtenOver = {"_MG_0003.JPG", "_MG_0004.JPG"};
    return true;
}

std::unique_ptr<CSectorSource> SourceWithBadSectorIn(const std::vector<uint8_t>& bytes, const SCardFile& hurt)
{
    const auto at = std::search(bytes.begin(), bytes.end(), hurt.bytes.begin(), hurt.bytes.end());
    if (at == bytes.end())
        return nullptr;
    const uint64_t fault = (uint64_t(at - bytes.begin()) + hurt.bytes.size() / 2) / 512 * 512;
    auto source = std::make_unique<CFaultInjectingSource>(std::make_unique<CMemorySource>(bytes));
    source->AddUnreadable(fault, 512);
    return source;
}
