/*
 * Hands finished files to one background thread that syncs and closes them, and collects the
 * results for the caller. Add queues a file, CloseLoop works from the front, and Take fetches what
 * has ended. The mutex guards both queues, and one condition variable signals every change to
 * them.
 */
#include "items/SyncBehind.h"

#include <system_error>
#include <utility>

#include "items/OutputFile.h"

CSyncBehind::CSyncBehind()
{
    try {
        m_thread = std::jthread([this](std::stop_token stop) { CloseLoop(stop); });
    } catch (const std::system_error&) {
        // No thread to be had: each file is closed where it is handed over.
    }
}

CSyncBehind::~CSyncBehind()
{
    // Empties the queue before the thread is told to stop; the jthread member then joins as it is
    // destroyed.
    Take(true);
    m_thread.request_stop();
    m_changed.notify_all();
}

CSyncBehind::SClosed CSyncBehind::Close(CDiskFile* file)
{
    SClosed closed;
    if (file != nullptr && !file->Close()) {
        closed.closed = false;
        closed.error = file->ErrorText();
    }
    return closed;
}

void CSyncBehind::Add(std::unique_ptr<CDiskFile> file)
{
    if (!m_thread.joinable()) {
        SClosed closed = Close(file.get());
        std::lock_guard lock(m_mutex);
        m_closed.push_back(std::move(closed));
        return;
    }
    std::unique_lock lock(m_mutex);
    // The file being closed counts too: with 8 queued, a ninth waits for one to finish.
    m_changed.wait(lock, [&] { return m_waiting.size() < kMaxWaiting; });
    m_waiting.push_back(std::move(file));
    m_changed.notify_all();
}

std::vector<CSyncBehind::SClosed> CSyncBehind::Take(bool all)
{
    std::unique_lock lock(m_mutex);
    // An empty queue means all results are in, as CloseLoop pops a file and stores its result
    // under one lock.
    if (all)
        m_changed.wait(lock, [&] { return m_waiting.empty(); });
    return std::exchange(m_closed, {});
}

void CSyncBehind::CloseLoop(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // False only when stopped with nothing waiting.
        if (!m_changed.wait(lock, stop, [&] { return !m_waiting.empty(); }))
            return;
        // The file stays queued during its sync, so Take(true) still waits for it.
        CDiskFile* file = m_waiting.front().get();
        lock.unlock();
        SClosed closed = Close(file);  // the sync: the long wait, outside the lock
        lock.lock();
        std::unique_ptr<CDiskFile> done = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_closed.push_back(std::move(closed));
        m_changed.notify_all();
        lock.unlock();
        done.reset();
        lock.lock();
    }
}
