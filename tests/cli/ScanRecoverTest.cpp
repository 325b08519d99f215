// lumisave-cli scan and recover on a real camera card image, end to end: the listed rows
// and counts, the files written, the JSON output, the exit codes, and an image left as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "RecordingViews.h"
#include "Makers.h"
#include "VolumeBuilder.h"
#include "support/TempDir.h"
#include "support/Tools.h"

// Runs the command as a child process and judges it by its exit status, its output and the files
// it leaves behind. The main fixture builds one FAT16 card image per suite, scans it in-process
// through the engine and keeps those rows as the expected output; two parameterised suites inherit
// it. The image is hashed before and after each of these tests. Most tests wait for the command
// through RunTool, but the two interrupt tests spawn it themselves, because they need its pid to
// send a signal while a full pipe holds it. The last tests build partitioned images of their own.
extern char** environ;

namespace {

// Starts lumisave-cli with `args` and the given file actions (which it then destroys); the
// child's pid, or -1.
pid_t SpawnCli(std::vector<std::string> args, posix_spawn_file_actions_t& actions)
{
    // The path serves twice, as argv[0] and as the program to start: posix_spawn does not search
    // PATH.
    args.insert(args.begin(), LUMISAVE_CLI_PATH);
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, this function's own copy, so `args` must not
    // change between here and the spawn.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, so only 0 means that `pid` was
    // filled in.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

namespace fs = std::filesystem;

// One finished run: `text` is the output as it came, `lines` the same output cut at its newlines.
struct SRun {
    int status = -1;
    std::vector<std::string> lines;  // standard output
    std::string text;
};

SRun Cli(std::vector<std::string> args)
{
    args.insert(args.begin(), LUMISAVE_CLI_PATH);
    SRun run;
    run.status = RunTool(args, &run.text);
    // getline adds no empty line for the final newline: "a\nb\n" gives two lines, so lines.back()
    // is the last line printed. Empty output gives no lines at all, and back() must not be called
    // then.
    std::istringstream in(run.text);
    std::string line;
    while (std::getline(in, line))
        run.lines.push_back(line);
    return run;
}

// Whether `json` parses, by a parser nobody here wrote; `query` (a Python expression over
// `d`) is printed to `out`.
bool JsonQuery(const std::string& json, const std::string& query, std::string& out)
{
    // Two runs of python3: the first only checks that the text is valid JSON, the second evaluates
    // the query. False therefore means bad JSON or a query that raised an error, such as a missing
    // key.
    CTempDir dir;
    WriteFileBytes(dir.File("out.json"), std::vector<uint8_t>(json.begin(), json.end()));
    if (RunTool({"python3", "-m", "json.tool", dir.File("out.json")}) != 0)
        return false;
    // The query lands inside print(...), so a comma list becomes several arguments, printed with
    // spaces between them and a newline at the end: "1, True" gives "1 True\n". Expected answers
    // must be written in that form.
    return RunTool({"python3", "-c", "import json,sys; d=json.load(open(sys.argv[1])); print(" + query + ")",
                    dir.File("out.json")},
                   &out) == 0;
}

// One camera card for the whole suite: made once, then only read.
class ScanRecoverTest : public testing::Test {
protected:
    // gtest calls this once for each suite, the derived parameterised ones included, so each of
    // them builds its own card. s_rows is created only after the image has been built and opened;
    // each early return leaves it null, which SetUp takes as the sign to skip.
    static void SetUpTestSuite()
    {
        if (!HaveVolumeTools(EVolumeKind::Fat16) || !HaveTool("python3"))
            return;
        s_dir = new CTempDir;
        s_files = new std::vector<SVolumeFile>(CameraCardFiles());
        s_image = s_dir->File("card.img");
        if (!BuildVolume(EVolumeKind::Fat16, s_image, 24u << 20, *s_files, s_dir->File("in"), 4)) {
            s_image.clear();
            return;
        }
        // What the engine itself shows for this card: the rows the command must print.
        auto driver = OpenImage(s_image);
        if (!driver)
            return;
        // The scan runs in this process, and only texts and sizes are copied out of it, so no
        // CFSFile pointer is used after this function.
        const SScanResult scan = ScanVolume(*driver);
        s_rows = new std::vector<std::string>;
        s_sizes = new std::vector<uint64_t>;
        for (CFSFile* item : scan.rows) {
            const std::string date = item->m_bFileTimes ? DateText(item->m_tModified) : "-";
            // Five columns parted by tabs: path, size, quality, state, date. NameOfRow cuts at the
            // first tab and the scan test reads the third column, so a change of order here must
            // be followed there.
            s_rows->push_back(ItemPath(*item) + "\t" + item->GetSizeText(false) + "\t" + item->GetQualityText() +
                              "\t" + StateText(item->m_found) + "\t" + date);
            s_sizes->push_back(item->GetSize());
        }
    }
    // Deleting null does nothing, so this also works after a set-up that returned early. The
    // pointers go back to null so that the next suite sharing these statics does not take freed
    // rows for a finished set-up.
    static void TearDownTestSuite()
    {
        delete s_rows;
        delete s_sizes;
        delete s_files;
        delete s_dir;
        s_rows = nullptr;
        s_sizes = nullptr;
        s_files = nullptr;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (s_rows == nullptr)
            GTEST_SKIP() << "mkfs.fat, mtools and python3 are needed";
        // Taken before the test body runs the command; TearDown compares against it.
        m_hash = Sha256OfFile(s_image);
    }
    void TearDown() override
    {
        // gtest calls TearDown even when SetUp skipped the test, and then there may be no image to
        // hash.
        if (s_rows != nullptr) {
            EXPECT_EQ(Sha256OfFile(s_image), m_hash) << "the command changed the image it read";
        }
    }
    // The first column of row `i`, which must exist. Tests pass it to the command as an item name
    // and also look for it as a file name in the destination, so the rows they use must carry no
    // folder part.
    static std::string NameOfRow(size_t i) { return (*s_rows)[i].substr(0, (*s_rows)[i].find('\t')); }

    static CTempDir* s_dir;
    static std::vector<SVolumeFile>* s_files;
    static std::vector<std::string>* s_rows;
    // Runs parallel to s_rows: the same index means the same item.
    static std::vector<uint64_t>* s_sizes;
    static std::string s_image;
    std::string m_hash;
    // gtest makes a new fixture object for each test, so both folders start empty. Captured output
    // goes to m_work, which keeps it out of the listings of m_out.
    CTempDir m_out;
    CTempDir m_work;
};

CTempDir* ScanRecoverTest::s_dir = nullptr;
std::vector<SVolumeFile>* ScanRecoverTest::s_files = nullptr;
std::vector<std::string>* ScanRecoverTest::s_rows = nullptr;
std::vector<uint64_t>* ScanRecoverTest::s_sizes = nullptr;
std::string ScanRecoverTest::s_image;

TEST_F(ScanRecoverTest, ScanPrintsEachFindThenTheCount)
{
    const SRun run = Cli({"scan", s_image});
    ASSERT_EQ(run.status, 0) << run.text;
    // The lines are compared in order, so the command must print its rows in the engine's order.
    // The count comes from the files put on the card, not from the rows, so an item the engine
    // itself missed also fails the test.
    std::vector<std::string> expected = *s_rows;
    expected.push_back("Found " + std::to_string(s_files->size()) + " pictures");
    EXPECT_EQ(run.lines, expected);
    std::set<std::string> qualities;
    // Stops before the last line, which is the count and has no columns. Writing i + 1 < size()
    // also avoids the wrap-around of size() - 1 when there is no output.
    for (size_t i = 0; i + 1 < run.lines.size(); ++i) {
        std::istringstream columns(run.lines[i]);
        std::string path, size, quality;
        std::getline(columns, path, '\t');
        std::getline(columns, size, '\t');
        std::getline(columns, quality, '\t');
        qualities.insert(quality);
    }
    // Equal sets mean that both qualities occur at least once and no other does.
    EXPECT_EQ(qualities, (std::set<std::string>{"Excellent", "Poor"}));
}

TEST_F(ScanRecoverTest, ScanJsonParsesAndHoldsEveryFind)
{
    const SRun run = Cli({"scan", s_image, "--json"});
    ASSERT_EQ(run.status, 0);
    std::string answer;
    ASSERT_TRUE(JsonQuery(run.text, "d['found'], len(d['items']), d['completed'], d['file_system']", answer))
        << run.text;
    // Python prints a JSON true as True, hence the capital letter.
    EXPECT_EQ(answer, std::to_string(s_files->size()) + " " + std::to_string(s_files->size()) + " True FAT16\n");
}

TEST_F(ScanRecoverTest, RecoverWritesEveryFindByteExact)
{
    const SRun run = Cli({"recover", s_image, "--to", m_out.Path()});
    ASSERT_EQ(run.status, 0) << run.text;
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "Recover " + std::to_string(s_files->size()) + " pictures");

    // Multisets compare how often each content occurs, so a picture written twice under two names
    // fails even though its bytes are right. Names play no part here.
    std::multiset<std::string> expected, written;
    for (const auto& [hash, file] : ExpectedByHash(*s_files))
        expected.insert(hash);
    for (const auto& entry : fs::directory_iterator(m_out.Path()))
        written.insert(Sha256OfFile(entry.path().string()));
    EXPECT_EQ(written, expected);
}

TEST_F(ScanRecoverTest, RecoverWritesOnlyTheNamedItems)
{
    // Arguments after the destination pick items by name. Rows 1 and 3 are the second and fourth,
    // so the card must give at least four.
    const SRun run = Cli({"recover", s_image, "--to", m_out.Path(), NameOfRow(1), NameOfRow(3)});
    ASSERT_EQ(run.status, 0) << run.text;
    EXPECT_EQ(run.lines.back(), "Recover 2 pictures");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_out.Path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{NameOfRow(1), NameOfRow(3)}));
}

