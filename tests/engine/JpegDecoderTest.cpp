// The coded-data decoder's header reading: what it takes, and tables it must refuse before
// building anything from them (a lookup filled from counts that overflow a code length would
// be written out of its bounds).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JpegBytes.h"
#include "carve/JpegDecoder.h"
#include "carve/JpegHeaderWalk.h"

namespace {

// One huffman table: class and id, 16 code counts, then as many symbols.
Bytes HuffmanTable(uint8_t classAndId, std::array<uint8_t, 16> counts)
{
    uint32_t symbols = 0;
    for (uint8_t c : counts)
        symbols += c;
    const uint32_t length = 2 + 17 + symbols;
    Bytes out = {0xFF, 0xC4, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), classAndId};
    for (uint8_t c : counts)
        out.push_back(c);
    out.resize(out.size() + symbols, 0x01);
    return out;
}

struct SHeaderCase {
    const char* name;
    Bytes header;
    bool taken;
};
void PrintTo(const SHeaderCase& c, std::ostream* os) { *os << c.name; }

class JpegHeaderTest : public testing::TestWithParam<SHeaderCase> {};

TEST_P(JpegHeaderTest, TablesAreTakenOrRefused)
{
    const SHeaderCase& c = GetParam();
    const Bytes bytes = Cat({c.header, Fill(64)});
    SJpegByteSource source;
    source.pieceSize = 512;
    source.size = bytes.size();
    source.piece = [&](uint32_t index) -> const uint8_t* {
        return uint64_t{index} * 512 < bytes.size() ? bytes.data() + uint64_t{index} * 512 : nullptr;
    };
    SJpegTables tables;
    EXPECT_EQ(ReadJpegTables(source, tables), c.taken);
}

const Bytes kQuant = Segment(0xDB, 67, 0x00);  // one 8-bit table, id 0

