// The ObsClient handle: requests and their replies, settings, status and event handlers.
#include "obs/obs_client.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "obs/obs_shared.h"
#include "platform/log.h"
#include "platform/thread.h"

namespace quorrel {
namespace {

constexpr const char* kNotConnected = "OBS is not connected";

void answer_all_pending(ObsShared& shared, const std::string& text) {
    std::lock_guard lock(shared.pending_mutex);
    for (auto& [id, sender] : shared.pending) sender.send(std::optional<ObsRequestReply>(make_error(text)));
    shared.pending.clear();
}

uint64_t add_listener(ObsShared& shared, const std::string& event, ObsEventHandler handler) {
    auto slot = std::make_shared<ObsListenerSlot>();
    slot->handler = std::move(handler);
    std::lock_guard lock(shared.listeners_mutex);
    slot->id = shared.next_listener_id++;
    shared.listeners[event].push_back(slot);
    return slot->id;
}

}  // namespace

ObsClient obs_client_start(std::string url, std::string password, bool enabled) {
    auto shared = std::make_shared<ObsShared>();
    auto [sender, receiver] = make_channel<std::string>();
    shared->outgoing = std::move(sender);
    shared->settings = ObsSettings{std::move(url), std::move(password), enabled};
    shared->status.kind = enabled ? ObsStatus::Kind::Connecting : ObsStatus::Kind::Off;

    // std::function needs a copyable body; the receiving end itself is move-only.
    auto receiving_end = std::make_shared<Receiver<std::string>>(std::move(receiver));
    Result<std::thread> thread = spawn_thread("obs", [shared, receiving_end] {
        obs_session_thread_main(shared, std::move(*receiving_end));
    });
    if (!thread) {
        log_line("spawn obs thread: " + thread.error());
        std::quick_exit(1);
    }
    {
        std::lock_guard lock(shared->thread_mutex);
        shared->session_thread = std::move(thread).value();
    }
    return ObsClient(shared);
}

bool obs_is_connected(const ObsClient& client) {
    if (!client) return false;
    std::lock_guard lock(client.shared()->status_mutex);
    return client.shared()->status.kind == ObsStatus::Kind::Connected;
}

ObsStatus obs_status(const ObsClient& client) {
    if (!client) return ObsStatus{};
    std::lock_guard lock(client.shared()->status_mutex);
    return client.shared()->status;
}

ObsRequestReply obs_request(const ObsClient& client, const std::string& request_type, const Json& data,
                            std::stop_token cancel) {
    if (!obs_is_connected(client) || client.shared()->stop.load()) return make_error(kNotConnected);
    ObsShared& shared = *client.shared();
    std::string id = std::to_string(shared.request_counter.fetch_add(1));

    auto [reply_sender, reply_receiver] = make_channel<std::optional<ObsRequestReply>>();
    // The first answer wins: OBS's reply, the end of the connection or of the client, or the caller
    // giving up; the channel holds them in arrival order.
    ObsReplySender cancel_sender = reply_sender;
    {
        // Registered before the frame is queued, so the reply always finds its entry.
        std::lock_guard lock(shared.pending_mutex);
        shared.pending.insert_or_assign(id, std::move(reply_sender));
    }
    // A stop that came before the entry was made has not answered it: answer it here. (A stop after
    // it answers every entry itself.)
    if (shared.stop.load()) {
        std::lock_guard lock(shared.pending_mutex);
        shared.pending.erase(id);
        return make_error(kNotConnected);
    }
    std::stop_callback on_cancel(cancel, [&cancel_sender, &request_type] {
        cancel_sender.send(std::optional<ObsRequestReply>(make_error("OBS " + request_type + " cancelled")));
    });
    shared.outgoing.send(obs_request_message(request_type, id, data));

    std::optional<ObsRequestReply> reply;
    RecvStatus got = reply_receiver.recv_timeout(reply, kObsRequestLimit);
    {
        std::lock_guard lock(shared.pending_mutex);
        shared.pending.erase(id);
    }
    if (got == RecvStatus::Value && reply) return std::move(*reply);
    return make_error("OBS " + request_type + " timed out");
}

void obs_configure(const ObsClient& client, std::string url, std::string password, bool enabled) {
    if (!client) return;
    ObsShared& shared = *client.shared();
    {
        std::lock_guard lock(shared.settings_mutex);
        shared.settings = ObsSettings{std::move(url), std::move(password), enabled};
    }
    shared.settings_generation.fetch_add(1);
    obs_wake_session(shared);
}

ObsListener obs_on_event(const ObsClient& client, const std::string& event, ObsEventHandler handler) {
    if (!client) return ObsListener();
    uint64_t id = add_listener(*client.shared(), event, std::move(handler));
    return ObsListener(client.shared(), event, id);
}

void obs_on_event_forever(const ObsClient& client, const std::string& event, ObsEventHandler handler) {
    if (!client) return;
    (void)add_listener(*client.shared(), event, std::move(handler));
}

void obs_client_stop(const ObsClient& client) {
    if (!client) return;
    ObsShared& shared = *client.shared();
    shared.stop.store(true);
    obs_wake_session(shared);
    // Callers waiting for a reply are let go now rather than when the session notices the stop.
    answer_all_pending(shared, kNotConnected);

    std::thread thread;
    {
        std::lock_guard lock(shared.thread_mutex);
        thread = std::move(shared.session_thread);
    }
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        // Asked from a handler on the session thread, which cannot wait for itself. It ends as soon
        // as the handler returns, and it holds its own share of the state it touches.
        thread.detach();
        return;
    }
    thread.join();
}

bool obs_wait_session_ended(const ObsClient& client, int timeout_ms) {
    if (!client) return true;
    ObsShared& shared = *client.shared();
    std::unique_lock lock(shared.ended_mutex);
    return shared.ended_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return shared.ended; });
}

ObsListener::ObsListener(std::weak_ptr<ObsShared> shared, std::string event, uint64_t id)
    : m_shared(std::move(shared)), m_event(std::move(event)), m_id(id) {}

ObsListener::ObsListener(ObsListener&& other) noexcept
    : m_shared(std::move(other.m_shared)), m_event(std::move(other.m_event)), m_id(other.m_id) {
    other.m_id = 0;
}

ObsListener& ObsListener::operator=(ObsListener&& other) noexcept {
    if (this != &other) {
        release();
        m_shared = std::move(other.m_shared);
        m_event = std::move(other.m_event);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

ObsListener::~ObsListener() { release(); }

void ObsListener::release() {
    std::shared_ptr<ObsShared> shared = m_shared.lock();
    uint64_t id = m_id;
    m_shared.reset();
    m_id = 0;
    if (!shared || id == 0) return;

    std::shared_ptr<ObsListenerSlot> slot;
    {
        std::lock_guard lock(shared->listeners_mutex);
        auto list = shared->listeners.find(m_event);
        if (list == shared->listeners.end()) return;
        auto& slots = list->second;
        for (auto it = slots.begin(); it != slots.end(); ++it) {
            if ((*it)->id == id) {
                slot = *it;
                slots.erase(it);
                break;
            }
        }
        if (slots.empty()) shared->listeners.erase(list);
    }
    if (!slot) return;
    // Waits for a call running on the session thread; no call starts after this.
    std::lock_guard call(slot->call_mutex);
    slot->active = false;
}

}  // namespace quorrel
