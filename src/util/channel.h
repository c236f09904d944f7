#pragma once
// An unbounded channel between threads. Sending never blocks. The receiver learns when every
// sender is gone (Closed); a sender learns when the receiver is gone (send returns false), which is
// how the bus drops subscribers whose reader has ended.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorrel {

enum class RecvStatus { Value, Timeout, Closed };

namespace detail {
template <class T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    size_t senders = 0;
    bool receiver_alive = true;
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

    // False when the receiver is gone (or this sender is empty); the value is then dropped.
    bool send(T value) const {
        if (!m_core) return false;
        {
            std::lock_guard lock(m_core->mutex);
            if (!m_core->receiver_alive) return false;
            m_core->queue.push_back(std::move(value));
        }
        m_core->ready.notify_one();
        return true;
    }

    bool receiver_alive() const {
        if (!m_core) return false;
        std::lock_guard lock(m_core->mutex);
        return m_core->receiver_alive;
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

    // Waits up to `timeout` for a value. Values already queued are handed out before Closed.
    template <class Rep, class Period>
    RecvStatus recv_timeout(T& out, std::chrono::duration<Rep, Period> timeout) {
        if (!m_core) return RecvStatus::Closed;
        std::unique_lock lock(m_core->mutex);
        if (!m_core->ready.wait_for(lock, timeout, [&] { return !m_core->queue.empty() || m_core->senders == 0; }))
            return RecvStatus::Timeout;
        return take(out);
    }

    // Waits until a value arrives or every sender is gone.
    RecvStatus recv(T& out) {
        if (!m_core) return RecvStatus::Closed;
        std::unique_lock lock(m_core->mutex);
        m_core->ready.wait(lock, [&] { return !m_core->queue.empty() || m_core->senders == 0; });
        return take(out);
    }

    // Never waits.
    RecvStatus try_recv(T& out) {
        if (!m_core) return RecvStatus::Closed;
        std::unique_lock lock(m_core->mutex);
        if (m_core->queue.empty()) return m_core->senders == 0 ? RecvStatus::Closed : RecvStatus::Timeout;
        return take(out);
    }

    void close() {
        if (!m_core) return;
        {
            std::lock_guard lock(m_core->mutex);
            m_core->receiver_alive = false;
            m_core->queue.clear();
        }
        m_core.reset();
    }

    explicit operator bool() const { return m_core != nullptr; }

private:
    RecvStatus take(T& out) {
        if (m_core->queue.empty()) return RecvStatus::Closed;
        out = std::move(m_core->queue.front());
        m_core->queue.pop_front();
        return RecvStatus::Value;
    }
    std::shared_ptr<detail::ChannelCore<T>> m_core;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace quorrel
