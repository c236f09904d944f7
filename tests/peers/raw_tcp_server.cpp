/*
 * Runs a loopback TCP server that tells each new connection apart by its first bytes: one starting
 * with "GET " counts as a WebSocket attempt and is recorded as refused and closed, while one that
 * sends anything else or stays silent for kClassifyWait is served as a raw client. A served raw
 * client takes the oldest queued Script, unless refuse_raw is set, and gets its pieces in order.
 * All socket work runs on the io thread started in the constructor, so open is touched only there;
 * the mutex and condition variable guard what test threads set or read and wake
 * wait_for_connections.
 */
#include "peers/raw_tcp_server.h"

#include "peers/loopback_listener.h"

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quorrel::peers {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// How long a client may stay silent before it counts as a raw client. A WebSocket client sends its
// handshake as soon as it is connected.
constexpr auto kClassifyWait = std::chrono::milliseconds(300);

// Pieces go out one after another with gap between them and none after the last; close_after
// closes the client once all are written.
struct Script {
    std::vector<std::string> pieces;
    std::chrono::milliseconds gap{0};
    bool close_after = false;
};

// Shared by every pending handler through shared_ptr, so it outlives close until those handlers
// end. first gathers the opening bytes until decided flips, once, by a settling byte, an error or
// the timer.
struct Client : std::enable_shared_from_this<Client> {
    Client(tcp::socket s, asio::io_context& io) : socket(std::move(s)), timer(io) {}
    tcp::socket socket;
    asio::steady_timer timer;
    std::array<char, 4096> buffer{};
    std::string first;
    bool decided = false;
    Script script;
    std::size_t next_piece = 0;
};

}  // namespace

struct RawTcpServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::vector<std::shared_ptr<Client>> open;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool refuse_raw = false;
    std::deque<Script> scripts;
    std::vector<Connection> connections;
    // Counts scripts written to the end, including the empty script of a raw client for which none
    // was queued.
    std::size_t written = 0;

    void record(Kind kind, bool refused) {
        {
            std::lock_guard lock(mutex);
            connections.push_back(Connection{kind, refused, std::chrono::steady_clock::now()});
        }
        changed.notify_all();
    }

    void accept() {
        // Each accepted client starts both a read and the classification timer; whichever finishes
        // first sets decided and the other stops on seeing it. The accept is re-armed at once, so
        // clients are classified side by side.
        acceptor.async_accept([this](error_code ec, tcp::socket socket) {
            if (ec) return;  // the acceptor was closed
            auto client = std::make_shared<Client>(std::move(socket), io);
            open.push_back(client);
            read_first(client);
            client->timer.expires_after(kClassifyWait);
            client->timer.async_wait([this, client](error_code ec) {
                if (ec || client->decided) return;
                client->decided = true;
                error_code ignored;
                // Cancelling the pending read makes its handler see decided with an error, so it
                // neither reads again nor closes; serve_raw starts a fresh read.
                client->socket.cancel(ignored);
                serve_raw(client);
            });
            accept();
        });
    }

    void read_first(const std::shared_ptr<Client>& client) {
        client->socket.async_read_some(asio::buffer(client->buffer), [this, client](error_code ec, std::size_t n) {
            if (client->decided) {
                // After the decision reads only watch for the client going away.
                if (!ec) read_first(client);
                return;
            }
            if (ec) {
                client->decided = true;
                close(client);
                return;
            }
            client->first.append(client->buffer.data(), n);
            // Short input that is still a prefix of "GET " waits for more: "GE" then "T /" is a
            // WebSocket, while "GX" is raw at once.
            if (client->first.size() < 4 && std::string_view("GET ").substr(0, client->first.size()) == client->first) {
                read_first(client);
                return;
            }
            client->decided = true;
            client->timer.cancel();
            if (client->first.rfind("GET ", 0) == 0) {
                record(Kind::WebSocket, true);
                close(client);
            } else {
                // The script is sent whatever the client wrote; the bytes in first are not
                // answered.
                serve_raw(client);
            }
        });
    }

    void serve_raw(const std::shared_ptr<Client>& client) {
        bool refused;
        {
            std::lock_guard lock(mutex);
            refused = refuse_raw;
            // With no script queued the client keeps an empty one, which write_next counts as
            // written at once and leaves open.
            if (!refused && !scripts.empty()) {
                client->script = std::move(scripts.front());
                scripts.pop_front();
            }
        }
        record(Kind::Raw, refused);
        if (refused) {
            close(client);
            return;
        }
        read_first(client);  // notices the client closing
        write_next(client);
    }

    void write_next(const std::shared_ptr<Client>& client) {
        if (!client->socket.is_open()) return;
        if (client->next_piece >= client->script.pieces.size()) {
            {
                std::lock_guard lock(mutex);
                ++written;
            }
            changed.notify_all();
            if (client->script.close_after) close(client);
            return;
        }
        // The reference stays valid during the write because the handler holds the client, and
        // with it the script.
        const std::string& piece = client->script.pieces[client->next_piece++];
        asio::async_write(client->socket, asio::buffer(piece), [this, client](error_code ec, std::size_t) {
            if (ec) return;
            // No wait follows the last piece or a zero gap, so the finish is counted as soon as
            // the last write completes.
            if (client->script.gap.count() == 0 || client->next_piece >= client->script.pieces.size()) {
                write_next(client);
                return;
            }
            client->timer.expires_after(client->script.gap);
            client->timer.async_wait([this, client](error_code ec) {
                if (!ec) write_next(client);
            });
        });
    }

    void close(const std::shared_ptr<Client>& client) {
        error_code ignored;
        client->timer.cancel();
        client->socket.shutdown(tcp::socket::shutdown_both, ignored);
        client->socket.close(ignored);
        // Erasing drops only this reference; pending handlers keep their own.
        std::erase(open, client);
    }
};

