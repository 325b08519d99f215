// `lumisave-cli devices` and the program's usage: one line per drive (display name, capacity
// text, file-system kind, separated by tabs), --help, --version, and exit code 2 with one
// clear line on a usage error or on a file that holds nothing to scan; a file with no FAT, exFAT
// or NTFS volume is scanned raw.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <filesystem>

#include "support/JpegMaker.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

// The result of one run; exitCode stays -1 until RunTool has returned, so a run that never
// happened cannot pass for a success.
struct SRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The unnamed namespace keeps this function apart from the RunCli in CliRun.cpp, which takes the
// same parameters but returns another type. The error file's path travels as $1 and is shifted
// away before exec, so the program sees only `args`. Each call overwrites stderr.txt in `dir`, so
// a test may run the program several times, but one run after another.
SRun RunCli(const CTempDir& dir, const std::vector<std::string>& args)
{
    const std::string errFile = dir.File("stderr.txt");
    // The shell sends the program's error output to a file; RunTool keeps its output.
    std::vector<std::string> argv = {"sh", "-c", "e=\"$1\"; shift; exec \"$0\" \"$@\" 2>\"$e\"", LUMISAVE_CLI_PATH,
                                     errFile};
    argv.insert(argv.end(), args.begin(), args.end());
    SRun run;
    run.exitCode = RunTool(argv, &run.out);
    // Read only after RunTool has returned, when the program has written all its errors.
    std::ifstream in(errFile);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

// Splits at newlines and drops them. A newline at the end adds no empty line: "a\nb\n" gives two
// lines, and empty text gives none.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Splits at tabs. An empty field in the middle counts, but an empty one at the end does not:
// "a\t\tc" gives three fields, "a\tb\t" only two. A line with an empty last column therefore fails
// a check for three.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');)
        fields.push_back(f);
    return fields;
}

// The lines of `out` that list a volume of `path`.
std::vector<std::string> LinesFor(const std::string& out, const std::string& path)
{
    // The match is on the beginning of the line, so a path that begins another listed path would
    // collect that one's lines too.
    std::vector<std::string> found;
    for (const std::string& line : Lines(out))
        if (line.rfind(path, 0) == 0)
            found.push_back(line);
    return found;
}

// Makes a FAT image, an NTFS image and a file with no volume anew for each test, and checks
// afterwards that the program left all three byte for byte as they were.
class DevicesCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from SetUp before any checksum is stored, and TearDown relies on that.
        if (!HaveTool("mkfs.fat") || !HaveTool("mkntfs"))
            GTEST_SKIP() << "dosfstools or ntfs-3g missing";
        m_fat = m_dir.File("card.img");
        m_ntfs = m_dir.File("disk.img");
        m_junk = m_dir.File("holiday.bin");
        // FAT16, 16 MiB, 2 KiB clusters: 8167 clusters, 15 MB.
        ASSERT_TRUE(MakeFatImage(m_fat, 16u << 20, 16, 4, 512, "CAMERA"));
        // NTFS, 16 MiB, 4 KiB clusters: 4095 clusters, 15 MB.
        ASSERT_TRUE(MakeNtfsImage(m_ntfs, 16u << 20, 4096));
        // 256 KiB, less than one megabyte, which is why the raw listing shows this file as 0 MB.
        std::vector<uint8_t> junk(256 << 10);
        // A fixed formula rather than random numbers, so each run tests the same bytes; the first
        // two are 0 and 239.
        for (size_t i = 0; i < junk.size(); ++i)
            junk[i] = uint8_t(i * 2654435761u >> 11);
        WriteFileBytes(m_junk, junk);
        // Taken last, once all three files are complete. The order must match the path array in
        // TearDown, which pairs path and checksum by index.
        for (const std::string* p : {&m_fat, &m_ntfs, &m_junk})
            m_sums.push_back(Sha256OfFile(*p));
    }
    // GoogleTest calls this even when SetUp skipped or stopped at a failed assertion. The loop
    // runs over m_sums, which is empty then, so files that were never made are not compared.
    void TearDown() override
    {
        const std::string* paths[] = {&m_fat, &m_ntfs, &m_junk};
        for (size_t i = 0; i < m_sums.size(); ++i)
            EXPECT_EQ(Sha256OfFile(*paths[i]), m_sums[i]) << *paths[i] << " was changed";
    }
    CTempDir m_dir;
    std::string m_fat, m_ntfs, m_junk;
    std::vector<std::string> m_sums;
};

