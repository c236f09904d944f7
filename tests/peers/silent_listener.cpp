#include "peers/silent_listener.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorrel::peers {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct SilentListener::Impl {
    asio::io_context io{1};
    tcp::acceptor acceptor{io, {asio::ip::make_address("127.0.0.1"), 0}};
    std::thread thread;

    struct Connection {
        tcp::socket socket;
        std::array<char, 4096> buffer{};
        size_t index = 0;
        explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    };
    std::vector<std::shared_ptr<Connection>> connections;  // on the io thread only

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> received;  // under mutex
    size_t open = 0;                    // under mutex

    void accept() {
        acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;
            auto connection = std::make_shared<Connection>(std::move(socket));
            {
                std::lock_guard lock(mutex);
                connection->index = received.size();
                received.emplace_back();
                ++open;
            }
            changed.notify_all();
            connections.push_back(connection);
            read(connection);
            accept();
        });
    }

    void read(const std::shared_ptr<Connection>& connection) {
        connection->socket.async_read_some(asio::buffer(connection->buffer),
                                           [this, connection](boost::system::error_code ec, size_t n) {
                                               if (ec) {  // the client went away
                                                   {
                                                       std::lock_guard lock(mutex);
                                                       --open;
                                                   }
                                                   changed.notify_all();
                                                   return;
                                               }
                                               {
                                                   std::lock_guard lock(mutex);
                                                   received[connection->index].append(connection->buffer.data(), n);
                                               }
                                               changed.notify_all();
                                               read(connection);
                                           });
    }
};

SilentListener::SilentListener() : m_impl(std::make_shared<Impl>()) {
    Impl& impl = *m_impl;
    impl.accept();
    impl.thread = std::thread([&impl] { impl.io.run(); });
}

SilentListener::~SilentListener() {
    m_impl->io.stop();
    m_impl->thread.join();
}

uint16_t SilentListener::port() const { return m_impl->acceptor.local_endpoint().port(); }

size_t SilentListener::accepted() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->received.size();
}

bool SilentListener::wait_accepted(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->received.size() >= count; });
}

size_t SilentListener::open() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->open;
}

std::vector<std::string> SilentListener::received() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->received;
}

}  // namespace quorrel::peers
