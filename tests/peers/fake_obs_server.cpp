/*
 * Runs a minimal obs-websocket server on a loopback port with its own io_context thread, for tests
 * of an OBS client. Each accepted connection becomes a Session that sends the hello, checks
 * identify, answers requests from registered responders or built-in defaults, and records every
 * frame it receives. Test threads reach the server in two ways: queries and waits read counters
 * and frames guarded by Core's mutex, while actions that touch sockets are posted to the server
 * thread and awaited. The destructor stops everything and joins that thread.
 */
#include "fake_obs_server.h"

#include "peers/loopback_listener.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace quorrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A SHA-256 digest is 32 bytes, which base64 encodes as 44 characters plus the terminating zero
// EVP_EncodeBlock writes, so 64 bytes leave room.
std::string base64_of_sha256(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char out[64];
    int n = EVP_EncodeBlock(out, digest, SHA256_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

// obs-websocket's close codes used here.
constexpr uint16_t kCloseNotIdentified = 4007;
constexpr uint16_t kCloseAuthenticationFailed = 4009;
constexpr uint16_t kCloseUnsupportedRpcVersion = 4010;

// Requests with no registered responder get these answers; any other type fails with a status
// whose comment says the type is not valid.
FakeObsAnswer default_answer(const std::string& type) {
    FakeObsAnswer answer;
    if (type == "GetCurrentProgramScene") {
        answer.response_data = Json{{"currentProgramSceneName", "Scene"}, {"sceneName", "Scene"}};
    } else if (type == "GetVersion") {
        answer.response_data = Json{{"obsVersion", "29.0.2"}, {"obsWebSocketVersion", "5.1.0"}, {"rpcVersion", 1}};
    } else {
        answer.result = false;
        answer.code = 204;
        answer.comment = "Your request type is not valid.";
    }
    return answer;
}

}  // namespace

// Hashes password plus salt, base64-encodes it, appends the challenge, then hashes and encodes
// again; the client must compute the same string for identify to pass.
std::string fake_obs_auth_string(const std::string& password, const std::string& salt, const std::string& challenge) {
    return base64_of_sha256(base64_of_sha256(password + salt) + challenge);
}

struct Session;

struct FakeObsServer::Core {
    asio::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::thread thread;
    uint16_t port = 0;

    // Touched on the server's thread only.
    std::vector<std::weak_ptr<Session>> sessions;
    // Held weakly so the destructor can cancel delayed replies without keeping them alive; each
    // pending wait owns its timer.
    std::vector<std::weak_ptr<asio::steady_timer>> timers;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    FakeObsOptions options;
    std::map<std::string, FakeObsResponder> responders;
    std::vector<FakeObsFrame> frames;
    size_t connections = 0;
    size_t identified = 0;
    size_t open = 0;

    void accept_next();

    template <class F>
    void run_on_server(F work) {
        std::promise<void> done;
        // The lambda captures local state by reference, which stays valid because this thread
        // waits for it; calling this from the server thread itself would wait forever.
        asio::post(ioc, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    template <class Pred>
    bool wait(std::chrono::milliseconds timeout, Pred pred) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, pred);
    }

    // The change is made under the lock and waiters are woken afterwards, so wait predicates see a
    // finished update.
    void note(const std::function<void()>& change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

struct Session : std::enable_shared_from_this<Session> {
    FakeObsServer::Core& core;
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::deque<std::string> queue;
    bool writing = false;
    bool identified = false;
    bool counted_open = false;
    bool closing = false;
    size_t index = 0;
    FakeObsOptions options;

    Session(FakeObsServer::Core& c, tcp::socket socket) : core(c), ws(std::move(socket)) {}

    void start() {
        {
            std::lock_guard lock(core.mutex);
            // Options are copied once here, so set_options affects only connections that arrive
            // later.
            options = core.options;
        }
        ws.async_accept([self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
    }

    void on_accept(beast::error_code ec) {
        if (ec) return;
        core.note([&] {
            // Pre-increment makes frame and session indexes count from 1 in order of completed
            // handshakes.
            index = ++core.connections;
            ++core.open;
        });
        counted_open = true;
        send(hello());
        read_next();
    }

    std::string hello() const {
        if (options.hello_text) return *options.hello_text;
        Json d = Json::object();
        if (options.password) d["authentication"] = Json{{"challenge", options.challenge}, {"salt", options.salt}};
        d["obsWebSocketVersion"] = "5.1.0";
        d["rpcVersion"] = 1;
        return Json{{"op", 0}, {"d", d}}.dump();
    }

    void read_next() {
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec) {
            ended();
            return;
        }
        // Binary frames are recorded too, but only text frames are parsed as protocol messages.
        FakeObsFrame frame{index, ws.got_text(), beast::buffers_to_string(buffer.data())};
        buffer.clear();
        core.note([&] { core.frames.push_back(frame); });
        if (frame.text) handle(frame.data);
        read_next();
    }

    // counted_open is set only after a successful handshake, so a connection that never opened
    // does not lower the count, and a second call does nothing.
    void ended() {
        if (!counted_open) return;
        counted_open = false;
        core.note([&] { --core.open; });
    }

    void handle(const std::string& text) {
        Json message = Json::parse(text, nullptr, false);
        // Anything that is not a JSON object with an integer op is ignored without closing.
        if (message.is_discarded() || !message.is_object() || !message.contains("op") || !message["op"].is_number_integer())
            return;
        int op = message["op"].get<int>();
        const Json d = message.contains("d") ? message["d"] : Json();
        // A second identify after success, and any op other than 1 and 6, are ignored.
        if (op == 1 && !identified) return identify(d);
        if (op == 6) {
            if (!identified) return close(kCloseNotIdentified, "You must identify before sending requests.");
            return request(d);
        }
    }

    void identify(const Json& d) {
        // A missing rpcVersion, or any value other than 1, ends the connection before any password
        // check.
        if (!d.is_object() || !d.contains("rpcVersion") || d["rpcVersion"] != 1)
            return close(kCloseUnsupportedRpcVersion, "Unsupported rpcVersion.");
        if (options.password) {
            std::string expected = fake_obs_auth_string(*options.password, options.salt, options.challenge);
            if (!d.contains("authentication") || !d["authentication"].is_string() || d["authentication"] != expected)
                return close(kCloseAuthenticationFailed, "Authentication failed.");
        }
        identified = true;
        core.note([&] { ++core.identified; });
        // With send_identified false the client is counted as identified but never gets the op 2
        // reply, for tests of a client waiting on it.
        if (options.send_identified) send(Json{{"op", 2}, {"d", {{"negotiatedRpcVersion", 1}}}}.dump());
    }

    void request(const Json& d) {
        std::string type = d.contains("requestType") && d["requestType"].is_string() ? d["requestType"].get<std::string>() : "";
        FakeObsResponder responder;
        {
            std::lock_guard lock(core.mutex);
            auto it = core.responders.find(type);
            if (it != core.responders.end()) responder = it->second;
        }
        // The responder is copied out and called after the lock is released, so test code does not
        // run while the mutex is held.
        FakeObsAnswer answer = responder ? responder(d) : default_answer(type);
        // An answer with reply unset sends nothing, leaving the client's request pending.
        if (!answer.reply) return;
        Json status = {{"result", answer.result}, {"code", answer.code}};
        if (!answer.comment.empty()) status["comment"] = answer.comment;
        Json reply_d = Json::object();
        if (answer.include_request_type) reply_d["requestType"] = type;
        // The requestId is echoed as given, or an empty string when the request had none.
        reply_d["requestId"] = d.contains("requestId") ? d["requestId"] : Json("");
        reply_d["requestStatus"] = status;
        if (answer.response_data) reply_d["responseData"] = *answer.response_data;
        std::string text = Json{{"op", 7}, {"d", reply_d}}.dump();
        if (answer.delay.count() <= 0) return send(std::move(text));

        auto timer = std::make_shared<asio::steady_timer>(core.ioc, answer.delay);
        core.timers.push_back(timer);
        // Capturing self and the timer keeps both alive until the delay ends or the destructor
        // cancels it, and a cancelled wait sends nothing.
        timer->async_wait([self = shared_from_this(), timer, text](beast::error_code ec) {
            if (!ec) self->send(text);
        });
    }

    void send(std::string text) {
        // Once close or drop has begun, further messages are discarded.
        if (closing) return;
        queue.push_back(std::move(text));
        if (!writing) write_next();
    }

    // Only one async_write may be in flight per stream, so writes go out one queue entry at a
    // time, each started from the previous one's completion.
    void write_next() {
        if (queue.empty()) {
            writing = false;
            return;
        }
        writing = true;
        ws.text(true);
        ws.async_write(asio::buffer(queue.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
            self->queue.pop_front();
            // A failed write discards the rest of the queue and leaves writing false, so a later
            // send starts writing again.
            if (ec) {
                self->queue.clear();
                self->writing = false;
                return;
            }
            self->write_next();
        });
    }

    void close(uint16_t code, const std::string& reason) {
        if (closing) return;
        closing = true;
        websocket::close_reason why = code == 0 ? websocket::close_reason() : websocket::close_reason(static_cast<websocket::close_code>(code), reason);
        ws.async_close(why, [self = shared_from_this()](beast::error_code) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws).socket().close(ignored);
        });
    }

    void drop() {
        // Closes the socket without a close frame, so the client sees the connection end abruptly;
        // pending reads and writes fail, which ends the session.
        closing = true;
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).socket().close(ignored);
    }
};

void FakeObsServer::Core::accept_next() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) return;  // the acceptor was closed
        // Sessions are owned by the shared pointers their pending handlers capture; the list keeps
        // only weak ones for broadcasts and shutdown.
        auto session = std::make_shared<Session>(*this, std::move(socket));
        sessions.push_back(session);
        session->start();
        accept_next();
    });
}

