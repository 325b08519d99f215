#include "preview/PictureFacts.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <libexif/exif-data.h>

#include "preview/HeifPicture.h"
#include "preview/JpegHead.h"

namespace {

// libexif reads a block that starts with the APP1 segment's own header.
constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// What libexif looks at of a block: it reads no offset past 64 KiB.
constexpr size_t kMaxTiffBytes = 0xFFFE - sizeof kExifHeader;

struct SExifDataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPtr = std::unique_ptr<ExifData, SExifDataUnref>;

// The entry of `tag` in the first of `ifds` that has it.
const ExifEntry* FindEntry(const ExifData& data, ExifTag tag, std::initializer_list<ExifIfd> ifds)
{
    for (ExifIfd ifd : ifds)
        if (ExifEntry* entry = exif_content_get_entry(data.ifd[ifd], tag))
            return entry;
    return nullptr;
}

// Whether the entry holds at least one value of `format`, all of its bytes present.
bool Holds(const ExifEntry* entry, ExifFormat format)
{
    return entry != nullptr && entry->format == format && entry->components > 0 && entry->data != nullptr &&
           entry->size >= exif_format_get_size(format);
}

// An ASCII entry's text: up to its first NUL, spaces trimmed; none when empty or when it holds
// control characters (a damaged block).
std::optional<std::string> Text(const ExifEntry* entry)
{
    if (!Holds(entry, EXIF_FORMAT_ASCII))
        return std::nullopt;
    const auto* begin = reinterpret_cast<const char*>(entry->data);
    const char* end = std::find(begin, begin + entry->size, '\0');
    std::string text(begin, end);
    if (std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; }))
        return std::nullopt;
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A RATIONAL entry's first value; none for a zero denominator.
std::optional<double> Rational(const ExifEntry* entry, ExifByteOrder order)
{
    if (!Holds(entry, EXIF_FORMAT_RATIONAL))
        return std::nullopt;
    const ExifRational r = exif_get_rational(entry->data, order);
    if (r.denominator == 0)
        return std::nullopt;
    return double(r.numerator) / r.denominator;
}

std::optional<double> SignedRational(const ExifEntry* entry, ExifByteOrder order)
{
    if (!Holds(entry, EXIF_FORMAT_SRATIONAL))
        return std::nullopt;
    const ExifSRational r = exif_get_srational(entry->data, order);
    if (r.denominator == 0)
        return std::nullopt;
    return double(r.numerator) / r.denominator;
}

std::optional<uint32_t> Integer(const ExifEntry* entry, ExifByteOrder order)
{
    if (Holds(entry, EXIF_FORMAT_SHORT))
        return exif_get_short(entry->data, order);
    if (Holds(entry, EXIF_FORMAT_LONG))
        return exif_get_long(entry->data, order);
    return std::nullopt;
}

// Only values a camera can have: a damaged block gives none rather than nonsense.
std::optional<double> Within(std::optional<double> value, double low, double high)
{
    if (value && *value > low && *value < high)
        return value;
    return std::nullopt;
}

// "2004:05:15 10:11:12" as "2004-05-15 10:11:12"; none for a blank or impossible date
// ("0000:00:00 00:00:00" is what a camera without a clock writes).
std::optional<std::string> DateText(const std::optional<std::string>& exif)
{
    if (!exif || exif->size() < 19)
        return std::nullopt;
    std::string text = exif->substr(0, 19);
    for (size_t i : {4u, 7u, 13u, 16u})
        if (text[i] != ':' && text[i] != '-')
            return std::nullopt;
    if (text[10] != ' ' && text[10] != 'T')
        return std::nullopt;
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u})
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    auto number = [&](size_t at, size_t digits) { return std::stoi(text.substr(at, digits)); };
    if (number(0, 4) < 1900 || number(5, 2) < 1 || number(5, 2) > 12 || number(8, 2) < 1 || number(8, 2) > 31 ||
        number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 60)
        return std::nullopt;
    text[4] = text[7] = '-';
    text[10] = ' ';
    text[13] = text[16] = ':';
    return text;
}

// The exposure from the APEX values, for cameras that write only those.
std::optional<double> ApexSeconds(std::optional<double> shutter)
{
    if (!shutter || *shutter < -20 || *shutter > 40)
        return std::nullopt;
    return std::exp2(-*shutter);
}

std::optional<double> ApexFNumber(std::optional<double> aperture)
{
    if (!aperture || *aperture < 0 || *aperture > 30)
        return std::nullopt;
    return std::exp2(*aperture / 2);
}