TEST_F(ScanRecoverTest, RecoverJsonReportsEachItem)
{
    const SRun run = Cli({"recover", s_image, "--to", m_out.Path(), "--json"});
    ASSERT_EQ(run.status, 0);
    std::string answer;
    ASSERT_TRUE(JsonQuery(run.text,
                          "d['found'], d['recovered'], d['written'], d['damaged'], d['kept'], d['failed'], "
                          "sorted(set(i['result'] for i in d['items']))",
                          answer))
        << run.text;
    const std::string n = std::to_string(s_files->size());
    // The set folds the results of all items into one list, so ['saved'] means that no item had
    // another result.
    EXPECT_EQ(answer, n + " " + n + " " + n + " 0 0 0 ['saved']\n");
}

// Three names asked for: one written, one kept because its file exists, one not found. A
// kept file is not counted as recovered or written.
TEST_F(ScanRecoverTest, RecoverJsonCountsWrittenKeptAndFailedApart)
{
    WriteFileBytes(m_out.File(NameOfRow(0)), {'o', 'l', 'd'});
    const SRun run = Cli({"recover", s_image, "--to", m_out.Path(), NameOfRow(0), NameOfRow(1), "Cluster_999999.JPG",
                          "--json"});
    EXPECT_EQ(run.status, 1) << run.text;
    std::string answer;
    ASSERT_TRUE(JsonQuery(run.text,
                          "d['recovered'], d['written'], d['damaged'], d['kept'], d['failed'], "
                          "sorted(i['result'] for i in d['items'])",
                          answer))
        << run.text;
    // Recovered 1, written 1, damaged 0, kept 1, failed 1. Three names were given but only two
    // results are listed: the name that was not found adds to the failed count and to the exit
    // status, but has no entry among the items.
    EXPECT_EQ(answer, "1 1 0 1 1 ['kept', 'saved']\n");
}

