/*
 * Copies a card to an image on a worker thread while the dialog reports on it. The worker touches
 * no widget itself: progress and the final result travel by value as queued calls, which run Show
 * and OnEnded on the UI thread. Stop, Close and Escape lead to reject, which waits for the worker
 * and takes the result itself if the queued one has not arrived. m_bEnded keeps OnEnded from
 * running twice.
 */
#include "wizard/ImageCopyDialog.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Decimal megabytes with one digit after the point: 12,345,678 bytes read 12.3 MB.
QString Megabytes(uint64_t bytes) { return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB"); }

// H:MM:SS, rounded to the nearest second: 3725.6 becomes 3726, shown as 1:02:06. A negative value
// means there is no estimate.
QString TimeLeft(double seconds)
{
    if (seconds < 0)
        return QStringLiteral("unknown");
    const auto s = static_cast<qint64>(seconds + 0.5);
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Hands the copy's progress to the dialog on the UI thread.
class CDialogView : public IImageCopyView {
public:
    explicit CDialogView(std::function<void(const SImageProgress&)> show) : m_show(std::move(show)) {}
    void Progress(const SImageProgress& progress) override { m_show(progress); }

private:
    std::function<void(const SImageProgress&)> m_show;
};

}  // namespace

CImageCopyDialog::CImageCopyDialog(CSectorSource& source, const QString& sourceName, const QString& imagePath,
                                   QWidget* parent)
    : QDialog(parent), m_strImage(imagePath)
{
    setWindowTitle(QStringLiteral("Copy the card to an image first"));
    auto* what = new QLabel(QStringLiteral("Copying %1 to %2. The healthy rest of the card is copied first; "
                                           "areas that fail are read again at the end.")
                                .arg(sourceName, imagePath),
                            this);
    what->setWordWrap(true);
    m_pBar = new QProgressBar(this);
    m_pBar->setRange(0, 1000);
    m_pBar->setAccessibleName(QStringLiteral("Copied"));
    m_pStatus = new QLabel(QStringLiteral("Starting..."), this);
    m_pStatus->setWordWrap(true);
    m_pStop = new QPushButton(QStringLiteral("Stop"), this);
    connect(m_pStop, &QPushButton::clicked, this, &CImageCopyDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(what);
    layout->addWidget(m_pBar);
    layout->addWidget(m_pStatus);
    layout->addWidget(m_pStop, 0, Qt::AlignRight);
    resize(520, sizeHint().height());

    QPointer<CImageCopyDialog> self(this);
    m_view = std::make_unique<CDialogView>([self](const SImageProgress& p) {
        QMetaObject::invokeMethod(self, [self, p] { if (self) self->Show(p); }, Qt::QueuedConnection);
    });
    const std::string name = sourceName.toStdString();
    const std::string image = imagePath.toStdString();
    // Started last, once the widgets and m_view exist, because progress may come at once. The
    // names are copied into the lambda, but `source` is held by reference and must outlive the
    // dialog, whose end joins the thread.
    m_thread = std::jthread([this, &source, self, name, image](std::stop_token stop) {
        // Written without a lock: the UI thread reads m_threadResult only after the join, and the
        // queued call carries a copy of its own.
        m_threadResult = CopyToImage(source, name, image, image + ".map", SImageCopyOptions{}, *m_view, stop);
        const SImageCopyResult result = m_threadResult;
        QMetaObject::invokeMethod(self, [self, result] { if (self && !self->m_bEnded) self->OnEnded(result); },
                                  Qt::QueuedConnection);
    });
}

CImageCopyDialog::~CImageCopyDialog()
{
    m_thread.request_stop();
}

void CImageCopyDialog::Show(const SImageProgress& p)
{
    const uint64_t done = p.copiedBytes + p.unreadableBytes;
    // Unreadable bytes count as done, so the bar can fill on a damaged card: 300 MB copied and 20
    // MB unreadable of 1600 MB give 200 of 1000. A total of 0 shows a full bar instead of dividing
    // by zero.
    m_pBar->setValue(p.totalBytes == 0 ? 1000 : int(1000.0 * double(done) / double(p.totalBytes)));
    m_pStatus->setText(QStringLiteral("%1: %2 of %3 at %4/s, %5 left; %6 unreadable, %7 to read again")
                           .arg(p.pass == 1 ? QStringLiteral("Copying") : QStringLiteral("Reading failing areas again"),
                                Megabytes(done), Megabytes(p.totalBytes), Megabytes(uint64_t(p.bytesPerSecond)),
                                TimeLeft(p.secondsLeft), Megabytes(p.unreadableBytes), Megabytes(p.skippedBytes)));
}

void CImageCopyDialog::OnEnded(const SImageCopyResult& result)
{
    m_result = result;
    m_bEnded = true;
    // Brings the bar to the final figures; the status line it writes is replaced by the text
    // chosen below.
    Show(result.last);
    const SImageProgress& p = result.last;
    QString text;
    switch (result.end) {
    case EImageCopyEnd::Complete:
        text = QStringLiteral("The card was copied: %1, %2 unreadable (zeros in the image). The image is scanned "
                              "next.").arg(Megabytes(p.totalBytes), Megabytes(p.unreadableBytes));
        break;
    case EImageCopyEnd::Incomplete:
        text = QStringLiteral("%1 copied; the time for the failing areas ran out (%2 left). Copy again to go on, "
                              "or scan what the image holds.").arg(Megabytes(p.copiedBytes), Megabytes(p.skippedBytes));
        break;
    case EImageCopyEnd::Stopped:
        text = QStringLiteral("Stopped after %1. Copy again to the same image to go on where it stopped.")
                   .arg(Megabytes(p.copiedBytes));
        break;
    case EImageCopyEnd::SourceGone:
        text = QStringLiteral("The card stopped answering (was it pulled out?) after %1. Put it back and copy "
                              "again to the same image to go on.").arg(Megabytes(p.copiedBytes));
        break;
    case EImageCopyEnd::Failed:
        text = QStringLiteral("The copy failed: %1").arg(QString::fromStdString(result.error.message));
        break;
    }
    m_pStatus->setText(text);
    m_pStop->setText(QStringLiteral("Close"));
}

void CImageCopyDialog::reject()
{
    // Stop first: the copy ends within one read and keeps its map; the dialog closes once the
    // thread is done.
    m_thread.request_stop();
    // The worker's calls to this thread are queued, not waited for, so waiting here does not block
    // them. On a second call the thread is already joined and this is skipped.
    if (m_thread.joinable())
        m_thread.join();
    // The queued OnEnded may still be pending here; if it is delivered later, it finds m_bEnded
    // set and does nothing.
    if (!m_bEnded)
        OnEnded(m_threadResult);
    QDialog::reject();
}
