// Films followed place by place, as their structure lays them out: an AVI's chunk headers,
// an MP4's samples and its movie box. A sound film walks to its end; where something else
// lies at a place due, the walk stops there, and only there.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FormatBytes.h"
#include "JpegBytes.h"
#include "Makers.h"
#include "CorpusManifest.h"
#include "carve/AviChunks.h"
#include "carve/HeifItems.h"
#include "carve/MovieSamples.h"
#include "support/AviMaker.h"

namespace {

// Walks `film` from its start: where it stopped and how.
struct SWalked {
    EFilmStep last = EFilmStep::Taken;
    uint64_t at = 0;
};
SWalked Walk(IFilmWalk& walk, const Bytes& film)
{
    SWalked walked;
    do {
        const uint32_t due = walk.BytesDue();
        const uint32_t available = walk.At() + due <= film.size() ? due : 0;
        walked.at = walk.At();
        walked.last = walk.Step(available != 0 ? film.data() + walk.At() : nullptr, available);
    } while (walked.last == EFilmStep::Taken);
    return walked;
}

// The offsets of the movie list's video chunk headers, in order.
std::vector<size_t> FrameHeaders(const Bytes& film)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 10 <= film.size(); ++i)
        if (std::memcmp(film.data() + i, "00dc", 4) == 0 && film[i + 8] == 0xFF && film[i + 9] == 0xD8)
            at.push_back(i);
    return at;
}

struct SAviCase {
    const char* name;
    // What is done to the second frame's header (none: the film as made).
    enum EChange { None, ForeignHeader, SizePastTheList, FrameWithoutJpegStart } change;
};
void PrintTo(const SAviCase& c, std::ostream* os) { *os << c.name; }

class AviWalkTest : public testing::TestWithParam<SAviCase> {};

