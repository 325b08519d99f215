// Evidence and split images, end to end through lumisave-cli: a partitioned camera card kept
// as an EWF image (in one segment and in several, made by the field's own acquisition tool),
// and split into numbered or lettered pieces, lists the same items and gives back the same
// bytes as the raw card. A stored hash that does not match is said, a chunk failing its
// checksum makes what lies there damaged, and the DFXML report of a recovery says where every
// byte came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <libewf.h>
#include <map>

#include "CliRun.h"
#include "Makers.h"
#include "VolumeBuilder.h"
#include "support/JpegMaker.h"
#include "support/TempDir.h"
#include "support/Tools.h"

namespace {

namespace fs = std::filesystem;

// Every file below `folder` by its path there, with its SHA-256.
std::map<std::string, std::string> WrittenFiles(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = Sha256OfFile(entry.path().string());
    return files;
}

// Writes `bytes` as the EWF image `base`.E01 through libewf, with `md5` as its stored hash.
bool WriteEwf(const std::string& base, const std::vector<uint8_t>& bytes, const uint8_t (&md5)[16])
{
    libewf_handle_t* handle = nullptr;
    libewf_error_t* error = nullptr;
    char* names[] = {const_cast<char*>(base.c_str())};
    bool ok = libewf_handle_initialize(&handle, &error) == 1 &&
              libewf_handle_open(handle, names, 1, LIBEWF_OPEN_WRITE, &error) == 1 &&
              libewf_handle_set_media_size(handle, bytes.size(), &error) == 1;
    for (size_t done = 0; ok && done < bytes.size();) {
        const size_t n = std::min<size_t>(1u << 20, bytes.size() - done);
        ok = libewf_handle_write_buffer(handle, const_cast<uint8_t*>(bytes.data() + done), n, &error) ==
             static_cast<ssize_t>(n);
        done += n;
    }
    ok = ok && libewf_handle_set_md5_hash(handle, const_cast<uint8_t*>(md5), 16, &error) == 1 &&
         libewf_handle_write_finalize(handle, &error) >= 0;
    if (handle != nullptr) {
        ok = libewf_handle_close(handle, &error) == 0 && ok;
        libewf_handle_free(&handle, nullptr);
    }
    if (error != nullptr)
        libewf_error_free(&error);
    return ok;
}

// A camera card with a partition table: its pictures (half of them deleted), and one more
// written afterwards across the holes they left, in fragments.
class EvidenceImageTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : {"ewfacquirestream", "sfdisk", "split", "python3"})
            if (!HaveTool(tool))
                return;
        if (!HaveVolumeTools(EVolumeKind::Fat16))
            return;
        s_dir = new CTempDir;
        s_problem = MakeCard();
        s_ready = s_problem.empty();
    }
    // Empty, or the step that failed.
    static std::string MakeCard()
    {
        const std::string volume = s_dir->File("volume.img");
        const std::vector<SVolumeFile> files = CameraCardFiles();
        if (!BuildVolume(EVolumeKind::Fat16, volume, 24u << 20, files, s_dir->File("in"), 4))
            return "the card could not be made";
        // Larger than the first hole, smaller than the first two: written first-fit in two
        // fragments, and the later deleted pictures are left whole.
        std::vector<uint64_t> holes;
        for (const SVolumeFile& f : files)
            if (f.deleted)
                holes.push_back(f.bytes.size());
        for (int width = 160; width < 2000 && s_late.empty(); width += 16) {
            std::vector<uint8_t> picture = MakeJpeg(JpegOf(width, width * 3 / 4, 77));
            if (picture.size() > holes[0] + 4096 && picture.size() + 4096 < holes[0] + holes[1])
                s_late = std::move(picture);
        }
        if (s_late.empty())
            return "no picture fits the holes";
        const std::string late = s_dir->File("LATE.JPG");
        WriteFileBytes(late, s_late);
        if (!FatCopyIn(volume, late, "LATE.JPG"))
            return "mcopy failed";
        // 1 MiB before the volume, as card makers lay it out.
        std::vector<uint8_t> disk(1u << 20);
        const std::vector<uint8_t> bytes = ReadWholeFile(volume);
        disk.insert(disk.end(), bytes.begin(), bytes.end());
        s_disk = s_dir->File("disk.img");
        WriteFileBytes(s_disk, disk);
        if (RunTool({"sh", "-c", "echo '2048,,6' | sfdisk -q \"$0\"", s_disk}) != 0)
            return "sfdisk failed";
        const std::string acquire = "ewfacquirestream -q \"$@\" < \"$0\"";
        if (RunTool({"sh", "-c", acquire, s_disk, "-C", "C-2027", "-e", "A. Examiner", "-c", "deflate:fast",
                             "-t", s_dir->File("one")}) != 0 ||
            RunTool({"sh", "-c", acquire, s_disk, "-S", "4194304", "-c", "none", "-t", s_dir->File("seg")}) != 0 ||
            RunTool({"sh", "-c", acquire, s_disk, "-C", "C-2027", "-e", "A. Examiner", "-b", "16", "-c", "none", "-t",
                     s_dir->File("plain")}) != 0)
            return "ewfacquirestream failed";
        if (!fs::exists(s_dir->File("seg.E03")))
            return "ewfacquirestream wrote fewer segments than asked";
        if (RunTool({"split", "-b", "5000000", "-d", "-a", "3", "--numeric-suffixes=1", s_disk, s_dir->File("piece.")}) !=
                0 ||
            RunTool({"split", "-b", "7340032", s_disk, s_dir->File("letters.")}) != 0)
            return "split failed";
        return {};
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
        s_ready = false;
        s_problem.clear();
        s_late.clear();
    }
    void SetUp() override
    {
        if (!s_problem.empty())
            FAIL() << s_problem;
        if (!s_ready)
            GTEST_SKIP() << "ewf-tools, sfdisk, split, python3, mkfs.fat and mtools are needed";
    }
    static std::string File(const std::string& name) { return s_dir->File(name); }

    static CTempDir* s_dir;
    static std::string s_disk;
    static bool s_ready;
    static std::string s_problem;
    static std::vector<uint8_t> s_late;  // LATE.JPG
    CTempDir m_work;
};

