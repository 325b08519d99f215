// Destinations that fail: a folder the user may not write to, a file-size limit reached in
// the middle of an item (as a full card or a quota does), a link planted under an item's name,
// and an output that fails part-way. Each failing item is reported once, the other items are
// saved, the count of recovered items is right, and nothing crashes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <sys/stat.h>

#include "Card.h"
#include "ChildProcess.h"
#include "Views.h"
#include "items/OutputFile.h"
#include "support/TempDir.h"
#include "support/Tools.h"
#include "io/PosixSource.h"
#include "items/Catalog.h"
#include "jobs/ScanClusters.h"

namespace fs = std::filesystem;

namespace {

// The child can only hand back text, so outcomes travel as these names and the tests compare
// strings.
const char* OutcomeName(ESaveOutcome o)
{
    switch (o) {
    case ESaveOutcome::Written: return "Written";
    case ESaveOutcome::WrittenDamaged: return "WrittenDamaged";
    case ESaveOutcome::KeptExisting: return "KeptExisting";
    case ESaveOutcome::Stopped: return "Stopped";
    case ESaveOutcome::Failed: return "Failed";
    }
    return "?";
}

// What one save run did to each item, as the child reports it.
struct SItemReport {
    std::string name;
    std::string outcome;
    int errors = 0;
    std::string error;  // the first message shown for it
};

// The card is scanned once for the whole suite, and each test saves the same rows. A child forked
// by a test inherits copies of the driver, the catalog and the rows, so what it does to them stays
// in the child.
class DestinationFaultTest : public testing::Test {
protected:
    // A failure is only noted in `s_why` here. SetUp decides whether it means a skip (no tools) or
    // a failed test.
    static void SetUpTestSuite()
    {
        std::string why;
        s_card = SharedCard(ECardKind::Fat32, why);
        if (s_card == nullptr) {
            s_why = why;
            return;
        }
        int err = 0;
        s_driver = OpenCard(ECardKind::Fat32, CPosixSource::Open(s_card->image, 0, 0, err));
        if (!s_driver) {
            s_why = "the card does not open";
            return;
        }
        CKeepingScanView view;
        int found = 0;
        s_catalog = std::make_unique<CCatalog>(*s_driver);
        ScanClusters(*s_driver, *s_catalog, view, found);
        s_rows = view.rows;
    }
    static void TearDownTestSuite()
    {
        // Users go before what they use: the row pointers first, then the catalog, which was built
        // on the driver, and the driver last.
        s_rows.clear();
        s_catalog.reset();
        s_driver.reset();
    }
    void SetUp() override
    {
        // This check has to come before the assertions: without the tools there is no driver
        // either, and the test would fail instead of being skipped.
        if (!HaveCardTools(ECardKind::Fat32))
            GTEST_SKIP() << "mkfs.fat and mtools are needed";
        ASSERT_TRUE(s_driver) << s_why;
        // The tests count on this number, such as the 4 items left when one fails. A fatal failure
        // here also keeps the test body from running with no rows.
        ASSERT_EQ(s_rows.size(), 5u) << "four pictures and a film";
    }

    // Saves every row into `folder` (ending in '/'); one line per item: name, outcome, the
    // number of messages shown for it, the first of them.
    static std::string SaveAll(const std::string& folder, EReplaceAnswer answer = EReplaceAnswer::Yes)
    {
        std::ostringstream out;
        CKeepingSaveView view;
        view.answer = answer;
        bool yesToAll = false;
        for (CFSFile* row : s_rows) {
            // The view collects the messages of the whole run, so an item's share is the growth
            // during its save: 2 before and 3 after means one message, at index 2.
            const size_t before = view.errors.size();
            const ESaveOutcome outcome = row->SaveToFolder(*s_driver, folder, view, yesToAll);
            out << row->m_strName << '\t' << OutcomeName(outcome) << '\t' << view.errors.size() - before << '\t'
                << (view.errors.size() > before ? view.errors[before] : "") << '\n';
        }
        return out.str();
    }

    // Reads back the lines of SaveAll. The message is the rest of the line, so it may hold tabs
    // but no line break. A line without a number in its third field makes std::stoi throw.
    static std::vector<SItemReport> Parse(const std::string& text)
    {
        std::vector<SItemReport> items;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            SItemReport r;
            std::string count;
            std::getline(fields, r.name, '\t');
            std::getline(fields, r.outcome, '\t');
            std::getline(fields, count, '\t');
            std::getline(fields, r.error);
            r.errors = std::stoi(count);
            items.push_back(r);
        }
        return items;
    }

    // Finds the card's item by the place where the row starts, not by its name, and cuts it to the
    // length a carver measures. With no match the result is empty, which no saved item equals.
    static std::vector<uint8_t> ItemBytes(CFSFile* row)
    {
        for (const SCardItem& item : s_card->items)
            if (s_driver->ClusterOffset(row->m_nFirstCluster) == item.offset)
                return std::vector<uint8_t>(item.bytes.begin(),
                                            item.bytes.begin() + static_cast<std::ptrdiff_t>(item.length));
        return {};
    }

