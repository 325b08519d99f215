#include "wizard/Step2Page.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "carve/FormatSet.h"
#include "items/DirEntry.h"
#include "items/Catalog.h"
#include "preview/ItemSource.h"
#include "jobs/ScanClusters.h"
#include "preview/Picture.h"
#include "preview/ThumbnailQueue.h"
#include "fs/FSDriver.h"
#include "io/SectorSource.h"
#include "wizard/BusyIndicator.h"
#include "wizard/FolderFilter.h"
#include "wizard/FolderModel.h"
#include "wizard/Pictures.h"
#include "wizard/PreviewDialog.h"
#include "wizard/ResultModel.h"
#include "wizard/TileDelegate.h"
#include "wizard/TileFilterBar.h"
#include "wizard/Thumbnail.h"
#include "wizard/UiFlusher.h"
#include "wizard/WaitCursor.h"
#include "wizard/WizardButtons.h"

namespace {
// Rows and progress arriving within this time reach the list together.
constexpr int kFlushIntervalMs = 15;

// The progress bar counts in int. Clamping keeps a value such as 3,000,000,000 at 2,147,483,647,
// where a plain cast would make it negative.
int ToBarValue(uint32_t value) { return int(std::min<uint32_t>(value, uint32_t(INT32_MAX))); }
}  // namespace


