#pragma once
// A page that owns a background job, its worker thread and its stop request: the scan page
// and the save page.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "jobs/JobRunner.h"
#include "wizard/WizardPage.h"

class CJobPage : public CWizardPage, public CJob {
    Q_OBJECT
public:
    using CWizardPage::CWizardPage;

    // False from the frame's arming until the job has finished (also after a stop); set by
    // the worker as its last step, read by the frame on Cancel and close.
    std::atomic<bool> m_bJobDone{false};

    // How jobs are started; tests put a failing starter in place. Empty: StartJob.
    using Starter = std::function<bool(CJob*)>;
    static void SetStarter(Starter starter);

    // Stops this page's job, if it runs, while the UI thread keeps serving the worker's calls.
    void StopPageJob();
    bool IsJobRunning() const { return m_runner.IsJobRunning(); }
    // Whether this page's current (or last) job was asked to stop.
    bool IsStopRequested() const { return m_runner.IsStopRequested(); }
    // One round of the UI thread's pending events, without user input; StopJob's pump.
    static void PumpEvents();

    // Holds the job at its next progress report while the user is asked whether to abort
    // it: a failing card is not read on behind the question. Ends with the question.
    class CHold {
    public:
        explicit CHold(CJobPage& page);
        ~CHold();
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;

    private:
        CJobPage& m_page;
    };

protected:
    // Starts this page's job. When no worker could be started, tells the user with
    // `failureText`, marks the job done and gives Back and Next back: the page must not
    // wait for a job that never comes.
    bool StartPageJob(const QString& failureText);
    // Worker thread, at each progress report: waits while the job is held, until released
    // or asked to stop.
    void WaitWhileHeld();

private:
    void SetHeld(bool held);

    CJobRunner m_runner;
    std::mutex m_holdMutex;
    std::condition_variable m_holdChanged;
    bool m_bHeld = false;  // under m_holdMutex
};
