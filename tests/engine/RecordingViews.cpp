/*
 * Keeps what a scan or save tells its view, and runs a whole scan in one call. The view callbacks
 * store first and call the test's hook after, so a hook sees the new state and can request a stop
 * mid-run. ScanVolume copies the rows out of the view beside their catalog, so they outlive the
 * view.
 */
#include "RecordingViews.h"

#include "jobs/ScanClusters.h"

#include <gtest/gtest.h>

#include "fs/FSDriver.h"
#include "items/ReadItem.h"

void CRecordingScanView::AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture> thumbnail)
{
    rows.push_back(item);
    thumbnails.push_back(std::move(thumbnail));
    if (onRow)
        onRow(rows.size());
}

void CScriptedSaveView::SetItemPos(uint64_t pos)
{
    itemPos = pos;
    if (onItemPos)
        onItemPos(pos);
}

void CScriptedSaveView::StepSaveProgress()
{
    // Counted before the hook runs: the first item saved passes 1, not 0.
    ++steps;
    if (onStep)
        onStep(steps);
}

EReplaceAnswer CScriptedSaveView::AskReplace(const std::string& message)
{
    questions.push_back(message);
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << message;
        // ADD_FAILURE does not return, and front() on an empty deque is undefined, so the call
        // must end here.
        return EReplaceAnswer::No;
    }
    const EReplaceAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

SScanResult ScanVolume(CFSDriver& driver, CRecordingScanView& view, std::stop_token stop)
{
    SScanResult result;
    result.catalog = std::make_shared<CCatalog>(driver);
    result.completed = ScanClusters(driver, *result.catalog, view, result.found, stop);
    result.rows = view.rows;
    return result;
}

SScanResult ScanVolume(CFSDriver& driver, CRecordingScanView& view, const SScanOptions& options)
{
    SScanResult result;
    result.catalog = std::make_shared<CCatalog>(driver);
    result.completed = ScanClusters(driver, *result.catalog, view, result.found, options);
    result.rows = view.rows;
    return result;
}

SScanResult ScanVolume(CFSDriver& driver)
{
    CRecordingScanView view;
    return ScanVolume(driver, view);
}

std::string FolderArg(const std::string& folder) { return folder.back() == '/' ? folder : folder + "/"; }

const CFSFile* RowAt(const SScanResult& scan, uint32_t cluster)
{
    // If several rows begin at the cluster, the earliest listed wins.
    for (const CFSFile* row : scan.rows)
        if (row->m_nFirstCluster == cluster)
            return row;
    return nullptr;
}

std::vector<uint8_t> ReadWholeItem(CDriver& volume, const CFSFile& item)
{
    std::vector<uint8_t> bytes(item.m_found.length);
    bool damaged = false;
    // EXPECT, since ASSERT cannot return from a non-void function; the bytes are returned even
    // after a failure.
    EXPECT_TRUE(ReadItem(volume, item.m_found, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), damaged));
    EXPECT_FALSE(damaged);
    return bytes;
}