CStep2Page::CStep2Page(QWidget* parent) : CJobPage(parent)
{
    setTitle(QStringLiteral("Searching for recoverable pictures"));
    setSubTitle(QStringLiteral("Wait till the wizzard scans the disk and finds lost pictures. After scan is "
                               "complete, select pictures that you want to recover, and then click 'Next'"));
    setPixmap(QWizard::LogoPixmap, HeaderPixmap());

    m_pModel = new CResultModel(this);
    m_pFilter = new CFolderFilter(this);
    m_pFilter->setSourceModel(m_pModel);
    m_pList = new QListView(this);
    m_pList->setModel(m_pFilter);
    m_pList->setItemDelegate(new CTileDelegate(m_pList));
    m_pList->setAccessibleName(QStringLiteral("Pictures found"));
    // "Select all" shows the state of what is shown: ticked only while all of it is chosen.
    connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateSelectAllBox(); });
    for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_pFilter, changed, this, [this] { UpdateShownCount(); });
    connect(m_pFilter, &QAbstractItemModel::modelReset, this, [this] { UpdateShownCount(); });
    m_pList->setViewMode(QListView::IconMode);
    m_pList->setIconSize(QSize(kCellWidth, kCellHeight));
    m_pList->setGridSize(QSize(kCellWidth + 28, kCellHeight + 34));
    m_pList->setMovement(QListView::Static);
    m_pList->setResizeMode(QListView::Adjust);
    m_pList->setUniformItemSizes(true);
    m_pList->setLayoutMode(QListView::Batched);
    m_pList->setBatchSize(256);
    m_pList->setWordWrap(false);
    m_pList->setTextElideMode(Qt::ElideMiddle);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The selection stays as visible when the list does not have the focus.
    QPalette palette = m_pList->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    m_pList->setPalette(palette);
    connect(m_pList, &QListView::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowMenu(m_pList->viewport()->mapToGlobal(pos)); });
    connect(m_pList, &QListView::doubleClicked, this, [this](const QModelIndex&) { OnPreview(); });

    m_pFolders = new CFolderModel(this);
    m_pFolderBox = new QComboBox(this);
    m_pFolderBox->setModel(m_pFolders);
    // As wide as a usual folder's name; a longer one is elided rather than widening the page.
    m_pFolderBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_pFolderBox->setMinimumContentsLength(28);
    m_pFolderBox->setToolTip(QStringLiteral("Show the pictures of one folder of the card, or all of them"));
    connect(m_pFolderBox, &QComboBox::currentIndexChanged, this, &CStep2Page::OnFolderChosen);
    m_pFolderBox->setAccessibleName(QStringLiteral("Show"));
    auto* showLabel = new QLabel(QStringLiteral("&Show:"), this);
    showLabel->setBuddy(m_pFolderBox);
    m_pShownCount = new QLabel(this);
    m_pShownCount->setObjectName(QStringLiteral("shownCount"));
    m_pFilterBar = new CTileFilterBar(this);
    connect(m_pFilterBar, &CTileFilterBar::Changed, this, &CStep2Page::OnFilterChanged);

    m_pMenu = new QMenu(this);
    m_pPreviewAction = m_pMenu->addAction(QStringLiteral("Preview"));
    m_pMenu->addSeparator();
    QAction* selectAll = m_pMenu->addAction(QStringLiteral("Select &All"));
    QAction* invert = m_pMenu->addAction(QStringLiteral("In&vert Selection"));
    // The item is never greyed; the command is carried out only when it is available.
    connect(m_pPreviewAction, &QAction::triggered, this, [this] {
        if (OnUpdatePreview())
            OnPreview();
    });
    // Enter on the tiles previews the one chosen, as a double click does.
    m_pPreviewAction->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    m_pPreviewAction->setShortcutContext(Qt::WidgetShortcut);
    m_pList->addAction(m_pPreviewAction);
    connect(selectAll, &QAction::triggered, this, &CStep2Page::SelectAll);
    connect(invert, &QAction::triggered, this, &CStep2Page::InvertSelection);

    m_pBusy = new CBusyIndicator(this);
    m_pBusy->hide();
    m_bAnimOpen = true;
    m_pStatus = new QLabel(QStringLiteral("Scanning..."), this);
    m_pCounter = new QLabel(QStringLiteral("/"), this);
    m_pCounter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pSelection = new QLabel(this);
    m_pSelection->setObjectName(QStringLiteral("selectionText"));
    m_pSelectAll = new QCheckBox(QStringLiteral("Select all"), this);
    m_pSelectAll->setLayoutDirection(Qt::RightToLeft);  // the text at the left of the box
    m_pSelectAll->hide();
    // Toggled, not clicked: assistive technology and the keyboard toggle it without a click.
    // The page's own changes of its state are made with its signals blocked.
    connect(m_pSelectAll, &QCheckBox::toggled, this, &CStep2Page::OnSelectAllToggled);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setTextVisible(false);
    m_pProgress->setMaximumHeight(16);
    // What the source said of itself while it was read (an evidence image whose data does
    // not match its stored hash): under the list once the scan has ended.
    m_pSourceNotes = new QLabel(this);
    m_pSourceNotes->setObjectName(QStringLiteral("sourceNotes"));
    m_pSourceNotes->setWordWrap(true);
    m_pSourceNotes->setTextFormat(Qt::PlainText);
    m_pSourceNotes->hide();

    // The counter and the "Select all" box share one place.
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    status->addWidget(m_pBusy);
    status->addWidget(m_pStatus, 1);
    status->addWidget(m_pCounter);
    status->addWidget(m_pSelection);
    status->addWidget(m_pSelectAll);

    auto* folders = new QHBoxLayout;
    folders->setSpacing(6);
    folders->addWidget(showLabel);
    folders->addWidget(m_pFolderBox);
    folders->addWidget(m_pShownCount);
    folders->addStretch();
    // The scan looks for every kind it knows.
    auto* kinds = new QLabel(QStringLiteral("Looking for %1").arg(QString::fromStdString(LookedForText(CFormatSet::All()))),
                             this);
    kinds->setObjectName(QStringLiteral("kindsText"));
    kinds->setWordWrap(true);
    kinds->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    kinds->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    folders->addWidget(kinds, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(folders);
    layout->addWidget(m_pFilterBar);
    layout->addWidget(m_pList, 1);
    layout->addLayout(status);
    layout->addWidget(m_pSourceNotes);
    layout->addWidget(m_pProgress);

    m_pFlusher = new CUiFlusher([this] { Flush(); }, kFlushIntervalMs, this);
}

