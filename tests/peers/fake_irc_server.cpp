#include "peers/fake_irc_server.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quorrel::peers {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct FakeIrcServer::Impl {
    asio::io_context io{1};
    tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
    std::thread thread;

    // Touched on the io thread only, apart from `index`, which is fixed at acceptance.
    struct Connection {
        tcp::socket socket;
        std::array<char, 4096> buffer{};
        std::size_t index = 0;
        std::deque<std::string> outbox;
        bool writing = false;
        bool close_after_writes = false;
        explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    };
    std::vector<std::shared_ptr<Connection>> connections;  // on the io thread only

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> received;  // under mutex
    std::vector<bool> client_closed;    // under mutex

    void accept() {
        acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;
            auto connection = std::make_shared<Connection>(std::move(socket));
            {
                std::lock_guard lock(mutex);
                connection->index = received.size();
                received.emplace_back();
                client_closed.push_back(false);
            }
            connections.push_back(connection);
            changed.notify_all();
            read(connection);
            accept();
        });
    }

    void read(const std::shared_ptr<Connection>& c) {
        c->socket.async_read_some(asio::buffer(c->buffer), [this, c](boost::system::error_code ec, std::size_t n) {
            {
                std::lock_guard lock(mutex);
                if (ec) {
                    // A read ended by this server's own close is not the client's doing.
                    if (ec != asio::error::operation_aborted) client_closed[c->index] = true;
                } else {
                    received[c->index].append(c->buffer.data(), n);
                }
            }
            changed.notify_all();
            if (!ec) read(c);
        });
    }

    void write_next(const std::shared_ptr<Connection>& c) {
        if (c->writing) return;
        if (c->outbox.empty()) {
            if (c->close_after_writes) {
                boost::system::error_code ignored;
                c->socket.shutdown(tcp::socket::shutdown_both, ignored);
                c->socket.close(ignored);
            }
            return;
        }
        c->writing = true;
        asio::async_write(c->socket, asio::buffer(c->outbox.front()),
                          [this, c](boost::system::error_code ec, std::size_t) {
                              c->writing = false;
                              c->outbox.pop_front();
                              if (ec) c->outbox.clear();
                              write_next(c);
                          });
    }

    // Runs `job` on the io thread with the connection of that index (ignored when there is none).
    template <class Job>
    void on_connection(std::size_t index, Job job) {
        asio::post(io, [this, index, job = std::move(job)]() mutable {
            for (auto& c : connections)
                if (c->index == index) job(c);
        });
    }
};

FakeIrcServer::FakeIrcServer() : m_impl(std::make_shared<Impl>()) {
    Impl& impl = *m_impl;
    impl.accept();
    impl.thread = std::thread([&impl] { impl.io.run(); });
}

FakeIrcServer::~FakeIrcServer() {
    m_impl->io.stop();
    m_impl->thread.join();
}

uint16_t FakeIrcServer::port() const { return m_impl->acceptor.local_endpoint().port(); }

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
        c->socket.set_option(asio::socket_base::linger(true, 0), ignored);
        c->socket.close(ignored);
    });
}

}  // namespace quorrel::peers
