// How a picture was taken, from its EXIF block: real pictures of the shared corpus in every
// container that carries one (a JPEG's APP1, a TIFF-based RAW's own header, a HEIF's Exif
// item, a PNG's eXIf chunk) give their camera, date and exposure; pictures without a block,
// and blocks that are cut, point outside themselves or hold values no camera writes, give
// none of them and never a wrong one.
#include <gtest/gtest.h>

#include <optional>

#include "CorpusManifest.h"
#include "FormatBytes.h"
#include "JpegBytes.h"
#include "preview/JpegHead.h"
#include "preview/PictureFacts.h"
#include "support/Tools.h"

namespace {

struct SCorpusCase {
    const char* file;  // below the corpus folder
    EPictureFamily family;
    std::optional<std::string> make, model, date;
    std::string camera, exposure;  // as the preview shows them
};

void PrintTo(const SCorpusCase& c, std::ostream* os) { *os << c.file; }

// Values read off the files by other tools (ImageMagick, a walk of the TIFF directories).
const SCorpusCase kCorpusCases[] = {
    {"jpeg/mei__Canon_EOS_20D_1_.jpg", EPictureFamily::Jpeg, "Canon", "Canon EOS 20D", "2004-09-19 12:25:20",
     "Canon EOS 20D", "1/250 s, f/9, ISO 200, 85 mm"},
    {"jpeg/exiftool__NikonD2Hs.jpg", EPictureFamily::Jpeg, "NIKON CORPORATION", "NIKON D2Hs", "2005-03-18 02:55:18",
     "NIKON D2Hs", "1/125 s, f/4, ISO 800, 50 mm"},
    // No ISO in its block: the others still show.
    {"jpeg/mei__Kodak_DC240.jpg", EPictureFamily::Jpeg, "EASTMAN KODAK COMPANY", "KODAK DC240 ZOOM DIGITAL CAMERA",
     "1999-05-25 21:00:09", "KODAK DC240 ZOOM DIGITAL CAMERA", "1/30 s, f/4, 14 mm"},
    {"jpeg/ljt__testorig.jpg", EPictureFamily::Jpeg, {}, {}, {}, "", ""},
    // IFD0 only: camera and date, no exposure directory.
    {"raw/digicam__DC120_P003908.KDC", EPictureFamily::Raw, "Eastman Kodak Company", "Kodak DC120 ZOOM Digital Camera",
     "1994-01-02 15:52:32", "Kodak DC120 ZOOM Digital Camera", ""},
    {"raw/gpr__Hero6_GOPR0024.GPR", EPictureFamily::Raw, "GoPro", "HERO6 Black", "2016-01-01 23:07:27",
     "GoPro HERO6 Black", "1/455 s, f/2.8, ISO 100, 3 mm"},
    // A CIFF heap, no TIFF: nothing.
    {"raw/digicam__PowerShot_G2_CRW_0304.CRW", EPictureFamily::Raw, {}, {}, {}, "", ""},
    // Its Exif item lies in a second mdat at the end of the file.
    {"heic/mei__exif-at-eof.heic", EPictureFamily::Heif, "Apple", "iPhone 11 Pro", "2020-05-04 18:39:11",
     "Apple iPhone 11 Pro", "1/493 s, f/1.8, ISO 32, 4.2 mm"},
    {"heic/libheif__example.heic", EPictureFamily::Heif, {}, {}, {}, "", ""},
    {"png/exifr__png_with_exif_and_gps.png", EPictureFamily::Png, "Canon", "Canon PowerShot S40",
     "2003-12-14 12:01:44", "Canon PowerShot S40", "1/500 s, f/4.9, ISO 100, 21.3 mm"},
};

class PictureFactsCorpusTest : public ::testing::TestWithParam<SCorpusCase> {};

TEST_P(PictureFactsCorpusTest, GivesTheCameraDateAndExposureTheFileHolds)
{
    const SCorpusCase& c = GetParam();
    const std::string folder = std::string(c.file).substr(0, std::string(c.file).find('/'));
    if (!HaveCorpusFolder(folder))
        GTEST_SKIP() << "no corpus folder " << folder << " under " << CorpusDir();
    std::vector<uint8_t> bytes = ReadFileBytes(CorpusDir() + "/" + c.file);
    ASSERT_FALSE(bytes.empty());
    // A RAW is read only as far as the preview reads it for its facts.
    if (c.family == EPictureFamily::Raw && bytes.size() > kRawFactsBytes)
        bytes.resize(kRawFactsBytes);
    const SPictureFacts facts = ReadPictureFacts(c.family, bytes);
    EXPECT_EQ(facts.make, c.make);
    EXPECT_EQ(facts.model, c.model);
    EXPECT_EQ(facts.dateTaken, c.date);
    EXPECT_EQ(CameraText(facts), c.camera);
    EXPECT_EQ(ExposureText(facts), c.exposure);
    EXPECT_EQ(facts.Empty(), !c.make && !c.model && !c.date && c.exposure.empty());
}

INSTANTIATE_TEST_SUITE_P(Corpus, PictureFactsCorpusTest, ::testing::ValuesIn(kCorpusCases));

// A little-endian TIFF block written entry by entry: IFD0, then the EXIF directory it points
// to, then the values too long to stand in an entry.
struct SEntry {
    uint16_t tag, type;
    uint32_t count;
    Bytes value;
    std::optional<uint32_t> field;  // written in place of the value or its offset
};

constexpr uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5;

SEntry Ascii(uint16_t tag, const std::string& text)
{
    Bytes value(text.begin(), text.end());
    value.push_back(0);
    return {tag, kAscii, uint32_t(value.size()), value, {}};
}
SEntry Rational(uint16_t tag, uint32_t numerator, uint32_t denominator)
{
    return {tag, kRational, 1, Cat({Le32(numerator), Le32(denominator)}), {}};
}
SEntry Short(uint16_t tag, uint16_t value) { return {tag, kShort, 1, Le16(value), {}}; }
// An entry whose value lies at `offset`, wherever that is.
SEntry At(SEntry entry, uint32_t offset)
{
    entry.field = offset;
    return entry;
}

constexpr uint16_t kMake = 0x010F, kModel = 0x0110, kExifPointer = 0x8769, kExposureTime = 0x829A,
                   kFNumber = 0x829D, kIso = 0x8827, kDateTaken = 0x9003, kFocalLength = 0x920A;

Bytes Tiff(std::vector<SEntry> ifd0, const std::vector<SEntry>& exif, uint32_t firstIfd = 8)
{
    auto directoryBytes = [](size_t entries) { return uint32_t(2 + 12 * entries + 4); };
    if (!exif.empty())
        ifd0.push_back({kExifPointer, kLong, 1, {}, 8 + directoryBytes(ifd0.size() + 1)});
    const uint32_t exifAt = 8 + directoryBytes(ifd0.size());
    uint32_t dataAt = exifAt + (exif.empty() ? 0 : directoryBytes(exif.size()));
    Bytes data;
    auto directory = [&](const std::vector<SEntry>& entries) {
        Bytes out = Le16(uint32_t(entries.size()));
        for (const SEntry& e : entries) {
            Bytes field = e.value;
            if (e.field) {
                field = Le32(*e.field);
            } else if (field.size() > 4) {
                field = Le32(dataAt + uint32_t(data.size()));
                data.insert(data.end(), e.value.begin(), e.value.end());
            }
            field.resize(4, 0);
            out = Cat({out, Le16(e.tag), Le16(e.type), Le32(e.count), field});
        }
        return Cat({out, Le32(0)});
    };
    const Bytes first = directory(ifd0);
    const Bytes second = exif.empty() ? Bytes() : directory(exif);
    return Cat({Text("II"), Le16(42), Le32(firstIfd), first, second, data});
}

const std::vector<SEntry> kCameraIfd = {Ascii(kMake, "Canon"), Ascii(kModel, "Canon EOS 20D")};
const std::vector<SEntry> kShotIfd = {Ascii(kDateTaken, "2004:09:19 12:25:20"), Rational(kExposureTime, 1, 250),
                                      Rational(kFNumber, 28, 10), Short(kIso, 200), Rational(kFocalLength, 85, 1)};

TEST(PictureFactsTest, HostileBlocksGiveNoFacts)
{
    constexpr uint32_t kFar = 0xFFFFFF00;
    struct SCase {
        const char* what;
        Bytes tiff;
        bool facts;
    };
    const SCase cases[] = {
        // Shows that the blocks below are written right: only their damage hides the facts.
        {"a sound block", Tiff(kCameraIfd, kShotIfd), true},
        {"values past the block",
         Tiff({At(Ascii(kMake, "Canon"), kFar), At(Ascii(kModel, "Canon EOS 20D"), 60000)},
              {At(Ascii(kDateTaken, "2004:09:19 12:25:20"), kFar), At(Rational(kExposureTime, 1, 250), kFar),
               At(Rational(kFNumber, 28, 10), 0xFFFFFFFC), At(Rational(kFocalLength, 85, 1), 60000)}),
         false},
        {"counts whose sizes overflow",
         Tiff({SEntry{kMake, kAscii, 0x80000000u, {}, 8}, SEntry{kModel, kAscii, 0xFFFFFFFFu, {}, 8}},
              {SEntry{kExposureTime, kRational, 0x20000001u, {}, 8}, SEntry{kIso, kShort, 0x80000001u, {}, 8}}),
         false},
        {"values no camera writes",
         Tiff({Ascii(kMake, "   "), Ascii(kModel, "Can\x01on")},
              {Ascii(kDateTaken, "0000:00:00 00:00:00"), Rational(kExposureTime, 1, 0), Rational(kFNumber, 0, 10),
               Short(kIso, 0), Rational(kFocalLength, 0, 1)}),
         false},
        {"values of the wrong type",
         Tiff({SEntry{kMake, kShort, 1, Le16(7), {}}},
              {Short(kExposureTime, 250), Short(kFNumber, 28), Rational(kIso, 200, 1), Short(kFocalLength, 85),
               SEntry{kDateTaken, kLong, 1, Le32(2004), {}}}),
         false},
        {"a date that is no date", Tiff({}, {Ascii(kDateTaken, "2004:13:19 12:25:20")}), false},
        {"the EXIF directory is the first one again", Tiff({SEntry{kExifPointer, kLong, 1, {}, 8}}, {}), false},
        {"the first directory lies past the block", Tiff(kCameraIfd, kShotIfd, kFar), false},
        {"a directory of 65535 entries in a few bytes", Cat({Text("II"), Le16(42), Le32(8), Le16(0xFFFF), Fill(30, 0)}),
         false},
        {"the header alone", Cat({Text("II"), Le16(42), Le32(8)}), false},
        {"no TIFF byte order", Cat({Text("XX"), Le16(42), Slice(Tiff(kCameraIfd, kShotIfd), 4)}), false},
    };
    for (const SCase& c : cases) {
        const SPictureFacts facts = ReadTiffFacts(c.tiff);
        if (c.facts) {
            EXPECT_EQ(CameraText(facts), "Canon EOS 20D") << c.what;
            EXPECT_EQ(facts.dateTaken, "2004-09-19 12:25:20") << c.what;
            EXPECT_EQ(ExposureText(facts), "1/250 s, f/2.8, ISO 200, 85 mm") << c.what;
        } else {
            EXPECT_TRUE(facts.Empty()) << c.what << ": " << CameraText(facts) << " " << ExposureText(facts) << " "
                                       << facts.dateTaken.value_or("");
        }
    }
}

// A block cut anywhere loses facts but never makes one up: what is left is what the whole
// block says. A JPEG cut inside its EXIF segment has no block at all.
TEST(PictureFactsTest, CutBlocksGiveNoFactOtherThanTheWholeBlocks)
{
    if (!HaveCorpusFolder("jpeg"))
        GTEST_SKIP() << "no corpus folder jpeg under " << CorpusDir();
    const Bytes jpeg = ReadFileBytes(CorpusDir() + "/jpeg/mei__Canon_EOS_20D_1_.jpg");
    SByteRange block;
    ASSERT_TRUE(FindExifBlock(jpeg.data(), jpeg.size(), block));
    const std::span<const uint8_t> tiff(jpeg.data() + block.offset, block.length);
    const SPictureFacts whole = ReadTiffFacts(tiff);
    ASSERT_TRUE(whole.model && whole.exposureSeconds && whole.iso);
    int someFacts = 0;
    for (size_t cut = 0; cut < tiff.size(); cut += 13) {
        const SPictureFacts facts = ReadTiffFacts(tiff.first(cut));
        auto same = [](const auto& part, const auto& full) { return !part || part == full; };
        EXPECT_TRUE(same(facts.make, whole.make) && same(facts.model, whole.model) &&
                    same(facts.dateTaken, whole.dateTaken) && same(facts.exposureSeconds, whole.exposureSeconds) &&
                    same(facts.fNumber, whole.fNumber) && same(facts.iso, whole.iso) &&
                    same(facts.focalLengthMm, whole.focalLengthMm))
            << "cut at " << cut;
        someFacts += facts.Empty() ? 0 : 1;
    }
    EXPECT_GT(someFacts, 0);  // the cuts did reach past the first entries
    for (uint64_t cut : {block.offset - 4, block.offset + 8, block.offset + block.length / 2})
        EXPECT_TRUE(ReadPictureFacts(EPictureFamily::Jpeg, std::span(jpeg).first(cut)).Empty()) << "cut at " << cut;
    EXPECT_TRUE(ReadPictureFacts(EPictureFamily::Film, jpeg).Empty());
}

TEST(PictureFactsTest, TextsAsPhotographersWriteThem)
{
    struct SExposure {
        double seconds;
        const char* text;
    };
    for (const SExposure& e : {SExposure{1.0 / 250, "1/250 s"}, {0.004, "1/250 s"}, {0.25, "1/4 s"},
                               {1.0 / 3, "0.3 s"}, {0.5, "0.5 s"}, {2, "2 s"}, {30, "30 s"}})
        EXPECT_EQ(ExposureTimeText(e.seconds), e.text) << e.seconds;
    EXPECT_EQ(FNumberText(2.8), "f/2.8");
    EXPECT_EQ(FNumberText(8), "f/8");
    EXPECT_EQ(FocalLengthText(7.4), "7.4 mm");
    EXPECT_EQ(FocalLengthText(50), "50 mm");

    struct SCamera {
        std::optional<std::string> make, model;
        const char* text;
    };
    const SCamera cameras[] = {
        {"Canon", "Canon EOS 20D", "Canon EOS 20D"},
        {"NIKON CORPORATION", "NIKON D70", "NIKON D70"},
        {"Eastman Kodak Company", "Kodak DC120 ZOOM Digital Camera", "Kodak DC120 ZOOM Digital Camera"},
        {"FUJIFILM", "DX-10", "FUJIFILM DX-10"},
        {"GoPro", {}, "GoPro"},
        {{}, "E-P3", "E-P3"},
        {{}, {}, ""},
    };
    for (const SCamera& c : cameras) {
        SPictureFacts facts;
        facts.make = c.make;
        facts.model = c.model;
        EXPECT_EQ(CameraText(facts), c.text);
    }
}

}  // namespace
