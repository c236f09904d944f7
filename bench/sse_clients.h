#pragma once
// Overlay clients of /events, as a native program (not a browser) reads the stream: one thread and
// one blocking socket each, noting the moment each message of a chosen event type arrives. Each
// message is read whole as a "data: " line; the padding comments and chunk framing around it are
// skipped.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "program_under_test.h"

namespace quorrel::bench {

class SseClients {
public:
    // Connects `count` clients to /events on 127.0.0.1:port; each notes the arrival of every data
    // message whose JSON holds "type":"{event_type}".
    SseClients(uint16_t port, int count, std::string event_type);
    ~SseClients();  // stop()
    SseClients(const SseClients&) = delete;
    SseClients& operator=(const SseClients&) = delete;

    // Whether every client has read the stream's first message (the hello) within `limit`.
    bool wait_ready(std::chrono::milliseconds limit);
    // Whether every client has read at least `n` messages of the event type within `limit`.
    bool wait_for_events(size_t n, std::chrono::milliseconds limit);
    // Whether every client saw its stream end (the server closed it) within `limit`.
    bool wait_closed(std::chrono::milliseconds limit);
    // Arrival times of the event-type messages, per client, in order.
    std::vector<std::vector<Clock::time_point>> arrivals();
    // Closes every socket and joins the threads.
    void stop();

private:
    struct Client {
        int fd = -1;
        bool hello = false;
        bool closed = false;
        std::vector<Clock::time_point> arrivals;
    };
    void read_loop(Client& client);

    std::string m_needle;
    std::mutex m_mutex;  // guards every Client's fields but fd
    std::condition_variable m_changed;
    std::vector<Client> m_clients;
    std::vector<std::thread> m_threads;
};

}  // namespace quorrel::bench