FakeObsServer::FakeObsServer(FakeObsOptions options) : m_core(std::make_shared<Core>()) {
    Core& core = *m_core;
    core.options = std::move(options);
    // The port is known before the constructor returns, so tests can connect at once; accept_next
    // is queued before run starts so the io_context has work and does not return immediately.
    peers::listen_on_loopback(core.acceptor);
    core.port = core.acceptor.local_endpoint().port();
    core.accept_next();
    core.thread = std::thread([&core] { core.ioc.run(); });
}

FakeObsServer::~FakeObsServer() {
    Core& core = *m_core;
    // Closing the acceptor, dropping every session and cancelling timers leaves the io_context
    // with no work.
    core.run_on_server([&core] {
        beast::error_code ignored;
        core.acceptor.close(ignored);
        for (auto& weak : core.sessions)
            if (auto session = weak.lock()) session->drop();
        for (auto& weak : core.timers)
            if (auto timer = weak.lock()) timer->cancel();
    });
    core.thread.join();  // run() returns once the aborted operations have finished
}

uint16_t FakeObsServer::port() const { return m_core->port; }
std::string FakeObsServer::url() const { return "ws://127.0.0.1:" + std::to_string(m_core->port); }

void FakeObsServer::set_options(FakeObsOptions options) {
    std::lock_guard lock(m_core->mutex);
    m_core->options = std::move(options);
}

