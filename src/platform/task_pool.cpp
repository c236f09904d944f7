#include "platform/task_pool.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/thread.h"

namespace quorrel {

struct TaskPool::Core {
    Options options;
    std::stop_source stop_source;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    std::vector<std::thread> threads;
    size_t idle = 0;        // threads waiting for a job
    bool stopping = false;  // no job is taken or queued any more

    std::string log_prefix() const { return "[" + (options.name.empty() ? std::string("jobs") : options.name) + "] "; }

    void run_job(Job& job) {
        try {
            job(stop_source.get_token());
        } catch (const std::exception& e) {
            log_line(log_prefix() + "ERROR job failed: " + e.what());
        } catch (...) {
            log_line(log_prefix() + "ERROR job failed: unknown exception");
        }
    }

    void worker_loop() {
        std::unique_lock lock(mutex);
        while (true) {
            ++idle;
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            --idle;
            if (stopping) return;
            Job job = std::move(queue.front());
            queue.pop_front();
            lock.unlock();
            run_job(job);
            job = nullptr;  // whatever the job holds is released outside the lock
            lock.lock();
        }
    }
};

TaskPool::TaskPool(Options options) : m_core(std::make_shared<Core>()) { m_core->options = std::move(options); }

TaskPool::~TaskPool() { stop(); }

Status TaskPool::submit(Job job) {
    Core& core = *m_core;
    std::unique_lock lock(core.mutex);
    if (core.stopping) return make_error("the program is shutting down");
    if (core.queue.size() >= core.options.max_queued) return make_error("too many jobs are waiting");
    core.queue.push_back(std::move(job));
    // A thread is added only when none is free to take the job at once.
    if (core.idle < core.queue.size() && core.threads.size() < core.options.max_threads) {
        // The thread refers to the core, which lives until the pool has joined every thread.
        Core* raw = &core;
        auto thread = spawn_thread(core.options.name, [raw] { raw->worker_loop(); });
        if (thread) {
            core.threads.push_back(std::move(thread).value());
        } else if (core.threads.empty()) {
            core.queue.pop_back();
            return make_error(thread.error());
        }
        // Otherwise a running thread takes the job when it is free.
    }
    lock.unlock();
    core.wake.notify_one();
    return success();
}

void TaskPool::request_stop() {
    Core& core = *m_core;
    std::deque<Job> dropped;
    {
        std::lock_guard lock(core.mutex);
        core.stopping = true;
        dropped.swap(core.queue);
    }
    core.stop_source.request_stop();
    core.wake.notify_all();
    // The dropped jobs are destroyed here, outside the lock.
}

void TaskPool::stop() {
    request_stop();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_core->mutex);
        threads.swap(m_core->threads);
    }
    for (auto& thread : threads)
        if (thread.joinable()) thread.join();
}

size_t TaskPool::thread_count() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->threads.size();
}

}  // namespace quorrel
