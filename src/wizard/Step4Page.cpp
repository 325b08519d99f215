/*
 * Saves the chosen pictures on a worker thread while the page shows how far it got. OnSetActive
 * copies what the job needs on the UI thread and starts it; DoWork then hands the page itself to
 * SaveItems as the view to report to. Progress calls only record into m_pending under m_mutex and
 * ask the flusher for a Flush, which applies the batch to the widgets. Questions and errors
 * instead block the worker until the user has answered. When the job ends, OnSaveEnded is queued
 * to the UI thread to show the last progress and enable the buttons.
 */
#include "wizard/Step4Page.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "fs/FSDriver.h"
#include "items/DirEntry.h"
#include "wizard/MessageBoxes.h"
#include "wizard/Pictures.h"
#include "wizard/UiFlusher.h"
#include "wizard/WizardButtons.h"

namespace {
constexpr int kFlushIntervalMs = 15;

// A bar counts in int: a size beyond that range is shown in coarser steps.
int ShiftFor(uint64_t size)
{
    // 2147483647 needs no shift. 4294967296 needs two: halved it is 2147483648, still one above
    // INT32_MAX.
    int shift = 0;
    while ((size >> shift) > uint64_t(INT32_MAX))
        ++shift;
    return shift;
}
}  // namespace

CStep4Page::CStep4Page(QWidget* parent) : CJobPage(parent)
{
    setTitle(QStringLiteral("Save pictures"));
    setSubTitle(QStringLiteral("Please wait or click 'Cancel', then click 'Next'"));
    setPixmap(QWizard::LogoPixmap, HeaderPixmap());

    m_pFolderEdit = new QLineEdit(this);
    m_pFolderEdit->setReadOnly(true);
    m_pPictureBar = new QProgressBar(this);
    m_pPictureBar->setTextVisible(false);
    m_pOverallBar = new QProgressBar(this);
    m_pOverallBar->setTextVisible(false);
    m_pCounter = new QLabel(QStringLiteral("1/1"), this);
    m_pCounter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setVerticalSpacing(6);
    layout->addWidget(new QLabel(QStringLiteral("Save location"), this), 0, 0, 1, 2);
    layout->addWidget(m_pFolderEdit, 1, 0, 1, 2);
    layout->setRowMinimumHeight(2, 12);
    layout->addWidget(new QLabel(QStringLiteral("Current images:"), this), 3, 0, 1, 2);
    layout->addWidget(m_pPictureBar, 4, 0, 1, 2);
    layout->setRowMinimumHeight(5, 8);
    layout->addWidget(new QLabel(QStringLiteral("Saving file..."), this), 6, 0);
    layout->addWidget(m_pCounter, 6, 1);
    layout->addWidget(m_pOverallBar, 7, 0, 1, 2);
    layout->setRowStretch(8, 1);

    m_pPictureBar->setValue(0);
    m_pOverallBar->setValue(0);
    // Made after the bars and the counter, because Flush() uses them.
    m_pFlusher = new CUiFlusher([this] { Flush(); }, kFlushIntervalMs, this);
}

// The job has to be stopped here and not left to the base class: by the time its destructor runs,
// the mutex, the items and the report the worker uses are already destroyed.
CStep4Page::~CStep4Page() { StopPageJob(); }

void CStep4Page::OnSetActive()
{
    IWizardFrame* frame = Frame();
    if (frame == nullptr)
        return;
    m_strFolder = frame->DestinationFolder();
    m_pFolderEdit->setText(m_strFolder);
    if (m_bJobDone)
        return;  // back from the completion page: nothing is saved again
    m_items = frame->SelectedItems();
    // An entry written over holds later files' data, not a picture: never saved as one,
    // however it came to be chosen.
    std::erase_if(m_items, [](const CFSFile* item) { return item->m_found.NothingToRecover(); });
    m_pVolume = frame->ScannedDriver();
    // Without a driver there is nothing to read from, so the list is emptied and the check for
    // zero items below ends the call.
    if (m_pVolume == nullptr)
        m_items.clear();
    m_nSelected = int(m_items.size());
    if (m_nSelected == 0)
        return;
    m_folder = m_strFolder.toStdString();
    m_options = frame->SaveOptions();
    // A fresh collector for each save, so that no entries of an earlier one remain in the report.
    m_report.emplace(ReportSourceOf(*m_pVolume));
    m_nSaved = 0;
    m_nDamaged = 0;
    m_nKept = 0;
    m_nFailed = 0;
    {
        // Steps left over from an earlier job would otherwise be added to the new overall bar.
        std::lock_guard lock(m_mutex);
        m_pending = {};
    }
    m_pPictureBar->setRange(0, 100);
    m_pPictureBar->setValue(0);
    m_pOverallBar->setRange(0, m_nSelected);
    m_pOverallBar->setValue(0);
    m_pCounter->setText(QString::asprintf("1/%d", m_nSelected));
    SetWizardButtons(kWizDisabledFinish);
    // Started last: the worker reads the items, folder, options and report set above without a
    // lock.
    StartPageJob(QStringLiteral("The pictures could not be saved: the system could not create a worker thread."));
}

