#include "wizard/WizardPage.h"

#include "wizard/Wizard.h"

void CWizardPage::SetWizardButtons(int flags)
{
    if (m_pFrame)
        m_pFrame->PostButtons(flags);
}
