/*
 * Builds the wizard's opening page, a title above two short texts beside the watermark, and sets
 * the buttons when the page becomes active.
 */
#include "wizard/Step0Page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "wizard/Pictures.h"
#include "wizard/TitleFont.h"
#include "wizard/WizardButtons.h"

CStep0Page::CStep0Page(QWidget* parent) : CWizardPage(parent)
{
    // QWizard draws this pixmap down the left side in its classic and modern styles.
    setPixmap(QWizard::WatermarkPixmap, WatermarkPixmap());

    m_pTitle = new QLabel(QStringLiteral("Welcome to recover Wizzard"), this);
    m_pTitle->setFont(CreateTitleFont(font()));
    m_pTitle->setWordWrap(true);

    auto* intro = new QLabel(
        QStringLiteral("Corvane Lumisave's recover Wizzard will guide you through the process of recovering "
                       "pictures from digital camera or USB Mass Storage device. You can preview the pictures "
                       "you want to recover, and specify a location for them on your hard driver."),
        this);
    intro->setWordWrap(true);
    auto* begin = new QLabel(QStringLiteral("To begin, click 'Next'."), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 16, 12, 12);
    layout->addWidget(m_pTitle);
    layout->addSpacing(18);
    layout->addWidget(intro);
    layout->addSpacing(24);
    layout->addWidget(begin);
    // The stretch takes the spare height, so the texts stay together at the top.
    layout->addStretch();
}

// There is nothing to go back to from the welcome page, so Back is left out.
void CStep0Page::OnSetActive() { SetWizardButtons(kWizNext); }