CTempDir* EvidenceImageTest::s_dir = nullptr;
std::string EvidenceImageTest::s_disk;
bool EvidenceImageTest::s_ready = false;
std::string EvidenceImageTest::s_problem;
std::vector<uint8_t> EvidenceImageTest::s_late;

TEST_F(EvidenceImageTest, EveryKindListsAndGivesBackWhatTheRawCardDoes)
{
    const SCliRun rawDevices = RunCli(m_work, {"devices", s_disk});
    ASSERT_EQ(LineStarting(rawDevices.out, s_disk), s_disk + "@1 (CAMERA)\t23 MB\tFAT16") << rawDevices.out;
    const SCliRun rawScan = RunCli(m_work, {"scan", s_disk});
    ASSERT_EQ(rawScan.status, 0) << rawScan.err;
    ASSERT_NE(rawScan.out.find("LATE.JPG"), std::string::npos) << rawScan.out;
    ASSERT_EQ(RunCli(m_work, {"recover", s_disk, "--to", m_work.File("raw")}).status, 0);
    const auto expected = WrittenFiles(m_work.File("raw"));
    ASSERT_GE(expected.size(), 6u);

    struct SCase {
        const char* what;
        std::string source;
    };
    for (const SCase& c : {SCase{"EWF in one segment", File("one.E01")}, SCase{"EWF in segments", File("seg.E01")},
                           SCase{"EWF named by a later segment", File("seg.E02")},
                           SCase{"numbered pieces", File("piece.001")},
                           SCase{"lettered pieces, named by the second", File("letters.ab")}}) {
        SCOPED_TRACE(c.what);
        const SCliRun devices = RunCli(m_work, {"devices", c.source});
        EXPECT_EQ(LineStarting(devices.out, c.source), c.source + "@1 (CAMERA)\t23 MB\tFAT16") << devices.err;
        const SCliRun scan = RunCli(m_work, {"scan", c.source});
        EXPECT_EQ(scan.status, 0) << scan.err;
        EXPECT_EQ(scan.out, rawScan.out);
        EXPECT_EQ(scan.err.find("does not match"), std::string::npos) << scan.err;
        const std::string out = m_work.File(std::string("out-") + fs::path(c.source).filename().string());
        const SCliRun recover = RunCli(m_work, {"recover", c.source, "--to", out});
        EXPECT_EQ(recover.status, 0) << recover.err;
        EXPECT_EQ(WrittenFiles(out), expected);
    }
}

