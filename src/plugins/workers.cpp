/*
 * Starts plugin worker threads and wraps their shutdown in StopHandle objects. Flag workers share
 * one StopFlag that the body polls, and channel workers get a StopMessage through a channel.
 * stop_and_join uses a std::stop_source instead. Each of these shutdown paths sets its signal
 * first and then joins through join_or_let_go.
 */
#include "plugins/workers.h"

#include <chrono>

#include "platform/thread.h"

namespace quorrel {

Status spawn_worker(ThreadWorkers& workers, const std::string& name, std::function<void(StopFlag)> body) {
    StopFlag flag = workers.stop;
    auto thread = spawn_thread(name, [flag, body = std::move(body)] { body(flag); });
    if (!thread) return make_error(thread.error());
    workers.threads.push_back(std::move(thread).value());
    return success();
}

namespace {

// Joins unless the caller is that very thread (a worker dropping the last share of its own
// owner), which cannot wait for itself: it is ending, and holds its own share of what it uses.
void join_or_let_go(std::thread& thread) {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
        return;
    }
    thread.join();
}

}  // namespace

ThreadWorkers::~ThreadWorkers() {
    // The flag is set before joining, so each body sees the stop and returns rather than the join
    // waiting forever.
    stop->store(true);
    for (auto& t : threads) join_or_let_go(t);
}

ChannelWorker& ChannelWorker::operator=(ChannelWorker&& other) noexcept {
    if (this != &other) {
        // The thread this worker already runs is stopped and joined before the other's is taken.
        // other.thread is reset so its destructor does not stop the moved thread.
        stop_channel_worker(*this);
        control = std::move(other.control);
        thread = std::move(other.thread);
        other.thread.reset();
    }
    return *this;
}

ChannelWorker::~ChannelWorker() { stop_channel_worker(*this); }

StopHandle stop_thread_workers(std::shared_ptr<ThreadWorkers> workers) {
    return StopHandle([workers] {
        workers->stop->store(true);
        for (auto& t : workers->threads) join_or_let_go(t);
        // Clearing the list makes a second call of the handle do nothing.
        workers->threads.clear();
    });
}

Result<StopHandle> start_one_worker(const std::string& name, std::function<void(StopFlag)> body) {
    auto workers = std::make_shared<ThreadWorkers>();
    Status spawned = spawn_worker(*workers, name, std::move(body));
    if (!spawned) return make_error(spawned.error());
    return stop_thread_workers(std::move(workers));
}

Result<ChannelWorker> spawn_channel_worker(const std::string& name, std::function<void(ControlReceiver)> body) {
    auto [tx, rx] = make_channel<StopMessage>();
    auto receiver = std::make_shared<ControlReceiver>(std::move(rx));
    auto thread = spawn_thread(name, [receiver, body = std::move(body)] { body(std::move(*receiver)); });
    if (!thread) return make_error(thread.error());
    ChannelWorker worker;
    worker.control = std::move(tx);
    worker.thread = std::move(thread).value();
    return worker;
}

void stop_channel_worker(ChannelWorker& worker) {
    // The stop message goes out before the join, so the body can see it and end.
    worker.control.send(StopMessage{});
    if (worker.thread) join_or_let_go(*worker.thread);
    worker.thread.reset();
    worker.control.release();
}

StopHandle stop_one_channel_worker(ChannelWorker worker) {
    auto shared = std::make_shared<ChannelWorker>(std::move(worker));
    return StopHandle([shared] { stop_channel_worker(*shared); });
}

StopHandle stop_two_channel_workers(ChannelWorker first, ChannelWorker second) {
    auto a = std::make_shared<ChannelWorker>(std::move(first));
    auto b = std::make_shared<ChannelWorker>(std::move(second));
    return StopHandle([a, b] {
        stop_channel_worker(*a);
        stop_channel_worker(*b);
    });
}

namespace {

// Owns the thread behind a stop_and_join handle; whoever lets go of it last stops and joins.
struct StoppableThread {
    std::stop_source stop;
    std::thread thread;

    void stop_and_join() {
        stop.request_stop();
        join_or_let_go(thread);
    }
    // The last share to go stops and joins, so dropping a handle without calling it still ends the
    // thread. A second stop_and_join finds the thread not joinable and joins nothing.
    ~StoppableThread() { stop_and_join(); }
};

}  // namespace

StopHandle stop_and_join(std::stop_source stop, std::thread thread) {
    auto owned = std::make_shared<StoppableThread>();
    owned->stop = std::move(stop);
    owned->thread = std::move(thread);
    return StopHandle([owned] { owned->stop_and_join(); });
}

StopHandle stop_by_flag(StopFlag flag) {
    // Only sets the flag; joining is left to whoever owns the thread.
    return StopHandle([flag] { flag->store(true); });
}

bool sleep_unless_stopped(const std::atomic<bool>& stop, uint64_t seconds) {
    return sleep_unless_stopped(stop, std::chrono::milliseconds(std::chrono::seconds(seconds)));
}

bool sleep_unless_stopped(const std::atomic<bool>& stop, std::chrono::milliseconds wait) {
    using namespace std::chrono;
    auto deadline = steady_clock::now() + wait;
    while (true) {
        if (stop.load()) return true;
        auto now = steady_clock::now();
        if (now >= deadline) return stop.load();
        // Sleeps in slices of at most 100 ms so a stop is seen quickly: a 250 ms wait sleeps 100,
        // 100, then 50. It returns true when stopped, including a stop set right at the deadline.
        std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(100), deadline - now));
    }
}

}  // namespace quorrel
