#pragma once
// A scan view that only keeps the rows it is given.
#include <vector>

#include "items/Views.h"

class CRowsScanView : public IScanView {
public:
    void SetStatusText(const std::string&) override {}
    void SetCountText(const std::string&) override {}
    void SetProgressRange(uint32_t) override {}
    void SetProgressPos(uint32_t) override {}
    void AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture>) override { rows.push_back(item); }
    std::vector<CFSFile*> rows;
};
