#include "wizard/Step5Page.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "wizard/Pictures.h"
#include "wizard/Step4Page.h"
#include "wizard/TitleFont.h"
#include "wizard/Wizard.h"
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
    if (Frame() && Frame()->Step4())
        m_pCount->setText(QStringLiteral("Recover %1 pictures").arg(Frame()->Step4()->m_nSaved.load()));
}

void CStep5Page::UpdateData() { m_bBrowse = m_pBrowse->isChecked() ? 1 : 0; }
