#pragma once
// Counts the events of an /events stream from its raw bytes, as a native overlay that reads as fast
// as it can sees them: every `data: {"id":N,` message, checked to come whole and in order (1, 2,
// 3, ...). The chunk framing and the padding comments around the messages are skipped. Fed by one
// thread; the counts may be read from any.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorrel::peers {

class SseEventIds {
public:
    // Takes the next bytes of the body.
    void add(const char* data, size_t size) {
        static constexpr std::string_view k_marker = "data: {\"id\":";
        m_pending.append(data, size);
        size_t from = 0;
        // A marker cut off at the end may still be completed by the next bytes.
        size_t keep = m_pending.size() > k_marker.size() ? m_pending.size() - k_marker.size() : 0;
        for (;;) {
            const size_t at = m_pending.find(k_marker, from);
            if (at == std::string::npos) break;
            const size_t comma = m_pending.find(',', at + k_marker.size());
            if (comma == std::string::npos) {
                keep = at;
                break;
            }
            uint64_t id = 0;
            std::from_chars(m_pending.data() + at + k_marker.size(), m_pending.data() + comma, id);
            if (id != m_seen.load() + 1) m_in_order = false;
            m_seen = id;
            from = comma;
            keep = std::max(keep, comma);
        }
        m_pending.erase(0, keep);
    }
    // The id of the last event seen.
    uint64_t seen() const { return m_seen.load(); }
    bool in_order() const { return m_in_order.load(); }

private:
    std::string m_pending;
    std::atomic<uint64_t> m_seen{0};
    std::atomic<bool> m_in_order{true};
};

}  // namespace quorrel::peers
