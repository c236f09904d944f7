#include "http_client.h"

#include <unistd.h>

#include <boost/asio.hpp>

#include <charconv>
#include <filesystem>
#include <mutex>
#include <random>
#include <fstream>
#include <sstream>
#include <vector>

#include "net/timed_io.h"

namespace quorrel::peers {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Compares byte by byte after lowering ASCII case, so "content-length" matches "Content-Length";
// the cast to unsigned char keeps bytes above 127 out of the negative values tolower does not
// accept.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

// Holds the io_context and socket that every read and write of one connection runs on, and the one
// buffer all the take functions share; eof latches after the first failed read, so later fills
// return false at once.
struct RawHttpConnection::Impl {
    asio::io_context ioc{1};
    tcp::socket socket{ioc};
    std::string buffer;  // received, not yet consumed
    bool eof = false;
    bool timed_out = false;  // the last read ended by its time limit, not by the server

    // Reads more bytes into the buffer; false on time-out, error or end.
    bool fill(std::chrono::milliseconds timeout) {
        if (eof) return false;
        char chunk[16384];
        size_t got = 0;
        auto ec = run_timed(ioc, socket, timeout, nullptr, [&](auto handler) {
            socket.async_read_some(asio::buffer(chunk), [&, handler](const boost::system::error_code& e, size_t n) {
                got = n;
                handler(e, n);
            });
        });
        // Bytes that arrived together with an error are kept, and the call reports success when
        // there were any, so the last data before a close is not lost.
        buffer.append(chunk, got);
        // Any error, time-out included, marks the end; timed_out records which kind it was so
        // closed_by_peer can tell a close by the server from its own time limit.
        if (ec) {
            eof = true;
            timed_out = ec == asio::error::timed_out;
            return got > 0;
        }
        return true;
    }

    // Returns the bytes before the next CRLF and drops the CRLF; a bare LF does not end a line.
    std::optional<std::string> take_line(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto pos = buffer.find("\r\n");
            if (pos != std::string::npos) {
                std::string line = buffer.substr(0, pos);
                buffer.erase(0, pos + 2);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !fill(left)) return std::nullopt;
        }
    }

    // Waits until at least n bytes are buffered, then removes exactly n; anything beyond stays for
    // the next read.
    std::optional<std::string> take_bytes(size_t n, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (buffer.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !fill(left)) return std::nullopt;
        }
        std::string out = buffer.substr(0, n);
        buffer.erase(0, n);
        return out;
    }
};

// A linear scan, so with repeated names the first one wins.
std::optional<std::string> RawResponse::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (iequals(k, name)) return v;
    }
    return std::nullopt;
}

