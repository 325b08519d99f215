// The source is only ever read. A whole scan and save of a card image whose file is
// read-only (mode 0444), and of the same card attached to a read-only loop device (root
// only), leave its bytes unchanged; and the command line, traced by strace, opens the image
// and every block device without write access.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <regex>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Card.h"
#include "Views.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "fs/DeviceList.h"
#include "items/Catalog.h"
#include "jobs/ScanClusters.h"

namespace fs = std::filesystem;

namespace {

// A copy of the shared card, made read-only.
std::string ReadOnlyCopy(const CTempDir& dir, std::string& why)
{
    // The card is shared with other tests, so only a copy of it is changed. An empty result means
    // that no card could be had, with the reason in `why`.
    const SCard* card = SharedCard(ECardKind::Fat32, why);
    if (card == nullptr)
        return {};
    const std::string copy = dir.File("card.img");
    // The mode is taken away only after the copy is complete, and the callers record the file's
    // state after that, so this chmod never counts as a change.
    fs::copy_file(card->image, copy);
    ::chmod(copy.c_str(), 0444);
    return copy;
}

// Opens `source` as the device list does, scans it and saves every row; returns the rows.
size_t ScanAndSaveAll(const std::string& source, const std::string& folder)
{
    // The function returns a value, so the ASSERT_ macros cannot be used in it. A failed step is
    // recorded by EXPECT_ and left by returning 0, which also fails the caller's comparison with
    // the expected number of rows.
    SError error;
    const std::vector<SVolumeInfo> volumes = ProbeImage(source, error);
    EXPECT_EQ(volumes.size(), 1u) << error.message;
    if (volumes.size() != 1)
        return 0;
    std::unique_ptr<CFSDriver> driver = OpenProbedVolume(volumes[0], error);
    EXPECT_TRUE(driver) << error.message;
    if (!driver)
        return 0;
    // The rows are plain pointers to found items, so the driver and the catalog stay in scope
    // until the last row is saved.
    CKeepingScanView scan;
    int found = 0;
    CCatalog catalog(*driver);
    EXPECT_TRUE(ScanClusters(*driver, catalog, scan, found));
    CKeepingSaveView save;
    bool yesToAll = false;
    for (CFSFile* row : scan.rows)
        EXPECT_EQ(row->SaveToFolder(*driver, folder, save, yesToAll), ESaveOutcome::Written) << row->m_strName;
    return scan.rows.size();
}

// The hash shows a change of content. The stat data shows a write that put the same bytes back,
// because that moves the modification time.
struct SFileState {
    std::string sha;
    struct stat st {};
};

SFileState StateOf(const std::string& path)
{
    SFileState s;
    s.sha = Sha256OfFile(path);
    ::stat(path.c_str(), &s.st);
    return s;
}

void ExpectUnchanged(const SFileState& before, const SFileState& after)
{
    // Two empty hashes would compare equal and prove nothing, so the first one must hold
    // something.
    EXPECT_FALSE(before.sha.empty());
    EXPECT_EQ(after.sha, before.sha) << "the source's bytes changed";
    EXPECT_EQ(after.st.st_size, before.st.st_size);
    EXPECT_EQ(after.st.st_mode, before.st.st_mode);
    // Seconds and nanoseconds are both compared, since a write within the same second moves only
    // the nanoseconds. The access time is left out because reading may move it.
    EXPECT_EQ(after.st.st_mtim.tv_sec, before.st.st_mtim.tv_sec);
    EXPECT_EQ(after.st.st_mtim.tv_nsec, before.st.st_mtim.tv_nsec) << "the source was written to";
}

TEST(ReadOnlySourceTest, ScanAndSaveOfAReadOnlyImageLeaveItUnchanged)
{
    if (!HaveCardTools(ECardKind::Fat32))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    CTempDir dir;
    std::string why;
    const std::string image = ReadOnlyCopy(dir, why);
    ASSERT_FALSE(image.empty()) << why;
    const SFileState before = StateOf(image);
    // The mask drops the file type bits: a regular file's 0100444 becomes 0444. Root can write to
    // such a file regardless of its mode, so the unchanged hash and times are the real proof.
    ASSERT_EQ(before.st.st_mode & 0777, 0444u);

    fs::create_directory(dir.File("out"));
    // The folder is passed with its slash because item names are appended directly to it. The
    // count of five shows that the scan really read the card; an image nobody read would be
    // unchanged as well.
    EXPECT_EQ(ScanAndSaveAll(image, dir.File("out") + "/"), 5u);
    ExpectUnchanged(before, StateOf(image));
}

// A free loop device attached read-only to an image for the object's life.
class CReadOnlyLoop {
public:
    // losetup prints the device's path and a newline, so "/dev/loop7\n" is kept as "/dev/loop7".
    // On failure the path stays empty, which tells the test to skip and the destructor that there
    // is nothing to detach.
    explicit CReadOnlyLoop(const std::string& image)
    {
        std::string out;
        if (RunTool({"losetup", "--read-only", "--find", "--show", image}, &out) == 0 && !out.empty())
            m_path = out.substr(0, out.find('\n'));
    }
    ~CReadOnlyLoop()
    {
        if (!m_path.empty())
            RunTool({"losetup", "--detach", m_path});
    }
    // A copy would detach the same device a second time.
    CReadOnlyLoop(const CReadOnlyLoop&) = delete;
    CReadOnlyLoop& operator=(const CReadOnlyLoop&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(ReadOnlySourceTest, ScanAndSaveThroughAReadOnlyLoopDeviceLeaveTheCardUnchanged)
{
    if (::geteuid() != 0 || !HaveTool("losetup"))
        GTEST_SKIP() << "attaching a loop device needs root and losetup";
    if (!HaveCardTools(ECardKind::Fat32))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    CTempDir dir;
    std::string why;
    const std::string image = ReadOnlyCopy(dir, why);
    ASSERT_FALSE(image.empty()) << why;
    const SFileState before = StateOf(image);
    {
        // The loop object lives only in this block, so losetup is asked to detach the device
        // before the image is hashed again, and also when the test is left early.
        CReadOnlyLoop loop(image);
        if (loop.Path().empty())
            GTEST_SKIP() << "no loop device could be attached here";
        const int fd = ::open(loop.Path().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // BLKROGET sets the integer to 1 for a read-only device. The descriptor is closed before
        // the value is asserted, so a failure does not leave the device held open.
        int readOnly = 0;
        EXPECT_EQ(::ioctl(fd, BLKROGET, &readOnly), 0);
        ::close(fd);
        ASSERT_EQ(readOnly, 1) << "the device refuses writes";

        fs::create_directory(dir.File("out"));
        EXPECT_EQ(ScanAndSaveAll(loop.Path(), dir.File("out") + "/"), 5u);
    }
    ExpectUnchanged(before, StateOf(image));
}

// Every open of `path` in an strace log (open, openat, openat2, creat), as its flags text.
std::vector<std::string> OpensOf(const std::string& log, const std::string& path)
{
    std::vector<std::string> flags;
    std::istringstream in(log);
    std::string line;
    // With its quotes the path matches only as a whole, so a longer name that begins with it is
    // not taken for it.
    const std::string quoted = "\"" + path + "\"";
    while (std::getline(in, line)) {
        const size_t at = line.find(quoted);
        if (at == std::string::npos || (line.find("open") == std::string::npos && line.find("creat") == std::string::npos))
            continue;
        // For openat(AT_FDCWD, "/tmp/card.img", O_RDONLY|O_CLOEXEC) = 3 this keeps the text from
        // the comma after the path onwards. A call that strace splits in two is counted once,
        // because its resumed line does not repeat the path.
        flags.push_back(line.substr(at + quoted.size()));
    }
    return flags;
}

bool GivesWriteAccess(const std::string& flags)
{
    // O_CREAT and O_TRUNC count even beside O_RDONLY, since they can create or empty a file
    // without a write call.
    return flags.find("O_WRONLY") != std::string::npos || flags.find("O_RDWR") != std::string::npos ||
           flags.find("O_CREAT") != std::string::npos || flags.find("O_TRUNC") != std::string::npos ||
           flags.find("O_APPEND") != std::string::npos || flags.find("creat(") != std::string::npos;
}

TEST(ReadOnlySourceTest, CommandLineOpensTheSourceAndEveryBlockDeviceReadOnly)
{
    if (!HaveTool("strace"))
        GTEST_SKIP() << "strace is needed";
    if (!HaveCardTools(ECardKind::Fat32))
        GTEST_SKIP() << "mkfs.fat and mtools are needed";
    CTempDir dir;
    std::string why;
    const std::string image = ReadOnlyCopy(dir, why);
    ASSERT_FALSE(image.empty()) << why;
    const SFileState before = StateOf(image);

    const std::vector<std::vector<std::string>> commands = {
        {"devices", image},
        {"scan", image},
        {"recover", image, "--to", dir.File("out"), "--overwrite"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const std::string log = dir.File("trace-" + command[0]);
        // LeakSanitizer cannot work under ptrace: a sanitized build leaves it out there.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The caller's sanitizer options are kept and the leak setting goes last, where it
        // overrides an earlier one. The "--" ends strace's own options, so that "--to" and
        // "--overwrite" reach the command line.
        std::vector<std::string> argv = {"env", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0",
                                         "strace", "-f", "-qq", "-e", "trace=open,openat,openat2,creat", "-o", log,
                                         "--", LUMISAVE_CLI};
        argv.insert(argv.end(), command.begin(), command.end());
        std::string ignored;
        const int status = RunTool(argv, &ignored);
        const std::string trace = fs::exists(log) ? [&] {
            const std::vector<uint8_t> b = ReadFileBytes(log);
            return std::string(b.begin(), b.end());
        }() : std::string();
        // Where tracing is forbidden the log is missing or has no open in it. That is checked
        // before the exit status, so such a machine skips the test instead of failing it.
        if (trace.find("open") == std::string::npos)
            GTEST_SKIP() << "strace cannot trace here (status " << status << ")";
        EXPECT_EQ(status, 0) << trace.substr(0, 2000);

        const std::vector<std::string> opens = OpensOf(trace, image);
        // Without this check an empty list would pass the loop below with nothing judged.
        EXPECT_FALSE(opens.empty()) << "the image was opened";
        for (const std::string& flags : opens) {
            // The read-only flag must be named, so a creat call, which has only a mode after the
            // path, fails here.
            EXPECT_NE(flags.find("O_RDONLY"), std::string::npos) << flags;
            EXPECT_FALSE(GivesWriteAccess(flags)) << flags;
        }
        // The device list looks at the machine's block devices too: never for writing.
        const std::regex device(R"re("(/dev/(sd|hd|vd|xvd|nvme|mmcblk|loop|md|dm-|nbd|sr)[^"]*)"(.*))re");
        std::istringstream lines(trace);
        std::string line;
        while (std::getline(lines, line)) {
            std::smatch m;
            // Group 3 is the text after the closing quote, where the flags are. A refused open is
            // judged too, since its flags are logged whatever it returned.
            if (line.find("open") != std::string::npos && std::regex_search(line, m, device)) {
                EXPECT_FALSE(GivesWriteAccess(m[3].str())) << line;
            }
        }
    }
    ExpectUnchanged(before, StateOf(image));
}

}  // namespace