// Existing files in the destination, without a terminal to ask on.
struct SExistingCase {
    std::string name;
    std::vector<std::string> options;
    // Whether the old bytes at the destination must be gone after the run.
    bool replaced;
    std::string word;     // how each such item is reported
    std::string summary;  // the last line; N stands for the number of items
};
// gtest finds this by argument lookup, so it must stay in the namespace of the type. Failure
// messages then show the case's name instead of a dump of its bytes.
void PrintTo(const SExistingCase& c, std::ostream* os) { *os << c.name; }

class ExistingFilesTest : public ScanRecoverTest, public testing::WithParamInterface<SExistingCase> {};

TEST_P(ExistingFilesTest, OptionsDecideAndTheSummaryCountsKeptFilesApart)
{
    const SExistingCase& c = GetParam();
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    WriteFileBytes(m_out.File(NameOfRow(0)), old);
    std::vector<std::string> args = {"recover", s_image, "--to", m_out.Path()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const SRun run = Cli(args);
    // A kept file is no failure: the status is 0 in all three cases.
    ASSERT_EQ(run.status, 0) << run.text;
    std::string summary = c.summary;
    // Only the first capital N is replaced, so each summary must hold one, and before any other N;
    // without it find gives npos and replace throws. A kept file is not counted: on a card of 10
    // files the text becomes "Recover 9 pictures; 1 kept ...", with --overwrite "Recover 10
    // pictures".
    summary.replace(summary.find('N'), 1, std::to_string(c.replaced ? s_files->size() : s_files->size() - 1));
    EXPECT_EQ(run.lines.back(), summary);
    EXPECT_EQ(ReadFileBytes(m_out.File(NameOfRow(0))) == old, !c.replaced);
    // The whole line must match: name, tab, word.
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), NameOfRow(0) + "\t" + c.word), run.lines.end())
        << run.text;
}

