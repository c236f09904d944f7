#include "plugins/official/local_ws.h"

#include <re2/re2.h>

#include <boost/beast/websocket.hpp>
#include <charconv>
#include <chrono>
#include <optional>

#include "net/ws_client.h"

namespace quorrel {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct LocalWebSocket::Impl : WsClientStream {
    bool read_pending = false;
    bool ended = false;
    // The message being assembled across reads; `oversized` once it reached the limit.
    std::string message;
    bool oversized = false;
    // Result of the read that completed, until it is consumed.
    std::optional<beast::error_code> completed;
};

LocalWebSocket::LocalWebSocket(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
LocalWebSocket::~LocalWebSocket() {
    if (!m_impl) return;
    beast::error_code ignored;
    m_impl->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    m_impl->ws.next_layer().close(ignored);
    // Let an outstanding read finish (aborted) while the stream it refers to still exists.
    for (int i = 0; i < 20 && m_impl->read_pending; ++i) {
        m_impl->io.restart();
        m_impl->io.run_one_for(std::chrono::milliseconds(50));
    }
}

namespace {

struct ParsedUrl {
    std::string host;  // without IPv6 brackets
    std::string host_header;
    std::string port;
    std::string target;
};

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

// A URI needs a scheme and no blanks or control characters.
Result<ParsedUrl> parse_url(const std::string& url) {
    Error bad{"bad url " + url};
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return bad;
    std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return bad;
    char first = url[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return bad;
    for (std::size_t i = 0; i < colon; ++i)
        if (!is_scheme_char(url[i])) return bad;
    std::string rest = url.substr(colon + 1);
    if (rest.rfind("//", 0) != 0) return make_error("bad url");
    rest.erase(0, 2);
    std::size_t end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    std::string target = end == std::string::npos ? std::string("/") : rest.substr(end);
    if (std::size_t hash = target.find('#'); hash != std::string::npos) target.erase(hash);
    if (target.empty() || target[0] != '/') target.insert(0, "/");
    std::string host_port = authority.substr(authority.find('@') == std::string::npos ? 0 : authority.rfind('@') + 1);
    if (host_port.empty()) return make_error("bad url");

    ParsedUrl parsed;
    parsed.port = "80";
    std::string host = host_port;
    if (std::size_t last = host_port.rfind(':'); last != std::string::npos) {
        std::string tail = host_port.substr(last + 1);
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), value);
        if (!tail.empty() && ec == std::errc() && ptr == tail.data() + tail.size() && value <= 65535) {
            parsed.port = std::to_string(value);
            host = host_port.substr(0, last);
        }
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return make_error("bad url");
    parsed.host = host;
    parsed.host_header = host_port;
    parsed.target = target;
    return parsed;
}

}  // namespace

Result<std::unique_ptr<LocalWebSocket>> ws_connect_local(const std::string& url) {
    auto parsed = parse_url(url);
    if (!parsed) return make_error(parsed.error());

    auto impl = std::make_unique<LocalWebSocket::Impl>();
    WsPeer peer{parsed->host, parsed->port, parsed->host_header, parsed->target};
    auto failure = ws_open(*impl, peer, WsOpenLimits{std::chrono::seconds(2), std::chrono::seconds(3)});
    if (failure) {
        using Step = WsOpenFailure::Step;
        std::string text = failure->why == WsOpenFailure::Why::TimedOut
                               ? beast::error_code(asio::error::timed_out).message()
                               : failure->error.message();
        if (failure->step == Step::NoAddress) return make_error("host not found");
        if (failure->step == Step::Handshake) return make_error("handshake: " + text);
        return make_error(text);
    }

    // Our own limit applies per message below; Beast's would close the connection instead.
    impl->ws.read_message_max(0);
    return std::make_unique<LocalWebSocket>(std::move(impl));
}

WsRead ws_read_text(LocalWebSocket& socket, const std::atomic<bool>* stop) {
    auto& s = socket.impl();
    if (s.ended) return {WsReadKind::Ended, {}};
    auto deadline = Clock::now() + std::chrono::milliseconds(500);
    const WsAbortCheck stopping = [stop] { return stop->load(); };
    while (true) {
        if (!s.read_pending) {
            s.read_pending = true;
            s.ws.async_read_some(s.buffer, 65536, [&s](beast::error_code ec, std::size_t) {
                s.read_pending = false;
                s.completed = ec;
            });
        }
        // The stop flag is looked at every 50 ms, so a stop request gets through quickly.
        if (!ws_drive(s, [&s] { return s.completed.has_value(); }, deadline, stop != nullptr ? &stopping : nullptr))
            return {WsReadKind::Idle, {}};
        beast::error_code ec = *s.completed;
        s.completed.reset();
        if (ec) {
            s.ended = true;
            return {WsReadKind::Ended, {}};
        }
        if (!s.oversized) {
            auto data = s.buffer.cdata();
            s.message.append(static_cast<const char*>(data.data()), data.size());
            if (s.message.size() >= kWsTextLimit) {
                s.oversized = true;
                s.message.clear();
                s.message.shrink_to_fit();
            }
        }
        s.buffer.consume(s.buffer.size());
        if (!s.ws.is_message_done()) continue;
        bool text = s.ws.got_text();
        bool oversized = s.oversized;
        std::string message = std::move(s.message);
        s.message.clear();
        s.oversized = false;
        if (oversized || !text) return {WsReadKind::Idle, {}};
        return {WsReadKind::Text, std::move(message)};
    }
}

std::string is_local_ws_url(const Json& setting, const std::string& default_url) {
    if (!setting.is_string()) return default_url;
    re2::RE2 pattern(R"(^ws://(127\.0\.0\.1|localhost)(:\d+)?/)", re2::RE2::Quiet);
    const std::string& text = setting.get_ref<const std::string&>();
    if (re2::RE2::PartialMatch(text, pattern)) return text;
    return default_url;
}

}  // namespace quorrel
