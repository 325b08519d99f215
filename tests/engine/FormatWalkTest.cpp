// Detection and length of films (ISO boxes), PNGs (chunks) and camera RAWs (TIFF
// directories, CIFF heaps, RAF headers) at one cluster of a small volume in memory: the
// kind each one is, where it ends, and how hostile sizes, loops and references past the end
// end the walk cleanly, cut or refused rather than believed.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "FormatBytes.h"
#include "MemoryFat.h"
#include "carve/Detect.h"

namespace {

constexpr uint32_t kClusterBytes = 512;
constexpr uint32_t kClusters = 200;
constexpr uint32_t kStart = 10;
// Bytes from kStart to the volume's end: where a find that claims more is cut.
constexpr uint64_t kToEnd = uint64_t{kClusters + 1 - kStart + 1} * kClusterBytes;

struct SWalkCase {
    std::string name;
    Bytes bytes;                          // written from the start cluster on
    std::optional<uint64_t> length = {};  // empty: no find
    std::string type = {};
    bool complete = true;
    bool wellFormed = true;
    bool atLastCluster = false;  // the range ends one cluster after the start
};
void PrintTo(const SWalkCase& c, std::ostream* os) { *os << c.name; }

uint64_t Size(const Bytes& b) { return b.size(); }

std::vector<SWalkCase> IsoCases()
{
    const Bytes mp4 = Mp4Film();
    const Bytes quickTime = Cat({Mdat(2000), MovieBox()});
    const Bytes heic = Cat({Ftyp("heic", {"mif1", "heic"}), MetaBox(), Mdat(1500)});
    const Bytes mov = Cat({Ftyp("qt  ", {"qt  "}), Box("wide"), Mdat(2000), MovieBox()});
    const Bytes film3gp = Cat({Ftyp("3gp5", {"3gp5", "isom"}), MovieBox(), Mdat(500)});
    const Bytes m4v = Cat({Ftyp("M4V ", {"M4V ", "mp42"}), MovieBox(), Mdat(500)});
    const Bytes avif = Cat({Ftyp("mif1", {"mif1", "avif"}), MetaBox(), Mdat(500)});
    const Bytes cr3 = Cat({Ftyp("crx ", {"crx ", "isom"}), MovieBox(), Box("uuid", Fill(40, 0)), Mdat(900)});
    const Bytes head = Cat({Ftyp("isom"), MovieBox()});
    const Bytes largeSize = Cat({head, LargeBox(16 + 3000, "mdat", Coded(3000))});
    const Bytes fragmented = Cat({mp4, Box("moof", Fill(40, 0)), Mdat(300), Box("moof", Fill(40, 0)), Mdat(300)});
    const Bytes badChild = Cat({Ftyp("isom"), Box("moov", BoxWithSize(5000, "mvhd", Fill(100, 0))), Mdat(100)});
    const Bytes badMeta = Cat({Ftyp("heic", {"heic"}), Box("meta", Cat({Be32(0), Box("iloc", Fill(20, 0))})), Mdat(100)});
    return {
        {"Mp4MovieBeforeData", mp4, Size(mp4), "MP4"},
        {"MovDataBeforeMovie", mov, Size(mov), "MOV"},
        {"QuickTimeWithoutFtyp", quickTime, Size(quickTime), "MOV"},
        {"Brand3gp", film3gp, Size(film3gp), "3GP"},
        {"BrandM4v", m4v, Size(m4v), "M4V"},
        {"HeicPicture", heic, Size(heic), "HEIC"},
        {"AvifByCompatibleBrand", avif, Size(avif), "AVIF"},
        {"CanonCr3", cr3, Size(cr3), "CR3"},
        {"SoundOnlyIsNoFind", Cat({Ftyp("M4A ", {"M4A ", "mp42"}), MovieBox(), Mdat(500)})},
        {"FollowedByRandomBytes", Cat({mp4, RandomBytes(3000, 5)}), Size(mp4), "MP4"},
        {"LargeSizeData", largeSize, Size(largeSize), "MP4"},
        // The next file's ftyp, or a second QuickTime film written right after, ends a film.
        {"NextFileEndsFilm", Cat({mp4, Ftyp("isom"), MovieBox(), Mdat(300)}), Size(mp4), "MP4"},
        {"BackToBackQuickTime", Cat({quickTime, quickTime}), Size(quickTime), "MOV"},
        // Fragments: data boxes each after its own movie fragment box.
        {"FragmentedFilm", fragmented, Size(fragmented), "MP4"},
        // A QuickTime box at a cluster start that nothing known follows: the inside of another file.
        {"DataBoxFollowedByRandomBytesIsNoFind", Cat({Mdat(2000), RandomBytes(600, 6)})},
        {"MovieBoxOfAnotherFileIsNoFind", Cat({MovieBox(), Fill(600, 0)})},
        {"SizeBelowHeaderEndsWalk", Cat({mp4, BoxWithSize(4, "free")}), Size(mp4), "MP4"},
        {"NoMovieIsNoWholeFilm", Cat({Ftyp("isom"), Mdat(800)}), 16 + 808, "MP4", true, false},
        {"NoMetaIsNoWholePicture", Cat({Ftyp("heic", {"heic"}), Mdat(800)}), 20 + 808, "HEIC", true, false},
        // Hostile sizes: to the end of the file, 2^64 - 1, a child larger than its parent.
        {"SizeZeroRunsToRangeEnd", Cat({head, BoxWithSize(0, "mdat", Coded(500))}), kToEnd, "MP4", false, false},
        {"LargeSizeOfAllOnesIsCut", Cat({head, LargeBox(~uint64_t{0}, "mdat", Coded(500))}), kToEnd, "MP4", false,
         false},
        {"LargeSizeBelowHeaderEndsWalk", Cat({head, Mdat(100), LargeBox(12, "mdat")}), Size(head) + 108, "MP4"},
        {"ChildClaimsMoreThanMovie", badChild, Size(badChild), "MP4", true, false},
        {"MetaWithoutHandlerIsNoWholePicture", badMeta, Size(badMeta), "HEIC", true, false},
        // The range ends inside the data box: cut there.
        {"RangeEndsInsideData", Cat({Ftyp("isom"), Box("moov", Box("mvhd", Fill(20, 0))), Mdat(1100)}),
         2 * kClusterBytes, "MP4", false, false, true},
    };
}

std::vector<SWalkCase> PngCases()
{
    const Bytes png = PngPicture();
    const uint64_t idat = 8 + 25;  // where the IDAT chunk starts
    Bytes badCrc = png;
    badCrc[idat + 8 + 1500 + 3] ^= 1;
    return {
        {"PngWhole", png, Size(png), "PNG"},
        {"PngEndChunkAlone", Cat({PngSignature(), PngHeaderChunk(), PngChunk("IEND", {})}), 8 + 25 + 12, "PNG", true,
         false},
        {"PngChunkAfterEndIsNotTaken", Cat({png, PngChunk("tEXt", Text("after"))}), Size(png), "PNG"},
        {"PngBadCrcCutsAtItsChunk", badCrc, idat, "PNG", false, false},
        {"PngNonChunkCuts", Cat({PngSignature(), PngHeaderChunk(), Be32(16), Text("1234"), Fill(30, 0)}), idat, "PNG",
         false, false},
        {"PngLengthOfAllOnesCuts",
         Cat({PngSignature(), PngHeaderChunk(), Be32(0xFFFFFFFF), Text("IDAT"), Fill(30, 0)}), idat, "PNG", false,
         false},
        {"PngLengthPastRangeIsCut", Cat({PngSignature(), PngHeaderChunk(), Be32(0x7FFFFFF0), Text("IDAT"), Fill(30, 0)}),
         kToEnd, "PNG", false, false},
        {"PngFirstChunkNotHeaderIsNoFind", Cat({PngSignature(), PngChunk("IDAT", Coded(20)), PngChunk("IEND", {})})},
        // The end chunk's CRC is the range's very last four bytes.
        {"PngEndsOnRangesLastByte", PngPicture(2 * kClusterBytes - 8 - 25 - 12 - 12), 2 * kClusterBytes, "PNG", true,
         true, true},
        {"PngRangeEndsInsideData", PngPicture(1500), 2 * kClusterBytes, "PNG", false, false, true},
    };
}

Bytes TiffWith(bool little, std::initializer_list<CTiffBytes::SEntry> entries, uint32_t size = 2000)
{
    CTiffBytes t(little, size);
    t.Ifd(8, entries);
    t.Put(200, Text("Maker"));
    return t.Take();
}

std::vector<SWalkCase> TiffCases()
{
    std::vector<SWalkCase> cases = {
        {"NikonLittleEndian", CameraTiff(true, "NIKON CORPORATION"), 1800, "NEF"},
        {"SonyBigEndian", CameraTiff(false, "SONY"), 1800, "ARW"},
        {"PentaxByMake", CameraTiff(true, "PENTAX Corporation"), 1800, "PEF"},
        {"SamsungByMake", CameraTiff(true, "SAMSUNG"), 1800, "SRW"},
        {"KodakByMake", CameraTiff(false, "EASTMAN KODAK COMPANY"), 1800, "KDC"},
        {"OlympusByMake", CameraTiff(true, "OLYMPUS IMAGING CORP."), 1800, "ORF"},
        {"UnknownMakerIsTiff", CameraTiff(true, "Hasselblad"), 1800, "TIFF"},
        {"NoMakerIsNoFind", TiffWith(true, {{0x0100, kLong, 1, 64}, {0x0111, kLong, 1, 1000}, {0x0117, kLong, 1, 800}})},
        {"NoImageDataIsNoFind", TiffWith(true, {{0x010F, kAscii, 6, 200}})},
        {"DngByVersion",
         TiffWith(true, {{0x0144, kLong, 1, 1000}, {0x0145, kLong, 1, 900}, {0xC612, kByte, 4, 0x00000401}}, 1900),
         1900, "DNG"},
        {"GoProDng",
         [] {
             CTiffBytes t(true, 1900);
             t.Ifd(8, {{0x010F, kAscii, 6, 200}, {0x0144, kLong, 1, 1000}, {0x0145, kLong, 1, 900},
                       {0xC612, kByte, 4, 0x00000401}});
             return t.Put(200, Text("GoPro")).Take();
         }(),
         1900, "GPR"},
        {"Cr2Marker",
         [] {
             CTiffBytes t(true, 1800, nullptr, 16);
             t.Put(8, Bytes{'C', 'R', 2, 0, 0, 0, 0, 0});
             t.Ifd(16, {{0x010F, kAscii, 6, 200}, {0x0111, kLong, 1, 1000}, {0x0117, kLong, 1, 800}});
             return t.Put(200, Text("Canon")).Take();
         }(),
         1800, "CR2"},
        {"OrfSignature",
         [] {
             CTiffBytes t(true, 1800, "IIRO");
             t.Ifd(8, {{0x010F, kAscii, 8, 200}, {0x0111, kLong, 1, 1000}, {0x0117, kLong, 1, 800}});
             return t.Put(200, Text("OLYMPUS")).Take();
         }(),
         1800, "ORF"},
        {"Rw2Signature",
         [] {
             CTiffBytes t(true, 1800, "IIU\0", 24);
             t.Ifd(24, {{0x010F, kAscii, 10, 200}, {0x0111, kLong, 1, 1000}, {0x0117, kLong, 1, 800}});
             return t.Put(200, Text("Panasonic")).Take();
         }(),
         1800, "RW2"},
        // Strips in a SubIFD, a value of the EXIF directory and the chain's second directory
        // (a thumbnail) reach further than IFD0's own.
        {"SubIfdExifAndChainReachFurther",
         [] {
             CTiffBytes t(true, 4000);
             t.Ifd(8, {{0x010F, kAscii, 6, 200}, {0x0111, kLong, 1, 1000}, {0x0117, kLong, 1, 100},
                       {0x014A, kLong, 1, 300}, {0x8769, kLong, 1, 400}},
                   600);
             t.Ifd(300, {{0x0111, kLong, 1, 1200}, {0x0117, kLong, 1, 1800}});    // ends at 3000
             t.Ifd(400, {{0x9003, kAscii, 20, 3500}});                            // ends at 3520
             t.Ifd(600, {{0x0201, kLong, 1, 3520}, {0x0202, kLong, 1, 300}});     // ends at 3820
             return t.Put(200, Text("Maker")).Take();
         }(),
         3820, "TIFF"},
        // Directories that point back at themselves or each other: each is walked once.
        {"DirectoryLoopsEndCleanly",
         [] {
             CTiffBytes t(true, 1800);
             t.Ifd(8, {{0x010F, kAscii, 6, 200}, {0x0111, kLong, 1, 1000}, {0x0117, kLong, 1, 800},
                       {0x014A, kLong, 2, 300}, {0x8769, kLong, 1, 8}},
                   8);
             t.Put32(300, 8).Put32(304, 400);
             t.Ifd(400, {{0x014A, kLong, 1, 400}, {0x8769, kLong, 1, 8}}, 8);
             return t.Put(200, Text("Maker")).Take();
         }(),
         1800, "TIFF"},
        {"StripPastRangeIsCut", TiffWith(true, {{0x010F, kAscii, 6, 200}, {0x0111, kLong, 1, 100000}, {0x0117, kLong, 1, 800}}),
         kToEnd, "TIFF", false, false},
        {"StripLengthOfAllOnesIsCut",
         TiffWith(true, {{0x010F, kAscii, 6, 200}, {0x0111, kLong, 1, 1000}, {0x0117, kLong, 1, 0xFFFFFFFF}}), kToEnd,
         "TIFF", false, false},
        // Four billion strips whose arrays lie past the end: bounded, and cut.
        {"StripCountOfAllOnesIsCut",
         [] {
             CTiffBytes t(true, 2000);
             t.Ifd(8, {{0x010F, kAscii, 6, 200}, {0x0111, kLong, 0xFFFFFFFF, 1000}, {0x0117, kLong, 0xFFFFFFFF, 1400}});
             return t.Put(200, Text("Maker")).Put(1400, Fill(600, 1)).Take();
         }(),
         kToEnd, "TIFF", false, false},
        // Image data of byte count 0 (data said to run to the file's end): no whole file.
        {"StripOfByteCountZeroIsOpenEnded",
         [] {
             CTiffBytes t(true, 1800);
             t.Ifd(8, {{0x010F, kAscii, 6, 200}, {0x0111, kLong, 1, 1000}, {0x0117, kLong, 1, 0}}, 300);
             t.Ifd(300, {{0x0201, kLong, 1, 400}, {0x0202, kLong, 1, 500}});
             return t.Put(200, Text("Maker")).Take();
         }(),
         900, "TIFF", false, false},
        {"EntryCountOfAllOnesIsNoFind", Cat({Text("II*"), Bytes{0}, Le32(8), Le16(0xFFFF), Fill(2000, 1)})},
        {"UnknownFieldTypeIsNoFind", TiffWith(true, {{0x010F, kAscii, 6, 200}, {0x0111, 99, 1, 1000}, {0x0117, kLong, 1, 800}})},
        {"FirstDirectoryPastRangeIsNoFind", Cat({Text("II*"), Bytes{0}, Le32(0x7FFFFFF0), Fill(100, 0)})},
    };
    // Maker notes whose preview lies past the raw data: Nikon's (a TIFF of its own inside the
    // note), Olympus's and Pentax's (offsets from the note's start).
    auto withNote = [](const std::string& make, const Bytes& note, uint32_t size) {
        CTiffBytes t(true, size);
        t.Ifd(8, {{0x010F, kAscii, static_cast<uint32_t>(make.size() + 1), 200}, {0x0111, kLong, 1, 1000},
                  {0x0117, kLong, 1, 800}, {0x8769, kLong, 1, 300}});
        t.Ifd(300, {{0x927C, kUndefined, static_cast<uint32_t>(note.size()), 400}});
        return t.Put(200, Cat({Text(make), Bytes{0}})).Put(400, note).Take();
    };
    {
        CTiffBytes note(false, 60, "MM\0*");  // the note's own TIFF, from its byte 10
        note.Ifd(8, {{0x0011, kLong, 1, 26}});
        note.Ifd(26, {{0x0201, kLong, 1, 2590}, {0x0202, kLong, 1, 400}});  // 400 + 10 + 2590 + 400
        cases.push_back({"NikonNotePreview", withNote("NIKON CORPORATION", Cat({Text("Nikon"), Bytes{0, 2, 0x10, 0, 0}, note.Take()}), 1800),
                         3400, "NEF"});
    }
    {
        CTiffBytes settings(true, 40);
        settings.Ifd(0, {{0x0101, kLong, 1, 2600}, {0x0102, kLong, 1, 500}});  // 400 + 2600 + 500
        const Bytes ifd = settings.Take();
        const Bytes note = Cat({Text("OLYMPUS"), Bytes{0, 'I', 'I', 3, 0}, Le16(1), Le16(0x2020), Le16(kIfdType),
                                Le32(1), Le32(30), Le32(0), Bytes(ifd.begin(), ifd.begin() + 30)});
        cases.push_back({"OlympusNotePreview", withNote("OLYMPUS IMAGING CORP.", note, 1800), 3500, "ORF"});
    }
    {
        const Bytes note = Cat({Text("AOC"), Bytes{0, 'I', 'I'}, Le16(2), Le16(0x0003), Le16(kLong), Le32(1), Le32(700),
                                Le16(0x0004), Le16(kLong), Le32(1), Le32(2700), Le32(0)});  // 400 + 2700 + 700
        cases.push_back({"PentaxNotePreview", withNote("PENTAX Corporation", note, 1800), 3800, "PEF"});
    }
    {
        // A maker note's offset past the range is not believed: notes hold odd ones.
        const Bytes note = Cat({Text("AOC"), Bytes{0, 'I', 'I'}, Le16(2), Le16(0x0003), Le16(kLong), Le32(1), Le32(700),
                                Le16(0x0004), Le16(kLong), Le32(1), Le32(0x7FFFFF00), Le32(0)});
        cases.push_back({"NoteOffsetPastRangeIsNotBelieved", withNote("PENTAX Corporation", note, 1800), 1800, "PEF"});
    }
    return cases;
}

std::vector<SWalkCase> OtherRawCases()
{
    const Bytes crw = Crw();
    Bytes crwCut = crw;
    crwCut.resize(crw.size() - 4);
    // The properties heap (the last record's data) claims more than the root heap holds.
    Bytes crwHostile = crw;
    const size_t lastRecord = crw.size() - 4 - 10;
    crwHostile[lastRecord + 2] = 0xFF;
    crwHostile[lastRecord + 3] = 0xFF;
    Bytes rafNoJpeg = Raf();
    rafNoJpeg[160] = 0;
    Bytes rafInsideHeader = Raf();
    rafInsideHeader[92 + 2] = 0;  // the CFA header at 50
    rafInsideHeader[92 + 3] = 50;
    Bytes rafPastRange = Raf();
    rafPastRange[104 + 1] = 0x10;  // the data's length: 0x10 07D0 bytes
    return {
        {"CrwHeap", crw, Size(crw), "CRW"},
        {"CrwFollowedByRandomBytes", Cat({crw, RandomBytes(3000, 7)}), Size(crw), "CRW"},
        // Without the table's offset at its end nothing says where it ends.
        {"CrwWithoutItsEndIsNoFind", Cat({crwCut, Fill(4000, 0)})},
        {"CrwHeapLargerThanItsParentIsNoFind", Cat({crwHostile, Fill(4000, 0)})},
        {"RafParts", Raf(), 160 + 400 + 100 + 2000, "RAF"},
        {"RafJpegThatIsNoneIsNoFind", rafNoJpeg},
        {"RafPartInsideHeaderIsNoFind", rafInsideHeader},
        {"RafDataPastRangeIsCut", rafPastRange, kToEnd, "RAF", false, false},
    };
}

class FormatWalkTest : public testing::TestWithParam<SWalkCase> {};

TEST_P(FormatWalkTest, MeasuresOrRefuses)
{
    const SWalkCase& c = GetParam();
    CMemoryFat volume(kClusterBytes, kClusters);
    // The range ends one cluster after the start: the case's bytes beyond are not written.
    const uint32_t start = c.atLastCluster ? volume.LastDataCluster() - 1 : kStart;
    Bytes bytes = c.bytes;
    if (c.atLastCluster)
        bytes.resize(2 * kClusterBytes);
    volume.Put(start, bytes);
    auto driver = volume.Open();
    ASSERT_NE(driver, nullptr);

    const CPictureFormat* format = nullptr;
    SMeasure measure;
    const bool found = DetectPictureAt(*driver, start, format, measure);
    ASSERT_EQ(found, c.length.has_value()) << (found ? format->Name() : "");
    if (found) {
        EXPECT_EQ(format->Name(), c.type);
        EXPECT_EQ(measure.length, *c.length);
        EXPECT_EQ(measure.complete, c.complete);
        EXPECT_EQ(measure.wellFormed, c.wellFormed);
    }
}

auto CaseName = [](const testing::TestParamInfo<SWalkCase>& info) { return info.param.name; };
INSTANTIATE_TEST_SUITE_P(IsoBoxes, FormatWalkTest, testing::ValuesIn(IsoCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(PngChunks, FormatWalkTest, testing::ValuesIn(PngCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(TiffDirectories, FormatWalkTest, testing::ValuesIn(TiffCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(CiffAndRaf, FormatWalkTest, testing::ValuesIn(OtherRawCases()), CaseName);

// A kind is known by the extensions a file's name promises it by.
TEST(FormatNamesTest, ExtensionsNameTheirKinds)
{
    const std::pair<const char*, const char*> cases[] = {
        {"IMG_0001.JPG", "JPG"},  {"a.jpeg", "JPG"},  {"MVI_1.MOV", "MOV"},  {"clip.qt", "MOV"},
        {"VID.mp4", "MP4"},       {"a.3gp", "3GP"},   {"a.m4v", "M4V"},      {"IMG.HEIC", "HEIC"},
        {"a.heif", "HEIC"},       {"R5.HIF", "HEIC"}, {"a.avif", "AVIF"},    {"a.png", "PNG"},
        {"IMG_1.CR2", "CR2"},     {"a.cr3", "CR3"},   {"CRW_1.CRW", "CRW"},  {"DSC.NEF", "NEF"},
        {"DSC.ARW", "ARW"},       {"a.dng", "DNG"},   {"P1.ORF", "ORF"},     {"P1.RW2", "RW2"},
        {"IMGP.PEF", "PEF"},      {"a.srw", "SRW"},   {"DSCF.RAF", "RAF"},   {"a.kdc", "KDC"},
        {"GOPR.GPR", "GPR"},      {"MVI.AVI", "AVI"},
    };
    for (const auto& [name, type] : cases) {
        const CPictureFormat* kind = PictureFormatForName(name);
        ASSERT_NE(kind, nullptr) << name;
        EXPECT_EQ(kind->Name(), type) << name;
    }
    // A TIFF's name promises no picture: most are documents.
    for (const char* name : {"scan.tif", "scan.tiff", "notes.txt", "noextension"})
        EXPECT_EQ(PictureFormatForName(name), nullptr) << name;
}

}  // namespace