    static inline const SCard* s_card = nullptr;
    static inline std::string s_why;
    static inline std::unique_ptr<CFSDriver> s_driver;
    static inline std::unique_ptr<CCatalog> s_catalog;
    static inline std::vector<CFSFile*> s_rows;
};

// Root may write into a folder whatever its mode says, so the saving is done in a child that has
// given up root. The second folder is the control: it shows that the same user fails only because
// of the folder's mode.
TEST_F(DestinationFaultTest, ReadOnlyFolderFailsEveryItemOnceAndCreatesNothing)
{
    CTempDir dir;
    // The user "nobody" (when the test runs as root) must reach the folders, not write there.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string readOnly = dir.File("read-only");
    const std::string writable = dir.File("writable");
    ASSERT_TRUE(fs::create_directory(readOnly));
    ASSERT_TRUE(fs::create_directory(writable));
    ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(writable.c_str(), 0777), 0);

    const SChildResult child = RunInChild([&] {
        if (!DropRoot())
            return std::string("cannot give up root");
        // Both runs go through one report, parted by a line of two dashes. The parent cuts there
        // and skips its 3 characters; if the child could not give up root, the missing separator
        // fails the test with the child's message.
        return SaveAll(readOnly + "/") + "--\n" + SaveAll(writable + "/");
    });
    ASSERT_TRUE(child.exited && child.status == 0) << "signal " << child.signal;
    const size_t split = child.report.find("--\n");
    ASSERT_NE(split, std::string::npos) << child.report;
    const std::vector<SItemReport> refused = Parse(child.report.substr(0, split));
    const std::vector<SItemReport> control = Parse(child.report.substr(split + 3));

    ASSERT_EQ(refused.size(), s_rows.size());
    for (const SItemReport& r : refused) {
        EXPECT_EQ(r.outcome, "Failed") << r.name;
        EXPECT_EQ(r.errors, 1) << r.name << ": one message per item";
        EXPECT_NE(r.error.find(readOnly + "/" + r.name), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("Permission denied"), std::string::npos) << r.error;
    }
    EXPECT_TRUE(fs::is_empty(readOnly));
    // The same user saves everything into a folder it may write to.
    ASSERT_EQ(control.size(), s_rows.size());
    for (const SItemReport& r : control)
        EXPECT_EQ(r.outcome, "Written") << r.name << ": " << r.error;
}

// The largest item (the film) and a file-size limit between it and the next largest.
CFSFile* Largest(const std::vector<CFSFile*>& rows)
{
    // The list must not be empty, as the result of max_element is read without a check.
    return *std::max_element(rows.begin(), rows.end(),
                             [](CFSFile* a, CFSFile* b) { return a->GetSize() < b->GetSize(); });
}

// The middle between the two largest sizes: 30000 and 100000 give 65000, so only the largest item
// crosses it. This needs a film clearly larger than the largest picture.
rlim_t LimitBelowTheLargest(const std::vector<CFSFile*>& rows)
{
    uint64_t next = 0;
    for (CFSFile* row : rows)
        if (row != Largest(rows))
            next = std::max(next, row->GetSize());
    return static_cast<rlim_t>((next + Largest(rows)->GetSize()) / 2);
}

TEST_F(DestinationFaultTest, WriteThatFailsMidwayReportsThatItemOnceAndSavesTheOthers)
{
    const rlim_t limit = LimitBelowTheLargest(s_rows);
    // With the failing item last, the test could not show that saving goes on after a failure.
    ASSERT_NE(Largest(s_rows), s_rows.back()) << "an item follows the one that fails";
    CTempDir dir;
    const std::string folder = dir.Path() + "/";
    // The limit cannot be allowed to stay with the test process, so it is set in the child. The
    // parent then reads the saved files and compares them.
    const SChildResult child = RunInChild([&] {
        if (!LimitFileSize(limit))
            return std::string("cannot limit the file size");
        return SaveAll(folder);
    });
    ASSERT_TRUE(child.exited && child.status == 0) << "signal " << child.signal;
    const std::vector<SItemReport> report = Parse(child.report);
    ASSERT_EQ(report.size(), s_rows.size()) << child.report;

    int recovered = 0;
    // SaveAll writes one line per row in the order of the rows, so the same index names the same
    // item in both lists.
    for (size_t i = 0; i < s_rows.size(); ++i) {
        CFSFile* row = s_rows[i];
        const SItemReport& r = report[i];
        SCOPED_TRACE(row->m_strName);
        const std::vector<uint8_t> saved = ReadFileBytes(folder + row->m_strName);
        // The system fills the file up to the limit and refuses the next write, which is why the
        // size on disk is exactly the limit.
        if (row->GetSize() > limit) {
            EXPECT_EQ(r.outcome, "Failed");
            EXPECT_EQ(r.errors, 1);
            EXPECT_NE(r.error.find("File too large"), std::string::npos) << r.error;
            // What was written before the failure stays, and nothing past the limit.
            EXPECT_EQ(saved.size(), limit);
        } else {
            EXPECT_EQ(r.outcome, "Written");
            EXPECT_EQ(r.errors, 0);
            EXPECT_EQ(saved, ItemBytes(row));
            ++recovered;
        }
    }
    EXPECT_EQ(recovered, 4) << "every other item, also those after the one that failed, is saved";
}