TEST_F(EvidenceImageTest, JsonCarriesTheHashesOfWhatWasWritten)
{
    const SCliRun run = RunCli(m_work, {"recover", File("one.E01"), "--to", m_work.File("out"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    WriteFileBytes(m_work.File("r.json"), std::vector<uint8_t>(run.out.begin(), run.out.end()));
    std::string mismatches;
    const std::string script =
        "import json,sys,hashlib,os\n"
        "d=json.load(open(sys.argv[1]))\n"
        "bad=[i['path'] for i in d['items'] if i['result']=='saved' and (\n"
        "  hashlib.md5(open(os.path.join(sys.argv[2],i['name']),'rb').read()).hexdigest()!=i['md5'] or\n"
        "  hashlib.sha256(open(os.path.join(sys.argv[2],i['name']),'rb').read()).hexdigest()!=i['sha256'])]\n"
        "print(len([i for i in d['items'] if i['result']=='saved']), bad)\n";
    ASSERT_EQ(RunTool({"python3", "-c", script, m_work.File("r.json"), m_work.File("out")}, &mismatches), 0);
    EXPECT_EQ(mismatches.substr(mismatches.find(' ')), " []\n") << mismatches;
    EXPECT_NE(mismatches.rfind("0 ", 0), 0u) << "nothing was written";
}

TEST_F(EvidenceImageTest, StoredHashThatDoesNotMatchIsSaidNotRefused)
{
    const uint8_t wrong[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(WriteEwf(m_work.File("wrong"), ReadWholeFile(s_disk), wrong));
    const SCliRun scan = RunCli(m_work, {"scan", m_work.File("wrong.E01")});
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.out, RunCli(m_work, {"scan", s_disk}).out);
    EXPECT_NE(scan.err.find("wrong.E01: the image's data does not match the MD5 hash stored with it"),
              std::string::npos)
        << scan.err;
}

// The bytes of a picture on the uncompressed evidence image, with one byte changed: the chunk
// holding it fails its checksum.
TEST_F(EvidenceImageTest, ChunkFailingItsChecksumMakesWhatLiesThereDamaged)
{
    std::vector<uint8_t> image = ReadWholeFile(File("plain.E01"));
    const auto at = std::search(image.begin(), image.end(), s_late.end() - 3000, s_late.end() - 2968);
    ASSERT_NE(at, image.end()) << "the picture's bytes are not stored as they stand";
    *at ^= 0x40;
    WriteFileBytes(m_work.File("flipped.E01"), image);

    const SCliRun recover = RunCli(m_work, {"recover", m_work.File("flipped.E01"), "--to", m_work.File("out")});
    EXPECT_EQ(recover.status, 0) << recover.err;
    std::istringstream rows(recover.out);
    int damaged = 0;
    for (std::string row; std::getline(rows, row);)
        if (row.find("damaged") != std::string::npos) {
            EXPECT_EQ(row, "LATE.JPG\tdamaged: unreadable sectors were written as zeros");
            ++damaged;
        }
    EXPECT_EQ(damaged, 1) << recover.out;
    EXPECT_NE(recover.err.find("16 sectors of the image fail their checksums"), std::string::npos) << recover.err;
}

// The report's own rules, and every byte run read back from the raw card: checked by a parser
// nobody here wrote.
TEST_F(EvidenceImageTest, ReportSaysWhereEveryWrittenByteLayOnTheSource)
{
    std::vector<uint8_t> image = ReadWholeFile(File("plain.E01"));
    const auto at = std::search(image.begin(), image.end(), s_late.end() - 3000, s_late.end() - 2968);
    ASSERT_NE(at, image.end());
    *at ^= 0x40;
    WriteFileBytes(m_work.File("flipped.E01"), image);
    const std::string out = m_work.File("out");
    const SCliRun run = RunCli(m_work, {"recover", m_work.File("flipped.E01"), "--to", out, "--report",
                                  m_work.File("report.xml")});
    ASSERT_EQ(run.status, 0) << run.err;
    const SCliRun listed = RunCli(m_work, {"scan", m_work.File("flipped.E01"), "--json"});
    WriteFileBytes(m_work.File("scan.json"), std::vector<uint8_t>(listed.out.begin(), listed.out.end()));

    std::string answer;
    const int status = RunTool({"python3", LUMISAVE_CHECK_DFXML, m_work.File("report.xml"), s_disk, out,
                                m_work.File("scan.json")},
                               &answer);
    EXPECT_EQ(status, 0) << answer;
    // Files, fragmented ones, deleted ones, damaged ones, and the EWF facts of the source.
    EXPECT_EQ(answer.substr(answer.find(' ')), " fragmented>=1 deleted>=1 damaged=1 case=C-2027 examiner=A. Examiner\n")
        << answer;
}

}  // namespace
