/*
 * Passes a page's button flags to its frame, if it has one.
 */
#include "wizard/WizardPage.h"


void CWizardPage::SetWizardButtons(int flags)
{
    if (m_pFrame)
        m_pFrame->PostButtons(flags);
}
