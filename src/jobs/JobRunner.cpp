#include "jobs/JobRunner.h"

#include <chrono>

CJobRunner::~CJobRunner() { StopJob(); }

bool CJobRunner::StartJob(CJob* job)
{
    if (m_thread.joinable())
        m_thread.join();  // a finished job's thread
    m_source = std::stop_source();
    m_bRunning.store(true, std::memory_order_release);
    try {
        m_thread = std::jthread([this, job, stop = m_source.get_token()] {
            // DoWork runs at least once, also when the stop came before the worker did:
            // every job's own tail (the page's count and done flag) follows its start. A job
            // that sees the stop at once does nothing else.
            while (!job->DoWork(stop) && !stop.stop_requested()) {
            }
            m_bRunning.store(false, std::memory_order_release);
        });
    } catch (...) {
        m_bRunning.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void CJobRunner::Wait(const std::function<void()>& pump)
{
    while (m_bRunning.load(std::memory_order_acquire)) {
        if (pump)
            pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (m_thread.joinable())
        m_thread.join();
}

bool CJobRunner::StopJob(const std::function<void()>& pump)
{
    if (m_thread.joinable()) {
        m_source.request_stop();
        Wait(pump);
    }
    return true;
}

void CJobRunner::WaitJob(const std::function<void()>& pump) { Wait(pump); }

void CJobRunner::RequestStop() { m_source.request_stop(); }

bool CJobRunner::IsStopRequested() const { return m_source.stop_requested(); }
