#pragma once
// Games that send their state many times a second (a message per cut note, per physics tick) would
// flood the bus and every overlay with statistics. A reader therefore keeps only the newest
// statistics object waiting and puts it on the bus at most once per interval; events are never held
// back.
#include <chrono>
#include <optional>
#include <string>

#include "bus/bus.h"
#include "util/json.h"

namespace quorrel {

class StatsThrottle {
public:
    using Clock = std::chrono::steady_clock;

    // The last publication counts as one interval ago, so the first object goes out at once.
    explicit StatsThrottle(std::chrono::milliseconds interval, Clock::time_point now = Clock::now())
        : m_interval(interval), m_last(now - interval) {}

    // The newest object replaces one still waiting.
    void offer(Json stats) { m_pending = std::move(stats); }
    // Forgets the waiting object unsent.
    void drop() { m_pending.reset(); }
    bool has_pending() const { return m_pending.has_value(); }

    // Publishes the waiting object when the interval has passed since the last publication; true
    // when it did.
    bool flush(const Bus& bus, const std::string& plugin_id, Clock::time_point now = Clock::now()) {
        if (!m_pending || now - m_last < m_interval) return false;
        m_last = now;
        bus_set_plugin_stats(bus, plugin_id, std::move(m_pending));
        m_pending.reset();
        return true;
    }

private:
    std::chrono::milliseconds m_interval;
    Clock::time_point m_last;
    std::optional<Json> m_pending;
};

}  // namespace quorrel
