// The pieces of an MFT record the reader decodes by itself: mapping pairs and UTF-16 names.
#include <gtest/gtest.h>

#include "fs/ntfs/DataRuns.h"
#include "fs/ntfs/MftRecord.h"

namespace {

struct SRunsCase {
    const char* name;
    std::vector<uint8_t> pairs;
    bool ok;
    std::vector<SNtfsRun> runs;  // what decodes, up to the fault
};

void PrintTo(const SRunsCase& c, std::ostream* os) { *os << c.name; }

class DataRunsDecode : public ::testing::TestWithParam<SRunsCase> {};

TEST_P(DataRunsDecode, GivesTheRunsOrRefuses)
{
    const SRunsCase& c = GetParam();
    std::vector<SNtfsRun> runs;
    // 1000000 is the number of clusters the runs may cover in total. The runs are compared after a
    // refusal too, since those decoded before the fault must remain in the vector.
    EXPECT_EQ(DecodeDataRuns(c.pairs.data(), c.pairs.size(), 1000000, runs), c.ok);
    EXPECT_EQ(runs, c.runs);
}

// Each run starts with a header byte: the low half gives the size of the length field, the high
// half that of the offset, both little-endian. In OneRun, 0x21 means one length byte, 0x18, and
// two offset bytes, 0x5634. A sparse run leaves the base for the next offset alone: 0x20 + 0x10 =
// 0x30. In LcnBelowZero, 0xC0 is -64, and 0x20 - 64 is negative. In the last case 0x0F4240 is
// 1000000, one too many after the first run's single cluster.
const SRunsCase kRunsCases[] = {
    {"OneRun", {0x21, 0x18, 0x34, 0x56, 0x00}, true, {{0x5634, 0x18, false}}},
    // The second offset is relative and negative: 0x5634 - 0x10 = 0x5624.
    {"NegativeRelativeOffset", {0x21, 0x08, 0x34, 0x56, 0x11, 0x04, 0xF0, 0x00}, true,
     {{0x5634, 8, false}, {0x5624, 4, false}}},
    {"SparseRunHasNoOffset", {0x11, 0x02, 0x20, 0x01, 0x05, 0x11, 0x01, 0x10, 0x00}, true,
     {{0x20, 2, false}, {0, 5, true}, {0x30, 1, false}}},
    {"EndsAtTheBufferWithoutTerminator", {0x11, 0x02, 0x20}, true, {{0x20, 2, false}}},
    {"LengthFieldOfZeroBytes", {0x10, 0x20, 0x00}, false, {}},
    {"LengthOfZeroClusters", {0x11, 0x00, 0x20, 0x00}, false, {}},
    {"NegativeLength", {0x11, 0xFF, 0x20, 0x00}, false, {}},
    {"OffsetOfNineBytes", {0x91, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00}, false, {}},
    {"FieldPastTheBuffer", {0x11, 0x02, 0x20, 0x41, 0x01, 0x02}, false, {{0x20, 2, false}}},
    {"LcnBelowZero", {0x11, 0x02, 0x20, 0x11, 0x02, 0xC0, 0x00}, false, {{0x20, 2, false}}},
    {"LcnOverflows",
     {0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0x7F, 0x00},
     false, {{0x7FFFFFFFFFFFFFFF, 1, false}}},
    {"MoreClustersThanTheExtentHolds", {0x31, 0x01, 0x00, 0x00, 0x01, 0x13, 0x40, 0x42, 0x0F, 0x01, 0x00}, false,
     {{0x10000, 1, false}}},
};

INSTANTIATE_TEST_SUITE_P(Pairs, DataRunsDecode, ::testing::ValuesIn(kRunsCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SNameCase {
    const char* name;
    std::u16string units;
    std::string utf8;
};

void PrintTo(const SNameCase& c, std::ostream* os) { *os << c.name; }

class Utf16Names : public ::testing::TestWithParam<SNameCase> {};

TEST_P(Utf16Names, BecomeUtf8)
{
    const SNameCase& c = GetParam();
    std::vector<uint8_t> bytes;
    // The bytes are written low half first by hand, so the input is little-endian on any host.
    for (char16_t u : c.units) {
        bytes.push_back(static_cast<uint8_t>(u));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    // The length is passed in UTF-16 units, not in bytes.
    EXPECT_EQ(Utf16LeToUtf8(bytes.data(), c.units.size()), c.utf8);
}

// A surrogate without its partner becomes U+FFFD, which is EF BF BD in UTF-8, and the unit after
// it is still read. A proper pair is joined: D83D and DE42 make U+1F642. The literal before "b" is
// split because the hex escape would otherwise swallow the b as another digit.
const SNameCase kNameCases[] = {
    {"Ascii", u"IMG_0001.JPG", "IMG_0001.JPG"},
    {"Latin", u"\u00C9t\u00E9 \u00E0 Z\u00FCrich.jpg", "\xC3\x89t\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich.jpg"},
    {"ThreeByte", u"\u65E5\u672C.jpg", "\xE6\x97\xA5\xE6\x9C\xAC.jpg"},
    {"SurrogatePair", u"\xD83D\xDE42.jpg", "\xF0\x9F\x99\x82.jpg"},
    {"LoneHighSurrogate", u"a\xD83D" "b", "a\xEF\xBF\xBD" "b"},
    {"HighSurrogateAtTheEnd", u"a\xD83D", "a\xEF\xBF\xBD"},
    {"LoneLowSurrogate", u"\xDE42x", "\xEF\xBF\xBDx"},
    {"SwappedPair", u"\xDE42\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
};

INSTANTIATE_TEST_SUITE_P(Names, Utf16Names, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
