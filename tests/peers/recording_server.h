#pragma once
// Inside the stand-in servers that record what clients send (the chat server, the silent
// listener): an acceptor on 127.0.0.1 with a port the system picks, an io thread, and per accepted
// connection everything it sent, whether the client closed it, and the bytes a test asks to write.
// Only the stand-ins' own .cpp files include this.
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorrel::peers {

struct RecordingServer {
    boost::asio::io_context io{1};
    boost::asio::ip::tcp::acceptor acceptor{io, {boost::asio::ip::make_address("127.0.0.1"), 0}};
    std::thread thread;

    // Touched on the io thread only, apart from `index`, which is fixed at acceptance.
    struct Connection {
        boost::asio::ip::tcp::socket socket;
        std::array<char, 4096> buffer{};
        std::size_t index = 0;
        std::deque<std::string> outbox;
        bool writing = false;
        bool close_after_writes = false;
        explicit Connection(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
    };
    std::vector<std::shared_ptr<Connection>> connections;  // on the io thread only

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> received;  // under mutex, one entry per accepted connection
    std::vector<bool> client_closed;    // under mutex

    RecordingServer() = default;
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;
    ~RecordingServer() { stop(); }

    void start() {
        accept();
        thread = std::thread([this] { io.run(); });
    }

    void stop() {
        io.stop();
        if (thread.joinable()) thread.join();
    }

    uint16_t port() const { return acceptor.local_endpoint().port(); }

    void accept() {
        acceptor.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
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
        c->socket.async_read_some(boost::asio::buffer(c->buffer), [this, c](boost::system::error_code ec, std::size_t n) {
            {
                std::lock_guard lock(mutex);
                if (ec) {
                    // A read ended by this server's own close is not the client's doing.
                    if (ec != boost::asio::error::operation_aborted) client_closed[c->index] = true;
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
                c->socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
                c->socket.close(ignored);
            }
            return;
        }
        c->writing = true;
        boost::asio::async_write(c->socket, boost::asio::buffer(c->outbox.front()),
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
        boost::asio::post(io, [this, index, job = std::move(job)]() mutable {
            for (auto& c : connections)
                if (c->index == index) job(c);
        });
    }
};

}  // namespace quorrel::peers
