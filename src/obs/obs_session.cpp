// The "obs" session thread: one connection cycle after another until the stop flag is set.
// Only this thread touches the socket; callers reach it through ObsShared.
#include <chrono>
#include <thread>

#include "obs/obs_connection.h"
#include "obs/obs_shared.h"
#include "platform/log.h"

namespace quorrel {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(40);
constexpr auto kReconnectWait = std::chrono::seconds(5);

bool settings_changed(const ObsShared& shared, uint64_t generation) {
    return shared.settings_generation.load() != generation;
}

// Waits 5 s, less when the stop flag is set or the settings change (checked before waiting, so a
// change made during the cycle skips the wait). Both wake the wait at once.
void reconnect_wait(ObsShared& shared, uint64_t generation) {
    auto deadline = std::chrono::steady_clock::now() + kReconnectWait;
    std::unique_lock lock(shared.wake_mutex);
    shared.wake_cv.wait_until(lock, deadline,
                              [&] { return shared.stop.load() || settings_changed(shared, generation); });
}

struct Cycle {
    ObsShared& shared;
    Receiver<std::string>& outgoing;
    const ObsSettings& settings;
    uint64_t generation;
    ObsConnection connection;
    bool identified = false;

    // Handles one text message; an error ends the cycle with its text.
    Status handle_text(const std::string& text) {
        ObsMessageOutcome outcome = obs_handle_message(shared, settings, text);
        if (outcome.identified) identified = true;
        if (outcome.reply) return connection.write_text(*outcome.reply);
        return success();
    }

    // Runs the connection until it ends; returns the text the status will show.
    std::string run() {
        Result<ObsAddress> address = obs_parse_url(settings.url);
        if (!address) return address.error();
        Status opened = connection.open(*address, [this] { return shared.stop.load() || settings_changed(shared, generation); });
        if (!opened) return opened.error();

        while (true) {
            if (shared.stop.load() || settings_changed(shared, generation)) {
                connection.close_with_frame();
                return "disconnected";
            }
            std::string frame;
            while (outgoing.try_recv(frame) == RecvStatus::Value) {
                if (!identified) continue;  // the caller's wait ends by time-out
                Status sent = connection.write_text(frame);
                if (!sent) {
                    connection.close_socket();
                    return sent.error();
                }
            }
            ObsRead read = connection.read(kPoll);
            switch (read.kind) {
                case ObsRead::Kind::Idle:
                case ObsRead::Kind::Other:
                    break;
                case ObsRead::Kind::Failed:
                    connection.close_socket();
                    return read.error;
                case ObsRead::Kind::Closed:
                    connection.close_socket();
                    if (read.close_code == kObsAuthFailedCloseCode) return std::string(kObsRejectedPasswordText);
                    return "disconnected";
                case ObsRead::Kind::Text: {
                    Status handled = handle_text(read.text);
                    if (!handled) {
                        connection.close_socket();
                        return handled.error();
                    }
                    break;
                }
            }
        }
    }
};

void fail_pending(ObsShared& shared) {
    std::lock_guard lock(shared.pending_mutex);
    for (auto& [id, sender] : shared.pending) sender.send(std::optional<ObsRequestReply>(make_error("OBS disconnected")));
    shared.pending.clear();
}

}  // namespace

void obs_wake_session(ObsShared& shared) {
    // Taking the lock orders the change before the waiter's next look at it, so no wake-up is lost.
    { std::lock_guard lock(shared.wake_mutex); }
    shared.wake_cv.notify_all();
}

void obs_set_status(ObsShared& shared, ObsStatus status) {
    std::lock_guard lock(shared.status_mutex);
    shared.status = std::move(status);
}

std::optional<ObsReplySender> obs_take_pending(ObsShared& shared, const std::string& request_id) {
    std::lock_guard lock(shared.pending_mutex);
    auto it = shared.pending.find(request_id);
    if (it == shared.pending.end()) return std::nullopt;
    ObsReplySender sender = std::move(it->second);
    shared.pending.erase(it);
    return sender;
}

void obs_dispatch_event(ObsShared& shared, const std::string& name, const Json& data) {
    std::vector<std::shared_ptr<ObsListenerSlot>> slots;
    {
        std::lock_guard lock(shared.listeners_mutex);
        auto it = shared.listeners.find(name);
        if (it == shared.listeners.end()) return;
        slots = it->second;
    }
    for (const auto& slot : slots) {
        // Held while the handler runs: a release from another thread waits for it to return.
        std::lock_guard call(slot->call_mutex);
        if (!slot->active) continue;
        try {
            slot->handler(Json(data));
        } catch (const std::exception& e) {
            log_line("[obs] ERROR handler for " + name + " failed: " + e.what());
        } catch (...) {
            log_line("[obs] ERROR handler for " + name + " failed");
        }
    }
}

void obs_session_loop(ObsShared& shared, Receiver<std::string>& outgoing) {
    while (!shared.stop.load()) {
        uint64_t generation = shared.settings_generation.load();
        ObsSettings settings;
        {
            std::lock_guard lock(shared.settings_mutex);
            settings = shared.settings;
        }
        if (!settings.enabled) {
            obs_set_status(shared, ObsStatus{ObsStatus::Kind::Off, {}});
            reconnect_wait(shared, generation);
            continue;
        }
        {
            // An error text stays in place while the program tries again.
            std::lock_guard lock(shared.status_mutex);
            if (shared.status.kind != ObsStatus::Kind::Error) shared.status = ObsStatus{ObsStatus::Kind::Connecting, {}};
        }
        std::string text;
        bool identified = false;
        try {
            Cycle cycle{shared, outgoing, settings, generation, {}, false};
            text = cycle.run();
            identified = cycle.identified;
        } catch (const std::exception& e) {  // the connection is closed by now; keep the thread alive
            text = e.what();
        }
        fail_pending(shared);
        if (identified) obs_dispatch_event(shared, "disconnected", Json::object());
        obs_set_status(shared, ObsStatus{ObsStatus::Kind::Error, std::move(text)});
        reconnect_wait(shared, generation);
    }
}

void obs_session_thread_main(std::shared_ptr<ObsShared> shared, Receiver<std::string> outgoing) {
    struct MarkEnded {
        ObsShared& shared;
        ~MarkEnded() {
            {
                std::lock_guard lock(shared.ended_mutex);
                shared.ended = true;
            }
            shared.ended_cv.notify_all();
        }
    } mark{*shared};
    obs_session_loop(*shared, outgoing);
}

}  // namespace quorrel
