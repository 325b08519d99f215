#pragma once
// EXIF blocks as cameras write them, for pictures whose facts a test reads back.
#include <cstdint>
#include <string>
#include <vector>

struct SExifCamera {
    std::string make, model;
    std::string dateTaken;           // "2024:05:01 14:03:22"
    uint32_t exposureDenominator;    // 1/N s
    uint32_t fNumberTenths;          // 28: f/2.8
    uint16_t iso;
    uint32_t focalLengthMm;
};

// A little-endian TIFF block (what follows "Exif\0\0" in the APP1 segment): Make and Model in
// IFD0, the date and exposure in the EXIF directory IFD0 points to.
std::vector<uint8_t> CameraExif(const SExifCamera& camera);
