#include "wizard/Wizard.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include "LumisaveVersion.h"
#include "jobs/JobRunner.h"
#include "wizard/AboutDialog.h"
#include "wizard/MessageBoxes.h"
#include "wizard/Pictures.h"
#include "wizard/Drives.h"
#include "wizard/Step0Page.h"
#include "wizard/Step1Page.h"
#include "wizard/Step2Page.h"
#include "wizard/Step3Page.h"
#include "wizard/Step4Page.h"
#include "wizard/Step5Page.h"
#include "wizard/UrlOpener.h"
#include "wizard/WizardButtons.h"

namespace {
const char kAbortQuestion[] = "Abort current operation?";
const char kCloseQuestion[] = "Do you really want to close the program?";
}  // namespace

CWizard::CWizard(CDrives& drives, QWidget* parent) : QWizard(parent)
{
    setWindowTitle(QString::fromLatin1(kAppTitle));
    setWindowIcon(AppIcon());
    // Caption, system menu, sizing border and minimise box; no maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWizardStyle(QWizard::ModernStyle);
    setTitleFormat(Qt::PlainText);
    setSubTitleFormat(Qt::PlainText);
    setOption(QWizard::HaveCustomButton1);
    setOption(QWizard::NoBackButtonOnStartPage, false);
    setButtonText(QWizard::CustomButton1, QStringLiteral("&About"));
    button(QWizard::CustomButton1)->setToolTip(QStringLiteral("About Corvane Lumisave"));
    setButtonLayout({QWizard::CustomButton1, QWizard::Stretch, QWizard::BackButton, QWizard::NextButton,
                     QWizard::FinishButton, QWizard::CancelButton});
    connect(this, &QWizard::customButtonClicked, this, [this](int which) {
        if (which == QWizard::CustomButton1)
            ShowAbout();
    });

    m_pStep0 = new CStep0Page;
    m_pStep1 = new CStep1Page(drives);
    m_pStep2 = new CStep2Page;
    m_pStep3 = new CStep3Page;
    m_pStep4 = new CStep4Page;
    m_pStep5 = new CStep5Page;
    SetPage(kWelcome, m_pStep0);
    SetPage(kDevice, m_pStep1);
    SetPage(kScan, m_pStep2);
    SetPage(kDestination, m_pStep3);
    SetPage(kSave, m_pStep4);
    SetPage(kCompletion, m_pStep5);
    setStartId(kWelcome);

    // Rows of the last scan point into the drivers a rebuilt list has deleted.
    connect(m_pStep1, &CStep1Page::DevicesRebuilt, m_pStep2, &CStep2Page::ForgetResults);
    connect(this, &QWizard::currentIdChanged, this, &CWizard::OnPageShown);
    setMinimumSize(700, 500);
    // About two thirds of the screen, so that thousands of tiles have room; resizable.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size() * 2 / 3;
        resize(room.expandedTo(minimumSize()));
    }
}

CWizard::~CWizard()
{
    // The pages implement the job's views: the worker must be gone before they are.
    StopJobs();
}

CFSDriver* CWizard::ScannedDriver() const { return m_pStep2->m_pDriver; }

std::vector<CFSFile*> CWizard::SelectedItems() const { return m_pStep2->SelectedItems(); }

QString CWizard::DestinationFolder() const { return m_pStep3->m_strFolder; }

SSaveOptions CWizard::SaveOptions() const { return {.keepFolders = m_pStep3->KeepFolders()}; }

SSaveCounts CWizard::SaveCounts() const
{
    SSaveCounts counts;
    counts.written = m_pStep4->m_nSaved;
    counts.damaged = m_pStep4->m_nDamaged;
    counts.kept = m_pStep4->m_nKept;
    counts.failed = m_pStep4->m_nFailed;
    return counts;
}

SReport CWizard::SaveReport() const
{
    SReport report;
    report.program = "Corvane Lumisave";
    report.version = kLumisaveVersion;
    report.scanStart = m_pStep2->m_tScanStart;
    report.scanEnd = m_pStep2->m_tScanEnd;
    if (const CReportCollector* saved = m_pStep4->Report()) {
        report.source = saved->Source();
        report.files = saved->Files();
    }
    return report;
}

void CWizard::StopJobs()
{
    m_pStep2->StopPageJob();
    m_pStep4->StopPageJob();
}

void CWizard::SetPage(int index, CWizardPage* page)
{
    page->m_pFrame = this;
    setPage(index, page);
}

void CWizard::PostButtons(int flags)
{
    // On the UI thread the frame's own update for a page change has already run (pages set
    // their buttons when shown, after it), so the state applies at once; from another
    // thread it follows what is already queued.
    if (QThread::currentThread() == thread())
        ApplyButtons(flags);
    else
        QMetaObject::invokeMethod(this, [this, flags] { ApplyButtons(flags); }, Qt::QueuedConnection);
}