CStep2Page::~CStep2Page()
{
    // The job goes first, since its worker writes into this page's members. The model's callback
    // holds a bare pointer to the queue, so it is removed before the queue is destroyed.
    StopPageJob();
    m_pModel->SetCellWanted({});
    m_pThumbnails.reset();  // its workers read the driver and call back into this page
}

void CStep2Page::OnSetActive()
{
    if (m_bJobDone) {
        m_pCounter->hide();
        m_pSelectAll->show();
        SetWizardButtons(kWizBack | kWizNext);
        return;
    }
    {
        const QSignalBlocker quiet(m_pSelectAll);
        m_pSelectAll->setChecked(false);
    }
    m_pSourceNotes->hide();
    m_nFound = 0;
    m_pSelectAll->hide();
    m_pCounter->show();
    {
        std::lock_guard lock(m_mutex);
        m_pending = {};
    }
    RestartThumbnails();
    m_pModel->Clear();
    m_pList->scrollToTop();  // a new card's list starts at its top, not where the last one was left
    m_pFolders->Clear();
    m_pFolderBox->setCurrentIndex(0);
    m_pFilterBar->Reset();
    OnFilterChanged();
    m_pCatalog = m_pDriver != nullptr ? std::make_unique<CCatalog>(*m_pDriver) : nullptr;
    if (m_bAnimOpen)
        m_pBusy->Start();
    SetWizardButtons(kWizDisabledFinish);
    if (!StartPageJob(QStringLiteral("The scan could not be started: the system could not create its worker "
                                     "thread."))) {
        StopAnimation();
        m_pStatus->setText(QString::asprintf("Found %d pictures", 0));
        m_pCounter->hide();
        m_pSelectAll->show();
    }
}

bool CStep2Page::DoWork(std::stop_token stop)
{
    if (m_pDriver != nullptr && m_pCatalog) {
        // Whatever is whole is listed by its structure; its thumbnail (and a film's frame size
        // and duration) is made when its row is shown.
        SScanOptions options;
        options.thumbnails = false;
        options.facts = false;
        m_tScanStart = CurrentTime();
        m_tScanEnd = 0;
        ScanClusters(*m_pDriver, *m_pCatalog, *this, m_nFound, options, stop);  // returns early after a stop
        m_tScanEnd = CurrentTime();
    }
    const int found = m_nFound;
    QMetaObject::invokeMethod(this, [this, found] { OnScanEnded(found); }, Qt::QueuedConnection);
    m_bJobDone = true;
    return true;
}

void CStep2Page::OnScanEnded(int found)
{
    m_pFlusher->FlushNow();  // every row before the count
    m_bScanEnded = true;
    for (const SShownFacts& facts : std::exchange(m_lateFacts, {}))
        ApplyShownFacts(facts);
    m_pStatus->setText(QString::asprintf("Found %d pictures", found));
    QStringList notes;
    if (m_pDriver != nullptr)
        for (const std::string& note : m_pDriver->Notes())
            notes << QString::fromStdString(note);
    m_pSourceNotes->setText(notes.join(QLatin1Char('\n')));
    m_pSourceNotes->setVisible(!notes.isEmpty());
    m_pCounter->hide();
    m_pSelectAll->show();
    SetWizardButtons(kWizBack | kWizNext);
    StopAnimation();
}

// Drops the waiting requests but keeps the queue. Rows still without a thumbnail keep cellWanted
// set, so they ask again when next drawn.
void CStep2Page::OnPageLeft()
{
    if (m_pThumbnails)
        m_pThumbnails->Clear();
}

