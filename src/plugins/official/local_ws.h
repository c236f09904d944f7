#pragma once
// The client side of a plain ws:// WebSocket to a game's local server (Beat Saber's HTTP Status
// mod, tosu, the Rocket League Stats API). One reader thread owns each connection.
//
// Reads are timed: one read stays outstanding between calls and is driven by the connection's own
// io_context for a bounded time, so a read is never cancelled in the middle of a frame and the
// connection survives every time-out.
#include <atomic>
#include <memory>
#include <string>

#include "util/result.h"

namespace quorrel {

inline constexpr std::size_t kWsTextLimit = 1'048'576;

enum class WsReadKind { Text, Idle, Ended };

struct WsRead {
    WsReadKind kind = WsReadKind::Idle;
    std::string text;  // the message, for Text
};

class LocalWebSocket {
public:
    struct Impl;
    explicit LocalWebSocket(std::unique_ptr<Impl> impl);
    ~LocalWebSocket();
    LocalWebSocket(const LocalWebSocket&) = delete;
    LocalWebSocket& operator=(const LocalWebSocket&) = delete;
    Impl& impl() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// Opens a WebSocket to a ws:// URL (port 80 when it names none): 2 s to look the host up, 2 s to
// connect, 3 s for the handshake; with a stop flag, setting it ends the attempt within about 50 ms.
// Errors: "bad url {scheme and host}", "bad url", the resolver's or socket's own text, "host not
// found", "host-name lookup timed out", "handshake: {text}", "stopped". Readers choose their URL
// with is_local_ws_url (net/url.h).
Result<std::unique_ptr<LocalWebSocket>> ws_connect_local(const std::string& url,
                                                         const std::atomic<bool>* stop = nullptr);

// Reads one message, waiting up to 500 ms: Text for a text message shorter than 1 MiB; Idle on a
// time-out, a binary message or a text message of 1 MiB or more (dropped; the connection stays);
// Ended on a close or any failure. With a stop flag the wait ends within about 50 ms of it being set
// (Idle), so a reader can stop promptly.
WsRead ws_read_text(LocalWebSocket& socket, const std::atomic<bool>* stop = nullptr);

// Sends a close frame without a code and waits up to 1 s for the closing handshake (failures
// ignored), then closes the socket. Dropping the connection without it closes the socket only.
void ws_close_local(LocalWebSocket& socket);

}  // namespace quorrel
