/*
 * Wraps a RecordingServer behind the FakeIrcServer interface, so tests see only plain calls. The
 * constructor starts it and the destructor stops it. Queries and waits read the received and
 * client_closed vectors, indexed by connection, under its mutex and wake on its changed condition
 * variable, while send, close and reset hand a callback to on_connection for the connection at
 * that index.
 */
#include "peers/fake_irc_server.h"

#include "peers/recording_server.h"

namespace quorrel::peers {

namespace asio = boost::asio;

struct FakeIrcServer::Impl : RecordingServer {};

FakeIrcServer::FakeIrcServer() : m_impl(std::make_shared<Impl>()) { m_impl->start(); }

FakeIrcServer::~FakeIrcServer() { m_impl->stop(); }

uint16_t FakeIrcServer::port() const { return m_impl->port(); }

std::string FakeIrcServer::address() const { return "127.0.0.1:" + std::to_string(port()); }

std::size_t FakeIrcServer::connections() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->received.size();
}

bool FakeIrcServer::wait_connections(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->received.size() >= count; });
}

std::string FakeIrcServer::received(std::size_t index) const {
    std::lock_guard lock(m_impl->mutex);
    // An index not yet accepted gives an empty string, the same as a connection that has sent
    // nothing.
    return index < m_impl->received.size() ? m_impl->received[index] : std::string();
}

bool FakeIrcServer::wait_received(std::size_t index, const std::function<bool(const std::string&)>& done,
                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout,
                                    [&] { return index < m_impl->received.size() && done(m_impl->received[index]); });
}

bool FakeIrcServer::wait_client_closed(std::size_t index, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(
        lock, timeout, [&] { return index < m_impl->client_closed.size() && m_impl->client_closed[index]; });
}

void FakeIrcServer::send(std::size_t index, std::string bytes) {
    Impl* impl = m_impl.get();
    // The bytes are queued behind earlier writes in outbox, so pieces sent in separate calls reach
    // the client in call order.
    impl->on_connection(index, [impl, bytes = std::move(bytes)](const std::shared_ptr<Impl::Connection>& c) mutable {
        c->outbox.push_back(std::move(bytes));
        impl->write_next(c);
    });
}

void FakeIrcServer::close(std::size_t index) {
    Impl* impl = m_impl.get();
    impl->on_connection(index, [impl](const std::shared_ptr<Impl::Connection>& c) {
        c->close_after_writes = true;
        impl->write_next(c);
    });
}

void FakeIrcServer::reset(std::size_t index) {
    m_impl->on_connection(index, [](const std::shared_ptr<Impl::Connection>& c) {
        boost::system::error_code ignored;
        // Lingering on with a zero timeout makes close discard unsent data and send a TCP reset
        // instead of a normal shutdown.
        c->socket.set_option(asio::socket_base::linger(true, 0), ignored);
        c->socket.close(ignored);
    });
}

}  // namespace quorrel::peers
