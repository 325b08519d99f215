/*
 * Records what is reported through the two view interfaces in public fields, which a test can read
 * afterwards. Plain values keep the latest call, while rows, questions and errors grow in call
 * order. The fields have no lock, so reading them during a run on another thread needs
 * synchronization outside.
 */
#pragma once
// The scan and save views of the hardening tests: they keep what the engine shows.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "items/DirEntry.h"
#include "items/Views.h"

class CKeepingScanView : public IScanView {
public:
    void SetStatusText(const std::string& text) override { status = text; }
    void SetCountText(const std::string& text) override { count = text; }
    void SetProgressRange(uint32_t high) override { range = high; }
    void SetProgressPos(uint32_t pos) override { position = pos; }
    void AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture>) override { rows.push_back(item); }

    std::string status;
    std::string count;
    uint32_t range = 0;
    uint32_t position = 0;
    // Borrowed pointers: the view never frees the items, so a row is usable only while its item
    // lives.
    std::vector<CFSFile*> rows;
};

class CKeepingSaveView : public ISaveView {
public:
    void SetItemRange(uint64_t size) override { itemRange = size; }
    void SetItemPos(uint64_t pos) override { itemPos = pos; }
    void StepSaveProgress() override { ++steps; }
    EReplaceAnswer AskReplace(const std::string& message) override
    {
        questions.push_back(message);
        return answer;
    }
    void ShowFileError(const std::string& message) override { errors.push_back(message); }

    // Set this before the run to choose the reply; each question gets the same one.
    EReplaceAnswer answer = EReplaceAnswer::Yes;
    uint64_t itemRange = 0;
    uint64_t itemPos = 0;
    int steps = 0;
    std::vector<std::string> questions;
    std::vector<std::string> errors;
};