// The machine's own drives are listed first and differ from one computer to the next, so only the
// last two lines are compared in full; the others need only have three columns.
TEST_F(DevicesCommand, ListsEachImageOnOneLineAfterTheDrives)
{
    const SRun run = RunCli(m_dir, {"devices", m_fat, m_ntfs});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    // Stops the test here if lines are missing, since size() - 2 would wrap around below two
    // lines.
    ASSERT_GE(lines.size(), 2u);
    // The capacity is that of the clusters, rounded down: 8167 clusters of 2 KiB are 16334 KiB,
    // just under 16 MiB, so 15 MB. The NTFS image's 4095 clusters of 4 KiB are 16380 KiB and give
    // 15 MB as well.
    EXPECT_EQ(lines[lines.size() - 2], m_fat + " (CAMERA)\t15 MB\tFAT16");
    EXPECT_EQ(lines.back(), m_ntfs + " (CAMERA)\t15 MB\tNTFS");
    for (const std::string& line : lines)
        EXPECT_EQ(Fields(line).size(), 3u) << line;
}

TEST_F(DevicesCommand, FileWithoutAVolumeIsListedForARawScan)
{
    const SRun run = RunCli(m_dir, {"devices", m_junk});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LinesFor(run.out, m_junk),
              std::vector<std::string>{m_junk + " (unknown file system, raw scan)\t0 MB\traw"});
}

// One bad argument makes the exit code 2 but must not hide the good images. missing.img is never
// created, while empty.img exists with no bytes, so the two fail for different reasons.
TEST_F(DevicesCommand, GoodImagesAreStillListedBesideAMissingOne)
{
    WriteFileBytes(m_dir.File("empty.img"), {});
    const SRun run = RunCli(m_dir, {"devices", m_fat, m_dir.File("missing.img"), m_dir.File("empty.img")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(LinesFor(run.out, m_fat), std::vector<std::string>{m_fat + " (CAMERA)\t15 MB\tFAT16"});
    // Only the messages about files in this test's folder are counted.
    const std::vector<std::string> problems = LinesFor(run.err, "lumisave-cli: " + m_dir.Path());
    ASSERT_EQ(problems.size(), 2u) << run.err;
    EXPECT_EQ(problems[0], "lumisave-cli: " + m_dir.File("missing.img") + ": No such file or directory");
    // Only the beginning is compared, so the message may go on after these words.
    EXPECT_EQ(problems[1].rfind("lumisave-cli: " + m_dir.File("empty.img") + ": holds nothing to scan", 0), 0u)
        << problems[1];
}

// A card whose boot sector is gone: every sector is a possible start, so a picture that
// begins on any 512-byte boundary is found and comes back whole.
TEST_F(DevicesCommand, ScanOfAFileWithoutAVolumeFindsPicturesOnAnySector)
{
    std::vector<uint8_t> card(2u << 20, 0);
    const std::vector<uint8_t> jpeg = MakeJpeg();
    // 69120 bytes, the start of sector 135. That number is odd, so the offset is a multiple of 512
    // but not of 1024 or anything larger.
    const size_t at = 7 * 512 + 65536;  // no cluster size of any file system would start here
    // std::copy checks no bounds: the picture has to fit in the 2028032 bytes left of the 2 MiB
    // card.
    std::copy(jpeg.begin(), jpeg.end(), card.begin() + static_cast<std::ptrdiff_t>(at));
    const std::string image = m_dir.File("wiped.img");
    WriteFileBytes(image, card);
    const SRun scan = RunCli(m_dir, {"scan", image});
    EXPECT_EQ(scan.exitCode, 0) << scan.err;
    EXPECT_NE(scan.err.find(image + ": unknown file system, raw scan"), std::string::npos) << scan.err;
    // The space after the 1 matters: "Found 10 pictures" would not match.
    EXPECT_NE(scan.out.find("Found 1 pictures"), std::string::npos) << scan.out;

    const SRun recover = RunCli(m_dir, {"recover", image, "--to", m_dir.File("out")});
    // An assertion, because the directory iterator below throws if the output folder was never
    // made.
    ASSERT_EQ(recover.exitCode, 0) << recover.err;
    std::vector<std::string> saved;
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir.File("out")))
        if (e.is_regular_file())
            saved.push_back(e.path().string());
    // Exactly one file also shows that the zeros around the picture gave rise to no false find;
    // saved[0] needs it too.
    ASSERT_EQ(saved.size(), 1u);
    // Compares length as well as content, so zeros from the card after the picture's end must not
    // be saved with it.
    EXPECT_EQ(ReadFileBytes(saved[0]), jpeg);
}

