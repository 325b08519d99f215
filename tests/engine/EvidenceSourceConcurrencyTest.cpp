// An evidence image read by several threads at once, as the scan, its read-ahead and the
// decoders read it: every read gives the raw card's bytes, and the data read in order is
// hashed beside the reads and found to match the hash the acquisition stored.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "io/EwfSource.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

TEST(EvidenceSource, ReadsFromManyThreadsGiveTheRawBytesAndTheStoredHashIsChecked)
{
    if (!HaveTool("ewfacquirestream"))
        GTEST_SKIP() << "ewfacquirestream (ewf-tools) is needed";
    CTempDir dir;
    // Random bytes and zeros, as a card holds pictures and empty space.
    std::vector<uint8_t> raw(6u << 20);
    std::mt19937 random(3);
    for (size_t i = 0; i < raw.size() / 2; ++i)
        raw[i] = static_cast<uint8_t>(random());
    WriteFileBytes(dir.File("card.img"), raw);
    ASSERT_EQ(RunTool({"sh", "-c", "ewfacquirestream -q -c deflate:fast -b 16 -t \"$1\" < \"$0\"", dir.File("card.img"),
                       dir.File("card")}),
              0);
    std::string error;
    auto source = CEwfSource::Open(dir.File("card.E01"), error);
    ASSERT_TRUE(source) << error;
    ASSERT_EQ(source->SizeInBytes(), raw.size());

    std::atomic<int> wrong{0};
    std::vector<std::jthread> readers;
    readers.emplace_back([&] {  // the scan: in order, to the end
        std::vector<uint8_t> buffer(1u << 20);
        for (uint64_t at = 0; at < raw.size(); at += buffer.size())
            if (!ReadFully(*source, at, buffer.data(), static_cast<uint32_t>(buffer.size())) ||
                !std::equal(buffer.begin(), buffer.end(), raw.begin() + static_cast<ptrdiff_t>(at)))
                ++wrong;
    });
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&, t] {  // decoders: here and there
            std::mt19937 pick(static_cast<uint32_t>(t));
            std::vector<uint8_t> buffer(70000);
            for (int i = 0; i < 200; ++i) {
                const uint64_t at = pick() % (raw.size() - buffer.size());
                if (!ReadFully(*source, at, buffer.data(), static_cast<uint32_t>(buffer.size())) ||
                    !std::equal(buffer.begin(), buffer.end(), raw.begin() + static_cast<ptrdiff_t>(at)))
                    ++wrong;
            }
        });
    readers.clear();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(source->HashCheck(), CEwfSource::EHashCheck::Matches);
    EXPECT_TRUE(source->Notes().empty());
}

}  // namespace
