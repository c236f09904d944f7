#pragma once
// The shapes of a plugin's workers and their stop bodies.
//  - ThreadWorkers: a shared stop flag polled by every worker; stop sets it and joins them all.
//  - ChannelWorker: one thread driven by a control channel; stop sends a message and joins.
//  - stop source: one thread whose waits watch a std::stop_token (an OBS request, an HTTP call end
//    at once when it fires); stop requests the stop and joins.
//  - flag only: stop sets the flag; the worker ends at its next check (no join). Nothing new
//    should take this shape: a thread nobody joins can outlive what it uses.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "plugins/plugin.h"
#include "util/channel.h"
#include "util/result.h"

namespace quorrel {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

inline StopFlag make_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

struct ThreadWorkers {
    StopFlag stop = make_stop_flag();
    std::vector<std::thread> threads;

    ThreadWorkers() = default;
    ThreadWorkers(const ThreadWorkers&) = delete;
    ThreadWorkers& operator=(const ThreadWorkers&) = delete;
    // Dropped without its stop (a start that failed half-way): stops and joins all the same.
    ~ThreadWorkers();
};

// Starts a named worker thread that receives a share of the stop flag; its join handle is kept in
// `workers`. Fails with the system's text when no thread can be started.
Status spawn_worker(ThreadWorkers& workers, const std::string& name, std::function<void(StopFlag)> body);

// Sets the flag, then joins every worker in the order started.
StopHandle stop_thread_workers(std::shared_ptr<ThreadWorkers> workers);

// A plugin's one worker with a stop flag of its own: started, and stopped by the handle (which
// sets the flag and joins it). Fails with the system's text when no thread can be started.
Result<StopHandle> start_one_worker(const std::string& name, std::function<void(StopFlag)> body);

struct StopMessage {};
using ControlReceiver = Receiver<StopMessage>;

struct ChannelWorker {
    Sender<StopMessage> control;
    std::optional<std::thread> thread;

    ChannelWorker() = default;
    ChannelWorker(ChannelWorker&&) noexcept = default;
    ChannelWorker& operator=(ChannelWorker&& other) noexcept;
    // Dropped without its stop: stops and joins all the same.
    ~ChannelWorker();
};

// Starts a named thread that owns the receiving end of a control channel. The body must end when
// it receives a message or finds the channel closed.
Result<ChannelWorker> spawn_channel_worker(const std::string& name, std::function<void(ControlReceiver)> body);

// Sends one stop message (ignored when the worker is gone), joins the thread, releases the sender.
void stop_channel_worker(ChannelWorker& worker);
StopHandle stop_one_channel_worker(ChannelWorker worker);
StopHandle stop_two_channel_workers(ChannelWorker first, ChannelWorker second);

// Requests the stop, then joins the thread. Dropping the handle without calling it does the same,
// so the thread never outlives its owner.
StopHandle stop_and_join(std::stop_source stop, std::thread thread);

// Sets the flag and lets go; the worker ends at its next check.
StopHandle stop_by_flag(StopFlag flag);

// Sleeps `seconds` in slices of at most 100 ms; true (early) once the flag is set.
bool sleep_unless_stopped(const std::atomic<bool>& stop, uint64_t seconds);
// The same for a wait given in milliseconds (workers whose pause tests shorten).
bool sleep_unless_stopped(const std::atomic<bool>& stop, std::chrono::milliseconds wait);

}  // namespace quorrel