// Help is a success: it goes to standard output with exit code 0 and leaves standard error empty.
// Only the opening and a few entries are checked, so other wording can change freely.
TEST(CliUsage, HelpDescribesTheCommands)
{
    CTempDir dir;
    for (const char* flag : {"--help", "-h"}) {
        const SRun run = RunCli(dir, {flag});
        EXPECT_EQ(run.exitCode, 0) << flag;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("Usage: lumisave-cli COMMAND", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("devices [IMAGE...]"), std::string::npos);
        EXPECT_NE(run.out.find("--types LIST"), std::string::npos);
        EXPECT_NE(run.out.find("Exit status:"), std::string::npos);
    }
    // Help wins over a command.
    EXPECT_EQ(RunCli(dir, {"devices", "--help"}).exitCode, 0);
}

TEST(CliUsage, VersionIsTheProjects)
{
    CTempDir dir;
    const SRun run = RunCli(dir, {"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("lumisave-cli ") + LUMISAVE_EXPECTED_VERSION + "\n");
    EXPECT_EQ(run.err, "");
}

// One wrong command line. `name` becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores; `message` leaves out the program's prefix and the closing hint,
// which the test adds.
struct SUsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside SUsageCase;
// without it a failing case would be printed as raw bytes.
void PrintTo(const SUsageCase& c, std::ostream* os) { *os << c.name; }

class CliUsageError : public ::testing::TestWithParam<SUsageCase> {};

// The files the cases name, such as card.img, are not made here, so the mistake must be found from
// the arguments before any source is opened. The error text is compared whole: one message and the
// hint, with nothing on standard output.
TEST_P(CliUsageError, ExitsWith2AndSaysWhy)
{
    CTempDir dir;
    const SRun run = RunCli(dir, GetParam().args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("lumisave-cli: ") + GetParam().message + "\nTry 'lumisave-cli --help'.\n");
}

// The lambda ends each test's name with the case's, as in
// Cases/CliUsageError.ExitsWith2AndSaysWhy/NoCommand, so a single case can be picked with a
// filter. A new kind added to the program also changes the list expected in UnknownType.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageError,
    ::testing::Values(SUsageCase{"NoCommand", {}, "no command given"},
                      SUsageCase{"UnknownCommand", {"frobnicate"}, "unknown command frobnicate"},
                      SUsageCase{"UnknownOption", {"devices", "--bogus"}, "unknown option --bogus"},
                      SUsageCase{"RecoverOptionOnDevices", {"devices", "--to", "x"},
                                 "--to, --keep-folders, --overwrite, --keep-existing and --report belong to recover"},
                      SUsageCase{"ReportOnScan", {"scan", "card.img", "--report", "r.xml"},
                                 "--to, --keep-folders, --overwrite, --keep-existing and --report belong to recover"},
                      SUsageCase{"ReportWithoutFile", {"recover", "card.img", "--to", "d", "--report"},
                                 "--report needs a file name"},
                      SUsageCase{"ImageWithoutTo", {"image", "/dev/sdb"}, "image needs --to CARD.img"},
                      SUsageCase{"MapOnScan", {"scan", "card.img", "--map", "m"}, "--map belongs to image"},
                      SUsageCase{"RetryTimeOnDevices", {"devices", "--retry-time", "5"},
                                 "--retry-time belongs to image, scan and recover"},
                      SUsageCase{"RetryTimeNotANumber", {"image", "card.img", "--to", "c", "--retry-time", "soon"},
                                 "--retry-time needs a number of seconds"},
                      SUsageCase{"ScanWithoutSource", {"scan"}, "no SOURCE given"},
                      SUsageCase{"ToWithoutFolder", {"recover", "card.img", "--to"}, "--to needs a folder"},
                      SUsageCase{"UnknownType", {"scan", "card.img", "--types", "jpg,bmp"},
                                 "unknown type bmp (known: jpg, avi, mp4, mov, 3gp, m4v, heic, avif, cr3, png, cr2, "
                                 "nef, arw, dng, orf, rw2, pef, srw, kdc, gpr, tiff, crw, raf, raw)"},
                      SUsageCase{"TypesWithoutList", {"scan", "card.img", "--types"}, "--types needs a list of kinds"},
                      SUsageCase{"TypesOnDevices", {"devices", "--types", "raw"}, "--types belongs to scan and recover"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