RawHttpConnection::RawHttpConnection(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
RawHttpConnection::~RawHttpConnection() { close(); }

// Returns null only when the socket cannot be opened.
std::unique_ptr<RawHttpConnection> RawHttpConnection::prepare() {
    auto impl = std::make_unique<Impl>();
    boost::system::error_code ec;
    impl->socket.open(tcp::v4(), ec);
    if (ec) return nullptr;
    return std::unique_ptr<RawHttpConnection>(new RawHttpConnection(std::move(impl)));
}

bool RawHttpConnection::connect_prepared(uint16_t port, std::chrono::milliseconds timeout) {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    auto ec = run_timed(m_impl->ioc, m_impl->socket, timeout, nullptr, [&](auto handler) {
        m_impl->socket.async_connect(ep, [handler](const boost::system::error_code& e) { handler(e, 0); });
    });
    return !ec;
}

// Null when opening or connecting fails, a refused connection or a time-out included.
std::unique_ptr<RawHttpConnection> RawHttpConnection::connect(uint16_t port, std::chrono::milliseconds timeout) {
    auto conn = prepare();
    if (!conn || !conn->connect_prepared(port, timeout)) return nullptr;
    return conn;
}

bool RawHttpConnection::send(std::string_view bytes, std::chrono::milliseconds timeout) {
    auto ec = run_timed(m_impl->ioc, m_impl->socket, timeout, nullptr, [&](auto handler) {
        // async_write keeps writing until every byte is sent or an error comes, so true means the
        // whole request was written.
        asio::async_write(m_impl->socket, asio::buffer(bytes.data(), bytes.size()), handler);
    });
    return !ec;
}

std::optional<RawResponse> RawHttpConnection::read_head(std::chrono::milliseconds timeout) {
    auto status_line = m_impl->take_line(timeout);
    if (!status_line) return std::nullopt;
    // "HTTP/1.1 200 OK"
    RawResponse r;
    // For "HTTP/1.1 200 OK" the first space is at 8 and the status is the three digits at 9 to 11,
    // 200; the size check makes sure those three characters exist.
    auto sp = status_line->find(' ');
    if (sp == std::string::npos || status_line->size() < sp + 4) return std::nullopt;
    std::from_chars(status_line->data() + sp + 1, status_line->data() + sp + 4, r.status);
    for (;;) {
        auto line = m_impl->take_line(timeout);
        if (!line) return std::nullopt;
        // The empty line ends the head; any body stays in the buffer.
        if (line->empty()) break;
        auto colon = line->find(':');
        // One header line without a colon makes the whole head fail.
        if (colon == std::string::npos) return std::nullopt;
        // Only leading spaces are removed; trailing blanks stay in the value.
        std::string value = line->substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        r.headers.emplace_back(line->substr(0, colon), value);
    }
    auto te = r.header("Transfer-Encoding");
    // Only a whole value of "chunked", in any case, counts; a list such as "gzip, chunked" does
    // not.
    r.chunked = te && iequals(*te, "chunked");
    return r;
}

std::optional<std::string> RawHttpConnection::read_chunk(std::chrono::milliseconds timeout) {
    auto size_line = m_impl->take_line(timeout);
    if (!size_line) return std::nullopt;
    size_t size = 0;
    // The size is hex and from_chars stops at the first non-hex character, so "1a;name=v" gives 26
    // and the extension is ignored; an empty or non-hex line fails.
    auto [p, ec] = std::from_chars(size_line->data(), size_line->data() + size_line->size(), size, 16);
    if (ec != std::errc()) return std::nullopt;
    // Each chunk is its data plus CRLF, so after the size line "5" the bytes "hello\r\n" yield
    // "hello"; the last chunk, size 0, yields the empty string.
    auto data = m_impl->take_bytes(size + 2, timeout);
    if (!data || data->substr(size) != "\r\n") return std::nullopt;
    data->resize(size);
    return data;
}

std::optional<RawResponse> RawHttpConnection::read_response(bool head_request, std::chrono::milliseconds timeout) {
    auto r = read_head(timeout);
    // Responses to HEAD and those with status 204, 304 or 1xx carry no body, so the head is the
    // whole response.
    if (!r || head_request || r->status == 204 || r->status == 304 || r->status / 100 == 1) return r;
    if (r->chunked) {
        for (;;) {
            auto chunk = read_chunk(timeout);
            if (!chunk) return std::nullopt;
            if (chunk->empty()) break;
            r->body += *chunk;
        }
        // Its result does not change the answer: the assembled body is returned either way.
        m_impl->take_line(timeout);  // the blank line after the last chunk
        return r;
    }
    // With neither Content-Length nor chunking the body stays empty; nothing is read up to a
    // close.
    if (auto length = r->header("Content-Length")) {
        size_t n = 0;
        // A value that does not parse leaves n at 0, giving an empty body.
        std::from_chars(length->data(), length->data() + length->size(), n);
        auto body = m_impl->take_bytes(n, timeout);
        if (!body) return std::nullopt;
        r->body = std::move(*body);
    }
    return r;
}

// Pending bytes are thrown away each round, so only the end of the stream matters; the loop ends
// when fill latches eof or the deadline passes.
bool RawHttpConnection::closed_by_peer(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_impl->eof) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        m_impl->buffer.clear();
        m_impl->fill(left);
        // A fill that returned data just as the time ran out counts as no close.
        if (!m_impl->eof && std::chrono::steady_clock::now() >= deadline) return false;
    }
    // A read that ran out of time also ends the connection (on our side): that is no close.
    return !m_impl->timed_out;
}

// The whole buffer is searched each round, so a marker split across two reads is still found: for
// "\n\n" and buffered "a\n\nb" it returns "a\n\n" and leaves "b".
std::optional<std::string> RawHttpConnection::read_through(std::string_view marker, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto pos = m_impl->buffer.find(marker);
        if (pos != std::string::npos) {
            std::string out = m_impl->buffer.substr(0, pos + marker.size());
            m_impl->buffer.erase(0, pos + marker.size());
            return out;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !m_impl->fill(left)) return std::nullopt;
    }
}

void RawHttpConnection::shutdown_send() {
    boost::system::error_code ignored;
    m_impl->socket.shutdown(tcp::socket::shutdown_send, ignored);
}

void RawHttpConnection::close() {
    if (!m_impl) return;
    boost::system::error_code ignored;
    m_impl->socket.close(ignored);
}

// A linger of zero seconds makes close drop unsent data and send the reset.
void RawHttpConnection::reset() {
    boost::system::error_code ignored;
    m_impl->socket.set_option(asio::socket_base::linger(true, 0), ignored);
    m_impl->socket.close(ignored);
}

