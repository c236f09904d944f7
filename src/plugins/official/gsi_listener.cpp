// The game-state listener: one named thread serving every connection asynchronously, so a slow or
// silent client never holds up the game's posts. Each request is answered at once; accepted
// bodies go to the receiver thread through a channel.
#include "plugins/official/gsi_listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <optional>
#include <thread>

#include "platform/thread.h"
#include "plugins/official/gsi.h"

namespace quorrel {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr auto kRequestTimeout = std::chrono::seconds(15);  // one request, or the keep-alive wait

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Sender<std::string> bodies)
        : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_bodies(std::move(bodies)) {}

    void start() { read_header(); }

private:
    void read_header() {
        m_parser.emplace();
        m_parser->body_limit(kGsiBodyLimit);
        m_parser->header_limit(16 * 1024);
        arm_timer();
        http::async_read_header(m_socket, m_buffer, *m_parser,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(beast::error_code ec) {
        // A Content-Length above the limit is refused as soon as the header is read.
        if (ec == http::error::body_limit) return respond(http::status::internal_server_error, false);
        if (ec) return close();
        auto& request = m_parser->get();
        if (request.method() != http::verb::post) return respond(http::status::method_not_allowed, false);
        auto expect = request[http::field::expect];
        if (beast::iequals(expect, "100-continue")) {
            auto self = shared_from_this();
            asio::async_write(m_socket, asio::buffer(kContinue, sizeof(kContinue) - 1),
                              [self](beast::error_code ec, std::size_t) {
                                  if (ec) return self->close();
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    void read_body() {
        http::async_read(m_socket, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
    }

    void on_body(beast::error_code ec) {
        // Above 1 MiB the body is dropped and the answer is the server's default one.
        if (ec == http::error::body_limit) return respond(http::status::internal_server_error, false);
        if (ec) return close();
        bool keep_alive = m_parser->keep_alive();
        std::string body = std::move(m_parser->get().body());
        respond(http::status::ok, keep_alive);
        m_bodies.send(std::move(body));
    }

    void respond(http::status status, bool keep_alive) {
        auto response = std::make_shared<http::response<http::empty_body>>(status, 11);
        response->keep_alive(keep_alive);
        response->prepare_payload();
        auto self = shared_from_this();
        http::async_write(m_socket, *response, [self, response, keep_alive](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            if (!keep_alive) return self->linger();
            self->read_header();
        });
    }

    // The client may still be sending a body we refused; closing at once would reset the
    // connection and lose our answer. Stop sending, read and discard for a short while, then close.
    void linger() {
        beast::error_code ignored;
        m_socket.shutdown(tcp::socket::shutdown_send, ignored);
        m_timer.expires_after(std::chrono::seconds(2));
        std::weak_ptr<Session> weak = shared_from_this();
        m_timer.async_wait([weak](beast::error_code ec) {
            if (ec) return;
            if (auto self = weak.lock()) self->close();
        });
        drain();
    }

    void drain() {
        m_socket.async_read_some(asio::buffer(m_discard), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->m_drained += n;
            if (ec || self->m_drained > kDrainLimit) return self->close();
            self->drain();
        });
    }

    void arm_timer() {
        m_timer.expires_after(kRequestTimeout);
        std::weak_ptr<Session> weak = shared_from_this();
        m_timer.async_wait([weak](beast::error_code ec) {
            if (ec) return;  // re-armed or cancelled
            if (auto self = weak.lock()) self->close();
        });
    }

    void close() {
        beast::error_code ignored;
        m_timer.cancel();
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

    static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    static constexpr std::size_t kDrainLimit = 4 * 1024 * 1024;

    tcp::socket m_socket;
    asio::steady_timer m_timer;
    Sender<std::string> m_bodies;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::array<char, 16384> m_discard{};
    std::size_t m_drained = 0;
};

class BeastListener : public GsiListener {
public:
    BeastListener(Sender<std::string> bodies) : m_acceptor(m_io), m_bodies(std::move(bodies)) {}

    ~BeastListener() override {
        asio::post(m_io, [this] {
            beast::error_code ignored;
            m_acceptor.close(ignored);
            m_io.stop();
        });
        if (m_thread.joinable()) m_thread.join();
    }

    Status listen(uint16_t port) {
        beast::error_code ec;
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
        m_acceptor.open(endpoint.protocol(), ec);
        if (!ec) m_acceptor.bind(endpoint, ec);
        if (!ec) m_acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) return make_error("port " + std::to_string(port) + ": " + ec.message());
        return success();
    }

    Status run(const std::string& name) {
        accept();
        auto thread = spawn_thread(name, [this] {
            auto guard = asio::make_work_guard(m_io);
            m_io.run();
        });
        if (!thread) return make_error(thread.error());
        m_thread = std::move(thread).value();
        return success();
    }

private:
    void accept() {
        m_acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !m_acceptor.is_open()) return;
            if (!ec) std::make_shared<Session>(std::move(socket), m_bodies)->start();
            accept();  // a failed accept (too many files) must not end the listener
        });
    }

    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    Sender<std::string> m_bodies;
    std::thread m_thread;
};

}  // namespace

Result<GsiListening> gsi_listen(uint16_t port, const std::string& plugin_id) {
    auto [sender, receiver] = make_channel<std::string>();
    auto listener = std::make_unique<BeastListener>(std::move(sender));
    if (auto bound = listener->listen(port); !bound) return make_error(bound.error());
    if (auto running = listener->run(plugin_id + "-http"); !running) return make_error(running.error());
    return GsiListening{std::move(listener), std::move(receiver)};
}

}  // namespace quorrel
