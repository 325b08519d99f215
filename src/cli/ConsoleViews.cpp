/*
 * Shows a scan and a recovery on the console: progress goes to standard error, results to standard
 * output or, for a recovery with JSON, into a string. A progress line is drawn without a newline
 * and noted in m_bLineOpen, so whatever prints next must first go through CloseProgressLine. In a
 * recovery ItemStarted sets the name to show, ItemSaved and ShowFileError leave hashes and an
 * error behind, and ItemEnded uses both up to report the outcome. Progress is drawn only if
 * standard error is a terminal.
 */
#include "cli/ConsoleViews.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "items/DirEntry.h"
#include "cli/Json.h"
#include "fs/FSDriver.h"

namespace {
// Limits both progress lines to about ten redraws a second, however often a position is reported.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Wipes a progress line left open on the terminal, so the next output starts clean.
void CloseProgressLine(bool& lineOpen)
{
    // The carriage return goes to the line's start and the escape sequence erases to its end. The
    // flag is set only after drawing on a terminal, so no escape codes reach a redirected log.
    if (lineOpen)
        std::fprintf(stderr, "\r\033[K");
    lineOpen = false;
}
}

CConsoleScanView::CConsoleScanView(const CFSDriver& driver, bool printRows)
    : m_driver(driver), m_bPrintRows(printRows), m_bTerminal(::isatty(STDERR_FILENO) == 1)
{
}

void CConsoleScanView::SetStatusText(const std::string& text)
{
    // On a terminal a status line would break into the progress line, so the text is shown only
    // when output is redirected.
    if (!m_bTerminal)
        std::fprintf(stderr, "%s\n", text.c_str());
}

void CConsoleScanView::SetCountText(const std::string& text) { m_strCount = text; }

void CConsoleScanView::SetProgressPos(uint32_t pos)
{
    if (!m_bTerminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    // A position at or past the range is drawn even within the 100 ms, so the line does not stay
    // at 99 %.
    if (now - m_lastDraw < kRedrawEvery && pos < m_nRange)
        return;
    m_lastDraw = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double percent = m_nRange ? 100.0 * pos / m_nRange : 100.0;
    // The conversion to double comes first, so that the product cannot overflow 32 bits. 250000
    // clusters of 32768 bytes make 8192 MB; after 80 s that is 102.4 MB/s, averaged since the view
    // was made.
    const double mb = double(pos) * m_driver.BytesPerCluster() / 1e6;
    const double rate = seconds > 0 ? mb / seconds : 0;
    // Assumes the rest goes at the average speed so far: 250 of 1000 clusters in 30 s leave 30 *
    // 750 / 250 = 90 s. The conditions prevent a division by zero and an unsigned subtraction that
    // wraps.
    const double left = pos > 0 && m_nRange > pos ? seconds * (m_nRange - pos) / pos : 0;
    const uint64_t refused = m_driver.Source() != nullptr ? m_driver.Source()->RefusedBytes() : 0;
    // Rounds up, so that 512 refused bytes show as 1 KiB and not as 0.
    const std::string unreadable =
        refused == 0 ? std::string() : "  " + std::to_string((refused + 1023) / 1024) + " KiB unreadable";
    std::fprintf(stderr, "\r\033[KScanning cluster %s  %5.1f%%  %6.1f MB/s  %3.0f s left  %zu found%s",
                 m_strCount.c_str(), percent, rate, left, m_rows.size(), unreadable.c_str());
    std::fflush(stderr);
    m_bLineOpen = true;
}

void CConsoleScanView::AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture>)
{
    // Kept even when rows are not printed, since the progress line counts them and Rows() hands
    // them out. Only the pointer is stored: the item must outlive its use through Rows().
    m_rows.push_back(item);
    if (!m_bPrintRows)
        return;
    CloseProgressLine(m_bLineOpen);
    const std::string date = item->m_bFileTimes ? DateText(item->m_tModified) : std::string();
    // An unknown date is printed as "-", which keeps five tab-separated columns in each row.
    std::printf("%s\t%s\t%s\t%s\t%s\n", ItemPath(*item).c_str(), item->GetSizeText(false).c_str(),
                item->GetQualityText().c_str(), StateText(item->m_found).c_str(), date.empty() ? "-" : date.c_str());
    std::fflush(stdout);
}

void CConsoleScanView::Finish() { CloseProgressLine(m_bLineOpen); }

CConsoleSaveView::CConsoleSaveView(EExisting existing, size_t total, bool json)
    : m_existing(existing), m_bJson(json), m_bTerminal(::isatty(STDERR_FILENO) == 1), m_nTotal(total)
{
}

