/*
 * Tells the user how a save ended and can write a DFXML record of it. The widgets are built once,
 * and OnSetActive then refreshes the counts and the report button from the frame each time the
 * wizard shows the page. A click on the button runs SaveReport, which asks m_chooseReport for a
 * path and hands the frame's report to the writer. The browse box is not followed live: the wizard
 * calls UpdateData on Finish before it reads m_bBrowse.
 */
#include "wizard/Step5Page.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "wizard/MessageBoxes.h"

#include "wizard/Pictures.h"
#include "wizard/TitleFont.h"
#include "wizard/WizardButtons.h"

namespace {
// A cancelled dialog returns a null string, which SaveReport treats as a change of mind.
QString DefaultReportChooser(QWidget* parent, const QString& suggested)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save a report"), suggested,
                                        QStringLiteral("DFXML reports (*.xml);;All files (*)"));
}
}  // namespace

CStep5Page::CStep5Page(QWidget* parent) : CWizardPage(parent), m_chooseReport(DefaultReportChooser)
{
    setPixmap(QWizard::WatermarkPixmap, WatermarkPixmap());

    m_pTitle = new QLabel(QStringLiteral("Completing recover Wizzard"), this);
    m_pTitle->setFont(CreateTitleFont(font()));
    m_pTitle->setWordWrap(true);
    auto* done = new QLabel(QStringLiteral("Your lost pictures have been recovered to your hard drive"), this);
    done->setWordWrap(true);
    m_pCount = new QLabel(QStringLiteral("pictures recovered:"), this);
    m_pCount->setWordWrap(true);
    m_pBrowse = new QCheckBox(QStringLiteral("Browse your recovered pictures"), this);
    // m_bBrowse has its in-class value of 1 by now, so the box starts ticked.
    m_pBrowse->setChecked(m_bBrowse != 0);
    m_pReport = new QPushButton(QStringLiteral("Save a report..."), this);
    m_pReport->setToolTip(QStringLiteral("A DFXML record of this recovery: the source, and each file written "
                                         "with its MD5 and SHA-256 and where its bytes lay"));
    m_pReportDone = new QLabel(this);
    m_pReportDone->setWordWrap(true);
    // Stays hidden until a report has been written, since it has no text before that.
    m_pReportDone->hide();
    connect(m_pReport, &QPushButton::clicked, this, &CStep5Page::SaveReport);
    auto* reportRow = new QHBoxLayout;
    reportRow->addWidget(m_pReport);
    reportRow->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 16, 12, 12);
    layout->addWidget(m_pTitle);
    layout->addSpacing(18);
    layout->addWidget(done);
    layout->addSpacing(24);
    layout->addWidget(m_pCount);
    layout->addSpacing(12);
    layout->addLayout(reportRow);
    layout->addWidget(m_pReportDone);
    layout->addStretch();
    layout->addWidget(m_pBrowse);
    layout->addSpacing(8);
}

void CStep5Page::OnSetActive()
{
    // With a Finish flag set, the frame shows Finish in the place of Next.
    SetWizardButtons(kWizBack | kWizFinish);
    if (Frame()) {
        const SSaveCounts counts = Frame()->SaveCounts();
        m_pCount->setText(CountText(counts.written, counts.damaged, counts.kept, counts.failed));
        // Only pictures written in this save count: with 0 written and 5 kept the button stays
        // disabled.
        m_pReport->setEnabled(counts.written > 0);
    }
}

void CStep5Page::SaveReport()
{
    if (Frame() == nullptr)
        return;
    const QString suggested = QDir(Frame()->DestinationFolder()).filePath(QStringLiteral("report.xml"));
    const QString path = m_chooseReport(this, suggested);
    if (path.isEmpty())
        return;
    SError error;
    // The frame's SaveReport gathers the scan times, the source and the files; it is a different
    // method from this one. Path and message both cross to std::string as UTF-8.
    if (!WriteDfxmlReport(path.toStdString(), Frame()->SaveReport(), error)) {
        AskUser(this, QString::fromStdString(error.message));
        return;
    }
    // Separators are changed for display only; the file was written under the path as chosen.
    m_pReportDone->setText(QStringLiteral("The report was saved as %1.").arg(QDir::toNativeSeparators(path)));
    m_pReportDone->show();
}

QString CStep5Page::CountText(int written, int damaged, int kept, int failed)
{
    // Each further line appears only for a count above zero. For example, 12 written, 1 damaged, 3
    // kept and 0 failed give "Recover 12 pictures", then the singular damaged line, then "3
    // already existed in the folder and were kept."
    QString text = QStringLiteral("Recover %1 pictures").arg(written);
    // Here arg belongs to the plural branch alone, because the singular text has no placeholder to
    // fill.
    if (damaged > 0)
        text += damaged == 1 ? QStringLiteral("\n1 of them holds unreadable parts written as zeros.")
                             : QStringLiteral("\n%1 of them hold unreadable parts written as zeros.").arg(damaged);
    if (kept > 0)
        text += kept == 1 ? QStringLiteral("\n1 already existed in the folder and was kept.")
                          : QStringLiteral("\n%1 already existed in the folder and were kept.").arg(kept);
    if (failed > 0)
        text += QStringLiteral("\n%1 could not be written.").arg(failed);
    return text;
}

void CStep5Page::UpdateData() { m_bBrowse = m_pBrowse->isChecked() ? 1 : 0; }