bool CStep4Page::DoWork(std::stop_token stop)
{
    if (m_pVolume != nullptr) {
        const SSaveCounts counts = SaveItems(*m_pVolume, m_items, m_folder, *this, stop, m_options);
        // Copied only once SaveItems has returned, so the four counts stay 0 while the save runs.
        m_nSaved = counts.written;
        m_nDamaged = counts.damaged;
        m_nKept = counts.kept;
        m_nFailed = counts.failed;
    }
    {
        std::lock_guard lock(m_mutex);
        m_pending.finished = true;
    }
    // Queued because widgets belong to the UI thread. `finished` is recorded before this, so the
    // flush in OnSaveEnded finds it.
    QMetaObject::invokeMethod(this, [this] { OnSaveEnded(); }, Qt::QueuedConnection);
    m_bJobDone = true;
    return true;
}

void CStep4Page::OnSaveEnded()
{
    m_pFlusher->FlushNow();
    SetWizardButtons(kWizBack | kWizNext);
}

// Takes no lock: Report() gives null until the job is done, so the collector is the worker's alone
// until then.
void CStep4Page::ItemSaved(const CFSFile& item, const SSavedFile& saved)
{
    if (m_report)
        m_report->Saved(item, saved);
}

void CStep4Page::SetItemRange(uint64_t size)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.itemRange = size;
        // A position still waiting belongs to the previous picture. Kept, it would be drawn on the
        // new picture's scale, and 5000000 would show a picture of 2000000 bytes as complete.
        m_pending.itemPos.reset();
    }
    m_pFlusher->Request();
}

void CStep4Page::SetItemPos(uint64_t pos)
{
    {
        std::lock_guard lock(m_mutex);
        // Only the latest position counts, so several calls between two flushes cost one update of
        // the bar.
        m_pending.itemPos = pos;
    }
    m_pFlusher->Request();
    // Called with m_mutex released, so that Flush() can still take it on the UI thread if the
    // worker waits here.
    WaitWhileHeld();
}

void CStep4Page::StepSaveProgress()
{
    {
        std::lock_guard lock(m_mutex);
        // Added up rather than replaced: two pictures saved between flushes must move the overall
        // bar by two.
        ++m_pending.stepped;
    }
    m_pFlusher->Request();
}

// Swapping takes the whole batch and leaves an empty one, with the lock held just for that, so the
// worker does not wait for the widgets. The range is applied before the position, which needs the
// new size and shift. For 6000000000 bytes the shift is 2 and the bar ends at 1500000000; position
// 3000000000 is drawn at 750000000.
void CStep4Page::Flush()
{
    SPending pending;
    {
        std::lock_guard lock(m_mutex);
        std::swap(pending, m_pending);
    }
    if (pending.itemRange) {
        m_nItemSize = *pending.itemRange;
        m_nItemShift = ShiftFor(m_nItemSize);
        m_pPictureBar->setRange(0, int(m_nItemSize >> m_nItemShift));
        m_pPictureBar->setValue(0);
    }
    // Clamped because QProgressBar ignores a value outside its range, and the bar would stop short
    // of its end.
    if (pending.itemPos)
        m_pPictureBar->setValue(int(std::min(*pending.itemPos, m_nItemSize) >> m_nItemShift));
    if (pending.stepped > 0) {
        // The bar's own value serves as the count of pictures done: at 3 of 10, two more steps
        // give "5/10".
        m_pOverallBar->setValue(m_pOverallBar->value() + pending.stepped);
        m_pCounter->setText(QString::asprintf("%d/%d", m_pOverallBar->value(), m_nSelected));
    }
    if (pending.finished)
        m_pPictureBar->setValue(m_pPictureBar->maximum());
}

// Worker thread only: a blocking queued call made from the UI thread would wait for itself.
// Because the worker waits, the lambda can use `message` and `answer` by reference.
EReplaceAnswer CStep4Page::AskReplace(const std::string& message)
{
    QMessageBox::StandardButton answer = QMessageBox::No;
    QMetaObject::invokeMethod(
        this,
        [&] {
            m_pFlusher->FlushNow();  // the bars show the picture asked about
            // Escape and the close box keep the file, as No does: only an answer the user gave
            // replaces it.
            answer = AskUser(this, QString::fromStdString(message),
                             QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll,
                             QMessageBox::Warning, QMessageBox::No);
        },
        Qt::BlockingQueuedConnection);
    switch (answer) {
    case QMessageBox::YesToAll: return EReplaceAnswer::YesToAll;
    case QMessageBox::Yes: return EReplaceAnswer::Yes;
    case QMessageBox::NoToAll: return EReplaceAnswer::NoToAll;
    default: return EReplaceAnswer::No;
    }
}

// Holds the worker until the message is closed, so errors are shown one at a time. As with
// AskReplace, it must not be called from the UI thread.
void CStep4Page::ShowFileError(const std::string& message)
{
    QMetaObject::invokeMethod(
        this, [&] { AskUser(this, QString::fromStdString(message), QMessageBox::Ok); },
        Qt::BlockingQueuedConnection);
}