void CConsoleSaveView::SetItemPos(uint64_t pos)
{
    if (!m_bTerminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastDraw < kRedrawEvery && pos < m_nItemSize)
        return;
    m_lastDraw = now;
    const double itemPercent = m_nItemSize ? 100.0 * pos / m_nItemSize : 100.0;
    // The item in work is the one after those done: with 2 of 10 done it shows 3/10. The minimum
    // keeps it from showing 11/10 once the last is counted.
    std::fprintf(stderr, "\r\033[KRecovering %zu/%zu  %s  %5.1f%%", std::min(m_nDone + 1, m_nTotal), m_nTotal,
                 m_strCurrent.c_str(), itemPercent);
    std::fflush(stderr);
    m_bLineOpen = true;
}

namespace {
const char* OutcomeWord(ESaveOutcome o)
{
    switch (o) {
    case ESaveOutcome::Written: return "saved";
    case ESaveOutcome::WrittenDamaged: return "damaged";
    case ESaveOutcome::KeptExisting: return "kept";
    case ESaveOutcome::Stopped: return "stopped";
    case ESaveOutcome::Failed: return "failed";
    }
    return "";
}
}  // namespace

void CConsoleSaveView::ItemStarted(const CFSFile& item) { m_strCurrent = ItemPath(item); }

void CConsoleSaveView::ItemSaved(const CFSFile& item, const SSavedFile& saved)
{
    // Held until ItemEnded, which puts them into the item's JSON, so this call has to come before
    // that one.
    m_lastHashes = saved.hashes;
    if (m_report != nullptr)
        m_report->Saved(item, saved);
}

void CConsoleSaveView::ItemEnded(const CFSFile& item, ESaveOutcome outcome)
{
    CloseProgressLine(m_bLineOpen);
    // Taking and clearing in one step keeps one item's error or hashes from showing up under the
    // next.
    const std::string error = std::exchange(m_strLastError, std::string());
    const SFileHashes hashes = std::exchange(m_lastHashes, SFileHashes{});
    const std::string path = ItemPath(item);
    const char* name = path.c_str();
    if (m_bJson) {
        // Hashes are given only for files written to the end; a stopped file holds just a part.
        const bool written = outcome == ESaveOutcome::Written || outcome == ESaveOutcome::WrittenDamaged;
        m_strJson += std::string(m_strJson.empty() ? "" : ",") + "{\"name\":" + JsonString(item.m_strName) +
                     ",\"path\":" + JsonString(path) +
                     ",\"result\":" + JsonString(OutcomeWord(outcome)) +
                     (written ? ",\"md5\":" + JsonString(hashes.md5) + ",\"sha256\":" + JsonString(hashes.sha256)
                              : std::string()) +
                     (error.empty() ? "" : ",\"error\":" + JsonString(error)) + "}";
        return;
    }
    switch (outcome) {
    case ESaveOutcome::WrittenDamaged: std::printf("%s\tdamaged: unreadable sectors were written as zeros\n", name); break;
    case ESaveOutcome::KeptExisting: std::printf("%s\tkept: a file of this name already exists\n", name); break;
    case ESaveOutcome::Failed: std::printf("%s\tfailed: %s\n", name, error.c_str()); break;
    case ESaveOutcome::Stopped: std::printf("%s\tstopped: the file holds what was written so far\n", name); break;
    case ESaveOutcome::Written: std::printf("%s\tsaved\n", name); break;
    }
    std::fflush(stdout);
}

EReplaceAnswer CConsoleSaveView::AskReplace(const std::string& message)
{
    switch (m_existing) {
    case EExisting::Overwrite: return EReplaceAnswer::YesToAll;
    case EExisting::Keep: return EReplaceAnswer::No;
    case EExisting::Ask: break;
    }
    // The question is written to standard error but answered on standard input, so it is the
    // latter that must be a terminal.
    if (::isatty(STDIN_FILENO) != 1)
        return EReplaceAnswer::No;  // nobody to ask: the existing file is kept
    CloseProgressLine(m_bLineOpen);
    // Asks again until an answer is recognised. Case matters: "n" keeps this file, "N" keeps all.
    // End of input counts as no, which also ends the loop.
    for (;;) {
        std::fprintf(stderr, "%s\n[y]es / yes to [a]ll / [n]o / no to all [N]? ", message.c_str());
        std::fflush(stderr);
        std::string answer;
        if (!std::getline(std::cin, answer))
            return EReplaceAnswer::No;
        if (answer == "y" || answer == "yes")
            return EReplaceAnswer::Yes;
        if (answer == "a" || answer == "all" || answer == "yes to all")
            return EReplaceAnswer::YesToAll;
        if (answer == "n" || answer == "no")
            return EReplaceAnswer::No;
        if (answer == "N" || answer == "no to all" || answer == "none")
            return EReplaceAnswer::NoToAll;
    }
}