// The first two cases expect the same result: without an option the command behaves as with
// --keep-existing.
INSTANTIATE_TEST_SUITE_P(
    Options, ExistingFilesTest,
    testing::Values(SExistingCase{"NoOptionKeeps", {}, false, "kept: a file of this name already exists",
                                  "Recover N pictures; 1 kept (a file of that name already existed)"},
                    SExistingCase{"KeepExisting", {"--keep-existing"}, false, "kept: a file of this name already exists",
                                  "Recover N pictures; 1 kept (a file of that name already existed)"},
                    SExistingCase{"Overwrite", {"--overwrite"}, true, "saved", "Recover N pictures"}),
    [](const testing::TestParamInfo<SExistingCase>& info) { return info.param.name; });

TEST_F(ScanRecoverTest, ItemThatCannotBeWrittenFailsAloneWithStatusOne)
{
    // A folder cannot be opened as a file for writing, whatever rights the user has, so this item
    // fails even with --overwrite.
    fs::create_directory(m_out.File(NameOfRow(0)));
    const SRun run = Cli({"recover", s_image, "--to", m_out.Path(), "--overwrite"});
    EXPECT_EQ(run.status, 1) << run.text;
    EXPECT_EQ(run.lines.back(), "Recover " + std::to_string(s_files->size() - 1) + " pictures; 1 failed");
    // rfind with position 0 tests for a prefix; the reason after "failed: " is left open.
    EXPECT_EQ(run.lines.front().rfind(NameOfRow(0) + "\tfailed: ", 0), 0u) << run.text;
    // The item after the failed one was still written.
    EXPECT_TRUE(fs::is_regular_file(m_out.File(NameOfRow(1))));
}

// Ctrl-C while an item is being written: that file is finished as far as it goes, no file
// is made for the items after it, the count so far is printed and the status is 1. The first
// item's name is taken by a pipe whose reader the test is, so the command is held inside that
// item's write until the interrupt has been sent.
TEST_F(ScanRecoverTest, InterruptDuringASaveStopsAfterTheCurrentFile)
{
    const std::string first = m_out.File(NameOfRow(0));
    ASSERT_EQ(::mkfifo(first.c_str(), 0644), 0);
    // On Linux, opening a FIFO for reading and writing returns at once, without waiting for
    // another process. The test then holds a write end too, so read never returns 0; with
    // O_NONBLOCK an empty pipe gives -1 instead of a wait.
    const int pipe = ::open(first.c_str(), O_RDWR | O_NONBLOCK);  // a reader, and never an end of file
    ASSERT_GE(pipe, 0);
    // The kernel may round the size up, to a whole page for instance, and returns what it really
    // set. The checks below use that value, not 4096.
    const int capacity = ::fcntl(pipe, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    // A smaller item would fit into the pipe whole, and the command would go on without being
    // held.
    ASSERT_GT(s_sizes->front(), static_cast<uint64_t>(capacity)) << "the first item must fill the pipe";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_work.File("out").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_work.File("err").c_str(), O_WRONLY | O_CREAT, 0644);
    // The descriptor has no close-on-exec flag, so the child would inherit it and hold both ends
    // of the pipe itself.
    posix_spawn_file_actions_addclose(&actions, pipe);
    // The pipe already exists under the first item's name, so without --overwrite the item would
    // be kept and never written.
    const pid_t pid = SpawnCli({"recover", s_image, "--to", m_out.Path(), "--overwrite"}, actions);
    ASSERT_GT(pid, 0);

    // The pipe fills: the command is writing the first item, its interrupt handler in place.
    int queued = 0;
    int status = 0;
    // FIONREAD tells how many bytes wait in the pipe; once that reaches the capacity, the next
    // write must block. waitpid with WNOHANG returns 0 while the child runs, so a command that
    // ends early is reported instead of waited for without end.
    while (::ioctl(pipe, FIONREAD, &queued) == 0 && queued < capacity) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ::close(pipe);
            FAIL() << "the command ended before it wrote the first item";
        }
        std::this_thread::yield();
    }
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    std::vector<uint8_t> drained;
    // Reading makes room, so the held write can go on. As read never returns 0 here, the end is
    // learnt from waitpid, which also fills in the status checked below; the child can be reaped
    // only once.
    for (;;) {
        uint8_t buffer[4096];
        const ssize_t n = ::read(pipe, buffer, sizeof buffer);
        if (n > 0)
            drained.insert(drained.end(), buffer, buffer + n);
        else if (::waitpid(pid, &status, WNOHANG) == pid)
            break;
        else
            std::this_thread::yield();
    }
    ::close(pipe);

    // True only for a normal exit: a command killed by the SIGINT itself would fail here, and
    // WEXITSTATUS has a meaning only after this check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::vector<uint8_t> out = ReadFileBytes(m_work.File("out"));
    const std::string text(out.begin(), out.end());
    EXPECT_EQ(text, NameOfRow(0) + "\tsaved\nRecover 1 pictures\nInterrupted before every item was saved\n");
    EXPECT_EQ(drained.size(), s_sizes->front()) << "the current file is written to its end";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_out.Path()))
        names.push_back(entry.path().filename().string());
    // The one entry is the pipe itself, made by the test before the run.
    EXPECT_EQ(names, std::vector<std::string>{NameOfRow(0)}) << "files were made after the interrupt";
}

