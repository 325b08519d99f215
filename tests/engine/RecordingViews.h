#pragma once
// Scan and save views for the tests: they record what the engine shows and answer its
// questions from a script, and can act (ask for a stop) at a chosen moment.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "items/Catalog.h"
#include "items/DirEntry.h"
#include "items/Views.h"

class CRecordingScanView : public IScanView {
public:
    void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
    void SetCountText(const std::string& text) override { countTexts.push_back(text); }
    void SetProgressRange(uint32_t high) override { range = high; }
    void SetProgressPos(uint32_t pos) override { position = pos; }
    void AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture> thumbnail) override;
    void RowRenamed(CFSFile* item) override { renamed.push_back(item); }

    std::vector<std::string> statusTexts;
    std::vector<std::string> countTexts;
    uint32_t range = 0;
    uint32_t position = 0;
    std::vector<CFSFile*> rows;
    std::vector<std::shared_ptr<const CPicture>> thumbnails;
    std::vector<CFSFile*> renamed;  // rows told again, in order
    // Called after each row is recorded, with the number of rows so far.
    std::function<void(size_t)> onRow;
};

class CScriptedSaveView : public ISaveView {
public:
    void SetItemRange(uint64_t size) override { itemRange = size; }
    void SetItemPos(uint64_t pos) override;
    void StepSaveProgress() override;
    // Takes the next scripted answer; a question nobody scripted is a test failure (No).
    EReplaceAnswer AskReplace(const std::string& message) override;
    void ShowFileError(const std::string& message) override { errors.push_back(message); }

    std::deque<EReplaceAnswer> answers;
    std::vector<std::string> questions;
    std::vector<std::string> errors;
    uint64_t itemRange = 0;
    uint64_t itemPos = 0;
    int steps = 0;
    std::function<void(uint64_t)> onItemPos;
    std::function<void(int)> onStep;
};

struct SScanResult {
    std::shared_ptr<CCatalog> catalog;  // holds the rows
    bool completed = false;
    int found = 0;
    std::vector<CFSFile*> rows;
};

struct SScanOptions;

// Runs the driver's scan with a recording view.
SScanResult ScanVolume(CFSDriver& driver, CRecordingScanView& view, std::stop_token stop = {});
// The same, looking for the kinds `options` names.
SScanResult ScanVolume(CFSDriver& driver, CRecordingScanView& view, const SScanOptions& options);
SScanResult ScanVolume(CFSDriver& driver);
// The row whose item begins at `cluster`, or null.
const CFSFile* RowAt(const SScanResult& scan, uint32_t cluster);
// A listed item's bytes, read whole from `volume`; a read that fails or finds damage fails the test.
std::vector<uint8_t> ReadWholeItem(CDriver& volume, const CFSFile& item);
// `folder` with a trailing '/', as SaveToFolder wants it.
std::string FolderArg(const std::string& folder);
