// lumisave-cli on an exFAT card (what every SD card above 32 GB holds), filled through
// exfat-fuse: `devices` lists it with its label, capacity and kind; `recover --keep-folders`
// writes every picture, live or deleted, fragmented or in one piece, under its own name and
// folder, byte for byte; the card is not changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

#include "support/ExfatVolume.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

namespace fs = std::filesystem;

// Returns what RunTool collected, split into lines, and puts the exit status into `status`.
std::vector<std::string> CliLines(const std::vector<std::string>& args, int& status)
{
    std::vector<std::string> argv = {LUMISAVE_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    status = RunTool(argv, &out);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The parameter is the cluster size in bytes. Each test formats a 48 MiB card with it and fills
// the card with the files that m_files describes, which the tests then use as the expected result.
class ExfatRecover : public testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!CanFillExfat(why))
            GTEST_SKIP() << why;
        m_image = m_dir.File("card.img");
        ASSERT_TRUE(MakeExfatImage(m_image, 48u << 20, GetParam(), "CARD"));
        m_files = ExfatCameraCardFiles(GetParam());
        // Filling returns the reason for a failure, so an empty text means success and a failed
        // comparison prints the reason.
        ASSERT_EQ(FillExfatCard(m_image, m_dir.File("mnt"), GetParam(), m_files), "");
        // Taken last, once the card is filled, so that only changes made by the command count.
        m_hash = Sha256OfFile(m_image);
    }
    void TearDown() override
    {
        // The hash is empty when SetUp skipped or failed before taking it; there is then nothing
        // to compare.
        if (!m_hash.empty()) {
            EXPECT_EQ(Sha256OfFile(m_image), m_hash) << "the command changed the card it read";
        }
    }

    CTempDir m_dir;
    std::string m_image;
    std::string m_hash;
    std::vector<SExfatCardFile> m_files;
};

TEST_P(ExfatRecover, DevicesListsTheCardWithLabelCapacityAndKind)
{
    int status = -1;
    const std::vector<std::string> lines = CliLines({"devices", m_image}, status);
    ASSERT_EQ(status, 0);
    // The prefix holds the label and the tab, so finding one line already checks both. Of the
    // capacity just the unit is checked.
    const std::string prefix = m_image + " (CARD)\t";
    std::vector<std::string> ours;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0)
            ours.push_back(line);
    ASSERT_EQ(ours.size(), 1u);
    EXPECT_TRUE(ours[0].ends_with(" MB\texFAT")) << ours[0];
}

TEST_P(ExfatRecover, EveryPictureUnderItsNameAndFolderByteExact)
{
    // A folder apart from m_dir, so the image and the mount folder are not counted among the
    // recovered files.
    CTempDir out;
    int status = -1;
    const std::vector<std::string> lines = CliLines({"recover", m_image, "--to", out.Path(), "--keep-folders"}, status);
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Recover " + std::to_string(m_files.size()) + " pictures");
    size_t written = 0;
    // Adds 1 for a regular file and 0 for a folder. An equal total rules out extra files, which
    // the loop over the expected names would not notice.
    for (const auto& entry : fs::recursive_directory_iterator(out.Path()))
        written += entry.is_regular_file();
    EXPECT_EQ(written, m_files.size());
    for (const SExfatCardFile& f : m_files) {
        SCOPED_TRACE(f.path);
        const std::string path = out.File(f.path);
        ASSERT_TRUE(fs::exists(path)) << (f.deleted ? "deleted, " : "") << "not recovered under its name";
        EXPECT_EQ(Sha256OfFile(path), Sha256(f.bytes));
        // With the time the card gave it.
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, f.modified);
    }
}

INSTANTIATE_TEST_SUITE_P(Clusters, ExfatRecover, testing::Values(4096u, 128u << 10),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             // 4096 gives "4KiB" and 131072 gives "128KiB" as the end of the
                             // test's name.
                             return std::to_string(info.param / 1024) + "KiB";
                         });

}  // namespace