// Ctrl-C during a scan: the command says it was interrupted, not that it found everything,
// and ends with status 1. Its standard output is a pipe filled up to the first row it prints,
// so the command is held at its second row (inside the scan, its interrupt handler in place)
// until the interrupt has been sent.
TEST_F(ScanRecoverTest, InterruptDuringAScanSaysSoWithStatusOne)
{
    ASSERT_GE(s_rows->size(), 2u) << "the command must be held at a second row";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int capacity = ::fcntl(fds[0], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    const std::string firstRow = (*s_rows)[0] + "\n";
    // The filler and the first row together are exactly as long as the pipe. With a capacity of
    // 4096 and a row of 50 bytes it is 4045 '#' and a newline, 4046 bytes, which leaves room for
    // those 50. The newline keeps the filler on a line of its own.
    const std::string filler = std::string(size_t(capacity) - firstRow.size() - 1, '#') + "\n";
    // This pipe is a blocking one, but the filler is shorter than its capacity, so the write
    // returns at once.
    ASSERT_EQ(::write(fds[1], filler.data(), filler.size()), ssize_t(filler.size()));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // File actions run in the order they were added: the write end must become standard output
    // before its first descriptor is closed below.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_work.File("err").c_str(), O_WRONLY | O_CREAT, 0644);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // After the spawn the test closes its own write end. The command's standard output is then the
    // only one left, so read can return 0 when the command ends; with the test's copy open it
    // would wait for ever.
    const pid_t pid = SpawnCli({"scan", s_image}, actions);
    ::close(fds[1]);
    ASSERT_GT(pid, 0);

    // The pipe is full: the first row is in it, the command waits to write the second.
    int queued = 0;
    int status = 0;
    // The filler alone leaves the count short by the length of the first row, so the loop cannot
    // end before the command has printed that much.
    while (::ioctl(fds[0], FIONREAD, &queued) == 0 && queued < capacity) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ::close(fds[0]);
            FAIL() << "the command ended before it printed its first row";
        }
        std::this_thread::yield();
    }
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {  // 0: the command has ended
        ASSERT_GT(n, 0) << "reading the command's output: " << std::strerror(errno);
        out.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    // The loop above saw the child still running and did not reap it, so this call can wait for it
    // and collect the status.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    // Confirms that the row the filler was measured for is the one printed; with another length
    // the command would have been held at a different place.
    ASSERT_EQ(out.rfind(filler + firstRow, 0), 0u) << out;
    std::vector<std::string> lines;
    std::istringstream in(out.substr(filler.size()));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Scan interrupted: found ", 0), 0u) << out;
    // The search minds capitals: "Scan interrupted: found " does not match "Found ".
    EXPECT_EQ(out.find("Found "), std::string::npos) << "an interrupted scan was reported as complete:\n" << out;
}