void FakeObsServer::answer(const std::string& request_type, FakeObsAnswer answer) {
    respond(request_type, [answer](const Json&) { return answer; });
}

void FakeObsServer::respond(const std::string& request_type, FakeObsResponder responder) {
    std::lock_guard lock(m_core->mutex);
    m_core->responders[request_type] = std::move(responder);
}

void FakeObsServer::push_event(const std::string& event_type, std::optional<Json> data) {
    Json d = {{"eventType", event_type}, {"eventIntent", 64}};
    if (data) d["eventData"] = *data;
    std::string text = Json{{"op", 5}, {"d", d}}.dump();
    Core& core = *m_core;
    core.run_on_server([&] {
        // Events go only to identified sessions, while push_text below reaches every session,
        // identified or not.
        for (auto& weak : core.sessions)
            if (auto session = weak.lock(); session && session->identified) session->send(text);
    });
}

void FakeObsServer::push_text(const std::string& text) {
    Core& core = *m_core;
    core.run_on_server([&] {
        for (auto& weak : core.sessions)
            if (auto session = weak.lock()) session->send(text);
    });
}

void FakeObsServer::drop_connections() {
    Core& core = *m_core;
    core.run_on_server([&] {
        for (auto& weak : core.sessions)
            if (auto session = weak.lock()) session->drop();
    });
}

void FakeObsServer::close_connections(uint16_t code, const std::string& reason) {
    Core& core = *m_core;
    core.run_on_server([&] {
        for (auto& weak : core.sessions)
            if (auto session = weak.lock()) session->close(code, reason);
    });
}

std::vector<FakeObsFrame> FakeObsServer::frames() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->frames;
}

std::vector<std::string> FakeObsServer::texts() const {
    std::vector<std::string> out;
    for (const auto& frame : frames())
        if (frame.text) out.push_back(frame.data);
    return out;
}

std::vector<Json> FakeObsServer::requests() const {
    std::vector<Json> out;
    for (const auto& text : texts()) {
        Json message = Json::parse(text, nullptr, false);
        // Only op 6 messages with a d field count as requests; their d objects are returned in
        // arrival order across all connections.
        if (message.is_object() && message.value("op", -1) == 6 && message.contains("d")) out.push_back(message["d"]);
    }
    return out;
}

size_t FakeObsServer::connections() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->connections;
}

size_t FakeObsServer::identified() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->identified;
}

size_t FakeObsServer::open_connections() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->open;
}

bool FakeObsServer::wait_frames(size_t count, std::chrono::milliseconds timeout) const {
    return m_core->wait(timeout, [&] { return m_core->frames.size() >= count; });
}

bool FakeObsServer::wait_connections(size_t count, std::chrono::milliseconds timeout) const {
    return m_core->wait(timeout, [&] { return m_core->connections >= count; });
}

bool FakeObsServer::wait_identified(size_t count, std::chrono::milliseconds timeout) const {
    return m_core->wait(timeout, [&] { return m_core->identified >= count; });
}

bool FakeObsServer::wait_open_connections(size_t count, std::chrono::milliseconds timeout) const {
    // This compares with ==, unlike the other waits, so it can also wait for the count to fall,
    // for example to 0 after drop_connections.
    return m_core->wait(timeout, [&] { return m_core->open == count; });
}

}  // namespace quorrel