// The same fault through the real program. The limit worked out from the rows scanned here fits
// because the program reads the same image. It holds for files and not for the pipe, so the output
// arrives whole.
TEST_F(DestinationFaultTest, CommandLineSaysWhichItemFailedAndCountsTheRest)
{
    const rlim_t limit = LimitBelowTheLargest(s_rows);
    CTempDir dir;
    std::string output;
    const int status = RunLimited({LUMISAVE_CLI, "recover", s_card->image, "--to", dir.File("out"), "--overwrite"},
                                  limit, output);
    EXPECT_EQ(status, 1) << "exit status 1: some items could not be written\n" << output;
    const std::string failing = Largest(s_rows)->m_strName;
    EXPECT_NE(output.find(failing + "\tfailed: Cannot write " + dir.File("out") + "/" + failing + ": File too large"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Recover 4 pictures"), std::string::npos) << output;
}

// The link's target does not exist, so a save that followed the link would create it. That makes
// its absence afterwards the proof, even though the view answers yes to replacing.
TEST_F(DestinationFaultTest, LinkPlantedUnderAnItemsNameIsNotFollowed)
{
    CTempDir dir;
    const std::string folder = dir.File("out");
    ASSERT_TRUE(fs::create_directory(folder));
    const std::string target = dir.File("elsewhere");
    fs::create_symlink(target, folder + "/" + s_rows[0]->m_strName);

    const std::vector<SItemReport> report = Parse(SaveAll(folder + "/"));
    ASSERT_EQ(report.size(), s_rows.size());
    EXPECT_EQ(report[0].outcome, "Failed");
    EXPECT_EQ(report[0].errors, 1);
    EXPECT_FALSE(fs::exists(target)) << "nothing is written where the link points";
    for (size_t i = 1; i < report.size(); ++i)
        EXPECT_EQ(report[i].outcome, "Written") << report[i].name;
}

// An output that takes `accept` bytes, then fails every write.
class CFailingOutput : public COutputFile {
public:
    explicit CFailingOutput(uint64_t accept) : m_nAccept(accept) {}
    bool Write(const uint8_t* data, uint32_t length) override
    {
        ++calls;
        // Counted before this call can set `failed`, so the first failing write is not included,
        // only those that come after it.
        if (failed)
            ++writesAfterFailure;
        // What still fits: with 10 accepted and 8 held, a write of 5 stores 2 bytes and fails. The
        // inner minimum keeps the unsigned subtraction from wrapping below zero.
        const uint64_t room = m_nAccept - std::min<uint64_t>(m_nAccept, bytes.size());
        bytes.insert(bytes.end(), data, data + std::min<uint64_t>(room, length));
        // A write that exactly fills the room succeeds, so an output that accepts the item's full
        // size never fails.
        if (length > room) {
            failed = true;
            m_error = Failure("Cannot write: injected failure");
            return false;
        }
        return true;
    }
    bool SetLength(uint64_t) override { return !failed; }

    std::vector<uint8_t> bytes;
    int calls = 0;
    int writesAfterFailure = 0;
    bool failed = false;

private:
    uint64_t m_nAccept;
};

TEST_F(DestinationFaultTest, OutputFailingAtAnyPointEndsTheCopyThere)
{
    CFSFile* film = nullptr;
    for (CFSFile* row : s_rows)
        if (row->m_strType == "AVI")
            film = row;
    ASSERT_NE(film, nullptr);
    const std::vector<uint8_t> expected = ItemBytes(film);
    const uint64_t size = film->GetSize();
    // Failure at the first byte, after one byte, in the middle and one byte short of the end; the
    // full size is the control that has to complete.
    for (uint64_t accept : {uint64_t{0}, uint64_t{1}, size / 2, size - 1, size}) {
        SCOPED_TRACE(accept);
        CFailingOutput out(accept);
        CKeepingSaveView view;
        bool damaged = false;
        const ECopyResult result = film->WriteData(*s_driver, out, &view, damaged);
        EXPECT_EQ(result, accept < size ? ECopyResult::OutputFailed : ECopyResult::Complete);
        EXPECT_EQ(out.writesAfterFailure, 0) << "no write after the one that failed";
        EXPECT_EQ(view.steps, accept < size ? 0 : 1) << "only a complete item moves the overall bar";
        EXPECT_FALSE(damaged);
        // Has to be fatal: the comparison below reads as many expected bytes as were written and
        // would run past their end. Together the two checks show that the output holds an unbroken
        // beginning of the film.
        ASSERT_LE(out.bytes.size(), expected.size());
        EXPECT_TRUE(std::equal(out.bytes.begin(), out.bytes.end(), expected.begin()));
    }
}

}  // namespace
