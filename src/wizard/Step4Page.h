#pragma once
// The save page: writes every tile chosen on the scan page into the destination folder as
// the background job, with a bar for the current picture and one for the whole save.
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "items/DfxmlReport.h"
#include "items/Views.h"
#include "wizard/JobPage.h"

class CFSFile;
class CUiFlusher;
class QLabel;
class QLineEdit;
class QProgressBar;

class CStep4Page : public CJobPage, public ISaveView {
    Q_OBJECT
public:
    explicit CStep4Page(QWidget* parent = nullptr);
    ~CStep4Page() override;

    void OnSetActive() override;
    bool DoWork(std::stop_token stop) override;  // worker thread

    // ISaveView, worker thread. Progress is recorded and applied in batches; the two
    // questions wait for the user's answer on the UI thread.
    void SetItemRange(uint64_t size) override;
    void SetItemPos(uint64_t pos) override;
    void StepSaveProgress() override;
    EReplaceAnswer AskReplace(const std::string& message) override;
    void ShowFileError(const std::string& message) override;
    void ItemSaved(const CFSFile& item, const SSavedFile& saved) override;
    // What the last save wrote, for its report; null before a save, and while one runs.
    const CReportCollector* Report() const { return m_bJobDone && m_report ? &*m_report : nullptr; }

    QLabel* CounterLabel() const { return m_pCounter; }
    QProgressBar* PictureBar() const { return m_pPictureBar; }
    QProgressBar* OverallBar() const { return m_pOverallBar; }
    QLineEdit* FolderEdit() const { return m_pFolderEdit; }

    QString m_strFolder;
    // What became of the chosen items: written (damaged ones among them), kept because a
    // file of the name existed and the user said No, or not written for an error. An item
    // a stop cut short is none of these.
    std::atomic<int> m_nSaved{0};
    std::atomic<int> m_nDamaged{0};
    std::atomic<int> m_nKept{0};
    std::atomic<int> m_nFailed{0};
    int m_nSelected = 0;

private:
    struct SPending {
        std::optional<uint64_t> itemRange, itemPos;
        int stepped = 0;
        bool finished = false;
    };
    void Flush();
    void OnSaveEnded();

    QLabel* m_pCounter;
    QProgressBar* m_pPictureBar;
    QProgressBar* m_pOverallBar;
    QLineEdit* m_pFolderEdit;
    CUiFlusher* m_pFlusher;

    // What the job saves: the chosen items in list order and the folder, taken on the UI
    // thread when the save starts (the worker touches no widget).
    std::vector<CFSFile*> m_items;
    std::string m_folder;
    SSaveOptions m_options;
    CDriver* m_pVolume = nullptr;
    std::optional<CReportCollector> m_report;  // the worker's while a save runs

    std::mutex m_mutex;
    SPending m_pending;
    uint64_t m_nItemSize = 0;  // UI thread: the current picture's size, for the bar's scale
    int m_nItemShift = 0;
};
