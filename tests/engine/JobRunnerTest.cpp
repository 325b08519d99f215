// The background job runner: a job that ends by itself, a job stopped from the user
// interface thread while the worker waits on that thread, jobs run one after another, and
// two runners whose stop requests are their own.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "jobs/JobRunner.h"

namespace {

class JobRunnerTest : public testing::Test {
protected:
    CJobRunner runner;
};

// Returns false a given number of times (not finished: the worker calls it again), then true.
class CCountingJob : public CJob {
public:
    explicit CCountingJob(int unfinished) : m_nUnfinished(unfinished) {}
    bool DoWork(std::stop_token stop) override
    {
        sawStopRequest = sawStopRequest || stop.stop_requested();
        return ++calls > m_nUnfinished;
    }
    std::atomic<int> calls{0};
    std::atomic<bool> sawStopRequest{false};

private:
    int m_nUnfinished;
};

TEST_F(JobRunnerTest, StopJobWithoutAJobDoesNothing)
{
    EXPECT_TRUE(runner.StopJob());
    EXPECT_FALSE(runner.IsJobRunning());
    EXPECT_FALSE(runner.IsStopRequested());
}

TEST_F(JobRunnerTest, JobThatFinishesByItselfRunsUntilDoneAndLeavesNoStopRequest)
{
    CCountingJob job(2);
    ASSERT_TRUE(runner.StartJob(&job));
    runner.WaitJob();
    EXPECT_FALSE(runner.IsJobRunning());
    EXPECT_EQ(job.calls, 3);
    EXPECT_FALSE(job.sawStopRequest);
    EXPECT_FALSE(runner.IsStopRequested());
    EXPECT_TRUE(runner.StopJob());  // after the end: only tidies up
    EXPECT_EQ(job.calls, 3);
}

TEST_F(JobRunnerTest, JobsRunOneAfterAnother)
{
    for (int round = 0; round < 3; ++round) {
        CCountingJob job(0);
        ASSERT_TRUE(runner.StartJob(&job));
        runner.WaitJob();
        EXPECT_EQ(job.calls, 1) << "round " << round;
    }
}

// A worker that, like the scan page's, makes blocking calls that only the user-interface
// thread can answer: StopJob must keep answering them while it waits, or it deadlocks.
class CUiCallingJob : public CJob {
public:
    bool DoWork(std::stop_token stop) override
    {
        for (;;) {
            CallUi();
            if (stop.stop_requested())
                return true;  // the tail of the job still runs after a stop
        }
    }
    // Answers a pending call, if any: what one turn of the event loop does.
    void Pump()
    {
        std::lock_guard lock(m_mutex);
        if (m_bPending) {
            m_bPending = false;
            ++answered;
            m_answered.notify_all();
        }
    }
    std::atomic<int> answered{0};

private:
    void CallUi()
    {
        std::unique_lock lock(m_mutex);
        m_bPending = true;
        m_answered.wait(lock, [&] { return !m_bPending; });
    }
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_bPending = false;
};

TEST_F(JobRunnerTest, StopJobServesTheWorkersCallsUntilItEnds)
{
    CUiCallingJob job;
    ASSERT_TRUE(runner.StartJob(&job));
    while (job.answered < 5) {
        job.Pump();
        std::this_thread::yield();
    }
    EXPECT_TRUE(runner.IsJobRunning());
    EXPECT_FALSE(runner.IsStopRequested());
    EXPECT_TRUE(runner.StopJob([&] { job.Pump(); }));
    EXPECT_FALSE(runner.IsJobRunning());
    EXPECT_GE(job.answered, 5);

    // The next job is not stopped by the last one's request.
    CCountingJob next(0);
    ASSERT_TRUE(runner.StartJob(&next));
    runner.WaitJob();
    EXPECT_FALSE(next.sawStopRequest);
    EXPECT_FALSE(runner.IsStopRequested()) << "a finished stop leaves nothing behind for the next job";
}

TEST_F(JobRunnerTest, StopRequestIsSeenByTheWorkerUntilItEnds)
{
    std::atomic<int> seen{0};
    std::atomic<bool> entered{false};
    class CWaitingJob : public CJob {
    public:
        CWaitingJob(std::atomic<int>& seen, std::atomic<bool>& entered) : m_seen(seen), m_entered(entered) {}
        bool DoWork(std::stop_token stop) override
        {
            m_entered = true;
            while (!stop.stop_requested())
                std::this_thread::yield();
            // Every later test sees it too: the request stays until the worker has ended.
            for (int i = 0; i < 100; ++i)
                m_seen += stop.stop_requested() ? 1 : 0;
            return true;
        }

    private:
        std::atomic<int>& m_seen;
        std::atomic<bool>& m_entered;
    } job(seen, entered);
    ASSERT_TRUE(runner.StartJob(&job));
    while (!entered)
        std::this_thread::yield();
    runner.StopJob();
    EXPECT_EQ(seen, 100);
}

// Each job owns its stop request: stopping one runner's job leaves another's running.
TEST_F(JobRunnerTest, StoppingOneRunnerLeavesAnothersJobRunning)
{
    class CUntilStopped : public CJob {
    public:
        bool DoWork(std::stop_token stop) override
        {
            while (!stop.stop_requested() && !release)
                std::this_thread::yield();
            stopped = stop.stop_requested();
            return true;
        }
        std::atomic<bool> release{false};
        std::atomic<bool> stopped{false};
    } first, second;
    CJobRunner other;
    ASSERT_TRUE(runner.StartJob(&first));
    ASSERT_TRUE(other.StartJob(&second));
    runner.StopJob();
    EXPECT_TRUE(first.stopped);
    EXPECT_TRUE(other.IsJobRunning());
    EXPECT_FALSE(other.IsStopRequested());
    second.release = true;
    other.WaitJob();
    EXPECT_FALSE(second.stopped);
}

}  // namespace
