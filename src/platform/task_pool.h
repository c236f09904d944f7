#pragma once
// A few worker threads for short jobs that must not run on the window's frame loop or hold up
// start-up: the window's button jobs, update checks and installs, the start-up update check, the
// plugin starter, host-name lookups. The pool owns its threads: stop() asks every running job to
// end through the stop token it was given, drops the jobs still queued and joins the threads, so
// nothing started here outlives the pool's owner.
//
// Threads are started when jobs need them, up to a maximum, and then kept for later jobs. The
// queue is bounded: a job that finds it full is refused rather than kept waiting without end.
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "util/result.h"

namespace quorrel {

class TaskPool {
public:
    // A job gets the pool's stop token: long waits inside it (a download, a request) end when it
    // fires. An exception escaping a job is logged as one line and the thread goes on.
    using Job = std::function<void(std::stop_token)>;

    struct Options {
        std::string name;  // the threads' name, and the log lines' prefix; empty: unnamed
        size_t max_threads = 4;
        size_t max_queued = 64;  // jobs waiting for a free thread
    };

    explicit TaskPool(Options options);
    ~TaskPool();  // stop()
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues the job. Refused with a reason when the pool is stopping, its queue is full, or no
    // thread can be started at all.
    [[nodiscard]] Status submit(Job job);

    // Fires the stop token, drops the queued jobs and refuses new ones; does not wait.
    void request_stop();
    // request_stop(), then waits for the running jobs and joins every thread. Never call it from
    // one of the pool's own jobs.
    void stop();

    // Threads started so far (for tests).
    size_t thread_count() const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

}  // namespace quorrel
