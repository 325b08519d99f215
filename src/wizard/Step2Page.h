#pragma once
// The scan page: runs the scan of the chosen drive as the background job, shows its
// progress and every picture found as a tile named after its item, and lets the user show
// one folder's tiles or all of them, choose the tiles to save (mouse, "Select all", the
// context menu) and preview one. Only shown tiles are ever selected: a tile another folder
// hides leaves the selection, so what is saved is what the user sees chosen. Entries whose
// data was written over are no pictures: they are not counted, are shown only on their own
// ("Written over") and can never be selected.
#include <QImage>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "items/Catalog.h"
#include "items/Views.h"
#include "wizard/JobPage.h"

#include "wizard/ItemTexts.h"

class CBusyIndicator;
class CThumbnailQueue;
class CFSDriver;
class CFSFile;
class CFolderFilter;
class CFolderModel;
class CResultModel;
class CTileFilterBar;
class CUiFlusher;
class QAction;
class QCheckBox;
class QComboBox;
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
    // Another page is shown: the thumbnails still waiting are forgotten, so that they do not
    // read the card beside the save; the list asks again when it is shown.
    void OnPageLeft();
    bool DoWork(std::stop_token stop) override;  // worker thread

    // IScanView, worker thread: recorded, then applied on the UI thread in batches.
    void SetStatusText(const std::string& text) override;
    void SetCountText(const std::string& text) override;
    void SetProgressRange(uint32_t high) override;
    void SetProgressPos(uint32_t pos) override;
    void AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture> thumbnail) override;
    void RowRenamed(CFSFile* item) override;

    int SelectedCount() const;
    // The selected tiles' items, in the order found.
    std::vector<CFSFile*> SelectedItems() const;
    // Every shown tile that can be chosen.
    void SelectAll();
    // Of the shown tiles.
    void InvertSelection();
    // Whether Preview may run: the scan has ended and the first selected tile decoded.
    bool OnUpdatePreview() const;
    void OnPreview();
    void StopAnimation();
    // The rows point into drivers that are about to be deleted.
    void ForgetResults();

    // The tiles in view whose thumbnails are still to come.
    int WaitingTilesInView() const;

    // The list shows Shown(): Results() through the folder filter.
    QListView* ResultList() const { return m_pList; }
    CResultModel* Results() const { return m_pModel; }
    CFolderFilter* Shown() const { return m_pFilter; }
    // The folder chooser above the list, and its rows.
    QComboBox* FolderBox() const { return m_pFolderBox; }
    CFolderModel* Folders() const { return m_pFolders; }
    QLabel* StatusLabel() const { return m_pStatus; }
    QLabel* CounterLabel() const { return m_pCounter; }
    QProgressBar* ProgressBar() const { return m_pProgress; }
    QLabel* SourceNotesLabel() const { return m_pSourceNotes; }
    QCheckBox* SelectAllBox() const { return m_pSelectAll; }
    // The kind, state, date, size, order and name controls over the tiles.
    CTileFilterBar* FilterBar() const { return m_pFilterBar; }
    // "120 of 1532 shown"; "3 selected, 12.4 MB".
    QLabel* ShownCountLabel() const { return m_pShownCount; }
    QLabel* SelectionLabel() const { return m_pSelection; }
    // The context menu (Preview, Select All, Invert Selection).
    QMenu* ContextMenu() const { return m_pMenu; }
    QAction* PreviewAction() const { return m_pPreviewAction; }

    CFSDriver* m_pDriver = nullptr;
    // The last scan's catalog: the rows shown are its entries.
    std::unique_ptr<CCatalog> m_pCatalog;
    int m_nFound = 0;  // the worker's while a scan runs
    // When the last scan began and ended (Unix seconds; the worker's while it runs).
    std::atomic<int64_t> m_tScanStart{0};
    std::atomic<int64_t> m_tScanEnd{0};
    bool m_bAnimOpen = false;

private:
    struct SPendingRow {
        CFSFile* item;
        QImage cell;  // null: drawn with its type's icon on the UI thread
        SItemTexts texts;
        bool cellWanted = false;  // a whole picture whose thumbnail is made once it is shown
    };
    struct SPendingRename {
        CFSFile* item;
        SItemTexts texts;
    };
    struct SPending {
        std::optional<std::string> status, count;
        std::optional<uint32_t> range, pos;
        std::vector<SPendingRow> rows;
        std::vector<SPendingRename> renamed;  // after the rows: a rename follows its row
    };

    void Flush();
    void AppendRows(std::vector<SPendingRow> pending);
    void OnScanEnded(int found);
    // A new scan's thumbnails: the old queue and its late answers are gone.
    void RestartThumbnails();
    // What making a row's thumbnail told of its item: no thumbnail (rated "Poor"), or the
    // picture's size, a film's frame size and duration (for its tooltip).
    struct SShownFacts {
        const CFSFile* item = nullptr;
        bool failed = false;
        uint32_t width = 0, height = 0;
        double seconds = 0;
    };
    void OnThumbnail(uint64_t run, const QImage& cell, const SShownFacts& facts);
    // Only once the scan has ended: until then the scan's worker may read the item's texts.
    void ApplyShownFacts(const SShownFacts& facts);
    void ShowMenu(const QPoint& globalPos);
    void OnSelectAllToggled();
    void OnFolderChosen(int row);
    void OnFilterChanged();
    void UpdateShownCount();
    void UpdateSelectionText();
    // The "Select all" box is ticked when every shown tile that can be chosen is.
    void UpdateSelectAllBox();
    // A row more (or fewer, `count` negative) under its folder or among those written over.
    void CountRow(const SItemTexts& texts, int count);
    // The source row of each selected tile, in the order found.
    std::vector<int> SelectedRows() const;

    QListView* m_pList;
    CResultModel* m_pModel;
    CFolderFilter* m_pFilter;
    CFolderModel* m_pFolders;
    QComboBox* m_pFolderBox;
    QLabel* m_pStatus;
    QLabel* m_pCounter;
    QLabel* m_pSourceNotes;
    QProgressBar* m_pProgress;
    QCheckBox* m_pSelectAll;
    CTileFilterBar* m_pFilterBar;
    QLabel* m_pShownCount;
    QLabel* m_pSelection;
    CBusyIndicator* m_pBusy;
    QMenu* m_pMenu;
    QAction* m_pPreviewAction;
    CUiFlusher* m_pFlusher;

    std::mutex m_mutex;
    SPending m_pending;

    std::unique_ptr<CThumbnailQueue> m_pThumbnails;
    uint64_t m_nThumbnailRun = 0;
    bool m_bScanEnded = false;
    std::vector<SShownFacts> m_lateFacts;  // told while the scan ran
};
