// The entry point by kind: each family's decoder shows its own kind and refuses every other
// kind's real bytes (a HEIC is no film though both are ISO boxes; an AVIF is, to FFmpeg, a
// film of one frame); bytes in memory and a
// source over them give the same picture; an item too large to hold is not read; and a film
// in two fragments on a volume is read through its extents.
#include <gtest/gtest.h>

#include "CorpusManifest.h"
#include "DecoderHelpers.h"
#include "JpegBytes.h"
#include "Makers.h"
#include "MemoryFat.h"
#include "items/FoundItem.h"
#include "preview/ItemPicture.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

// Runs DecodeItemPicture over its two ways in, a block of memory and a source that reads on
// demand, and expects the same verdict from both. Samples supplies real files tagged with their
// family, and the first test tries them against all the families listed here. The others feed it
// bytes that are no picture, a source whose length exceeds the limit, and a film scattered over a
// FAT volume built in memory. Success is judged by the returned flag, by IsValid and by comparing
// the two decoded pictures.
constexpr EPictureFamily kFamilies[] = {EPictureFamily::Jpeg, EPictureFamily::Png, EPictureFamily::Heif,
                                        EPictureFamily::Raw, EPictureFamily::Film};
const char* Name(EPictureFamily f)
{
    // Indexed by the enum's value, so the names must stand in the enum's order; a family added or
    // moved there needs the same change here.
    return std::array{"JPEG", "PNG", "HEIF", "RAW", "film"}[size_t(f)];
}

Bytes Film(int frames, int width, int height, uint32_t seed)
{
    SAviOptions o = AviOf(frames, width, height, seed);
    o.streamFormat = true;
    return MakeAvi(o);
}

// alsoFilm marks bytes that the film decoder accepts as well, though their own family is another.
struct SSample {
    EPictureFamily family;
    Bytes bytes;
    bool alsoFilm = false;
};

// One real file of each kind: made here where a tool can make it, else from the corpus.
std::vector<SSample> Samples(const CTempDir& dir)
{
    // These two are made in code and are there on any machine; the rest depend on a tool and a
    // corpus folder, so the list may come back shorter.
    std::vector<SSample> samples = {{EPictureFamily::Jpeg, MakeJpeg(JpegOf(64, 48, 9))},
                                    {EPictureFamily::Film, Film(2, 64, 48, 9)}};
    if (HaveTool("convert")) {
        for (const auto& [family, name] : {std::pair{EPictureFamily::Png, "a.png"}, {EPictureFamily::Heif, "a.heic"},
                                           {EPictureFamily::Heif, "a.avif"}}) {
            EXPECT_EQ(RunTool({"convert", "-size", "64x48", "plasma:", "-seed", "4", dir.File(name)}), 0);
            // name is a plain character pointer, so it is made a string to compare the text and
            // not the address.
            samples.push_back({family, ReadFileBytes(dir.File(name)), std::string(name) == "a.avif"});
        }
    }
    if (HaveCorpusFolder("raw"))
        for (const char* name : {"digicam__DC50_DC0008L.KDC", "digicam__PowerShot_G2_CRW_0304.CRW"})
            samples.push_back({EPictureFamily::Raw, ReadFileBytes(CorpusDir() + "/raw/" + name)});
    return samples;
}

TEST(ItemPictureTest, EachFamilyShowsItsOwnKindAndRefusesEveryOther)
{
    CTempDir dir;
    const std::vector<SSample> samples = Samples(dir);
    // Two made in code, three from convert and two RAW files make 7. A sample added to or taken
    // from Samples has to be counted here too.
    if (samples.size() < 7)
        GTEST_SKIP() << "ImageMagick's convert and the corpus's RAW files are needed";
    for (const SSample& sample : samples) {
        for (EPictureFamily family : kFamilies) {
            // Fresh for each pair, so a picture left by an earlier success can't pass for this
            // one's result.
            CPicture fromBytes, fromSource;
            SFilmInfo film;
            // The AVIF sample is expected to succeed twice, as Heif and as Film; the other samples
            // succeed for one family and fail for four.
            const bool own = family == sample.family || (family == EPictureFamily::Film && sample.alsoFilm);
            EXPECT_EQ(DecodeItemPicture(family, sample.bytes.data(), sample.bytes.size(), SPictureTarget{100, 90},
                                        fromBytes, &film),
                      own)
                << Name(sample.family) << " as " << Name(family) << ": " << film.error;
            // CountingSource needs somewhere to count; the amount read is not checked in this
            // test.
            uint64_t read = 0;
            EXPECT_EQ(DecodeItemPicture(family, CountingSource(sample.bytes, &read), SPictureTarget{100, 90},
                                        fromSource, &film),
                      own)
                << Name(sample.family) << " as " << Name(family);
            if (own) {
                EXPECT_EQ(MeanDifference(fromBytes, fromSource), 0.0) << Name(family);
            } else {
                EXPECT_FALSE(fromBytes.IsValid() || fromSource.IsValid()) << Name(sample.family) << " as " << Name(family);
            }
        }
    }
}