struct SStatusCase {
    std::string name;
    std::vector<std::string> args;  // IMAGE and OUT stand for the card and a fresh folder
    int status;
};
void PrintTo(const SStatusCase& c, std::ostream* os) { *os << c.name; }

// It inherits SetUp as well, so even cases that need no card, such as Help, are skipped when the
// tools are missing.
class ExitStatusTest : public ScanRecoverTest, public testing::WithParamInterface<SStatusCase> {};

TEST_P(ExitStatusTest, IsDocumented)
{
    CTempDir scratch;
    MakeEmptyImage(scratch.File("blank.img"), 4u << 20);
    // Three bytes that serve two cases: a source with nothing to scan and a destination that is
    // not a folder.
    WriteFileBytes(scratch.File("file"), {1, 2, 3});
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args)
        args.push_back(a == "IMAGE"   ? s_image
                       : a == "OUT"   ? m_out.Path()
                       : a == "BLANK" ? scratch.File("blank.img")
                       : a == "FILE"  ? scratch.File("file")
                                      : a);
    const SRun run = Cli(args);
    EXPECT_EQ(run.status, GetParam().status) << run.text;
}

// The pattern of the cases: 2 when the command line or its source or destination cannot be used, 1
// when the command ran but a named item was not found, 0 otherwise. A blank image counts as a scan
// that worked.
INSTANTIATE_TEST_SUITE_P(
    Commands, ExitStatusTest,
    testing::Values(SStatusCase{"Help", {"--help"}, 0}, SStatusCase{"NoCommand", {}, 2},
                    SStatusCase{"ScanWithoutSource", {"scan"}, 2},
                    SStatusCase{"ScanMissingFile", {"scan", "/nonexistent/card.img"}, 2},
                    SStatusCase{"ScanNothingToScan", {"scan", "FILE"}, 2},
                    SStatusCase{"ScanNoFileSystemRaw", {"scan", "BLANK"}, 0},
                    SStatusCase{"RecoverWithoutDestination", {"recover", "IMAGE"}, 2},
                    SStatusCase{"RecoverIntoAFile", {"recover", "IMAGE", "--to", "FILE"}, 2},
                    SStatusCase{"RecoverUnknownName", {"recover", "IMAGE", "--to", "OUT", "Cluster_999999.JPG"}, 1},
                    SStatusCase{"RecoverAll", {"recover", "IMAGE", "--to", "OUT"}, 0}),
    [](const testing::TestParamInfo<SStatusCase>& info) { return info.param.name; });

// Standard error as well: the command names the volumes of a partitioned image there.
int CliWithErrors(const std::vector<std::string>& args, std::string& out, std::string& err)
{
    CTempDir dir;
    // After the script, sh takes the next argument as $0, here the command, and the one after it
    // as $1, the file for standard error. The script saves $1 and shifts it away, so "$@" holds
    // only `args`. exec puts the command in the shell's place, so the status is the command's own.
    std::vector<std::string> argv = {"sh", "-c", "e=\"$1\"; shift; exec \"$0\" \"$@\" 2>\"$e\"", LUMISAVE_CLI_PATH,
                                     dir.File("err")};
    argv.insert(argv.end(), args.begin(), args.end());
    const int status = RunTool(argv, &out);
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("err"));
    err.assign(bytes.begin(), bytes.end());
    return status;
}

