#pragma once
// A channel between threads. Sending never waits. The receiver learns when every sender is gone
// (Closed); a sender learns when the receiver is gone (send fails), which is how the bus drops
// subscribers whose reader has ended.
//
// A channel fed from outside is bounded (make_bounded_channel): its queue holds at most `capacity`
// values, and the sender chooses what a full queue means: refuse the new value (try_send; the
// game-state receivers answer 503 then), or drop the oldest one (send; a reader that cannot keep up
// loses its oldest values rather than the program its memory). hang_up ends a channel for its
// receiver at once, queued values included: the bus uses it to cut off a reader that fell too far
// behind.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorrel {

enum class RecvStatus { Value, Timeout, Closed };

// Sent; DroppedOldest: sent, after the oldest queued value made room; Full: not sent (try_send);
// Closed: not sent, the receiver is gone or the channel was hung up.
enum class SendStatus { Sent, DroppedOldest, Full, Closed };

namespace detail {
template <class T>
struct ChannelCore {
    explicit ChannelCore(size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    const size_t capacity;
    size_t senders = 0;
    bool receiver_alive = true;
    bool hung_up = false;
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : m_core(std::move(core)) { attach(); }
    Sender(const Sender& other) : m_core(other.m_core) { attach(); }
    Sender(Sender&& other) noexcept : m_core(std::move(other.m_core)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(m_core, other.m_core);
        return *this;
    }
    ~Sender() { release(); }

    // False when the receiver is gone (or this sender is empty); the value is then dropped. On a
    // full bounded channel the oldest queued value makes room.
    bool send(T value) const { return send_dropping_oldest(std::move(value)) != SendStatus::Closed; }

    // Sent, DroppedOldest or Closed.
    SendStatus send_dropping_oldest(T value) const { return push(std::move(value), false); }

    // Sent, Full (a bounded channel holds its capacity; the value is dropped) or Closed.
    SendStatus try_send(T value) const { return push(std::move(value), true); }

    // Ends the channel for the receiver now, whatever other senders remain: queued values are
    // discarded, every later send fails and the receiver sees Closed.
    void hang_up() const {
        if (!m_core) return;
        std::deque<T> discarded;
        {
            std::lock_guard lock(m_core->mutex);
            m_core->hung_up = true;
            discarded.swap(m_core->queue);
        }
        m_core->ready.notify_all();
    }

    bool receiver_alive() const {
        if (!m_core) return false;
        std::lock_guard lock(m_core->mutex);
        return m_core->receiver_alive && !m_core->hung_up;
    }

    void release() {
        if (!m_core) return;
        {
            std::lock_guard lock(m_core->mutex);
            --m_core->senders;
        }
        m_core->ready.notify_all();
        m_core.reset();
    }

    explicit operator bool() const { return m_core != nullptr; }

private:
    void attach() {
        if (!m_core) return;
        std::lock_guard lock(m_core->mutex);
        ++m_core->senders;
    }

    SendStatus push(T value, bool refuse_when_full) const {
        if (!m_core) return SendStatus::Closed;
        std::optional<T> evicted;  // destroyed after the lock is released
        SendStatus status = SendStatus::Sent;
        {
            std::lock_guard lock(m_core->mutex);
            if (!m_core->receiver_alive || m_core->hung_up) return SendStatus::Closed;
            if (m_core->queue.size() >= m_core->capacity) {
                if (refuse_when_full) return SendStatus::Full;
                evicted.emplace(std::move(m_core->queue.front()));
                m_core->queue.pop_front();
                status = SendStatus::DroppedOldest;
            }
            m_core->queue.push_back(std::move(value));
        }
        m_core->ready.notify_one();
        return status;
    }

    std::shared_ptr<detail::ChannelCore<T>> m_core;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : m_core(std::move(core)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : m_core(std::move(other.m_core)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            m_core = std::move(other.m_core);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Waits up to `timeout` for a value. Values already queued are handed out before Closed (but
    // not after a hang-up, which discards them).
    template <class Rep, class Period>
    RecvStatus recv_timeout(T& out, std::chrono::duration<Rep, Period> timeout) {
        if (!m_core) return RecvStatus::Closed;
        std::unique_lock lock(m_core->mutex);
        if (!m_core->ready.wait_for(lock, timeout, [&] { return has_news(); })) return RecvStatus::Timeout;
        return take(out);
    }

    // Waits until a value arrives or the channel ends.
    RecvStatus recv(T& out) {
        if (!m_core) return RecvStatus::Closed;
        std::unique_lock lock(m_core->mutex);
        m_core->ready.wait(lock, [&] { return has_news(); });
        return take(out);
    }

    // Never waits.
    RecvStatus try_recv(T& out) {
        if (!m_core) return RecvStatus::Closed;
        std::unique_lock lock(m_core->mutex);
        if (!has_news()) return RecvStatus::Timeout;
        return take(out);
    }

    // Never waits: moves up to `max` queued values to the end of `out` (a vector or a deque), under
    // one holding of the lock, and returns how many.
    template <class Out>
    size_t try_recv_many(Out& out, size_t max) {
        if (!m_core) return 0;
        std::lock_guard lock(m_core->mutex);
        size_t taken = 0;
        for (auto& queue = m_core->queue; taken < max && !queue.empty(); ++taken) {
            out.push_back(std::move(queue.front()));
            queue.pop_front();
        }
        return taken;
    }

    // Whether a sender hung the channel up (see Sender::hang_up).
    bool hung_up() const {
        if (!m_core) return false;
        std::lock_guard lock(m_core->mutex);
        return m_core->hung_up;
    }

    void close() {
        if (!m_core) return;
        std::deque<T> discarded;
        {
            std::lock_guard lock(m_core->mutex);
            m_core->receiver_alive = false;
            discarded.swap(m_core->queue);
        }
        m_core.reset();
    }

    explicit operator bool() const { return m_core != nullptr; }

private:
    bool has_news() const { return !m_core->queue.empty() || m_core->senders == 0 || m_core->hung_up; }

    RecvStatus take(T& out) {
        if (m_core->queue.empty()) return RecvStatus::Closed;
        out = std::move(m_core->queue.front());
        m_core->queue.pop_front();
        return RecvStatus::Value;
    }
    std::shared_ptr<detail::ChannelCore<T>> m_core;
};

// Unbounded: for channels fed by the program itself.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>(std::numeric_limits<size_t>::max());
    return {Sender<T>(core), Receiver<T>(core)};
}

// At most `capacity` (at least 1) queued values.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(size_t capacity) {
    auto core = std::make_shared<detail::ChannelCore<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace quorrel
