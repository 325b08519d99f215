#pragma once
// A background job (a scan or a save) on a worker thread of its own, with a stop request of
// its own. The request reaches the work as a std::stop_token, handed down to every loop and
// read that must end early; nothing reads a process-wide flag.
#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

class CJob {
public:
    virtual ~CJob() = default;
    // Runs on the worker thread; true when finished (also after a stop request). `stop` is
    // this run's stop request.
    virtual bool DoWork(std::stop_token stop) = 0;
};

// Runs one job at a time on a thread it owns.
class CJobRunner {
public:
    CJobRunner() = default;
    // Stops a job still running and waits for its worker (without pumping).
    ~CJobRunner();
    CJobRunner(const CJobRunner&) = delete;
    CJobRunner& operator=(const CJobRunner&) = delete;

    // Starts the worker for `job`; no job of this runner may be running. False when no
    // thread could start.
    bool StartJob(CJob* job);
    // Asks the running job to stop and waits for the worker to end, calling `pump` meanwhile
    // so that a user-interface thread keeps serving the worker's calls. Always true.
    bool StopJob(const std::function<void()>& pump = {});
    // Waits for a job that ends by itself (no stop request), pumping the same way.
    void WaitJob(const std::function<void()>& pump = {});
    bool IsJobRunning() const { return m_bRunning.load(std::memory_order_acquire); }
    // Asks the running job to stop without waiting; safe from any thread.
    void RequestStop();
    // Whether the current (or last) run was asked to stop.
    bool IsStopRequested() const;

private:
    void Wait(const std::function<void()>& pump);

    // A new stop source for each run, made before its worker starts: the worker and any
    // thread asking IsStopRequested read it while only StopJob and RequestStop act on it.
    std::stop_source m_source;
    std::jthread m_thread;
    std::atomic<bool> m_bRunning{false};
};
