/*
 * Starts a page's job through the starter set for the whole process, or through the page's own
 * runner when that is empty, and stops it while pumping events.
 */
#include "wizard/JobPage.h"

#include <QCoreApplication>

#include "wizard/MessageBoxes.h"
#include "wizard/WizardButtons.h"

namespace {
CJobPage::Starter& CurrentStarter()
{
    static CJobPage::Starter starter;
    return starter;
}
}  // namespace

void CJobPage::SetStarter(Starter starter) { CurrentStarter() = std::move(starter); }

void CJobPage::PumpEvents() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void CJobPage::StopPageJob() { m_runner.StopJob(&CJobPage::PumpEvents); }

bool CJobPage::StartPageJob(const QString& failureText)
{
    const bool started = CurrentStarter() ? CurrentStarter()(this) : m_runner.StartJob(this);
    if (started)
        return true;
    // Set before the box, whose event loop may let other code ask for it.
    m_bJobDone = true;
    AskUser(this, failureText, QMessageBox::Ok);
    SetWizardButtons(kWizBack | kWizNext);
    return false;
}