// No header is added here, not even Host or Content-Length, so the caller's lines go out as given
// and the body follows the blank line unchanged.
std::string raw_request(std::string_view method, std::string_view target, const std::vector<std::string>& headers,
                        std::string_view body) {
    std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

std::optional<RawResponse> http_exchange(uint16_t port, std::string_view request, bool head_request,
                                         std::chrono::milliseconds timeout) {
    // The connection is closed by the destructor when conn goes out of scope, after the one
    // response.
    auto conn = RawHttpConnection::connect(port, timeout);
    if (!conn || !conn->send(request, timeout)) return std::nullopt;
    return conn->read_response(head_request, timeout);
}

uint16_t free_port() {
    // Below the system's range of ephemeral ports (32768 and up on Linux): a port the system handed
    // out could be taken again at once as the local end of any test's outgoing connection, before
    // the program under test binds it. Random, so tests running side by side rarely meet.
    static std::mutex mutex;
    static std::mt19937 pick(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    asio::io_context ioc;
    for (int attempt = 0; attempt < 200; ++attempt) {
        uint16_t port = 0;
        {
            std::lock_guard lock(mutex);
            port = static_cast<uint16_t>(std::uniform_int_distribution<int>(20000, 32000)(pick));
        }
        tcp::acceptor acceptor(ioc);
        boost::system::error_code ec;
        acceptor.open(tcp::v4(), ec);
        if (!ec) acceptor.bind({asio::ip::make_address("127.0.0.1"), port}, ec);
        if (!ec) return port;
    }
    // Binding port 0 lets the system choose after 200 failed tries; this port can come from the
    // ephemeral range the loop avoids.
    tcp::acceptor acceptor(ioc, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// A blocking connect with no time limit; the socket closes on return, so the probe leaves nothing
// open.
bool port_open(uint16_t port) {
    asio::io_context ioc;
    tcp::socket socket(ioc);
    boost::system::error_code ec;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    return !ec;
}

namespace {

// Inodes of the sockets listening on `port`, from /proc/net/tcp and /proc/net/tcp6: each line is
// "sl local_address rem_address st ... inode" with addresses as HEXIP:HEXPORT and state 0A = LISTEN.
std::vector<std::string> listening_inodes(uint16_t port) {
    std::vector<std::string> inodes;
    // Both tables are read so that IPv4 and IPv6 listeners count; a table that cannot be opened
    // gives no lines.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
                continue;
            auto colon = local.rfind(':');
            if (colon == std::string::npos || state != "0A") continue;
            // The port is the hex after the last colon, so "0100007F:1F90" gives 0x1F90, 8080;
            // port 0 takes every listener.
            if (port == 0 || std::stoul(local.substr(colon + 1), nullptr, 16) == port) inodes.push_back(inode);
        }
    }
    return inodes;
}

}  // namespace

// The process's descriptor links read "socket:[inode]" for sockets, so a match with a listener's
// inode means the process holds it; a missing /proc entry gives false.
bool process_listens_on(long pid, uint16_t port) {
    auto inodes = listening_inodes(port);
    if (inodes.empty()) return false;
    try {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            auto target = std::filesystem::read_symlink(entry.path(), ec);
            if (ec) continue;
            for (const auto& inode : inodes)
                if (target.string() == "socket:[" + inode + "]") return true;
        }
    } catch (const std::filesystem::filesystem_error&) {
        // The process ended while its descriptors were listed.
    }
    return false;
}

// Blocks end at "\n\n" and m_pos marks the end of the last one returned, so m_body keeps every
// byte while each block is handed out once; the empty last chunk ends the call with nothing.
std::optional<std::string> SseReader::next_block(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto end = m_body.find("\n\n", m_pos);
        if (end != std::string::npos) {
            std::string block = m_body.substr(m_pos, end + 2 - m_pos);
            m_pos = end + 2;
            return block;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto chunk = m_conn.read_chunk(left);
        if (!chunk || chunk->empty()) return std::nullopt;
        m_body += *chunk;
    }
}

std::optional<std::string> SseReader::next_message(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left never drops below 1 ms, so a spent deadline still allows one short read
        // for the next block.
        auto block = next_block(std::max(left, std::chrono::milliseconds(1)));
        if (!block) return std::nullopt;
        // A padding comment is ":" followed only by blanks.
        if (block->find_first_not_of(' ', 1) == block->size() - 2 && (*block)[0] == ':') continue;
        return block;
    }
}

}  // namespace quorrel::peers