TEST_P(AviWalkTest, WalkStopsAtTheFirstHeaderThatIsNotOne)
{
    Bytes film = MakeAvi(AviOf(4, 64, 48, 3));
    const std::vector<size_t> frames = FrameHeaders(film);
    ASSERT_EQ(frames.size(), 4u);
    const size_t second = frames[1];
    switch (GetParam().change) {
    case SAviCase::None: break;
    case SAviCase::ForeignHeader: film[second] = 'x'; break;
    case SAviCase::SizePastTheList: film[second + 7] = 0x7F; break;
    case SAviCase::FrameWithoutJpegStart: film[second + 9] = 0x00; break;
    }
    SAviChunkWalk chunks;
    ASSERT_TRUE(BeginAviChunkWalk(film.data(), static_cast<uint32_t>(film.size()), chunks));
    CAviFilmWalk walk(chunks);
    const SWalked walked = Walk(walk, film);
    if (GetParam().change == SAviCase::None) {
        EXPECT_EQ(walked.last, EFilmStep::End);
        EXPECT_EQ(walk.Length(), film.size());
    } else {
        EXPECT_EQ(walked.last, EFilmStep::Foreign);
        EXPECT_EQ(walked.at, second);
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, AviWalkTest,
                         testing::Values(SAviCase{"SoundFilm", SAviCase::None},
                                         SAviCase{"ForeignHeader", SAviCase::ForeignHeader},
                                         SAviCase{"SizePastTheMovieList", SAviCase::SizePastTheList},
                                         SAviCase{"FrameWithoutJpegStart", SAviCase::FrameWithoutJpegStart}),
                         [](const testing::TestParamInfo<SAviCase>& info) { return std::string(info.param.name); });

// A hostile film of empty chunks moves on 8 bytes a header: the walk ends by its count.
TEST(AviWalkTest, EmptyChunksWithoutEndAreBounded)
{
    Bytes film = {'R', 'I', 'F', 'F', 0xF0, 0xFF, 0xFF, 0xFF, 'A', 'V', 'I', ' '};
    const Bytes empty = {'J', 'U', 'N', 'K', 0, 0, 0, 0};
    while (film.size() < 12 + (kMaxAviChunks + 8) * empty.size())
        film.insert(film.end(), empty.begin(), empty.end());
    SAviChunkWalk walk;
    ASSERT_TRUE(BeginAviChunkWalk(film.data(), static_cast<uint32_t>(film.size()), walk));
    EFilmStep step = EFilmStep::Taken;
    uint64_t steps = 0;
    while (step == EFilmStep::Taken && walk.at + 12 <= film.size() && steps++ < 2 * kMaxAviChunks)
        step = StepAviChunkWalk(walk, film.data() + walk.at, 12);
    EXPECT_EQ(step, EFilmStep::Foreign);
    EXPECT_EQ(walk.chunks, kMaxAviChunks);
}

struct SMovieCase {
    const char* name;
    // What is done to the fifth sample (or the movie box).
    enum EChange { None, LengthPastTheSample, ForbiddenBit, MovieBoxElsewhere } change;
};
void PrintTo(const SMovieCase& c, std::ostream* os) { *os << c.name; }

class MovieWalkTest : public testing::TestWithParam<SMovieCase> {};

TEST_P(MovieWalkTest, WalkStopsAtTheFirstSampleThatIsNotOne)
{
    SSampledFilm made = Mp4FilmOfSamples(12, 900, 3, 5);
    const Bytes moov(made.film.begin() + static_cast<long>(made.moovAt), made.film.end());
    Bytes& film = made.film;
    const uint64_t fifth = made.offsets[4];
    uint64_t stopsAt = fifth;
    switch (GetParam().change) {
    case SMovieCase::None: break;
    case SMovieCase::LengthPastTheSample: film[fifth + 1] = 0x40; break;
    case SMovieCase::ForbiddenBit: film[fifth + 4] |= 0x80; break;
    case SMovieCase::MovieBoxElsewhere:
        film[made.moovAt + 4] = 'f';
        stopsAt = made.moovAt;
        break;
    }
    std::vector<SMovieSample> samples;
    ASSERT_TRUE(ReadMovieSamples(moov.data(), moov.size(), samples));
    ASSERT_EQ(samples.size(), made.offsets.size());
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(samples[i].offset, made.offsets[i]);
    CMovieFilmWalk walk(std::move(samples), made.moovAt, moov.size());
    const SWalked walked = Walk(walk, film);
    if (GetParam().change == SMovieCase::None) {
        EXPECT_EQ(walked.last, EFilmStep::End);
        EXPECT_EQ(walk.Length(), film.size());
    } else {
        EXPECT_EQ(walked.last, EFilmStep::Foreign);
        EXPECT_EQ(walked.at, stopsAt);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, MovieWalkTest,
                         testing::Values(SMovieCase{"SoundFilm", SMovieCase::None},
                                         SMovieCase{"NalLengthPastTheSample", SMovieCase::LengthPastTheSample},
                                         SMovieCase{"ForbiddenBitSet", SMovieCase::ForbiddenBit},
                                         SMovieCase{"NoMovieBoxAtTheDataEnd", SMovieCase::MovieBoxElsewhere}),
                         [](const testing::TestParamInfo<SMovieCase>& info) { return std::string(info.param.name); });

// Sample tables that claim more than their boxes hold, or samples on top of each other, are
// no movie to walk by.
TEST(MovieWalkTest, UnsoundTablesAreRefused)
{
    const SSampledFilm made = Mp4FilmOfSamples(6, 400, 2, 9);
    const Bytes moov(made.film.begin() + static_cast<long>(made.moovAt), made.film.end());
    std::vector<SMovieSample> samples;
    ASSERT_TRUE(ReadMovieSamples(moov.data(), moov.size(), samples));
    auto bodyOf = [&](const char* type) {
        for (size_t i = 0; i + 4 <= moov.size(); ++i)
            if (std::memcmp(moov.data() + i, type, 4) == 0)
                return i + 4;
        return size_t{0};
    };
    const size_t stsz = bodyOf("stsz"), stco = bodyOf("stco");
    ASSERT_TRUE(stsz != 0 && stco != 0 && stco + 16 <= moov.size());
    Bytes claimsMore = moov;
    claimsMore.at(stsz + 10) = 0x7F;  // the sample count
    EXPECT_FALSE(ReadMovieSamples(claimsMore.data(), claimsMore.size(), samples));
    Bytes overlapping = moov;
    std::memcpy(overlapping.data() + stco + 12, overlapping.data() + stco + 8, 4);  // chunk 2 at chunk 1
    EXPECT_FALSE(ReadMovieSamples(overlapping.data(), overlapping.size(), samples));
}

// Every film and HEIF picture of the corpus, whole: its samples lie where its tables say, to
// its end. A walk that stopped in one would cut a sound file on a card.
TEST(FilmWalkCorpusTest, SoundFilesWalkToTheirEnd)
{
    if (!HaveCorpusFolders({"avi", "mp4", "heic"}))
        GTEST_SKIP() << "no corpus at " << CorpusDir();
    size_t walked = 0;
    for (const char* folder : {"avi", "mp4", "heic"}) {
        for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() + "/" + folder)) {
            if (entry.path().filename() == "MANIFEST.tsv")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().filename().string());
            std::unique_ptr<IFilmWalk> walk;
            if (SAviChunkWalk chunks; BeginAviChunkWalk(file.data(), static_cast<uint32_t>(file.size()), chunks)) {
                if (chunks.riffEnd > file.size())
                    continue;  // a film's first part only
                walk = std::make_unique<CAviFilmWalk>(chunks);
            } else {
                // The movie or meta box among the top-level boxes.
                for (uint64_t at = 0; at + 8 <= file.size() && !walk;) {
                    const uint64_t size = uint64_t{file[at]} << 24 | uint64_t{file[at + 1]} << 16 |
                                          uint64_t{file[at + 2]} << 8 | file[at + 3];
                    if (size < 8 || size > file.size() - at)
                        break;
                    std::vector<SMovieSample> samples;
                    const uint8_t* box = file.data() + at;
                    if ((std::memcmp(box + 4, "moov", 4) == 0 && ReadMovieSamples(box, size, samples)) ||
                        (std::memcmp(box + 4, "meta", 4) == 0 && ReadHeifItemSamples(box, size, samples)))
                        walk = std::make_unique<CMovieFilmWalk>(std::move(samples), file.size(), 0);
                    at += size;
                }
            }
            if (!walk)
                continue;  // no samples we judge (another codec, an AVIF)
            ++walked;
            const SWalked end = Walk(*walk, file);
            EXPECT_EQ(end.last, EFilmStep::End) << "stopped at " << end.at << " of " << file.size();
        }
    }
    EXPECT_GE(walked, 10u) << "too few files walked: the case tests little";
}

}  // namespace
