// A card image shorter than its volume (a copy that stopped early): said when it is opened;
// the pictures before its end come back exact, the one it cuts is written whole with zeros
// for what is missing and said damaged, the ones past it are listed by name as past the end
// of the image and never written, and recover says some could not be recovered.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "CliRun.h"
#include "Makers.h"
#include "support/JpegMaker.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "VolumeBuilder.h"

namespace {

namespace fs = std::filesystem;

TEST(ShortImageTest, SaysWhereItEndsAndListsWhatLiesPastIt)
{
    if (!HaveVolumeTools(EVolumeKind::Fat16))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    CTempDir dir;
    std::vector<SVolumeFile> files;
    for (uint32_t i = 0; i < 8; ++i) {
        std::vector<uint8_t> bytes = MakeJpeg(JpegOf(800, 600, 60 + i));
        const uint64_t length = bytes.size();
        files.push_back({"PIC" + std::to_string(i) + ".JPG", std::move(bytes), length});
    }
    const std::string full = dir.File("full.img");
    ASSERT_TRUE(BuildVolume(EVolumeKind::Fat16, full, 32u << 20, files, dir.File("in"), 4));
    // Cut inside the fifth picture, on a sector boundary, as a copy that stopped.
    std::vector<uint8_t> bytes = ReadWholeFile(full);
    const auto at = std::search(bytes.begin(), bytes.end(), files[4].bytes.begin(), files[4].bytes.begin() + 4096);
    ASSERT_NE(at, bytes.end());
    const uint64_t cut = (uint64_t(at - bytes.begin()) + files[4].bytes.size() / 2) / 512 * 512;
    const uint64_t kept = cut - uint64_t(at - bytes.begin());
    bytes.resize(cut);
    const std::string image = dir.File("short.img");
    WriteFileBytes(image, bytes);

    CTempDir work;
    const SCliRun scan = RunCli(work, {"scan", image});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_NE(scan.err.find("short.img: the image ends at " + std::to_string(cut) + " of the "), std::string::npos)
        << scan.err;
    EXPECT_NE(LineStarting(scan.out, "PIC4.JPG\t").find("existing, damaged"), std::string::npos) << scan.out;
    for (const char* past : {"PIC5.JPG\t", "PIC6.JPG\t", "PIC7.JPG\t"})
        EXPECT_NE(LineStarting(scan.out, past).find("existing, past the end of the image"), std::string::npos)
            << past << scan.out;
    EXPECT_NE(scan.out.find("Found 5 pictures\n"), std::string::npos) << scan.out;

    const std::string out = work.File("out");
    const SCliRun recover = RunCli(work, {"recover", image, "--to", out});
    EXPECT_EQ(recover.status, 1) << "not everything the card held came back";
    EXPECT_EQ(LineStarting(recover.out, "PIC4.JPG\t"), "PIC4.JPG\tdamaged: unreadable sectors were written as zeros");
    EXPECT_EQ(LineStarting(recover.out, "PIC6.JPG\t"), "PIC6.JPG\tunreadable: its data lies past the end of the image");
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(Sha256OfFile(out + "/PIC" + std::to_string(i) + ".JPG"), Sha256(files[i].bytes)) << i;
    std::vector<uint8_t> expected = files[4].bytes;
    std::fill(expected.begin() + static_cast<ptrdiff_t>(kept), expected.end(), 0);
    EXPECT_TRUE(ReadWholeFile(out + "/PIC4.JPG") == expected) << "the part on the image, then zeros";
    for (const char* past : {"PIC5.JPG", "PIC6.JPG", "PIC7.JPG"})
        EXPECT_FALSE(fs::exists(out + "/" + past)) << past;
}

}  // namespace