// Ends the old queue and makes one for the present driver. The callback that points to the queue
// is removed first, and the raised run number makes OnThumbnail drop results already posted by the
// old queue. Without a driver the page is left with no queue and no callback.
void CStep2Page::RestartThumbnails()
{
    m_pModel->SetCellWanted({});
    m_pThumbnails.reset();
    ++m_nThumbnailRun;
    m_bScanEnded = false;
    m_lateFacts.clear();
    if (m_pDriver == nullptr)
        return;
    // A copy for the worker's callback: it keeps the number of the run it was made for and never
    // reads the member from another thread.
    const uint64_t run = m_nThumbnailRun;
    m_pThumbnails = std::make_unique<CThumbnailQueue>(*m_pDriver, [this, run](const CFSFile* item, SThumbnail made) {
        QImage cell = made.picture ? MakePictureCell(*made.picture) : QImage();  // drawn here, off the UI thread
        const SShownFacts facts{item, !made.picture, made.width, made.height, made.seconds};
        QMetaObject::invokeMethod(
            this, [this, run, cell = std::move(cell), facts] { OnThumbnail(run, cell, facts); },
            Qt::QueuedConnection);
    });
    m_pModel->SetCellWanted([queue = m_pThumbnails.get()](CFSFile* item) { queue->Request(*item); });
}

void CStep2Page::OnThumbnail(uint64_t run, const QImage& cell, const SShownFacts& facts)
{
    if (run != m_nThumbnailRun)
        return;  // from a scan whose rows are gone
    // The image becomes a pixmap only here, because pixmaps belong to the UI thread. A null one
    // tells the model to keep the icon and stop asking.
    m_pModel->SetCell(facts.item, cell.isNull() ? QPixmap() : QPixmap::fromImage(cell));
    if (!facts.failed && facts.width == 0 && facts.seconds <= 0)
        return;  // nothing new for the tooltip
    // Applying the facts writes to the item, which the scan's worker may still be using; until the
    // scan ends they wait in m_lateFacts.
    if (m_bScanEnded)
        ApplyShownFacts(facts);
    else
        m_lateFacts.push_back(facts);
}

void CStep2Page::ApplyShownFacts(const SShownFacts& facts)
{
    const int row = m_pModel->RowOf(facts.item);
    if (row < 0)
        return;
    CFSFile* item = m_pModel->ItemAt(row);
    if (facts.failed) {
        item->m_nQuality = kQualityPoor;
    } else {
        item->m_nPixelWidth = facts.width;
        item->m_nPixelHeight = facts.height;
        item->m_dDurationSeconds = facts.seconds;
    }
    // The tooltip tells the rating and the sizes; a pending rename still moves the row.
    m_pModel->SetFacts(item, ItemTexts(*item));
}

void CStep2Page::StopAnimation()
{
    if (m_bAnimOpen)
        m_pBusy->Stop();
}

// Called from the scan, like the other setters below. Only the latest text is kept: three calls
// before a flush show just the third. The lock ends before Request, so no flusher code runs while
// the mutex is held.
void CStep2Page::SetStatusText(const std::string& text)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.status = text;
    }
    m_pFlusher->Request();
}

void CStep2Page::SetCountText(const std::string& text)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.count = text;
    }
    m_pFlusher->Request();
}

void CStep2Page::SetProgressRange(uint32_t high)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.range = high;
    }
    m_pFlusher->Request();
}

void CStep2Page::SetProgressPos(uint32_t pos)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.pos = pos;
    }
    m_pFlusher->Request();
    WaitWhileHeld();
}

void CStep2Page::AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture> thumbnail)
{
    // A picture's cell is drawn here, off the UI thread; a film's needs the icon theme.
    QImage cell = thumbnail ? MakePictureCell(*thumbnail) : QImage();
    // The texts are made on the worker, so the list shows copies and doesn't read the item while
    // the scan may change it.
    SItemTexts texts = ItemTexts(*item);
    // Listed "Excellent" by its structure alone: its thumbnail is made when the list shows it.
    const bool cellWanted = !thumbnail && item->m_nQuality == kQualityExcellent;
    {
        std::lock_guard lock(m_mutex);
        m_pending.rows.push_back({item, std::move(cell), std::move(texts), cellWanted});
    }
    m_pFlusher->Request();
}

