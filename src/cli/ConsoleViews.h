#pragma once
// The scan and save views of the command line: a progress line on a terminal, plain lines
// otherwise; results on standard output.
#include <chrono>
#include <functional>
#include <utility>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "items/DfxmlReport.h"
#include "items/Views.h"

class CFSDriver;

class CConsoleScanView : public IScanView {
public:
    CConsoleScanView(const CFSDriver& driver, bool printRows);
    void SetStatusText(const std::string& text) override;
    void SetCountText(const std::string& text) override;
    void SetProgressRange(uint32_t high) override { m_nRange = high; }
    void SetProgressPos(uint32_t pos) override;
    void AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture> thumbnail) override;
    // Ends the progress line.
    void Finish();
    const std::vector<CFSFile*>& Rows() const { return m_rows; }

private:
    const CFSDriver& m_driver;
    bool m_bPrintRows;
    bool m_bTerminal;
    uint32_t m_nRange = 0;
    std::string m_strCount;
    std::vector<CFSFile*> m_rows;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastDraw{};
    bool m_bLineOpen = false;
};

class CConsoleSaveView : public ISaveView {
public:
    // With `json`, each item's outcome is collected for the summary instead of printed.
    CConsoleSaveView(EExisting existing, size_t total, bool json = false);
    // One line per item: its name and what became of it.
    void ItemStarted(const CFSFile& item) override;
    void ItemEnded(const CFSFile& item, ESaveOutcome outcome) override;
    // Keeps the written file's hashes for its JSON line, and passes it on to a report.
    void ItemSaved(const CFSFile& item, const SSavedFile& saved) override;
    void SetReport(CReportCollector* report) { m_report = report; }
    // The items' outcomes as a JSON array's elements.
    const std::string& Json() const { return m_strJson; }
    // Called before each item is begun, on the saving thread.
    void SetBetweenItems(std::function<void()> between) { m_betweenItems = std::move(between); }
    void BetweenItems() override
    {
        if (m_betweenItems)
            m_betweenItems();
    }
    void SetItemRange(uint64_t size) override { m_nItemSize = size; }
    void SetItemPos(uint64_t pos) override;
    void StepSaveProgress() override { ++m_nDone; }
    EReplaceAnswer AskReplace(const std::string& message) override;
    void ShowFileError(const std::string& message) override { m_strLastError = message; }

private:
    EExisting m_existing;
    CReportCollector* m_report = nullptr;
    SFileHashes m_lastHashes;
    bool m_bJson;
    std::string m_strJson;
    bool m_bTerminal;
    size_t m_nTotal;
    size_t m_nDone = 0;
    uint64_t m_nItemSize = 0;
    std::string m_strCurrent;
    std::string m_strLastError;
    std::chrono::steady_clock::time_point m_lastDraw{};
    bool m_bLineOpen = false;
    std::function<void()> m_betweenItems;
};
