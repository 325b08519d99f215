#pragma once
// Where the stress tests' views do their work: either at once on the calling worker, or on
// the test thread, which serves the calls only when it pumps, as a user interface's thread
// serves a worker's blocking calls from its event loop (and from StopJob's pump).
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class CUiThread {
public:
    explicit CUiThread(bool blocking) : m_bBlocking(blocking) {}

    // On the worker: runs `work`, on the test thread when blocking, and returns when it ran.
    void Call(const std::function<void()>& work);
    // On the test thread: runs every call waiting.
    void Pump();

private:
    struct SCall {
        std::function<void()> work;
        bool done = false;
    };
    bool m_bBlocking;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<SCall*> m_waiting;
};
