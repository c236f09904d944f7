/*
 * Receives UDP datagrams on the loopback interface. bind_loopback opens a socket that accepts only
 * local senders and reports the port it actually got. receive reads one datagram at a time and
 * tells timed-out, failed and cut reads apart from whole ones.
 */
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/program.h"

namespace quorrel {

Result<std::unique_ptr<UdpReceiver>> UdpReceiver::bind_loopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return make_error(system_error_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free port; getsockname below reads which one.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved before close, which may change it.
        const int err = errno;
        ::close(fd);
        return make_error(system_error_text(err));
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int err = errno;
        ::close(fd);
        return make_error(system_error_text(err));
    }
    return std::unique_ptr<UdpReceiver>(new UdpReceiver(fd, ntohs(address.sin_port)));
}

UdpReceiver::~UdpReceiver() { ::close(m_fd); }

Status UdpReceiver::set_receive_timeout(std::chrono::milliseconds timeout) {
    // Unlike the TCP code, zero is passed through, and SO_RCVTIMEO treats zero as no limit. For
    // example, 1500 ms becomes 1 s and 500000 µs.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return make_error(system_error_text(errno));
    return success();
}

UdpReceive UdpReceiver::receive(std::span<uint8_t> buffer) {
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t n;
    do {
        n = ::recvmsg(m_fd, &message, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // These mean the SO_RCVTIMEO time-out ran out with no datagram.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {UdpReceiveKind::TimedOut, 0, {}};
        return {UdpReceiveKind::Failed, 0, system_error_text(errno)};
    }
    // The system fills the buffer and drops the rest; MSG_TRUNC says so.
    if ((message.msg_flags & MSG_TRUNC) != 0) return {UdpReceiveKind::Cut, 0, {}};
    return {UdpReceiveKind::Datagram, static_cast<std::size_t>(n), {}};
}

}  // namespace quorrel
