#pragma once
// A UDP socket that receives datagrams on this computer's loopback address, for games that send
// telemetry to 127.0.0.1 (the EA F1 games). Binding the loopback address only keeps the port closed
// to the network.
//
// A datagram longer than the caller's buffer is reported as cut rather than handed on: the system
// would otherwise deliver its first bytes as if they were the whole datagram, and a parser reading
// fixed offsets would take a cut packet for a short one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "util/result.h"

namespace quorrel {

enum class UdpReceiveKind {
    Datagram,  // `size` bytes arrived (0 for an empty datagram)
    TimedOut,  // nothing arrived within the receive time-out
    Cut,       // a datagram larger than the buffer arrived and was dropped
    Failed,    // any other receive error (`error` holds the system's text)
};

struct UdpReceive {
    UdpReceiveKind kind = UdpReceiveKind::TimedOut;
    std::size_t size = 0;
    std::string error;
};

class UdpReceiver {
public:
    // Binds a UDP socket to 127.0.0.1:`port` (0 picks a free port). Fails with the system's text
    // ("Address already in use").
    static Result<std::unique_ptr<UdpReceiver>> bind_loopback(uint16_t port);
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // The port it is bound to.
    uint16_t port() const { return m_port; }
    // Limits how long one receive waits.
    Status set_receive_timeout(std::chrono::milliseconds timeout);
    // Receives one datagram into `buffer`.
    UdpReceive receive(std::span<uint8_t> buffer);

private:
    UdpReceiver(int fd, uint16_t port) : m_fd(fd), m_port(port) {}
    int m_fd;
    uint16_t m_port;
};

}  // namespace quorrel