RawTcpServer::RawTcpServer() : m_impl(std::make_shared<Impl>()) {
    auto& impl = *m_impl;
    listen_on_loopback(impl.acceptor);
    impl.accept();
    impl.thread = run_io_thread(impl.io);
}

RawTcpServer::~RawTcpServer() {
    auto& impl = *m_impl;
    // Shutdown is posted so the acceptor and open are closed on the io thread that owns them;
    // closing a copy of open lets close erase entries during the loop, and join waits for that
    // task.
    asio::post(impl.io, [&impl] {
        error_code ignored;
        impl.acceptor.close(ignored);
        for (auto client : std::vector(impl.open)) impl.close(client);
        impl.io.stop();
    });
    impl.thread.join();
}

uint16_t RawTcpServer::port() const { return m_impl->acceptor.local_endpoint().port(); }

void RawTcpServer::refuse_raw(bool refuse) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->refuse_raw = refuse;
}

void RawTcpServer::script_raw(std::vector<std::string> pieces, std::chrono::milliseconds gap, bool close_after) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->scripts.push_back(Script{std::move(pieces), gap, close_after});
}

void RawTcpServer::close_raw_clients() {
    auto& impl = *m_impl;
    asio::post(impl.io, [&impl] {
        // Only decided clients are closed, so clients still being classified stay; WebSocket
        // attempts were closed when decided.
        for (auto client : std::vector(impl.open))
            if (client->decided) impl.close(client);
    });
}

std::vector<RawTcpServer::Connection> RawTcpServer::connections() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->connections;
}

bool RawTcpServer::wait_for_connections(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_impl->mutex);
    // record notifies after each new connection, so this wakes as soon as count is reached and
    // returns false on time-out.
    return m_impl->changed.wait_for(lock, timeout, [&] { return m_impl->connections.size() >= count; });
}

std::size_t RawTcpServer::scripts_written() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->written;
}

}  // namespace quorrel::peers
