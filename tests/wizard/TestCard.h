#pragma once
// The camera card the wizard tests scan: a FAT16 image made by mkfs.fat, filled with mcopy
// and thinned with mdel, so that it holds existing and deleted pictures, a film and a
// "JPG" that does not decode (listed by its icon, as its entry names it).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/SectorSource.h"
#include "support/JpegMaker.h"

struct SCardFile {
    std::string name;  // in the image's root folder
    std::vector<uint8_t> bytes;
    bool deleted = false;
    bool shown = true;  // a row is expected for it
    bool film = false;
    int width = 0, height = 0, bitsPerPixel = 0;  // of a picture
};

// A JPEG file encoded with `options`, with its size and bits per pixel.
SCardFile CardPicture(const std::string& name, const SJpegOptions& options, bool deleted = false);
// The files the card holds, each with its own bytes.
std::vector<SCardFile> StandardCardFiles();
// Makes `image` (`bytes` long) holding `files`; false when a tool failed.
bool MakeCard(const std::string& image, const std::vector<SCardFile>& files, uint64_t bytes = 16u << 20);
// The number of rows a scan of the card must show.
int ExpectedRows(const std::vector<SCardFile>& files);
// The card image `bytes` as a source on which one sector in the middle of `hurt`'s data cannot
// be read; null when `hurt`'s bytes do not lie in the image in one piece.
std::unique_ptr<CSectorSource> SourceWithBadSectorIn(const std::vector<uint8_t>& bytes, const SCardFile& hurt);

// A card on which a later picture took the data of deleted ones, as a camera writes over
// free space: two deleted entries still point into it (written over).
struct SWrittenOverCard {
    // What a scan must find: live pictures, the later one among them, and a deleted one
    // whose data nothing took.
    std::vector<SCardFile> pictures;
    // The names the written-over entries show ("_MG_0003.JPG").
    std::vector<std::string> writtenOver;
};
// Makes `image` (16 MiB, FAT16) as described above; false when a tool failed.
bool MakeWrittenOverCard(const std::string& image, SWrittenOverCard& card);
