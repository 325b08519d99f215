/*
 * Starts, holds and stops a page's background job; the hold is a flag under a mutex that the
 * worker waits on at its progress reports.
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

// SetHeld must follow RequestStop: its notify wakes the held worker, which then finds the hold
// gone and the stop requested.
void CJobPage::StopPageJob()
{
    m_runner.RequestStop();
    SetHeld(false);  // a held worker sees the stop request
    m_runner.StopJob(&CJobPage::PumpEvents);
}

void CJobPage::SetHeld(bool held)
{
    {
        std::lock_guard lock(m_holdMutex);
        m_bHeld = held;
    }
    m_holdChanged.notify_all();
}

void CJobPage::WaitWhileHeld()
{
    std::unique_lock lock(m_holdMutex);
    // wait releases m_holdMutex while asleep, so SetHeld can get in; the predicate also covers a
    // release that came before the wait.
    m_holdChanged.wait(lock, [&] { return !m_bHeld || m_runner.IsStopRequested(); });
}

CJobPage::CHold::CHold(CJobPage& page) : m_page(page) { m_page.SetHeld(true); }
CJobPage::CHold::~CHold() { m_page.SetHeld(false); }

bool CJobPage::StartPageJob(const QString& failureText)
{
    const bool started = CurrentStarter() ? CurrentStarter()(this) : m_runner.StartJob(this);
    if (started)
        return true;
    m_bJobDone = true;
    AskUser(this, failureText, QMessageBox::Ok);
    SetWizardButtons(kWizBack | kWizNext);
    return false;
}
