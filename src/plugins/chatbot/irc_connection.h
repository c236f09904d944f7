#pragma once
// The socket of one chat connection, driven by Asio on the worker's own thread with an io_context
// of its own, so that every step waits a bounded time and none needs another thread. A read that
// sees nothing within its time-out stays outstanding: a silent second costs neither the connection
// nor any byte that comes later, and the next read picks it up. A connect or a write that runs out
// of time closes the socket, because the connection cannot go on from half a step.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorrel {

struct IrcRead {
    enum class Kind {
        Data,      // `bytes` arrived
        TimedOut,  // nothing within the time-out; the connection and the pending read stay
        Closed,    // the peer closed its side
        Failed,    // the connection broke; `error` is the system's text
    };
    Kind kind = Kind::Failed;
    std::string_view bytes;  // valid until the next read
    std::string error;
};

class IrcConnection {
public:
    IrcConnection() = default;
    // Closes the socket and lets every operation still pending end first.
    ~IrcConnection();
    IrcConnection(const IrcConnection&) = delete;
    IrcConnection& operator=(const IrcConnection&) = delete;

    // Connects within `limit`; none on success, else the system's text. `stop` is looked at every
    // 100 ms: it ends the wait with the text "stopped".
    std::optional<std::string> connect(const boost::asio::ip::tcp::endpoint& peer, std::chrono::milliseconds limit,
                                       const std::atomic<bool>& stop);
    // Writes every byte within `limit`; none on success, else the system's text.
    std::optional<std::string> send(std::string_view bytes, std::chrono::milliseconds limit);
    // Waits at most `timeout` for bytes.
    IrcRead read(std::chrono::milliseconds timeout);

private:
    bool drive(const bool& done, std::chrono::steady_clock::time_point deadline, const std::atomic<bool>* stop);
    void close_and_settle();

    boost::asio::io_context m_io{1};
    boost::asio::ip::tcp::socket m_socket{m_io};
    std::array<char, 8192> m_buffer{};
    bool m_read_pending = false;
    bool m_read_done = false;
    boost::system::error_code m_read_error;
    std::size_t m_read_size = 0;
};

}  // namespace quorrel
