#pragma once
// The scan page: runs the scan of the chosen drive as the background job, shows its
// progress and every picture found as a tile, and lets the user choose the tiles to save
// (mouse, "Select all", the context menu) and preview one.
#include <QImage>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "items/Catalog.h"
#include "items/Views.h"
#include "wizard/JobPage.h"

class CBusyIndicator;
class CFSDriver;
class CFSFile;
class CResultModel;
class CUiFlusher;
class QAction;
class QCheckBox;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;

class CStep2Page : public CJobPage, public IScanView {
    Q_OBJECT
public:
    explicit CStep2Page(QWidget* parent = nullptr);
    ~CStep2Page() override;

    void OnSetActive() override;
    bool DoWork(std::stop_token stop) override;  // worker thread

    // IScanView, worker thread: recorded, then applied on the UI thread in batches.
    void SetStatusText(const std::string& text) override;
    void SetCountText(const std::string& text) override;
    void SetProgressRange(uint32_t high) override;
    void SetProgressPos(uint32_t pos) override;
    void AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture> thumbnail) override;

    int SelectedCount() const;
    // The selected tiles' items, in list order.
    std::vector<CFSFile*> SelectedItems() const;
    void SelectAll();
    void InvertSelection();
    // Whether Preview may run: the scan has ended and the first selected tile decoded.
    bool OnUpdatePreview() const;
    void OnPreview();
    void StopAnimation();
    // The rows point into drivers that are about to be deleted.
    void ForgetResults();

    QListView* ResultList() const { return m_pList; }
    CResultModel* Results() const { return m_pModel; }
    QLabel* StatusLabel() const { return m_pStatus; }
    QLabel* CounterLabel() const { return m_pCounter; }
    QProgressBar* ProgressBar() const { return m_pProgress; }
    QCheckBox* SelectAllBox() const { return m_pSelectAll; }
    // The context menu (Preview, Select All, Invert Selection).
    QMenu* ContextMenu() const { return m_pMenu; }
    QAction* PreviewAction() const { return m_pPreviewAction; }

    CFSDriver* m_pDriver = nullptr;
    // The last scan's catalog: the rows shown are its entries.
    std::unique_ptr<CCatalog> m_pCatalog;
    int m_nFound = 0;  // the worker's while a scan runs
    bool m_bAnimOpen = false;

private:
    struct SPendingRow {
        CFSFile* item;
        QImage cell;  // null: a film, drawn with its type's icon on the UI thread
    };
    struct SPending {
        std::optional<std::string> status, count;
        std::optional<uint32_t> range, pos;
        std::vector<SPendingRow> rows;
    };

    void Flush();
    void OnScanEnded(int found);
    void ShowMenu(const QPoint& globalPos);
    void OnSelectAllClicked();

    QListView* m_pList;
    CResultModel* m_pModel;
    QLabel* m_pStatus;
    QLabel* m_pCounter;
    QProgressBar* m_pProgress;
    QCheckBox* m_pSelectAll;
    CBusyIndicator* m_pBusy;
    QMenu* m_pMenu;
    QAction* m_pPreviewAction;
    CUiFlusher* m_pFlusher;

    std::mutex m_mutex;
    SPending m_pending;
};