TEST(ItemPictureTest, NothingThatIsNoPictureDecodes)
{
    // No bytes at all, a lone 0xFF (the byte a JPEG begins with), 64 KB of zeros and 64 KB of
    // noise from a fixed seed, so that a failure can be repeated.
    const Bytes cases[] = {Bytes{}, Bytes{0xFF}, Fill(64 * 1024, 0), RandomBytes(64 * 1024, 31)};
    for (const Bytes& bytes : cases)
        for (EPictureFamily family : kFamilies) {
            CPicture picture;
            EXPECT_FALSE(DecodeItemPicture(family, bytes.data(), bytes.size(), SPictureTarget{100, 90}, picture))
                << Name(family) << ", " << bytes.size() << " bytes";
            uint64_t read = 0;
            EXPECT_FALSE(DecodeItemPicture(family, CountingSource(bytes, &read), SPictureTarget{100, 90}, picture))
                << Name(family) << ", " << bytes.size() << " bytes";
        }
    CPicture picture;
    // A null pointer with a length that isn't zero must be refused too, not read.
    EXPECT_FALSE(DecodeItemPicture(EPictureFamily::Png, nullptr, 100, SPictureTarget{100, 90}, picture));
}

TEST(ItemPictureTest, ItemTooLargeToHoldIsNotRead)
{
    for (EPictureFamily family : {EPictureFamily::Jpeg, EPictureFamily::Png, EPictureFamily::Heif}) {
        uint64_t read = 0;
        CPicture picture;
        const Bytes none;
        // The source claims one byte more than the limit, the smallest length that is too large,
        // with no content given. The counter staying at 0 shows that the length alone decides,
        // before any read.
        EXPECT_FALSE(DecodeItemPicture(family, PaddedSource(none, kMaxWholeItemBytes + 1, &read), SPictureTarget{100, 90},
                                       picture))
            << Name(family);
        EXPECT_EQ(read, 0u) << Name(family);
    }
}

TEST(ItemPictureTest, FilmInTwoFragmentsIsReadThroughItsExtents)
{
    constexpr uint32_t kCluster = 1024;
    const Bytes film = Film(3, 160, 120, 50);
    const uint32_t clusters = uint32_t((film.size() + kCluster - 1) / kCluster);
    // The cut falls on a cluster boundary, so the first extent is made of whole clusters and just
    // the second ends inside one.
    const uint32_t half = clusters / 2;
    // The first half from cluster 2 on, the rest after a gap of random data.
    CMemoryFat fat(kCluster, clusters + 20);
    // Goes first, as the film is then written over it. What stays random is the gap of 10 clusters
    // and the tail: a reader that ran straight on from the first half would meet noise.
    fat.Put(2, RandomBytes(size_t(clusters + 20) * kCluster, 3));
    const size_t split = size_t(half) * kCluster;
    fat.Put(2, Bytes(film.begin(), film.begin() + ptrdiff_t(split)));
    // The first half ends at cluster 2 + half - 1, so 10 clusters lie between. The rest ends at
    // cluster clusters + 11, inside the area filled above.
    fat.Put(2 + half + 10, Bytes(film.begin() + ptrdiff_t(split), film.end()));
    SFoundItem item;
    item.length = film.size();
    // Byte offsets on the volume with lengths, in the film's order. The two lengths add up to
    // item.length.
    item.extents = {{fat.Offset(2), split}, {fat.Offset(2 + half + 10), film.size() - split}};
    const auto volume = fat.Open();
    ASSERT_TRUE(volume);

    CPicture fromVolume, fromMemory;
    SFilmInfo info;
    ASSERT_TRUE(DecodeItemPicture(EPictureFamily::Film, VolumeItemSource(*volume, item), SPictureTarget{100, 90},
                                  fromVolume, &info))
        << info.error;
    ASSERT_TRUE(DecodeItemPicture(EPictureFamily::Film, film.data(), film.size(), SPictureTarget{100, 90}, fromMemory));
    // The fragmented film must decode to the very same pixels as the one in memory, so a wrong
    // joint shows up even if the decode succeeds.
    EXPECT_EQ(MeanDifference(fromVolume, fromMemory), 0.0);
    // Three frames at 25 a second last 0.12 seconds.
    EXPECT_NEAR(info.durationSeconds, 3 / 25.0, 0.001);
}

}  // namespace
