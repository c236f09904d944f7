#pragma once
// One plain-TCP WebSocket connection to OBS, owned by the "obs" session thread. Every wait is
// bounded: reads keep one asynchronous read outstanding across polls (a read is never cancelled
// in the middle of a frame), and the io_context is driven for at most the time each step allows.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "obs/obs_shared.h"
#include "util/result.h"

namespace quorrel {

struct ObsRead {
    enum class Kind {
        Idle,    // nothing arrived within the wait
        Text,    // a text message
        Other,   // a binary message (dropped by the caller)
        Closed,  // the peer sent a close frame
        Failed,  // the connection broke; `error` holds the WebSocket client's text
    };
    Kind kind = Kind::Idle;
    std::string text;
    std::optional<uint16_t> close_code;  // when Closed and the frame carried a code
    std::string error;
};

class ObsConnection {
public:
    // Polled while connecting; true ends the attempt early (stop or settings change).
    using AbortCheck = std::function<bool()>;

    ObsConnection();
    ~ObsConnection();
    ObsConnection(const ObsConnection&) = delete;
    ObsConnection& operator=(const ObsConnection&) = delete;

    // Resolves, connects within 3 s and runs the WebSocket handshake. The error is the status text
    // of the failure ("OBS host not found", "handshake: ...", ...); an abort gives "disconnected".
    Status open(const ObsAddress& address, const AbortCheck& abort);
    // Writes one text message within 5 s.
    Status write_text(const std::string& text);
    // Waits up to `wait` for one message.
    ObsRead read(std::chrono::milliseconds wait);
    // Sends a close frame without a code (best effort, briefly) and closes the socket.
    void close_with_frame();
    // Closes the socket at once.
    void close_socket();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quorrel
