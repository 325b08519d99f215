// A progressive picture's scans followed by the coded-data decoder: every scan kind decodes to
// the picture's end; data that is not the picture's own fails soon after a joint in each of
// them; and a decode taken up again from a kept state, after it went wrong on foreign data,
// decodes the true rest to the end (the coefficients the wrong data made nonzero are
// forgotten).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CorpusManifest.h"
#include "JpegBytes.h"
#include "carve/JpegDecoder.h"
#include "support/JpegMaker.h"

namespace {

constexpr uint32_t kPiece = 256;

struct SScanData {
    uint64_t from = 0, to = 0;  // its coded data
    uint8_t ss = 0, ah = 0;
};

// Each scan's coded data, by the markers around it.
std::vector<SScanData> ScansOf(const Bytes& jpeg)
{
    std::vector<SScanData> scans;
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xD9) {
        const size_t length = size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3];
        if (jpeg[pos + 1] != 0xDA) {
            pos += 2 + length;
            continue;
        }
        const uint8_t count = jpeg[pos + 4];
        SScanData scan;
        scan.ss = jpeg[pos + 5 + 2 * count];
        scan.ah = jpeg[pos + 7 + 2 * count] >> 4;
        scan.from = pos + 2 + length;
        size_t at = scan.from;
        while (at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] != 0 && (jpeg[at + 1] < 0xD0 || jpeg[at + 1] > 0xD7)))
            ++at;
        scan.to = at;
        scans.push_back(scan);
        pos = at;
    }
    return scans;
}

// A stream over whichever bytes `bytes` points at, in pieces of kPiece.
struct SStream {
    const Bytes* bytes = nullptr;
    SJpegByteSource source;
    explicit SStream(const Bytes& b) : bytes(&b)
    {
        source.pieceSize = kPiece;
        source.size = b.size();
        source.piece = [this](uint32_t index) -> const uint8_t* {
            return uint64_t{index} * kPiece < bytes->size() ? bytes->data() + uint64_t{index} * kPiece : nullptr;
        };
    }
};

CJpegDecoder::EStop RunOn(CJpegDecoder& decoder, SJpegDecodeState& state, uint64_t limit, uint64_t& errorAt)
{
    std::vector<SJpegEdgeTally> tallies;
    return decoder.Run(state, limit, tallies, 0, {}, errorAt);
}

struct SPictureCase {
    const char* name;
    bool grayscale;
    int restartInterval;
};
void PrintTo(const SPictureCase& c, std::ostream* os) { *os << c.name; }

class ProgressiveScansTest : public testing::TestWithParam<SPictureCase> {
protected:
    Bytes Picture(uint32_t seed) const
    {
        SJpegOptions options = JpegOfSize(480, 360, seed);
        options.progressive = true;
        options.grayscale = GetParam().grayscale;
        options.restartInterval = GetParam().restartInterval;
        return MakeJpeg(options);
    }
};

TEST_P(ProgressiveScansTest, ForeignDataFailsInEveryScanAndTheTrueRestGoesOn)
{
    const Bytes picture = Picture(3);
    const std::vector<SScanData> scans = ScansOf(picture);
    ASSERT_GE(scans.size(), 5u);
    // Another picture's coded data, from the middle of its largest scan: what a card holds
    // after a joint more often than anything else.
    const Bytes other = Picture(11);
    SScanData largest;
    for (const SScanData& s : ScansOf(other))
        if (s.to - s.from > largest.to - largest.from)
            largest = s;
    const Bytes foreignCoded = Slice(other, (largest.from + largest.to) / 2, (largest.from + largest.to) / 2 + 8192);

    SStream stream(picture);
    SJpegTables tables;
    ASSERT_TRUE(ReadJpegTables(stream.source, tables));
    ASSERT_TRUE(tables.progressive);
    CJpegDecoder decoder(tables, stream.source);
    {
        SJpegDecodeState state = decoder.Begin();
        uint64_t errorAt = 0;
        ASSERT_EQ(RunOn(decoder, state, picture.size(), errorAt), CJpegDecoder::EStop::End);
        EXPECT_EQ(decoder.EndOffset(), picture.size());
    }
    bool refining = false, bands = false;
    for (const SScanData& scan : scans) {
        if (scan.to - scan.from < 64)
            continue;
        refining = refining || (scan.ss > 0 && scan.ah > 0);
        bands = bands || (scan.ss > 0 && scan.ah == 0);
        const uint64_t cut = (scan.from + scan.to) / 2;
        for (const Bytes* foreign : {&foreignCoded, static_cast<const Bytes*>(nullptr)}) {
            const Bytes rest = foreign != nullptr ? *foreign : RandomBytes(8192, static_cast<uint32_t>(cut));
            const Bytes joined = Cat({Slice(picture, 0, cut), rest});
            SCOPED_TRACE("scan at " + std::to_string(scan.from) + (foreign != nullptr ? ", coded data" : ", random"));
            stream.bytes = &picture;
            SJpegDecodeState state = decoder.Begin();
            uint64_t errorAt = 0;
            ASSERT_EQ(RunOn(decoder, state, cut, errorAt), CJpegDecoder::EStop::OutOfData);
            const SJpegDecodeState kept = state;

            stream.bytes = &joined;
            stream.source.size = joined.size();
            EXPECT_EQ(RunOn(decoder, state, joined.size(), errorAt), CJpegDecoder::EStop::Error);
            EXPECT_LT(errorAt, cut + 2048) << "foreign data decoded for " << errorAt - cut << " bytes";

            stream.bytes = &picture;
            stream.source.size = picture.size();
            state = kept;
            EXPECT_EQ(RunOn(decoder, state, picture.size(), errorAt), CJpegDecoder::EStop::End);
            EXPECT_EQ(decoder.EndOffset(), picture.size());
        }
    }
    EXPECT_TRUE(bands) << "no scan of AC bands was cut: the case tests little";
    EXPECT_TRUE(refining) << "no refining scan was cut: the case tests little";
}