INSTANTIATE_TEST_SUITE_P(
    Headers, JpegHeaderTest,
    testing::Values(
        SHeaderCase{"Baseline", Cat({Soi(), kQuant, StandardHuffmanTables(), FrameHeader(), ScanHeader()}), true},
        SHeaderCase{"Progressive", Cat({Soi(), kQuant, StandardHuffmanTables(), FrameHeader(0xC2), ScanHeader(3, 0, 0)}),
                    true},
        // A progressive scan of DC coefficients codes no AC band; one of AC coefficients codes
        // one component.
        SHeaderCase{"ProgressiveDcWithBand",
                    Cat({Soi(), kQuant, StandardHuffmanTables(), FrameHeader(0xC2), ScanHeader(3, 0, 63)}), false},
        // It begins with its DC coefficients' first bits: a first scan that refines codes
        // nothing it could refine.
        SHeaderCase{"ProgressiveBeginningWithABand",
                    Cat({Soi(), kQuant, StandardHuffmanTables(), FrameHeader(0xC2, 8, 64, 1), ScanHeader(1, 1, 63)}),
                    false},
        SHeaderCase{"ProgressiveBeginningWithARefinement",
                    Cat({Soi(), kQuant, StandardHuffmanTables(), FrameHeader(0xC2, 8, 64, 1),
                         Slice(ScanHeader(1, 1, 63), 0, 9), Bytes{0x10}}),
                    false},
        SHeaderCase{"ProgressiveBandOfThree",
                    Cat({Soi(), kQuant, StandardHuffmanTables(), FrameHeader(0xC2), ScanHeader(3, 1, 5)}), false},
        SHeaderCase{"TwelveBit", Cat({Soi(), kQuant, StandardHuffmanTables(), FrameHeader(0xC1, 12), ScanHeader()}),
                    false},
        // Three codes of one bit, and nine of nine bits: more than the length can hold.
        SHeaderCase{"CodesOverflowOneBit", Cat({Soi(), HuffmanTable(0x00, {3}), kQuant}), false},
        SHeaderCase{"CodesOverflowNineBits",
                    Cat({Soi(), HuffmanTable(0x10, {0, 0, 0, 0, 0, 0, 0, 0, 255}), kQuant}), false},
        SHeaderCase{"TableIdOutOfRange", Cat({Soi(), HuffmanTable(0x14, {0, 1}), kQuant}), false},
        SHeaderCase{"ScanBeforeFrame", Cat({Soi(), kQuant, StandardHuffmanTables(), ScanHeader()}), false}),
    [](const testing::TestParamInfo<SHeaderCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// An application segment `code` holding `id` and then `number`, padded to `bytes` of payload.
Bytes NumberedSegment(uint8_t code, const std::string& id, uint8_t number, uint32_t bytes = 300)
{
    Bytes payload(id.begin(), id.end());
    payload.push_back(number);
    payload.push_back(9);  // how many there are, or the last number: not what is checked
    payload.resize(bytes, 0x5A);
    const uint32_t length = bytes + 2;
    return Cat({Bytes{0xFF, code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}, payload});
}
Bytes Profile(uint8_t number) { return NumberedSegment(0xE2, std::string("ICC_PROFILE\0", 12), number); }
Bytes Thermal(uint8_t number) { return NumberedSegment(0xE1, std::string("FLIR\0\x01", 6), number); }

struct SHeaderWalkCase {
    const char* name;
    std::vector<Bytes> segments;
    int brokenAt;  // the segment the walk finds out of place, or -1 when it reaches the scan
};
void PrintTo(const SHeaderWalkCase& c, std::ostream* os) { *os << c.name; }

class HeaderWalkTest : public testing::TestWithParam<SHeaderWalkCase> {};

// Numbered segments must follow one another: a header joined a segment too far on (segments
// of one length put each next marker at the same place of a cluster) is told by its number.
TEST_P(HeaderWalkTest, NumberedSegmentsFollowInOrder)
{
    const SHeaderWalkCase& c = GetParam();
    Bytes bytes = Soi();
    std::vector<uint64_t> starts;
    for (const Bytes& segment : c.segments) {
        starts.push_back(bytes.size());
        bytes = Cat({bytes, segment});
    }
    bytes = Cat({bytes, kQuant, StandardHuffmanTables(), FrameHeader(), ScanHeader(), Fill(64)});
    SJpegByteSource source;
    source.pieceSize = 512;
    source.size = bytes.size();
    source.piece = [&](uint32_t index) -> const uint8_t* {
        return uint64_t{index} * 512 < bytes.size() ? bytes.data() + uint64_t{index} * 512 : nullptr;
    };
    const SJpegHeaderWalk walk = WalkJpegHeader(source);
    if (c.brokenAt < 0) {
        EXPECT_EQ(walk.end, SJpegHeaderWalk::Scan);
    } else {
        EXPECT_EQ(walk.end, SJpegHeaderWalk::Broken);
        EXPECT_EQ(walk.at, starts.at(static_cast<size_t>(c.brokenAt)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderWalkTest,
    testing::Values(SHeaderWalkCase{"ProfileInOrder", {Profile(1), Profile(2), Profile(3)}, -1},
                    SHeaderWalkCase{"ProfileSegmentSkipped", {Profile(1), Profile(3), Profile(4)}, 1},
                    SHeaderWalkCase{"ThermalInOrder", {Thermal(0), Thermal(1), Thermal(2)}, -1},
                    SHeaderWalkCase{"ThermalSegmentRepeated", {Thermal(0), Thermal(1), Thermal(1)}, 2},
                    // Other segments of the same code between them leave the count alone.
                    SHeaderWalkCase{"OtherSegmentBetween",
                                    {Profile(1), NumberedSegment(0xE2, "MPF", 7), Profile(2)}, -1},
                    SHeaderWalkCase{"TwoKindsInterleaved", {Thermal(0), Profile(1), Thermal(1), Profile(2)}, -1}),
    [](const testing::TestParamInfo<SHeaderWalkCase>& info) { return std::string(info.param.name); });

}  // namespace