void CWizard::ApplyButtons(int flags)
{
    m_nButtons = flags;
    const bool finish = flags & (kWizFinish | kWizDisabledFinish);
    button(QWizard::BackButton)->setVisible(true);
    button(QWizard::BackButton)->setEnabled(flags & kWizBack);
    button(QWizard::NextButton)->setVisible(!finish);
    button(QWizard::NextButton)->setEnabled(!finish && (flags & kWizNext));
    button(QWizard::FinishButton)->setVisible(finish);
    button(QWizard::FinishButton)->setEnabled(flags & kWizFinish);
}

void CWizard::OnPageShown(int id)
{
    // The frame's own button logic has run for the new page; the state stays what the
    // pages last set until the page posts its own.
    ApplyButtons(m_nButtons);
    if (id != kScan)
        m_pStep2->OnPageLeft();
    auto* shown = qobject_cast<CWizardPage*>(page(id));
    if (shown == nullptr)
        return;
    ExtendWatermarkBand();
    const QString caption = shown->Caption();
    setWindowTitle(caption.isEmpty() ? QString::fromLatin1(kAppTitle) : caption);
    shown->OnSetActive();
}

void CWizard::ExtendWatermarkBand()
{
    // The frame shows the watermark at its own size at the top of a label as tall as the
    // page; below the picture the label is painted in the picture's bottom colour, so the
    // band runs down to the buttons whatever the window's height.
    for (QLabel* label : findChildren<QLabel*>()) {
        const QPixmap picture = label->pixmap();
        if (picture.isNull() || picture.deviceIndependentSize().toSize() != QSize(152, 290))
            continue;
        QPalette palette = label->palette();
        palette.setColor(label->backgroundRole(), QColor::fromRgb(kWatermarkBandColour));
        label->setPalette(palette);
        label->setAutoFillBackground(true);
    }
}

bool CWizard::validateCurrentPage()
{
    switch (currentId()) {
    case kDevice: {
        SError error;
        CFSDriver* driver = m_pStep1->OpenSelectedDriver(error);
        if (driver == nullptr) {
            // A drive the service would not open says why under the list.
            if (!error.Failed())
                AskUser(this, QStringLiteral("Please select a storage device to scan"));
            return false;
        }
        m_pStep2->m_pDriver = driver;
        m_pStep2->m_bJobDone = false;  // entering the scan page starts a new scan
        break;
    }
    case kScan:
        if (m_pStep2->SelectedCount() == 0) {
            AskUser(this, QStringLiteral("Please select one or more pictures you want to recover"));
            return false;
        }
        break;
    case kDestination:
        if (m_pStep3->m_strFolder.isEmpty()) {
            AskUser(this, QStringLiteral("Please select a location to save pictures"));
            return false;
        }
        // Made first, so that the drive it lies on can be told; a No to that question takes
        // back the folder just made.
        if (!m_pStep3->EnsureFolderExists())
            return false;
        if (!m_pStep3->ConfirmDestinationDrive(m_pStep3->m_strFolder) || !m_pStep3->ConfirmRoomForPictures()) {
            m_pStep3->RemoveFolderJustMade();
            return false;
        }
        m_pStep4->m_bJobDone = false;  // entering the save page starts a new save
        break;
    default: break;
    }
    return QWizard::validateCurrentPage();
}

bool CWizard::ConfirmClose(int index)
{
    const bool scanning = index == kScan && !m_pStep2->m_bJobDone;
    const bool saving = index == kSave && !m_pStep4->m_bJobDone;
    if (scanning || saving) {
        CJobPage::CHold hold(scanning ? static_cast<CJobPage&>(*m_pStep2) : *m_pStep4);
        // A job that ended while the question was asked has nothing left to abort: the
        // answer then changes nothing, and the page shows what the job did.
        if (AskUser(this, QString::fromLatin1(kAbortQuestion), QMessageBox::Yes | QMessageBox::No) ==
            QMessageBox::Yes) {
            StopJobs();
            if (scanning)
                m_pStep2->StopAnimation();
            PostButtons(kWizBack | kWizNext);
        }
        return true;  // either way the wizard stays, with what the job has done so far
    }
    return AskUser(this, QString::fromLatin1(kCloseQuestion), QMessageBox::Yes | QMessageBox::No) !=
           QMessageBox::Yes;
}

void CWizard::reject()
{
    // Cancel, Escape and the close box all come here.
    if (!ConfirmClose(currentId()))
        QWizard::reject();
}

void CWizard::accept()
{
    if (currentId() == kCompletion) {
        m_pStep5->UpdateData();
        if (m_pStep5->m_bBrowse)
            OpenUrl(QUrl::fromLocalFile(m_pStep4->m_strFolder));  // a failure is not reported
    }
    QWizard::accept();
}

void CWizard::ShowAbout()
{
    CAboutDialog about(this);
    about.exec();
}
