// The job pool: jobs run off the caller's thread on a bounded number of threads, the queue is
// bounded, and stop() ends everything it started: running jobs see their stop token, queued jobs
// are dropped, threads are joined.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "peers/wait_until.h"
#include "platform/task_pool.h"

using namespace quorrel;
using namespace std::chrono_literals;

namespace {

// Holds jobs until the test opens it (or their stop token fires).
class Gate {
public:
    void wait(const std::stop_token& stop) {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_cv.notify_all();
        m_cv.wait(lock, stop, [this] { return m_open; });
        --m_waiting;
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    int waiting() {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_cv;
    bool m_open = false;
    int m_waiting = 0;
};

}  // namespace

TEST(TaskPool, RunsJobsOnAtMostItsThreadsAndQueuesTheRest) {
    TaskPool pool(TaskPool::Options{"test", 2, 8});
    Gate gate;
    std::atomic<int> done{0};
    auto job = [&](std::stop_token stop) {
        gate.wait(stop);
        ++done;
    };
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(pool.submit(job).ok());
    ASSERT_TRUE(peers::wait_until([&] { return gate.waiting() == 2; }));
    EXPECT_EQ(pool.thread_count(), 2u);
    EXPECT_EQ(done, 0);
    gate.open();
    EXPECT_TRUE(peers::wait_until([&] { return done == 5; }));
    EXPECT_EQ(pool.thread_count(), 2u);  // kept for the queued jobs, not added
}

TEST(TaskPool, AFullQueueRefusesTheJob) {
    TaskPool pool(TaskPool::Options{"test", 1, 2});
    Gate gate;
    std::atomic<int> done{0};
    auto job = [&](std::stop_token stop) {
        gate.wait(stop);
        ++done;
    };
    ASSERT_TRUE(pool.submit(job).ok());
    ASSERT_TRUE(peers::wait_until([&] { return gate.waiting() == 1; }));  // running, not queued
    ASSERT_TRUE(pool.submit(job).ok());
    ASSERT_TRUE(pool.submit(job).ok());
    Status refused = pool.submit(job);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "too many jobs are waiting");
    gate.open();
    EXPECT_TRUE(peers::wait_until([&] { return done == 3; }));
}

TEST(TaskPool, StopEndsRunningJobsDropsQueuedOnesAndJoins) {
    TaskPool pool(TaskPool::Options{"test", 2, 8});
    Gate never_opened;
    std::atomic<int> started{0}, ended{0};
    auto job = [&](std::stop_token stop) {
        ++started;
        never_opened.wait(stop);  // returns only through the stop token
        ++ended;
    };
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.submit(job).ok());
    ASSERT_TRUE(peers::wait_until([&] { return never_opened.waiting() == 2; }));

    pool.stop();  // returns only once every thread has been joined
    EXPECT_EQ(started, 2);
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(pool.thread_count(), 0u);

    Status late = pool.submit([&](std::stop_token) { ++started; });
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), "the program is shutting down");
    pool.stop();  // a second stop is harmless
    EXPECT_EQ(started, 2);
}

TEST(TaskPool, AFailingJobIsOneLogLineAndTheThreadGoesOn) {
    TaskPool pool(TaskPool::Options{"test", 1, 8});
    ::testing::internal::CaptureStderr();
    std::atomic<bool> after{false};
    ASSERT_TRUE(pool.submit([](std::stop_token) { throw std::runtime_error("broken job"); }).ok());
    ASSERT_TRUE(pool.submit([&](std::stop_token) { after = true; }).ok());
    ASSERT_TRUE(peers::wait_until([&] { return after.load(); }));
    pool.stop();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[test] ERROR job failed: broken job\n");
    EXPECT_EQ(pool.thread_count(), 0u);
}

TEST(TaskPool, DroppingThePoolStopsIt) {
    std::atomic<bool> saw_stop{false};
    Gate gate;
    {
        TaskPool pool(TaskPool::Options{"", 1, 1});
        auto job = [&](std::stop_token stop) {
            gate.wait(stop);
            saw_stop = stop.stop_requested();
        };
        ASSERT_TRUE(pool.submit(job).ok());
        ASSERT_TRUE(peers::wait_until([&] { return gate.waiting() == 1; }));
    }
    EXPECT_TRUE(saw_stop);
}
