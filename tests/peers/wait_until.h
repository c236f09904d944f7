#pragma once
// Polling for what another thread or process does, for tests.
#include <chrono>
#include <thread>

namespace quorrel::peers {

// Whether `done()` holds within `limit`: asked every 10 ms, and once more when the time is up.
template <class Predicate>
bool wait_until(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace quorrel::peers
