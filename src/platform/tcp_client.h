#pragma once
// Plain TCP client connections for peers that speak a line protocol of their own (Twitch chat over
// IRC). Every wait has a limit: connecting gives up after its limit or when the stop flag is set,
// a receive waits at most the receive time-out and then reports the silence without losing
// anything, and a send waits at most the send time-out. Names are resolved elsewhere
// (net/host_lookup.h); this takes a numeric address.
//
// Errors are the system's description ("Connection refused", "Connection reset by peer"); callers
// put them into their own sentences or pass them on.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorrel {

enum class TcpReceiveStatus {
    Data,      // `size` bytes arrived
    TimedOut,  // nothing arrived within the receive time-out; the connection stays usable
    Closed,    // the peer closed its side
    Failed,    // the connection broke; `error` says how
};

struct TcpReceive {
    TcpReceiveStatus status = TcpReceiveStatus::Failed;
    std::size_t size = 0;
    std::string error;
};

// One connected socket. Move-only; closing happens when the last handle is dropped. Handles made
// with `try_clone` refer to the same connection (one may read while another writes).
class TcpStream {
public:
    TcpStream() = default;
    ~TcpStream();
    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    bool is_open() const { return m_handle >= 0; }

    // A second handle on the same connection.
    Result<TcpStream> try_clone() const;

    // The longest a receive (or a send) waits; applies to every handle of the connection.
    Status set_receive_timeout(std::chrono::milliseconds timeout);
    Status set_send_timeout(std::chrono::milliseconds timeout);

    // Sends every byte, or fails ("timed out while sending" when the send time-out passes).
    Status send_all(std::string_view bytes);
    // Waits for at most `capacity` bytes.
    TcpReceive receive(char* buffer, std::size_t capacity);

    // Ends the connection for every handle at once (a blocked receive on another handle returns).
    void shutdown();

private:
    explicit TcpStream(std::intptr_t handle) : m_handle(handle) {}
    friend Result<TcpStream> tcp_connect(const std::string&, uint16_t, std::chrono::milliseconds,
                                         const std::atomic<bool>*);

    std::intptr_t m_handle = -1;  // the socket descriptor
};

// Connects to `address` (a numeric IPv4 or IPv6 address) and `port`, waiting at most `limit`.
// When `stop` is given and becomes true, gives up within about 100 ms with "stopped".
// Other errors: "timed out while connecting", "not a numeric address: {}", or the system's text.
Result<TcpStream> tcp_connect(const std::string& address, uint16_t port, std::chrono::milliseconds limit,
                              const std::atomic<bool>* stop = nullptr);

// The error text of a connect that its stop flag ended.
inline constexpr const char* kTcpStoppedText = "stopped";

}  // namespace quorrel
