/*
 * Closes the wizard with a summary of the save and an offer to browse the pictures. Each time the
 * page is shown, the counts are fetched from the frame and turned into text, so the summary
 * follows the latest save. The checkbox reaches m_bBrowse only through UpdateData, which has to
 * run before that value is read.
 */
#include "wizard/Step5Page.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "wizard/Pictures.h"
#include "wizard/TitleFont.h"
#include "wizard/WizardButtons.h"

CStep5Page::CStep5Page(QWidget* parent) : CWizardPage(parent)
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
    m_pBrowse->setChecked(m_bBrowse != 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 16, 12, 12);
    layout->addWidget(m_pTitle);
    layout->addSpacing(18);
    layout->addWidget(done);
    layout->addSpacing(24);
    layout->addWidget(m_pCount);
    layout->addStretch();
    layout->addWidget(m_pBrowse);
    layout->addSpacing(8);
}

void CStep5Page::OnSetActive()
{
    SetWizardButtons(kWizBack | kWizFinish);
    // Without a frame the label keeps the text given in the constructor.
    if (Frame()) {
        const SSaveCounts counts = Frame()->SaveCounts();
        m_pCount->setText(CountText(counts.written, counts.damaged, counts.kept, counts.failed));
    }
}

// Lines for zero counts are left out. Counts of 12, 1, 3 and 0 give "Recover 12 pictures", one
// damaged line in the singular and "3 already existed in the folder and were kept.", with no line
// for failures. Damaged pictures are part of those written, so they are not added to the first
// number.
QString CStep5Page::CountText(int written, int damaged, int kept, int failed)
{
    QString text = QStringLiteral("Recover %1 pictures").arg(written);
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
