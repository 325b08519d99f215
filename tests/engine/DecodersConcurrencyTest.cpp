// The decoders of every kind at once on several threads, as the result list's workers will
// run them: each thread gets the same pixels as a decode alone (LibRaw, libheif and FFmpeg
// keep their state per call; FFmpeg's error capture is per thread).
#include <gtest/gtest.h>

#include <thread>

#include "CorpusManifest.h"
#include "DecoderHelpers.h"
#include "JpegBytes.h"
#include "Makers.h"
#include "preview/ItemPicture.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

struct SItem {
    EPictureFamily family;
    Bytes bytes;
    CPicture alone;
};

TEST(DecodersConcurrencyTest, EveryKindDecodesTheSameOnManyThreadsAtOnce)
{
    std::vector<SItem> items;
    SAviOptions film = AviOf(2, 160, 120, 5);
    film.streamFormat = true;
    items.push_back({EPictureFamily::Film, MakeAvi(film), {}});
    items.push_back({EPictureFamily::Jpeg, MakeJpeg(JpegOf(320, 240, 6)), {}});
    CTempDir dir;
    if (HaveTool("convert"))
        for (const char* name : {"a.png", "a.heic"}) {
            ASSERT_EQ(RunTool({"convert", "-size", "320x240", "plasma:", "-seed", "8", dir.File(name)}), 0);
            items.push_back({name[2] == 'p' ? EPictureFamily::Png : EPictureFamily::Heif, ReadFileBytes(dir.File(name)), {}});
        }
    if (HaveCorpusFolder("raw"))
        for (const char* name : {"digicam__DC120_P003911.KDC", "digicam__PowerShot_S40_CRW_0101.CRW"})
            items.push_back({EPictureFamily::Raw, ReadFileBytes(CorpusDir() + "/raw/" + name), {}});
    for (SItem& item : items) {
        uint64_t read = 0;
        ASSERT_TRUE(DecodeItemPicture(item.family, CountingSource(item.bytes, &read), SPictureTarget{100, 90}, item.alone));
    }

    constexpr int kThreads = 4, kRounds = 3;
    std::vector<int> mismatches(kThreads, 0);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < kRounds; ++round)
                    for (size_t i = 0; i < items.size(); ++i) {
                        const SItem& item = items[(i + size_t(t)) % items.size()];  // each thread in its own order
                        uint64_t read = 0;
                        CPicture picture;
                        SFilmInfo info;
                        if (!DecodeItemPicture(item.family, CountingSource(item.bytes, &read), SPictureTarget{100, 90},
                                               picture, &info) ||
                            MeanDifference(picture, item.alone) != 0.0 || !info.error.empty())
                            ++mismatches[size_t(t)];
                    }
            });
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}

}  // namespace
