/*
 * Wraps one TCP socket and a private io_context, so that connect, send and read each run Asio's
 * handlers on the calling thread until a completion flag is set or a deadline passes. drive hands
 * run_until_done a predicate over that flag. connect and send keep their flag and error code on
 * the stack, so on a time-out they close the socket and settle the context before returning,
 * because the handler still refers to those locals. read keeps its flag, error and size in
 * members, so a timed-out read can stay pending and be finished by a later call.
 */
#include "plugins/chatbot/irc_connection.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>

#include "net/timed_io.h"

namespace quorrel {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {
// How often a connect looks at the stop flag.
constexpr auto kStopSlice = std::chrono::milliseconds(100);
}  // namespace

IrcConnection::~IrcConnection() { close_and_settle(); }

// Closing cancels the pending operations. restart is needed because the context counts as stopped
// once it runs out of work, and run then drains the cancelled handlers so none outlives what it
// writes to.
void IrcConnection::close_and_settle() {
    boost::system::error_code ignored;
    m_socket.close(ignored);
    // The handlers of aborted operations refer to this object and to the caller's flags: run them now.
    m_io.restart();
    m_io.run();
    // After settling, no read is in flight, so the next read must start a fresh one.
    m_read_pending = false;
}

bool IrcConnection::drive(const bool& done, Clock::time_point deadline, const std::atomic<bool>* stop) {
    return run_until_done(m_io, [&done] { return done; }, deadline, stop, kStopSlice);
}

std::optional<std::string> IrcConnection::connect(const asio::ip::tcp::endpoint& peer, std::chrono::milliseconds limit,
                                                  const std::atomic<bool>& stop) {
    bool done = false;
    boost::system::error_code result;
    m_socket.async_connect(peer, [&](const boost::system::error_code& error) {
        done = true;
        result = error;
    });
    // drive returns false on the deadline or on the stop flag. The flag is read before settling so
    // the message can tell the two apart.
    if (!drive(done, Clock::now() + limit, &stop)) {
        const bool stopped = stop.load();
        close_and_settle();
        if (stopped) return std::string("stopped");
        return boost::system::error_code(asio::error::timed_out).message();
    }
    if (result) return result.message();
    return std::nullopt;
}

std::optional<std::string> IrcConnection::send(std::string_view bytes, std::chrono::milliseconds limit) {
    bool done = false;
    boost::system::error_code result;
    asio::async_write(m_socket, asio::buffer(bytes.data(), bytes.size()),
                      [&](const boost::system::error_code& error, std::size_t) {
                          done = true;
                          result = error;
                      });
    // No stop flag is passed here, so a write waits only on its limit.
    if (!drive(done, Clock::now() + limit, nullptr)) {
        close_and_settle();
        return boost::system::error_code(asio::error::timed_out).message();
    }
    if (result) return result.message();
    return std::nullopt;
}

IrcRead IrcConnection::read(std::chrono::milliseconds timeout) {
    // A read left pending by an earlier time-out is not started again; this call just goes on
    // waiting for it, so bytes that arrive in the meantime land in m_buffer only once.
    if (!m_read_pending) {
        m_read_pending = true;
        m_read_done = false;
        m_socket.async_read_some(asio::buffer(m_buffer), [this](const boost::system::error_code& error, std::size_t n) {
            m_read_done = true;
            m_read_error = error;
            m_read_size = n;
        });
    }
    // On a time-out m_read_pending stays set, which keeps the operation for the next call.
    if (!drive(m_read_done, Clock::now() + timeout, nullptr)) return IrcRead{IrcRead::Kind::TimedOut, {}, {}};
    m_read_pending = false;
    if (m_read_error == asio::error::eof) return IrcRead{IrcRead::Kind::Closed, {}, {}};
    if (m_read_error) return IrcRead{IrcRead::Kind::Failed, {}, m_read_error.message()};
    // The view points into m_buffer, which the next read may overwrite.
    return IrcRead{IrcRead::Kind::Data, std::string_view(m_buffer.data(), m_read_size), {}};
}

}  // namespace quorrel
