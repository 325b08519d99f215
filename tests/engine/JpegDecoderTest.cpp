// The coded-data decoder's header reading: what it takes, and tables it must refuse before
// building anything from them (a lookup filled from counts that overflow a code length would
// be written out of its bounds).
#include <gtest/gtest.h>

#include "JpegBytes.h"
#include "carve/JpegDecoder.h"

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