// The new texts are taken here, on the worker, and queued. The row itself may still be waiting in
// the same batch, which is why Flush adds rows before it renames.
void CStep2Page::RowRenamed(CFSFile* item)
{
    SItemTexts texts = ItemTexts(*item);
    {
        std::lock_guard lock(m_mutex);
        m_pending.renamed.push_back({item, std::move(texts)});
    }
    m_pFlusher->Request();
}

void CStep2Page::Flush()
{
    SPending pending;
    {
        std::lock_guard lock(m_mutex);
        std::swap(pending, m_pending);
    }
    if (pending.status)
        m_pStatus->setText(QString::fromStdString(*pending.status));
    if (pending.count)
        m_pCounter->setText(QString::fromStdString(*pending.count));
    // While the scan runs: how much of the card it could not read so far.
    if (!m_bScanEnded && m_pDriver != nullptr && m_pDriver->Source() != nullptr)
        if (const uint64_t refused = m_pDriver->Source()->RefusedBytes(); refused > 0) {
            m_pSourceNotes->setText(QStringLiteral("%1 KiB of the card could not be read so far; what lies there "
                                                   "reads as zeros").arg((refused + 1023) / 1024));
            m_pSourceNotes->show();
        }
    if (pending.range)
        m_pProgress->setRange(0, ToBarValue(*pending.range));
    if (pending.pos)
        m_pProgress->setValue(ToBarValue(*pending.pos));
    const bool counted = !pending.rows.empty() || !pending.renamed.empty();
    if (!pending.rows.empty())
        AppendRows(std::move(pending.rows));
    // Taken before the renames: a folder emptied under the box makes it show its neighbour.
    const std::optional<QString> shown = m_pFilter->ShownFolder();
    const bool writtenOverShown = m_pFilter->ShowsWrittenOver();
    for (SPendingRename& renamed : pending.renamed) {
        const SItemTexts to = renamed.texts;
        const std::optional<SItemTexts> from = m_pModel->Rename(renamed.item, std::move(renamed.texts));
        if (from && (from->folder != to.folder || from->writtenOver != to.writtenOver)) {
            CountRow(to, 1);
            CountRow(*from, -1);
        }
    }
    // The folder shown lost its last tile to renames: all tiles, rather than that neighbour.
    if ((shown && m_pFolders->RowOf(*shown) < 0) || (writtenOverShown && m_pFolders->WrittenOverRow() < 0))
        m_pFolderBox->setCurrentIndex(0);
    // The folders have counted what came: the total shown beside them follows.
    if (counted)
        UpdateShownCount();
}

// An entry written over counts in its own group and in no folder. Adding and removing both go
// through here, so a row leaves the same count it once entered.
void CStep2Page::CountRow(const SItemTexts& texts, int count)
{
    if (texts.writtenOver)
        m_pFolders->AddWrittenOver(count);
    else
        m_pFolders->Add(texts.folder, count);
}

// Turns a batch into model rows on the UI thread. The folder counts are gathered first and passed
// on once per folder, so 300 rows from two folders cause two calls to Add, not 300.
void CStep2Page::AppendRows(std::vector<SPendingRow> pending)
{
    std::vector<CResultModel::SRow> rows;
    rows.reserve(pending.size());
    QHash<QString, QPixmap> iconCells;  // one drawing per file type
    QHash<QString, int> added;          // per folder
    int writtenOver = 0;                // counted in no folder
    for (SPendingRow& row : pending) {
        QPixmap cell;
        if (!row.cell.isNull()) {
            cell = QPixmap::fromImage(row.cell);
        } else {
            // Rows of one type share a pixmap, drawn for the first of them that has no picture;
            // copying a pixmap copies only a reference to its data.
            const QString type = QString::fromStdString(row.item->m_strType);
            auto it = iconCells.find(type);
            if (it == iconCells.end())
                it = iconCells.insert(type, QPixmap::fromImage(MakeIconCell(FileTypeIcon(row.texts.name))));
            cell = *it;
        }
        // Counted before the texts are moved into the row below, which leaves the folder name
        // unusable here.
        if (row.texts.writtenOver)
            ++writtenOver;
        else
            ++added[row.texts.folder];
        rows.push_back({row.item, std::move(cell), std::move(row.texts), row.cellWanted});
    }
    m_pModel->Append(std::move(rows));
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        m_pFolders->Add(it.key(), it.value());
    m_pFolders->AddWrittenOver(writtenOver);
}

