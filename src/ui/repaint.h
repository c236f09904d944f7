#pragma once
// A way for threads to ask the window for a frame at once. The runner creates it with the call
// that wakes its event loop and closes it before the window goes away; a thread that finishes
// after that (a website call still under way at shutdown) keeps the object alive through its own
// reference and its request simply does nothing. The lock keeps a request from running while the
// runner closes the window system.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace quorrel {

class UiRepaint {
public:
    explicit UiRepaint(std::function<void()> wake) : m_wake(std::move(wake)) {}

    // Any thread.
    void request() {
        std::lock_guard lock(m_mutex);
        if (m_wake) m_wake();
    }
    // The runner, before it tears the window down; every later request does nothing.
    void close() {
        std::lock_guard lock(m_mutex);
        m_wake = nullptr;
    }

private:
    std::mutex m_mutex;
    std::function<void()> m_wake;
};

}  // namespace quorrel
