#pragma once
// What a picture's EXIF block says of how it was taken: when, with which camera, at which
// exposure. Read from the bytes the preview has already read: a JPEG's APP1 segment, a
// TIFF-based RAW's own header, a HEIF's Exif item or a PNG's eXIf chunk.
//
//   SPictureFacts facts = ReadPictureFacts(EPictureFamily::Jpeg, bytes);
//   if (facts.model) ... CameraText(facts) == "Canon EOS 20D"
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "preview/ItemPicture.h"

// Each fact only when the block holds it with a value that makes sense.
struct SPictureFacts {
    std::optional<std::string> dateTaken;  // "2004-05-15 10:11:12"
    std::optional<std::string> make, model;
    std::optional<double> exposureSeconds;
    std::optional<double> fNumber;
    std::optional<uint32_t> iso;
    std::optional<double> focalLengthMm;

    bool Empty() const
    {
        return !dateTaken && !make && !model && !exposureSeconds && !fNumber && !iso && !focalLengthMm;
    }
};

// How much of a RAW's start is read for its facts: its TIFF header and first directories
// (the EXIF reader looks no further than 64 KiB into a block).
inline constexpr uint32_t kRawFactsBytes = 64u << 10;

// The facts of a picture of `family` from its first bytes (the whole item for JPEG, PNG and
// HEIF; the first kRawFactsBytes of a RAW). None for a film, for bytes without an EXIF block
// and for a block too damaged to read. Never throws; any bytes are safe.
SPictureFacts ReadPictureFacts(EPictureFamily family, std::span<const uint8_t> bytes);
// The same from a TIFF structure ("II*\0" or "MM\0*" and what follows), the form an EXIF block
// takes in every container.
SPictureFacts ReadTiffFacts(std::span<const uint8_t> tiff);

// "Canon EOS 20D": the model alone when it already names the maker; "" without either.
std::string CameraText(const SPictureFacts& facts);
// "1/250 s, f/2.8, ISO 100, 50 mm" from the exposure facts there are; "" without any.
std::string ExposureText(const SPictureFacts& facts);
// The parts of it: "1/250 s" (short times as a fraction), "f/2.8", "50 mm".
std::string ExposureTimeText(double seconds);
std::string FNumberText(double fNumber);
std::string FocalLengthText(double millimetres);
