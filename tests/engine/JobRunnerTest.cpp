// The background job runner: a job that ends by itself, a job stopped from the user
// interface thread while the worker waits on that thread, and jobs run one after another.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "jobs/JobRunner.h"

namespace {

class JobRunnerTest : public testing::Test {
protected:
    void TearDown() override
    {
        StopJob();
        ClearStopRequest();
    }
};

// Returns false a given number of times (not finished: the worker calls it again), then true.
class CCountingJob : public CJob {
public:
    explicit CCountingJob(int unfinished) : m_nUnfinished(unfinished) {}
    bool DoWork() override
    {
        sawStopRequest = sawStopRequest || IsStopRequested();
        return ++calls > m_nUnfinished;
    }
    std::atomic<int> calls{0};
    std::atomic<bool> sawStopRequest{false};

private:
    int m_nUnfinished;
};

TEST_F(JobRunnerTest, StopJobWithoutAJobDoesNothing)
{
    EXPECT_TRUE(StopJob());
    EXPECT_FALSE(IsJobRunning());
    EXPECT_FALSE(IsStopRequested());
}

TEST_F(JobRunnerTest, JobThatFinishesByItselfRunsUntilDoneAndLeavesNoStopRequest)
{
    CCountingJob job(2);
    ASSERT_TRUE(StartJob(&job));
    WaitJob();
    EXPECT_FALSE(IsJobRunning());
    EXPECT_EQ(job.calls, 3);
    EXPECT_FALSE(job.sawStopRequest);
    EXPECT_FALSE(IsStopRequested());
    EXPECT_TRUE(StopJob());  // after the end: only tidies up
    EXPECT_EQ(job.calls, 3);
}

TEST_F(JobRunnerTest, JobsRunOneAfterAnother)
{
    for (int round = 0; round < 3; ++round) {
        CCountingJob job(0);
        ASSERT_TRUE(StartJob(&job));
        WaitJob();
        EXPECT_EQ(job.calls, 1) << "round " << round;
    }
}

// A worker that, like the scan page's, makes blocking calls that only the user-interface
// thread can answer: StopJob must keep answering them while it waits, or it deadlocks.
class CUiCallingJob : public CJob {
public:
    bool DoWork() override
    {
        for (;;) {
            CallUi();
            if (IsStopRequested())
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
    ASSERT_TRUE(StartJob(&job));
    while (job.answered < 5) {
        job.Pump();
        std::this_thread::yield();
    }
    EXPECT_TRUE(IsJobRunning());
    EXPECT_FALSE(IsStopRequested());
    EXPECT_TRUE(StopJob([&] { job.Pump(); }));
    EXPECT_FALSE(IsJobRunning());
    EXPECT_FALSE(IsStopRequested()) << "a finished stop leaves nothing behind for the next job";
    EXPECT_GE(job.answered, 5);

    // The next job is not stopped by the last one's request.
    CCountingJob next(0);
    ASSERT_TRUE(StartJob(&next));
    WaitJob();
    EXPECT_FALSE(next.sawStopRequest);
}

TEST_F(JobRunnerTest, StopRequestIsSeenByTheWorkerUntilItEnds)
{
    std::atomic<int> seen{0};
    std::atomic<bool> entered{false};
    class CWaitingJob : public CJob {
    public:
        CWaitingJob(std::atomic<int>& seen, std::atomic<bool>& entered) : m_seen(seen), m_entered(entered) {}
        bool DoWork() override
        {
            m_entered = true;
            while (!IsStopRequested())
                std::this_thread::yield();
            // Every later test sees it too: the request stays until the worker has ended.
            for (int i = 0; i < 100; ++i)
                m_seen += IsStopRequested() ? 1 : 0;
            return true;
        }

    private:
        std::atomic<int>& m_seen;
        std::atomic<bool>& m_entered;
    } job(seen, entered);
    ASSERT_TRUE(StartJob(&job));
    while (!entered)
        std::this_thread::yield();
    StopJob();
    EXPECT_EQ(seen, 100);
}

}  // namespace
