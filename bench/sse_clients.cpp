/*
 * Opens many loopback connections to /events, each read by its own thread. For each client it
 * records whether the hello arrived, when each matching message arrived, and whether the stream
 * ended. Reader threads write those fields under one mutex and notify one condition variable, and
 * each wait_* call blocks on it until a predicate over all clients holds or the limit passes.
 * stop(), also run by the destructor, shuts the sockets down to wake the readers, joins them, and
 * only then closes the descriptors.
 */
#include "sse_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace quorrel::bench {

namespace {

int connect_local(uint16_t port) {
    // SOCK_CLOEXEC keeps these sockets out of any program this process starts later.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a vanished peer an error return instead of a SIGPIPE that ends the
        // benchmark; a partial send resumes where it stopped.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

}  // namespace

SseClients::SseClients(uint16_t port, int count, std::string event_type)
    : m_needle("\"type\":\"" + event_type + "\""), m_clients(static_cast<size_t>(count)) {
    const std::string request =
        "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAccept: text/event-stream\r\n\r\n";
    for (auto& client : m_clients) {
        client.fd = connect_local(port);
        if (client.fd >= 0 && !send_all(client.fd, request)) {
            ::close(client.fd);
            client.fd = -1;
        }
        // A client that could not connect or send is marked closed and gets no thread. Its hello
        // never arrives, so wait_ready then reports false.
        if (client.fd < 0) {
            client.closed = true;
            continue;
        }
        m_threads.emplace_back([this, &client] { read_loop(client); });
    }
}

SseClients::~SseClients() { stop(); }

void SseClients::read_loop(Client& client) {
    std::string pending;
    size_t scanned = 0;  // bytes of `pending` known to hold no line feed
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::recv(client.fd, buffer.data(), buffer.size(), 0);
        // Read once per recv, so every message from one read gets the same arrival time.
        const auto now = Clock::now();
        if (got <= 0) break;
        pending.append(buffer.data(), static_cast<size_t>(got));
        size_t start = 0;
        size_t events = 0;
        bool hello = false;
        // Each pass consumes whole lines. start ends just past the last line feed, and a trailing
        // partial line stays in pending for the next read.
        for (size_t end; (end = pending.find('\n', scanned)) != std::string::npos; scanned = start = end + 1) {
            std::string_view line(pending.data() + start, end - start);
            if (line.rfind("data: ", 0) != 0) continue;  // padding, blank lines, chunk sizes
            // The hello test comes first, so with event_type "hello" the hello is never also
            // counted as an event.
            if (line.find("\"type\":\"hello\"") != std::string_view::npos)
                hello = true;
            else if (line.find(m_needle) != std::string_view::npos)
                ++events;
        }
        pending.erase(0, start);
        // scanned is shifted by the erased length, so it keeps pointing at the same bytes.
        scanned -= start;
        // A read that brings neither a hello nor an event skips the lock and the notification.
        if (!hello && events == 0) continue;
        {
            std::lock_guard lock(m_mutex);
            client.hello = client.hello || hello;
            client.arrivals.insert(client.arrivals.end(), events, now);
        }
        m_changed.notify_all();
    }
    {
        // Reached when recv returns zero or less: the server closed the stream, an error occurred,
        // or stop() shut the socket down.
        std::lock_guard lock(m_mutex);
        client.closed = true;
    }
    m_changed.notify_all();
}

bool SseClients::wait_ready(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // wait_for checks the predicate before waiting, so a condition already met returns at once;
    // with no clients the predicate is true immediately.
    return m_changed.wait_for(lock, limit, [&] {
        for (const auto& c : m_clients)
            if (!c.hello) return false;
        return true;
    });
}

bool SseClients::wait_for_events(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
        for (const auto& c : m_clients)
            if (c.arrivals.size() < n) return false;
        return true;
    });
}

bool SseClients::wait_closed(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
        for (const auto& c : m_clients)
            if (!c.closed) return false;
        return true;
    });
}

std::vector<std::vector<Clock::time_point>> SseClients::arrivals() {
    std::lock_guard lock(m_mutex);
    std::vector<std::vector<Clock::time_point>> out;
    // Copies under the lock, so the result is a consistent snapshot while readers keep appending.
    for (const auto& c : m_clients) out.push_back(c.arrivals);
    return out;
}

void SseClients::stop() {
    // Shutting a socket down wakes its blocked reader, which then ends.
    for (auto& client : m_clients)
        if (client.fd >= 0) ::shutdown(client.fd, SHUT_RDWR);
    // Joining before closing means no reader can still call recv on a descriptor number that close
    // has freed.
    for (auto& thread : m_threads)
        if (thread.joinable()) thread.join();
    m_threads.clear();
    // Descriptors are set to -1 and the threads cleared, so a second stop(), as from the
    // destructor after an explicit call, does nothing.
    for (auto& client : m_clients) {
        if (client.fd >= 0) ::close(client.fd);
        client.fd = -1;
    }
}

}  // namespace quorrel::bench