SPictureFacts FactsOf(const ExifData& data)
{
    const ExifByteOrder order = exif_data_get_byte_order(const_cast<ExifData*>(&data));
    // Cameras do not all keep to the directory each tag belongs in: both are searched.
    const auto camera = {EXIF_IFD_0, EXIF_IFD_EXIF};
    const auto shot = {EXIF_IFD_EXIF, EXIF_IFD_0};
    SPictureFacts facts;
    facts.make = Text(FindEntry(data, EXIF_TAG_MAKE, camera));
    facts.model = Text(FindEntry(data, EXIF_TAG_MODEL, camera));
    facts.dateTaken = DateText(Text(FindEntry(data, EXIF_TAG_DATE_TIME_ORIGINAL, shot)));
    if (!facts.dateTaken)
        facts.dateTaken = DateText(Text(FindEntry(data, EXIF_TAG_DATE_TIME_DIGITIZED, shot)));
    if (!facts.dateTaken)
        facts.dateTaken = DateText(Text(FindEntry(data, EXIF_TAG_DATE_TIME, camera)));

    facts.exposureSeconds = Within(Rational(FindEntry(data, EXIF_TAG_EXPOSURE_TIME, shot), order), 0, 100000);
    if (!facts.exposureSeconds)
        facts.exposureSeconds =
            Within(ApexSeconds(SignedRational(FindEntry(data, EXIF_TAG_SHUTTER_SPEED_VALUE, shot), order)), 0, 100000);
    facts.fNumber = Within(Rational(FindEntry(data, EXIF_TAG_FNUMBER, shot), order), 0.4, 1000);
    if (!facts.fNumber)
        facts.fNumber = Within(ApexFNumber(Rational(FindEntry(data, EXIF_TAG_APERTURE_VALUE, shot), order)), 0.4, 1000);
    facts.focalLengthMm = Within(Rational(FindEntry(data, EXIF_TAG_FOCAL_LENGTH, shot), order), 0, 10000);
    if (const auto iso = Integer(FindEntry(data, EXIF_TAG_ISO_SPEED_RATINGS, shot), order); iso && *iso > 0)
        facts.iso = iso;
    return facts;
}

bool IsTiffHeader(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 8 && ((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'));
}

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The data of a PNG's eXIf chunk (a TIFF block), wherever it lies before the end chunk.
std::span<const uint8_t> PngExif(std::span<const uint8_t> png)
{
    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < sizeof kSignature || std::memcmp(png.data(), kSignature, sizeof kSignature) != 0)
        return {};
    for (size_t at = sizeof kSignature; png.size() - at >= 12;) {
        const uint32_t length = Be32(&png[at]);
        const uint8_t* type = &png[at + 4];
        if (length > png.size() - at - 12)
            return {};
        if (std::memcmp(type, "eXIf", 4) == 0)
            return png.subspan(at + 8, length);
        if (std::memcmp(type, "IEND", 4) == 0)
            return {};
        at += 12 + size_t{length};
    }
    return {};
}

// Up to one decimal, without a trailing ".0": "2.8", "8", "0.5". Independent of the locale.
std::string Decimal(double value)
{
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    if (error != std::errc())
        return {};
    std::string out(text, end);
    if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0)
        out.resize(out.size() - 2);
    return out;
}

bool SameWord(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

}  // namespace

SPictureFacts ReadTiffFacts(std::span<const uint8_t> tiff)
{
    if (!IsTiffHeader(tiff))
        return {};
    std::vector<uint8_t> block(kExifHeader, kExifHeader + sizeof kExifHeader);
    block.insert(block.end(), tiff.begin(), tiff.begin() + std::min(tiff.size(), kMaxTiffBytes));
    ExifDataPtr data(exif_data_new());
    if (!data)
        return {};
    exif_data_load_data(data.get(), block.data(), static_cast<unsigned>(block.size()));
    return FactsOf(*data);
}

SPictureFacts ReadPictureFacts(EPictureFamily family, std::span<const uint8_t> bytes)
{
    switch (family) {
    case EPictureFamily::Jpeg: {
        SByteRange block;
        if (!FindExifBlock(bytes.data(), bytes.size(), block))
            return {};
        return ReadTiffFacts(bytes.subspan(block.offset, block.length));
    }
    case EPictureFamily::Raw:  // the TIFF-based ones; a CRW's heap holds no EXIF block
        return ReadTiffFacts(bytes);
    case EPictureFamily::Heif: {
        const std::vector<uint8_t> tiff = HeifExifTiff(bytes.data(), bytes.size());
        return ReadTiffFacts(tiff);
    }
    case EPictureFamily::Png:
        return ReadTiffFacts(PngExif(bytes));
    case EPictureFamily::Film:
        break;
    }
    return {};
}

std::string CameraText(const SPictureFacts& facts)
{
    if (!facts.make || !facts.model)
        return facts.model ? *facts.model : facts.make.value_or(std::string());
    // "Canon" + "Canon EOS 20D", "NIKON CORPORATION" + "NIKON D70", "Eastman Kodak Company" +
    // "Kodak DC120": the model already says who made it.
    const std::vector<std::string> model = Words(*facts.model);
    for (const std::string& word : Words(*facts.make))
        if (!model.empty() && SameWord(word, model.front()))
            return *facts.model;
    return *facts.make + " " + *facts.model;
}

std::string ExposureTimeText(double seconds)
{
    if (seconds > 0 && seconds <= 0.25)
        return "1/" + std::to_string(std::lround(1 / seconds)) + " s";
    return Decimal(seconds) + " s";
}

std::string FNumberText(double fNumber) { return "f/" + Decimal(fNumber); }

std::string FocalLengthText(double millimetres) { return Decimal(millimetres) + " mm"; }

std::string ExposureText(const SPictureFacts& facts)
{
    std::vector<std::string> parts;
    if (facts.exposureSeconds)
        parts.push_back(ExposureTimeText(*facts.exposureSeconds));
    if (facts.fNumber)
        parts.push_back(FNumberText(*facts.fNumber));
    if (facts.iso)
        parts.push_back("ISO " + std::to_string(*facts.iso));
    if (facts.focalLengthMm)
        parts.push_back(FocalLengthText(*facts.focalLengthMm));
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}
