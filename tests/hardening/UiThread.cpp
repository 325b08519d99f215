/*
 * Passes a worker's call to the pumping thread through a mutex-guarded queue of pointers to
 * records on the callers' stacks, each valid until its done flag releases the waiting caller.
 */
#include "UiThread.h"

void CUiThread::Call(const std::function<void()>& work)
{
    if (!m_bBlocking) {
        work();
        return;
    }
    SCall call{work};
    std::unique_lock lock(m_mutex);
    m_waiting.push_back(&call);
    m_done.wait(lock, [&] { return call.done; });
}

void CUiThread::Pump()
{
    std::unique_lock lock(m_mutex);
    while (!m_waiting.empty()) {
        SCall* call = m_waiting.front();
        m_waiting.pop_front();
        // Work runs unlocked, so other workers can queue calls meanwhile, which this same loop
        // then serves.
        lock.unlock();
        call->work();
        lock.lock();
        call->done = true;
        m_done.notify_all();
    }
}