void CStep2Page::OnFolderChosen(int row)
{
    const QModelIndex chosen = m_pFolders->index(row);
    if (chosen.data(CFolderModel::kWrittenOverRole).toBool()) {
        m_pFilter->ShowWrittenOver();
    } else {
        const QVariant folder = chosen.data(CFolderModel::kFolderRole);
        // A row without a folder lifts the filter. This also covers row -1, which the box reports
        // when it has no entry: its index is invalid and gives no data.
        m_pFilter->ShowFolder(folder.isValid() ? std::optional<QString>(folder.toString()) : std::nullopt);
    }
    // Needed after each change of filter, since the same selection may be all of one folder and
    // only part of another.
    UpdateSelectAllBox();
}

void CStep2Page::OnFilterChanged()
{
    m_pFilter->SetCriteria(m_pFilterBar->Criteria());
    m_pFilter->SetOrder(m_pFilterBar->Order());
    UpdateShownCount();
    UpdateSelectAllBox();
}

void CStep2Page::UpdateShownCount()
{
    const int shown = m_pFilter->rowCount();
    m_pShownCount->setText(m_pFilter->ShowsWrittenOver()
                               ? QStringLiteral("%1 shown").arg(shown)
                               : QStringLiteral("%1 of %2 shown").arg(shown).arg(m_pFolders->Pictures()));
}

void CStep2Page::UpdateSelectionText()
{
    uint64_t bytes = 0;
    const std::vector<int> rows = SelectedRows();
    for (int row : rows)
        bytes += m_pModel->TextsAt(row).size;
    m_pSelection->setText(rows.empty() ? QString()
                                       : QStringLiteral("%1 selected, %2").arg(rows.size()).arg(BytesText(bytes)));
}

void CStep2Page::UpdateSelectAllBox()
{
    UpdateSelectionText();
    // Over the tiles that can be chosen: entries written over never are.
    int selectable = 0;
    for (int row = 0; row < m_pFilter->rowCount(); ++row)
        if (m_pFilter->index(row, 0).flags() & Qt::ItemIsSelectable)
            ++selectable;
    const QSignalBlocker quiet(m_pSelectAll);
    m_pSelectAll->setChecked(selectable > 0 && SelectedCount() == selectable);
}

