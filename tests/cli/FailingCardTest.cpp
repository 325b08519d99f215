// lumisave-cli on a failing card served through FUSE: sectors that fail after a delay inside
// a picture and outside any, and a card pulled out in the middle of a scan, of a save and of
// an image copy. Every healthy picture comes back exact, the touched one is said damaged
// wherever it is listed, a bad sector is asked for only a few times, a pulled card ends the
// command with a sentence and no file of zeros counted as saved, and an image copy goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include "CliRun.h"
#include "Makers.h"
#include "VolumeBuilder.h"
#include "support/FailingCardMount.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

namespace fs = std::filesystem;

class FailingCardTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!HaveVolumeTools(EVolumeKind::Fat16))
            return;
        s_dir = new CTempDir;
        s_files = new std::vector<SVolumeFile>(CameraCardFiles());
        s_image = s_dir->File("card.img");
        if (!BuildVolume(EVolumeKind::Fat16, s_image, 24u << 20, *s_files, s_dir->File("in"), 4))
            s_image.clear();
    }
    static void TearDownTestSuite()
    {
        delete s_files;
        delete s_dir;
        s_files = nullptr;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (s_image.empty())
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
    }
    // The first sector of `name`'s data in the image, and how many sectors it holds.
    static std::pair<uint64_t, uint64_t> SectorsOf(const std::string& name)
    {
        const std::vector<uint8_t> image = ReadWholeFile(s_image);
        for (const SVolumeFile& f : *s_files)
            if (f.name == name) {
                const auto at = std::search(image.begin(), image.end(), f.bytes.begin(), f.bytes.begin() + 4096);
                if (at == image.end())
                    return {0, 0};
                return {uint64_t(at - image.begin()) / 512, f.bytes.size() / 512};
            }
        return {0, 0};
    }
    static CTempDir* s_dir;
    static std::vector<SVolumeFile>* s_files;
    static std::string s_image;
    CTempDir m_work;
};

CTempDir* FailingCardTest::s_dir = nullptr;
std::vector<SVolumeFile>* FailingCardTest::s_files = nullptr;
std::string FailingCardTest::s_image;

TEST_F(FailingCardTest, BadAreasInsideAndOutsidePicturesCostFewReadsAndOnlyTheTouchedPicture)
{
    const auto [first, count] = SectorsOf("BASELINE.JPG");
    ASSERT_GT(count, 64u);
    const uint64_t inside = first + count / 2;
    const uint64_t outside = (20u << 20) / 512;  // free space near the card's end
    CFailingCardMount card(s_image, {"--bad", std::to_string(inside) + ":8", "--bad",
                                     std::to_string(outside) + ":64", "--delay-ms", "20"});
    if (!card.Problem().empty())
        GTEST_SKIP() << card.Problem();

    const SCliRun scan = RunCli(m_work, {"scan", card.CardPath()});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_NE(LineStarting(scan.out, "BASELINE.JPG\t").find("damaged"), std::string::npos) << scan.out;
    // The 8 sectors inside the picture are asked for one by one; the 64 in free space are
    // passed over after one failing read of 64 KiB, and of them only the first sector of each
    // of their 16 clusters is asked for, to see whether it begins a picture.
    EXPECT_NE(scan.err.find("24 sectors could not be read"), std::string::npos) << scan.err;
    EXPECT_NE(scan.err.find("passed over and not read"), std::string::npos) << scan.err;
    EXPECT_LE(card.Stat("failed"), 8u + 16u + 6u) << "a few large reads, then one per sector asked for";
    // One command asks for a bad sector only while it narrows a failing read down to it (a
    // large read, its rest, 64 KiB, the sector); its other readers are answered from the map.
    EXPECT_LE(card.Stat("most_reads_of_a_bad_sector"), 4u);

    const SCliRun recover = RunCli(m_work, {"recover", card.CardPath(), "--to", m_work.File("out")});
    EXPECT_EQ(recover.status, 0) << recover.err;
    EXPECT_EQ(LineStarting(recover.out, "BASELINE.JPG\t"), "BASELINE.JPG\tdamaged: unreadable sectors were written as zeros");
    for (const SVolumeFile& f : *s_files) {
        if (f.deleted || f.name == "BASELINE.JPG")
            continue;
        SCOPED_TRACE(f.name);
        EXPECT_EQ(Sha256OfFile(m_work.File("out/" + f.name)), Sha256Prefix(f.bytes, f.expectedLength));
    }
    EXPECT_LE(card.Stat("most_reads_of_a_bad_sector"), 8u) << "two commands, each as few as the scan alone";
}

// With no time allowed for coming back to failing areas, the sectors passed over are not
// asked for at all: the picture over them is still damaged, and the user is told.
TEST_F(FailingCardTest, RetryTimeSpentLeavesWhatWasPassedOverUnasked)
{
    const auto [first, count] = SectorsOf("BASELINE.JPG");
    ASSERT_GT(count, 64u);
    CFailingCardMount card(s_image, {"--bad", std::to_string(first + count / 2) + ":8", "--delay-ms", "20"});
    if (!card.Problem().empty())
        GTEST_SKIP() << card.Problem();
    const SCliRun scan = RunCli(m_work, {"scan", card.CardPath(), "--retry-time", "0"});
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_NE(LineStarting(scan.out, "BASELINE.JPG\t").find("damaged"), std::string::npos) << scan.out;
    EXPECT_NE(scan.err.find("the time allowed for failing areas ran out"), std::string::npos) << scan.err;
    EXPECT_LE(card.Stat("failed"), 4u) << "only the reads that found the area failing";
}

