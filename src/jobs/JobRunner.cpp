#include "jobs/JobRunner.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// The stop request is a plain flag with a single writer per direction: set by RequestStop
// or StopJob, cleared only when no worker runs. No handle changes hands between threads.
std::atomic<bool> g_bStopRequested{false};
std::atomic<bool> g_bJobRunning{false};
std::thread g_jobThread;
static_assert(std::atomic<bool>::is_always_lock_free);

void JobThreadProc(CJob* job)
{
    // DoWork runs at least once, also when the stop came before the worker did: every job's
    // own tail (the page's count and done flag) follows its start. A job that sees the stop
    // at once does nothing else.
    while (!job->DoWork() && !IsStopRequested()) {
    }
    g_bJobRunning.store(false, std::memory_order_release);
}

void WaitForWorker(const std::function<void()>& pump)
{
    while (g_bJobRunning.load(std::memory_order_acquire)) {
        if (pump)
            pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (g_jobThread.joinable())
        g_jobThread.join();
}
}  // namespace

bool StartJob(CJob* job)
{
    if (g_jobThread.joinable())
        g_jobThread.join();  // a finished job's thread
    g_bStopRequested.store(false);
    g_bJobRunning.store(true);
    try {
        g_jobThread = std::thread(JobThreadProc, job);
    } catch (...) {
        g_bJobRunning.store(false);
        return false;
    }
    return true;
}

bool StopJob(const std::function<void()>& pump)
{
    if (g_jobThread.joinable()) {
        g_bStopRequested.store(true);
        WaitForWorker(pump);
    }
    g_bStopRequested.store(false);
    return true;
}

void WaitJob(const std::function<void()>& pump) { WaitForWorker(pump); }

bool IsJobRunning() { return g_bJobRunning.load(std::memory_order_acquire); }

bool IsStopRequested() { return g_bStopRequested.load(std::memory_order_relaxed); }

void RequestStop() { g_bStopRequested.store(true, std::memory_order_relaxed); }

void ClearStopRequest() { g_bStopRequested.store(false); }