std::vector<int> CStep2Page::SelectedRows() const
{
    const QModelIndexList selected = m_pList->selectionModel()->selectedIndexes();
    std::vector<int> rows;
    rows.reserve(size_t(selected.size()));
    // The view's selection speaks in the filter's rows; the model wants its own. Sorting then
    // gives the order found, whatever order the tiles were clicked in.
    for (const QModelIndex& index : selected)
        rows.push_back(m_pFilter->mapToSource(index).row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CStep2Page::WaitingTilesInView() const
{
    int waiting = 0;
    const QRect view = m_pList->viewport()->rect();
    for (int row = 0; row < m_pModel->rowCount(); ++row) {
        const QModelIndex tile = m_pFilter->mapFromSource(m_pModel->index(row));
        // A row hidden by the filter maps to an invalid index, whose empty rectangle meets
        // nothing, so it isn't counted.
        if (m_pModel->IsCellWanted(row) && view.intersects(m_pList->visualRect(tile)))
            ++waiting;
    }
    return waiting;
}

int CStep2Page::SelectedCount() const { return int(m_pList->selectionModel()->selectedIndexes().size()); }

std::vector<CFSFile*> CStep2Page::SelectedItems() const
{
    std::vector<CFSFile*> items;
    for (int row : SelectedRows())
        items.push_back(m_pModel->ItemAt(row));
    return items;
}

void CStep2Page::SelectAll()
{
    m_pList->setFocus();
    // The view selects what the filter shows, so pictures of other folders stay out.
    m_pList->selectAll();
}

void CStep2Page::InvertSelection()
{
    const int rows = m_pFilter->rowCount();
    // Without rows there is no first and last index to span the range.
    if (rows == 0)
        return;
    const QItemSelection all(m_pFilter->index(0, 0), m_pFilter->index(rows - 1, 0));
    m_pList->selectionModel()->select(all, QItemSelectionModel::Toggle);
}

void CStep2Page::OnSelectAllToggled()
{
    // The box has already toggled itself.
    if (m_pSelectAll->checkState() == Qt::Checked) {
        SelectAll();
        // Nothing shown could be chosen (no tile, or only entries written over): it stays clear.
        if (SelectedCount() == 0)
            UpdateSelectAllBox();
    } else if (m_pSelectAll->checkState() == Qt::Unchecked) {
        InvertSelection();
    }
}

void CStep2Page::ShowMenu(const QPoint& globalPos) { m_pMenu->exec(globalPos); }

bool CStep2Page::OnUpdatePreview() const
{
    // The scan's worker owns the driver until the scan has ended.
    if (!m_bJobDone)
        return false;
    const std::vector<int> selected = SelectedRows();
    if (selected.empty())
        return false;
    // SelectedRows is sorted, so with several tiles selected this is the one found first.
    // OnPreview goes on to demand exactly one.
    const CFSFile* item = m_pModel->ItemAt(selected.front());
    return item != nullptr && item->m_nQuality == kQualityExcellent;
}

void CStep2Page::OnPreview()
{
    if (!m_bJobDone)
        return;  // also from a double click: never beside the scan's reads
    const std::vector<CFSFile*> selected = SelectedItems();
    // Pictures that decoded, whole (Excellent) or cut (Good); not the ones shown by an icon.
    auto previewable = [](const CFSFile* item) {
        return item->m_nQuality == kQualityExcellent || item->m_nQuality == kQualityGood;
    };
    if (selected.size() != 1 || m_pDriver == nullptr || !previewable(selected.front()))
        return;
    // Previous and Next step through the pictures the list shows, in its order.
    std::vector<const CFSFile*> shown;
    size_t start = 0;
    for (int row = 0; row < m_pFilter->rowCount(); ++row) {
        const CFSFile* item = m_pModel->ItemAt(m_pFilter->mapToSource(m_pFilter->index(row, 0)).row());
        if (!previewable(item))
            continue;
        if (item == selected.front())
            start = shown.size();
        shown.push_back(item);
    }
    std::unique_ptr<CPreviewDialog> dialog;
    {
        CWaitCursorScope wait;
        // Read through the item's extents: a film or a RAW only where its decoder looks.
        dialog = std::make_unique<CPreviewDialog>(
            std::move(shown), start,
            [driver = m_pDriver](const CFSFile& item) { return VolumeItemSource(*driver, item.m_found); }, this);
    }
    dialog->exec();
}

void CStep2Page::ForgetResults()
{
    m_pThumbnails.reset();
    m_pModel->SetCellWanted({});
    ++m_nThumbnailRun;
    m_pModel->Clear();
    m_pFolders->Clear();
    m_pFolderBox->setCurrentIndex(0);
    UpdateShownCount();
    m_pCatalog.reset();
    m_pDriver = nullptr;
}
