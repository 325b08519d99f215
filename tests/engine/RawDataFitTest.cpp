// What a RAW's data is, as the joining judges it cluster by cluster: a GoPro RAW's VC-5 chunks
// walked to the tile's end, and broken at the first place where the bytes are not a segment of
// the stream; a Kodak RAW's data spread over the byte values it takes, which random data and
// another picture's coded data do not fit.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "CorpusManifest.h"
#include "JpegBytes.h"
#include "Makers.h"
#include "carve/ByteSpread.h"
#include "carve/Vc5Chunks.h"
#include "support/JpegMaker.h"

namespace {

Bytes CorpusFile(const std::string& name)
{
    std::ifstream in(CorpusDir() + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The GoPro RAW's tile: its offset and length as its directory gives them.
constexpr size_t kTileOffset = 15160, kTileLength = 3056320;

CVc5Walk::EStep WalkTile(const Bytes& tile, uint64_t available, CVc5Walk& walk)
{
    return walk.Walk(available, [&](uint64_t offset, uint8_t* out) {
        if (offset + 4 > tile.size())
            return false;
        std::copy(tile.begin() + static_cast<std::ptrdiff_t>(offset), tile.begin() + static_cast<std::ptrdiff_t>(offset) + 4, out);
        return true;
    });
}

TEST(RawDataFitTest, Vc5ChunksAreWalkedToTheTilesEndAndBreakWhereTheBytesAreForeign)
{
    const Bytes gpr = CorpusFile("raw/gpr__Hero6_GOPR0024.GPR");
    if (gpr.size() < kTileOffset + kTileLength)
        GTEST_SKIP() << "no corpus GoPro RAW";
    const Bytes tile = Slice(gpr, kTileOffset, kTileOffset + kTileLength);
    {
        // Cluster by cluster, as a layout is guessed, to its end (the last codeblock's length
        // ends the walk before its bytes are all there).
        CVc5Walk walk(tile.size());
        for (uint64_t at = 4096; at < tile.size(); at += 4096)
            ASSERT_NE(WalkTile(tile, at, walk), CVc5Walk::EStep::Broken) << at;
        EXPECT_EQ(WalkTile(tile, tile.size(), walk), CVc5Walk::EStep::Done);
    }
    // Find a segment due deep inside, then put random bytes over the cluster that holds it.
    CVc5Walk probe(tile.size());
    WalkTile(tile, 1 << 20, probe);
    const uint64_t due = probe.Next();
    ASSERT_GT(due, 4096u);
    ASSERT_LT(due, tile.size());
    Bytes foreign = tile;
    const size_t from = due / 4096 * 4096;
    const Bytes noise = RandomBytes(4096, 5);
    std::copy(noise.begin(), noise.end(), foreign.begin() + static_cast<std::ptrdiff_t>(from));
    CVc5Walk walk(tile.size());
    EXPECT_EQ(WalkTile(foreign, tile.size(), walk), CVc5Walk::EStep::Broken);
    EXPECT_EQ(walk.Next(), due) << "the walk went past the foreign bytes";
    // A chunk that claims more than the tile holds (its first channel's, 100 bytes in).
    Bytes hostile = tile;
    hostile[100] = 0x24;
    hostile[101] = 0xFF;
    hostile[102] = 0xFF;
    hostile[103] = 0xFF;
    CVc5Walk overrun(tile.size());
    EXPECT_EQ(WalkTile(hostile, tile.size(), overrun), CVc5Walk::EStep::Broken);
    EXPECT_EQ(overrun.Next(), 100u);
}

TEST(RawDataFitTest, RawDataSpreadIsFitOnlyByMoreOfTheSameData)
{
    const Bytes kdc = CorpusFile("raw/digicam__DC120_P003908.KDC");
    if (kdc.size() < 200000)
        GTEST_SKIP() << "no corpus Kodak RAW";
    CByteSpread spread;
    spread.Learn(kdc.data() + 15680, 8192);  // a first fragment's worth of its data
    ASSERT_TRUE(spread.Tells());
    for (size_t at = 32768; at + 4096 <= kdc.size(); at += 4096)
        EXPECT_TRUE(spread.Fits(kdc.data() + at, 4096, 8)) << at;
    const Bytes noise = RandomBytes(4096, 9);
    EXPECT_FALSE(spread.Fits(noise.data(), noise.size(), 8));
    const Bytes jpeg = MakeJpeg(JpegOf(640, 480, 3));
    EXPECT_FALSE(spread.Fits(jpeg.data() + jpeg.size() / 2, 4096, 8));
    // Coded data spreads over every value: nothing to tell by.
    CByteSpread coded;
    coded.Learn(noise.data(), noise.size());
    coded.Learn(jpeg.data(), jpeg.size());
    EXPECT_FALSE(coded.Tells());
}

}  // namespace
