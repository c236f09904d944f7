/*
 * Opens TCP connections to numeric addresses and wraps each socket in TcpStream, which owns one
 * descriptor and treats -1 as not connected. tcp_connect resolves the address without any name
 * lookup. It connects non-blocking so finish_connect can check a stop flag and a deadline in
 * slices, then switches the socket to blocking. After that, sends and receives wait up to the
 * time-outs set by set_send_timeout and set_receive_timeout. A time-out shows up as EAGAIN, which
 * send_all and receive turn into a timed-out result.
 */
#include "platform/tcp_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/program.h"

namespace quorrel {

namespace {

using Clock = std::chrono::steady_clock;

// How often a connect looks at its stop flag.
constexpr std::chrono::milliseconds kStopSlice{100};

std::string last_error_text() { return system_error_text(errno); }

timeval to_timeval(std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) timeout = std::chrono::milliseconds(1);  // zero would mean "wait forever"
    timeval tv{};
    // For example, 2500 ms gives 2 seconds and 500000 microseconds.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return tv;
}

Status set_timeout(std::intptr_t handle, int option, std::chrono::milliseconds timeout) {
    timeval tv = to_timeval(timeout);
    if (setsockopt(static_cast<int>(handle), SOL_SOCKET, option, &tv, sizeof tv) != 0)
        return make_error(last_error_text());
    return success();
}

struct AddrInfoFree {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

// Waits for a non-blocking connect to finish; the socket's own error afterwards.
Status finish_connect(int fd, std::chrono::milliseconds limit, const std::atomic<bool>* stop) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        if (stop != nullptr && stop->load()) return make_error(kTcpStoppedText);
        const auto now = Clock::now();
        if (now >= deadline) return make_error("timed out while connecting");
        // Each poll waits at most 100 ms so a raised stop flag is noticed within one slice; the
        // last slice is only what remains before the deadline.
        auto slice = std::min<Clock::duration>(deadline - now, kStopSlice);
        // Rounding up keeps a remaining 0.4 ms from becoming a zero wait, which would return at
        // once and spin.
        int wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
        pollfd pfd{fd, POLLOUT, 0};
        int ready = poll(&pfd, 1, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return make_error(last_error_text());
        }
        // Nothing happened in this slice: loop to check the stop flag and the deadline again.
        if (ready == 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        // Writability only says the connect ended; SO_ERROR tells whether it succeeded.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return make_error(last_error_text());
        if (error != 0) return make_error(system_error_text(error));
        return success();
    }
}

}  // namespace

TcpStream::~TcpStream() {
    if (m_handle >= 0) ::close(static_cast<int>(m_handle));
}

TcpStream::TcpStream(TcpStream&& other) noexcept : m_handle(other.m_handle) { other.m_handle = -1; }

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        if (m_handle >= 0) ::close(static_cast<int>(m_handle));
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

// The duplicate is a separate descriptor for the same socket, so each TcpStream closes its own
// while both work on one connection.
Result<TcpStream> TcpStream::try_clone() const {
    if (m_handle < 0) return make_error("not connected");
    int copy = fcntl(static_cast<int>(m_handle), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return make_error(last_error_text());
    return TcpStream(copy);
}

Status TcpStream::set_receive_timeout(std::chrono::milliseconds timeout) {
    if (m_handle < 0) return make_error("not connected");
    return set_timeout(m_handle, SO_RCVTIMEO, timeout);
}

Status TcpStream::set_send_timeout(std::chrono::milliseconds timeout) {
    if (m_handle < 0) return make_error("not connected");
    return set_timeout(m_handle, SO_SNDTIMEO, timeout);
}

Status TcpStream::send_all(std::string_view bytes) {
    if (m_handle < 0) return make_error("not connected");
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE.
        ssize_t sent = ::send(static_cast<int>(m_handle), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return make_error("timed out while sending");
            return make_error(last_error_text());
        }
        // A partial send advances the view so the loop sends only what is left.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return success();
}

TcpReceive TcpStream::receive(char* buffer, std::size_t capacity) {
    if (m_handle < 0) return TcpReceive{TcpReceiveStatus::Failed, 0, "not connected"};
    while (true) {
        ssize_t got = ::recv(static_cast<int>(m_handle), buffer, capacity, 0);
        if (got > 0) return TcpReceive{TcpReceiveStatus::Data, static_cast<std::size_t>(got), {}};
        // Zero bytes from recv means the peer closed its side in order.
        if (got == 0) return TcpReceive{TcpReceiveStatus::Closed, 0, {}};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return TcpReceive{TcpReceiveStatus::TimedOut, 0, {}};
        return TcpReceive{TcpReceiveStatus::Failed, 0, last_error_text()};
    }
}

void TcpStream::shutdown() {
    // Shuts down both directions but keeps the descriptor open; the destructor still closes it.
    if (m_handle >= 0) ::shutdown(static_cast<int>(m_handle), SHUT_RDWR);
}

Result<TcpStream> tcp_connect(const std::string& address, uint16_t port, std::chrono::milliseconds limit,
                              const std::atomic<bool>* stop) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The numeric-only flags keep getaddrinfo from doing any name lookup, so a host name is
    // rejected with the error below.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
        return make_error("not a numeric address: " + address);
    std::unique_ptr<addrinfo, AddrInfoFree> info(found);

    // Only the first result is tried.
    int fd = ::socket(info->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) return make_error(last_error_text());
    TcpStream stream(fd);  // closes the socket on every failure below

    if (::connect(fd, info->ai_addr, info->ai_addrlen) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; the connection then
        // completes in finish_connect.
        if (errno != EINPROGRESS && errno != EINTR) return make_error(last_error_text());
        if (auto done = finish_connect(fd, limit, stop); !done) return make_error(done.error());
    }
    // Back to blocking: receives and sends then wait as long as their time-outs say.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return make_error(last_error_text());
    return stream;
}

}  // namespace quorrel