INSTANTIATE_TEST_SUITE_P(Pictures, ProgressiveScansTest,
                         testing::Values(SPictureCase{"Colour", false, 0}, SPictureCase{"Grey", true, 0},
                                         SPictureCase{"RestartIntervals", false, 4}),
                         [](const testing::TestParamInfo<SPictureCase>& info) { return std::string(info.param.name); });

// A progressive picture whose header gives no quantisation table: its DC coefficients are
// unbounded, and the decode ends at its first block rather than adding them up (zeros code
// an endless run of blocks of the same mean).
TEST(ProgressiveHostileTest, PictureWithoutItsQuantisationTableEndsAtOnce)
{
    const Bytes bytes = Cat({Soi(), StandardHuffmanTables(), FrameHeader(0xC2), ScanHeader(3, 0, 0), Fill(4096, 0x00)});
    SStream stream(bytes);
    SJpegTables tables;
    ASSERT_TRUE(ReadJpegTables(stream.source, tables));
    CJpegDecoder decoder(tables, stream.source);
    SJpegDecodeState state = decoder.Begin();
    uint64_t errorAt = 0;
    EXPECT_EQ(RunOn(decoder, state, bytes.size(), errorAt), CJpegDecoder::EStop::Error);
    EXPECT_LT(errorAt, tables.dataStart + 16);
}

// A grey progressive picture of 1024 x 1024 whose AC scans are nothing but end-of-band runs
// of 16384 blocks (two bytes per scan, as many scans as a header may count): its decode ends
// at the bound on units per block, long before the stream's end, instead of walking every
// block of every scan.
TEST(ProgressiveHostileTest, ScansOfNothingButEndOfBandRunsEndAtTheBound)
{
    // One DC table and one AC table of a single one-bit code each: 0 codes a DC difference of
    // size 0, and an end-of-band run of 2^14 blocks (its 14 extra bits all zero).
    auto table = [](uint8_t classAndId, uint8_t symbol) {
        Bytes t(18, 0);
        t[0] = classAndId;
        t[1] = 1;
        t[17] = symbol;
        return t;
    };
    const Bytes huffman = Cat({Bytes{0xFF, 0xC4, 0x00, 2 + 2 * 18}, table(0x00, 0x00), table(0x10, 0xE0)});
    Bytes quant(5 + 64, 1);
    std::copy_n(Bytes{0xFF, 0xDB, 0x00, 67, 0x00}.begin(), 5, quant.begin());
    const Bytes frame = {0xFF, 0xC2, 0, 11, 8, 0x04, 0x00, 0x04, 0x00, 1, 1, 0x11, 0};
    const Bytes dcScan = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 0, 0};
    const Bytes acScan = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 1, 63, 0};
    // The DC scan: one bit per block. Each AC scan: the run's code and extra bits, then a
    // padding bit of one.
    Bytes bytes = Cat({Soi(), quant, huffman, frame, dcScan, Fill(16384 / 8, 0x00)});
    const uint64_t firstAcScan = bytes.size();
    for (int scan = 0; scan < 250; ++scan)
        bytes = Cat({bytes, acScan, Bytes{0x00, 0x01}});
    bytes = Cat({bytes, Eoi()});
    SStream stream(bytes);
    SJpegTables parsed;
    ASSERT_TRUE(ReadJpegTables(stream.source, parsed));
    ASSERT_EQ(parsed.Blocks(), 16384u);
    CJpegDecoder decoder(parsed, stream.source);
    SJpegDecodeState state = decoder.Begin();
    uint64_t errorAt = 0;
    EXPECT_EQ(RunOn(decoder, state, bytes.size(), errorAt), CJpegDecoder::EStop::Error);
    // 64 units per block: the DC scan and 63 scans of AC bands.
    EXPECT_LT(errorAt, firstAcScan + 64 * (acScan.size() + 2)) << "the decode walked on past the bound";
    EXPECT_GT(errorAt, firstAcScan + 60 * (acScan.size() + 2)) << "the scans did not decode as they are";
}

// The corpus's progressive pictures, whole: each decodes to its end marker.
TEST(ProgressiveCorpusTest, SoundPicturesDecodeToTheirEnd)
{
    if (!HaveCorpusFolder("jpeg"))
        GTEST_SKIP() << "no corpus at " << CorpusDir();
    size_t decoded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() + "/jpeg")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SStream stream(file);
        SJpegTables tables;
        if (!ReadJpegTables(stream.source, tables) || !tables.progressive)
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++decoded;
        CJpegDecoder decoder(tables, stream.source);
        SJpegDecodeState state = decoder.Begin();
        uint64_t errorAt = 0;
        ASSERT_EQ(RunOn(decoder, state, file.size(), errorAt), CJpegDecoder::EStop::End) << "stopped at " << errorAt;
        EXPECT_EQ(decoder.EndOffset(), JpegLengthToEoi(file));
    }
    EXPECT_GE(decoded, 2u) << "too few progressive pictures: the case tests little";
}

}  // namespace
