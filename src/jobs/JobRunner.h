#pragma once
// The one background job (a scan or a save) and the process-wide stop request.
#include <functional>

class CJob {
public:
    virtual ~CJob() = default;
    // Runs on the worker thread; true when finished (also after a stop request).
    virtual bool DoWork() = 0;
};

// Starts the worker for `job`; no job may be running. False when no thread could start.
bool StartJob(CJob* job);
// Asks the running job to stop and waits for the worker to end, calling `pump` meanwhile so
// that a user-interface thread keeps serving the worker's calls. Always true.
bool StopJob(const std::function<void()>& pump = {});
// Waits for a job that ends by itself (no stop request), pumping the same way.
void WaitJob(const std::function<void()>& pump = {});
bool IsJobRunning();
// Tested by every long loop, without waiting.
bool IsStopRequested();
// Sets the stop request; safe from a signal handler.
void RequestStop();
// Clears a stop request made outside a job (the command line runs its work on the main thread).
void ClearStopRequest();