// A whole card copied with dd: a partition table, then volumes made on their own and
// copied into place (mkntfs cannot make one inside an image).
class PartitionedImageTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveVolumeTools(EVolumeKind::Fat16) || !HaveVolumeTools(EVolumeKind::Ntfs) || !HaveTool("sfdisk"))
            GTEST_SKIP() << "dosfstools, mtools, ntfs-3g and sfdisk are needed";
    }
    // The image with one partition per volume, 1 MiB apart from the start.
    std::string MakeCard(const std::vector<std::pair<EVolumeKind, std::vector<SVolumeFile>>>& volumes)
    {
        // 16 MiB, or 32768 sectors of 512 bytes.
        constexpr uint64_t kVolumeBytes = 16u << 20;
        std::string table = "label: dos\n";
        // 2048 sectors of 512 bytes are 1048576 bytes, the first MiB, which is left to the
        // partition table. The volumes then follow one another without a gap: the first starts at
        // sector 2048, the second at 34816.
        uint64_t sector = 2048;
        const std::string image = m_dir.File("card.img");
        // One MiB in front, the volumes, and one MiB behind: 34 MiB for two volumes.
        MakeEmptyImage(image, 1048576 + volumes.size() * kVolumeBytes + 1048576);
        for (size_t i = 0; i < volumes.size(); ++i) {
            const std::string part = m_dir.File("part" + std::to_string(i));
            // EXPECT and not ASSERT, because ASSERT returns without a value and this function
            // returns a string.
            EXPECT_TRUE(BuildVolume(volumes[i].first, part, kVolumeBytes, volumes[i].second,
                                    m_dir.File("in" + std::to_string(i))));
            // seek counts in blocks of bs, so it takes the sector number as it is. Without
            // conv=notrunc dd would cut the image off behind the volume just copied.
            EXPECT_EQ(RunTool({"dd", "if=" + part, "of=" + image, "bs=512", "seek=" + std::to_string(sector),
                               "conv=notrunc", "status=none"}),
                      0);
            // Partition type 7 stands for NTFS and 6 for FAT16. A further kind of volume would
            // need its own value here, as all but NTFS are marked 6.
            table += "start=" + std::to_string(sector) + ", size=" + std::to_string(kVolumeBytes / 512) +
                     ", type=" + (volumes[i].first == EVolumeKind::Ntfs ? "7" : "6") + "\n";
            sector += kVolumeBytes / 512;
        }
        WriteFileBytes(m_dir.File("table"), std::vector<uint8_t>(table.begin(), table.end()));
        // Inside the script $0 is the image and $1 the table, which sfdisk reads from standard
        // input.
        EXPECT_EQ(RunTool({"sh", "-c", "sfdisk -q \"$0\" < \"$1\"", image, m_dir.File("table")}), 0);
        return image;
    }
    CTempDir m_dir;
};

std::vector<SVolumeFile> TwoPictures(uint32_t seed)
{
    std::vector<SVolumeFile> files;
    for (uint32_t i = 0; i < 2; ++i) {
        // Each picture gets a seed of its own. The recover test below calls this function a second
        // time to work out the expected hashes, so equal seeds must give equal bytes.
        std::vector<uint8_t> bytes = MakeJpeg(JpegOf(200, 150, seed + i));
        // Measured before the bytes are moved into the list on the next line.
        const uint64_t length = JpegLengthToEoi(bytes);
        files.push_back({"P" + std::to_string(i) + ".JPG", std::move(bytes), length});
    }
    return files;
}

TEST_F(PartitionedImageTest, ImageWithOneVolumeIsTakenWithoutBeingTold)
{
    const std::string image = MakeCard({{EVolumeKind::Fat16, CameraCardFiles()}});
    std::string out, err;
    EXPECT_EQ(CliWithErrors({"scan", image}, out, err), 0) << err;
    EXPECT_NE(out.find("Found " + std::to_string(CameraCardFiles().size()) + " pictures\n"), std::string::npos)
        << out;
}

TEST_F(PartitionedImageTest, ImageWithSeveralVolumesNamesThemAndScansTheOneNamed)
{
    const std::string image = MakeCard({{EVolumeKind::Fat16, CameraCardFiles()}, {EVolumeKind::Ntfs, TwoPictures(70)}});
    std::string out, err;
    // With several volumes and none chosen the command refuses with status 2 and names each as the
    // image path with @ and its number, counted from 1.
    EXPECT_EQ(CliWithErrors({"scan", image}, out, err), 2);
    EXPECT_NE(err.find(image + "@1"), std::string::npos) << err;
    EXPECT_NE(err.find(image + "@2"), std::string::npos) << err;
    EXPECT_EQ(out.find("Found"), std::string::npos) << "nothing is scanned until one is named";

    CTempDir to;
    EXPECT_EQ(CliWithErrors({"recover", image + "@2", "--to", to.Path()}, out, err), 0) << err;
    EXPECT_NE(out.find("Recover 2 pictures\n"), std::string::npos) << out;
    std::multiset<std::string> expected, written;
    for (const auto& [hash, file] : ExpectedByHash(TwoPictures(70)))
        expected.insert(hash);
    for (const auto& entry : fs::directory_iterator(to.Path()))
        written.insert(Sha256OfFile(entry.path().string()));
    // The hashes show that the pictures came from the second volume, the one named, and not from
    // the FAT16 one in front of it.
    EXPECT_EQ(written, expected);
}

}  // namespace