// A slow card whose failing sectors take 400 ms each would keep a scan busy for half a
// minute; Ctrl-C ends it after the read under way, keeping what was found.
TEST_F(FailingCardTest, CtrlCEndsTheScanOfASlowFailingCardAtOnce)
{
    const auto [first, count] = SectorsOf("BASELINE.JPG");
    ASSERT_GT(count, 64u);
    CFailingCardMount card(s_image, {"--bad", std::to_string(first + 4) + ":64", "--delay-ms", "400", "--slow-ms", "100"});
    if (!card.Problem().empty())
        GTEST_SKIP() << card.Problem();
    const auto start = std::chrono::steady_clock::now();
    std::string out;
    const int status = RunTool({"timeout", "--preserve-status", "-s", "INT", "3", LUMISAVE_CLI_PATH, "scan", card.CardPath()}, &out);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, 1) << out;
    EXPECT_LT(seconds, 3 + 5) << "the scan went on after Ctrl-C";
    EXPECT_NE(out.find("Scan interrupted: found"), std::string::npos) << out;
}

TEST_F(FailingCardTest, CardPulledOutEndsTheCommandWithASentenceAndNoFileOfZeros)
{
    struct SCase {
        const char* what;
        std::vector<std::string> args;
        uint64_t vanishAfter;  // bytes served before the card is gone
    };
    // What a whole scan reads, and a whole recovery: the save reads the pictures again.
    // (Each on a card of its own: the system may keep what a card served.)
    uint64_t scanned = 0, recovered = 0;
    for (const bool recover : {false, true}) {
        CFailingCardMount healthy(s_image, {});
        if (!healthy.Problem().empty())
            GTEST_SKIP() << healthy.Problem();
        std::vector<std::string> args = {recover ? "recover" : "scan", healthy.CardPath()};
        if (recover)
            args.insert(args.end(), {"--to", m_work.File("out")});
        ASSERT_EQ(RunCli(m_work, args).status, 0);
        (recover ? recovered : scanned) = healthy.Stat("served");
    }
    ASSERT_GT(recovered, scanned);
    // (This card's pictures are saved from one read of the card, after the scan.)
    for (const SCase& c : {SCase{"scan", {"scan"}, 300u << 10}, SCase{"recover, during the scan", {"recover"}, 300u << 10},
                           SCase{"recover, during the save", {"recover"}, scanned + (recovered - scanned) / 2}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_work.File("out"));
        CFailingCardMount mount(s_image, {"--vanish-after", std::to_string(c.vanishAfter), "--delay-ms", "10"});
        if (!mount.Problem().empty())
            GTEST_SKIP() << mount.Problem();
        std::vector<std::string> args = c.args;
        args.push_back(mount.CardPath());
        if (c.args.front() == "recover") {
            args.push_back("--to");
            args.push_back(m_work.File("out"));
        }
        const SCliRun run = RunCli(m_work, args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("stopped answering"), std::string::npos) << run.err;
        EXPECT_LT(run.seconds, 30);
        // A file left holds only what the card gave (a prefix of its picture), never zeros.
        int written = 0;
        if (fs::exists(m_work.File("out")))
            for (const auto& entry : fs::directory_iterator(m_work.File("out"))) {
                const std::string name = entry.path().filename().string();
                // A deleted file's name lost its first letter.
                const auto file = std::find_if(s_files->begin(), s_files->end(), [&](const SVolumeFile& f) {
                    return f.name == name || (name[0] == '_' && f.name.substr(1) == name.substr(1));
                });
                ASSERT_NE(file, s_files->end()) << name;
                // The one being written when the card went holds what was read before.
                const std::vector<uint8_t> bytes = ReadWholeFile(entry.path().string());
                EXPECT_LE(bytes.size(), file->expectedLength) << name;
                EXPECT_EQ(Sha256OfFile(entry.path().string()), Sha256Prefix(file->bytes, bytes.size())) << name;
                written += bytes.size() == file->expectedLength;
            }
        EXPECT_EQ(written, 0) << "no file counts as written from a card that went";
        EXPECT_EQ(run.out.find("\tsaved"), std::string::npos) << run.out;
    }
}

TEST_F(FailingCardTest, ImageCopyOfAPulledCardGoesOnToTheSameImage)
{
    const std::string image = m_work.File("copy.img");
    {
        CFailingCardMount card(s_image, {"--vanish-after", std::to_string(5u << 20)});
        if (!card.Problem().empty())
            GTEST_SKIP() << card.Problem();
        const SCliRun cut = RunCli(m_work, {"image", card.CardPath(), "--to", image});
        EXPECT_EQ(cut.status, 1);
        EXPECT_NE(cut.out.find("stopped answering (was the card pulled out?)"), std::string::npos) << cut.out;
    }
    CFailingCardMount again(s_image, {"--bad", "30000:16", "--delay-ms", "5"});
    ASSERT_TRUE(again.Problem().empty());
    const SCliRun rest = RunCli(m_work, {"image", again.CardPath(), "--to", image});
    EXPECT_EQ(rest.status, 0) << rest.out << rest.err;
    std::vector<uint8_t> expected = ReadWholeFile(s_image);
    std::fill_n(expected.begin() + 30000 * 512, 16 * 512, 0);
    EXPECT_TRUE(ReadWholeFile(image) == expected);
    const std::vector<uint8_t> map = ReadWholeFile(image + ".map");
    EXPECT_NE(std::string(map.begin(), map.end()).find("30000 16 unreadable\n"), std::string::npos);
}

}  // namespace
