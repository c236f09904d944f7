#pragma once
// The client side of a raw TCP stream that a local peer writes to and that is only read (Rocket
// League's Stats API in its raw form: JSON objects back to back). One reader thread owns each
// connection.
//
// Reads are timed: one read stays outstanding between calls and is driven by the connection's own
// io_context for a bounded time, so a time-out loses no bytes and the connection survives it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorrel {

enum class TcpReadKind {
    Data,   // `bytes` arrived
    Idle,   // nothing within the wait (or the stop flag was set)
    Ended,  // the peer closed the stream, or the connection failed
};

struct TcpRead {
    TcpReadKind kind = TcpReadKind::Idle;
    std::string_view bytes;  // for Data: valid until the next read
};

class TcpReader {
public:
    struct Impl;
    // Connects to `address` (written as a number: "127.0.0.1"), waiting at most `limit`; with a stop
    // flag, setting it ends the attempt within about 50 ms ("stopped"). Reads take at most
    // `read_size` bytes at a time. Errors: "bad address {address}", the socket's own text,
    // "Connection timed out", "stopped".
    static Result<std::unique_ptr<TcpReader>> connect(const std::string& address, uint16_t port,
                                                      std::chrono::milliseconds limit, std::size_t read_size,
                                                      const std::atomic<bool>* stop = nullptr);
    explicit TcpReader(std::unique_ptr<Impl> impl);
    ~TcpReader();  // shuts the connection down and closes it
    TcpReader(const TcpReader&) = delete;
    TcpReader& operator=(const TcpReader&) = delete;

    // Waits up to `wait` for bytes; with a stop flag the wait ends within about 50 ms of it being set.
    TcpRead read_some(std::chrono::milliseconds wait, const std::atomic<bool>* stop = nullptr);

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quorrel
