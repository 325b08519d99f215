// A film's first frame through FFmpeg, read through an item source: a film written here
// shows its first frame (not another), at the size that covers the target; a film is read
// only as far as its first frame needs, even when its size claims gigabytes of nothing; and
// what is not a film fails with FFmpeg's reason.
#include <gtest/gtest.h>

#include "CorpusManifest.h"
#include "DecoderHelpers.h"
#include "JpegBytes.h"
#include "Makers.h"
#include "preview/FilmFrame.h"
#include "support/Tools.h"

namespace {

// A Motion-JPEG film as cameras write it.
Bytes Film(int frames, int width, int height, uint32_t seed, std::optional<uint32_t> claimedSize = std::nullopt)
{
    SAviOptions o = AviOf(frames, width, height, seed, claimedSize);
    o.streamFormat = true;
    return MakeAvi(o);
}

TEST(FilmFrameTest, FilmShowsItsFirstFrame)
{
    const Bytes avi = Film(3, 160, 120, 40);
    CPicture first, second;
    const Bytes frame0 = MakeJpeg(JpegOf(160, 120, 40)), frame1 = MakeJpeg(JpegOf(160, 120, 41));
    ASSERT_TRUE(first.DecodeJpeg(frame0.data(), frame0.size()));
    ASSERT_TRUE(second.DecodeJpeg(frame1.data(), frame1.size()));

    uint64_t read = 0;
    CPicture picture;
    SFilmInfo info;
    ASSERT_TRUE(DecodeFilmFrame(CountingSource(avi, &read), SPictureTarget{}, picture, info)) << info.error;
    EXPECT_EQ(info.width, 160u);
    EXPECT_EQ(info.height, 120u);
    EXPECT_NEAR(info.durationSeconds, 3 / 25.0, 0.001);
    EXPECT_EQ(info.codec, "Motion JPEG");
    EXPECT_TRUE(info.error.empty());
    EXPECT_EQ(picture.Width(), 160u);
    EXPECT_EQ(picture.PixelWidth(), 160u);
    // FFmpeg's JPEG decoder and colour conversion round differently from libjpeg's fast
    // decode (on this noisy picture by a few levels); the next frame is another picture.
    EXPECT_LT(MeanDifference(picture, first), 5.0);
    EXPECT_GT(MeanDifference(picture, second), 10 * MeanDifference(picture, first));

    // Scaled to the smallest size of its shape that covers the target.
    for (const auto& [target, w, h] : {std::tuple{SPictureTarget{100, 90}, 120u, 90u},
                                        std::tuple{SPictureTarget{80, 30}, 80u, 60u},
                                        std::tuple{SPictureTarget{520, 390}, 160u, 120u}}) {
        ASSERT_TRUE(DecodeFilmFrame(CountingSource(avi, &read), target, picture, info));
        EXPECT_EQ(picture.PixelWidth(), w) << target.width;
        EXPECT_EQ(picture.PixelHeight(), h) << target.width;
        EXPECT_EQ(picture.Width(), 160u);
    }
}

TEST(FilmFrameTest, FilmIsReadOnlyAsFarAsItsFirstFrameNeeds)
{
    // A camera film's header whose frames are gone: its size claims 16 GB, all zeros.
    Bytes avi = Film(3, 160, 120, 40, 0xFFFFFFF0u);
    const char movi[] = "movi";
    avi.resize(size_t(std::search(avi.begin(), avi.end(), movi, movi + 4) - avi.begin()) + 4);
    uint64_t read = 0;
    CPicture picture;
    SFilmInfo info;
    EXPECT_FALSE(DecodeFilmFrame(PaddedSource(avi, 16ull << 30, &read), SPictureTarget{100, 90}, picture, info));
    EXPECT_FALSE(info.error.empty());
    EXPECT_EQ(info.width, 160u);
    EXPECT_LE(read, 65u << 20) << "the reading is bounded";

    if (!HaveCorpusFolder("mp4"))
        GTEST_SKIP() << "no corpus folder mp4 under " << CorpusDir();
    for (auto& row : ReadManifest("mp4")) {
        const Bytes film = ReadFileBytes(CorpusDir() + "/mp4/" + row["file"]);
        if (film.size() < (1u << 20))
            continue;
        read = 0;
        ASSERT_TRUE(DecodeFilmFrame(CountingSource(film, &read), SPictureTarget{100, 90}, picture, info)) << row["file"];
        // The index (wherever it lies) and the first frame's data: a small part of the film.
        EXPECT_LT(read, film.size() / 5) << row["file"] << ", index " << (row["moov_after_mdat"] == "yes" ? "last" : "first");
    }
}

TEST(FilmFrameTest, WhatIsNotAFilmFailsWithAReason)
{
    const Bytes ftyp = Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'});
    // An 'mdat' whose 64-bit size claims an exabyte, and a 'moov' whose boxes claim more
    // than they hold.
    Bytes vastMdat = Cat({ftyp, BoxWithSize(1, "mdat", {0x10, 0, 0, 0, 0, 0, 0, 0}), Fill(4096)});
    Bytes badMoov = Cat({ftyp, Box("moov", Cat({BoxWithSize(0x7FFFFFFF, "trak", Fill(64))})), Fill(1024)});
    const Bytes jpeg = MakeJpeg(JpegOf(64, 48, 3));
    const Bytes avi = Film(2, 64, 48, 3);
    struct SCase {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"a picture", jpeg},
        {"zeros", Fill(64 * 1024, 0)},
        {"random bytes", RandomBytes(64 * 1024, 21)},
        {"a film type box and nothing else", ftyp},
        {"media data of an exabyte", vastMdat},
        {"a movie box whose track runs past it", badMoov},
        {"an AVI header cut in its header list", Bytes(avi.begin(), avi.begin() + 100)},
    };
    for (const SCase& c : cases) {
        uint64_t read = 0;
        CPicture picture;
        SFilmInfo info;
        EXPECT_FALSE(DecodeFilmFrame(CountingSource(c.bytes, &read), SPictureTarget{100, 90}, picture, info)) << c.name;
        EXPECT_FALSE(picture.IsValid()) << c.name;
        EXPECT_FALSE(info.error.empty()) << c.name;
    }

    // FFmpeg's own words are kept: a QuickTime film that lost its index says so.
    if (!HaveCorpusFolder("mp4"))
        GTEST_SKIP() << "no corpus folder mp4 under " << CorpusDir();
    Bytes film = ReadFileBytes(CorpusDir() + "/mp4/gpmf__max-heromode.mp4");
    film.resize(film.size() / 2);
    uint64_t read = 0;
    CPicture picture;
    SFilmInfo info;
    EXPECT_FALSE(DecodeFilmFrame(CountingSource(film, &read), SPictureTarget{100, 90}, picture, info));
    EXPECT_NE(info.error.find("moov atom not found"), std::string::npos) << info.error;
}

}  // namespace
