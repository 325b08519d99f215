/*
 * Lays out a TIFF block as a header, two directories and one data area behind them. Positions are
 * worked out before anything is written, because the first directory points at the second and both
 * point into the data. Directory turns entries into bytes and appends their long values to a
 * buffer shared by both calls, so the offsets hold only if the three parts are joined in the
 * planned order.
 */
#include "support/ExifMaker.h"

namespace {
constexpr uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5;

struct SEntry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> value;
};

void Le16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Le32(std::vector<uint8_t>& out, uint32_t v)
{
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}
// The count includes the terminating NUL, as TIFF asks: a 19-character date gives a count of 20.
SEntry Ascii(uint16_t tag, const std::string& text)
{
    std::vector<uint8_t> value(text.begin(), text.end());
    value.push_back(0);
    return {tag, kAscii, uint32_t(value.size()), value};
}
SEntry Rational(uint16_t tag, uint32_t numerator, uint32_t denominator)
{
    std::vector<uint8_t> value;
    Le32(value, numerator);
    Le32(value, denominator);
    return {tag, kRational, 1, value};
}
SEntry Short(uint16_t tag, uint16_t v)
{
    std::vector<uint8_t> value;
    Le16(value, v);
    return {tag, kShort, 1, value};
}

// Entry count, 12 bytes per entry, then the offset of the next directory. This must match what
// Directory writes, since later offsets rest on it.
uint32_t DirectoryBytes(size_t entries) { return uint32_t(2 + 12 * entries + 4); }

// The directory's entries, their long values placed from `dataAt` on into `data`.
std::vector<uint8_t> Directory(const std::vector<SEntry>& entries, uint32_t dataAt, std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    Le16(out, uint32_t(entries.size()));
    for (const SEntry& e : entries) {
        Le16(out, e.tag);
        Le16(out, e.type);
        Le32(out, e.count);
        // An entry has four bytes for its value. Longer values go to the data area and leave their
        // offset from the block's start here.
        if (e.value.size() > 4) {
            Le32(out, dataAt + uint32_t(data.size()));
            data.insert(data.end(), e.value.begin(), e.value.end());
        } else {
            std::vector<uint8_t> field = e.value;
            field.resize(4, 0);
            out.insert(out.end(), field.begin(), field.end());
        }
    }
    Le32(out, 0);
    return out;
}
}  // namespace

std::vector<uint8_t> CameraExif(const SExifCamera& c)
{
    const std::vector<SEntry> shot = {Ascii(0x9003, c.dateTaken), Rational(0x829A, 1, c.exposureDenominator),
                                      Rational(0x829D, c.fNumberTenths, 10), Short(0x8827, c.iso),
                                      Rational(0x920A, c.focalLengthMm, 1)};
    std::vector<SEntry> camera = {Ascii(0x010F, c.make), Ascii(0x0110, c.model)};
    // The + 1 makes room for the pointer entry pushed below: 8 + 42 = 50, and the five entries of
    // the second directory put the data at 50 + 66 = 116.
    const uint32_t exifAt = 8 + DirectoryBytes(camera.size() + 1);
    std::vector<uint8_t> pointer;
    Le32(pointer, exifAt);
    camera.push_back({0x8769, kLong, 1, pointer});
    std::vector<uint8_t> data;
    const uint32_t dataAt = exifAt + DirectoryBytes(shot.size());
    const std::vector<uint8_t> first = Directory(camera, dataAt, data);
    const std::vector<uint8_t> second = Directory(shot, dataAt, data);
    std::vector<uint8_t> tiff = {'I', 'I'};
    Le16(tiff, 42);
    Le32(tiff, 8);
    tiff.insert(tiff.end(), first.begin(), first.end());
    tiff.insert(tiff.end(), second.begin(), second.end());
    tiff.insert(tiff.end(), data.begin(), data.end());
    return tiff;
}
