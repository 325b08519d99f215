#include "TestCard.h"

#include "support/AviMaker.h"
#include "support/JpegMaker.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {
SJpegOptions Options(int width, int height, uint32_t seed)
{
    SJpegOptions o;
    o.width = width;
    o.height = height;
    o.seed = seed;
    return o;
}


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
    files.push_back(CardPicture("IMG_0001.JPG", Options(640, 480, 11)));
    SJpegOptions big = Options(1600, 1200, 12);
    big.progressive = true;
    files.push_back(CardPicture("IMG_0002.JPG", big, true));
    SJpegOptions grey = Options(320, 240, 13);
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
    files.push_back(CardPicture("IMG_0006.JPG", Options(60, 40, 16)));
    SJpegOptions restarts = Options(800, 600, 17);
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
