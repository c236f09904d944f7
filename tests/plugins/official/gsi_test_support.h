#pragma once
// What the game-state receiver tests share: a plain HTTP client that posts like the game does, a
// free port, and a waiting helper for bus events.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bus/bus.h"
#include "peers/http_client.h"
#include "peers/wait_until.h"
#include "util/json.h"

namespace quorrel::test {

// Sends one request to 127.0.0.1:port and returns the status code, or -1 when no answer came.
inline int http_request(uint16_t port, const std::string& method, const std::string& body) {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    boost::beast::error_code ec;
    socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) return -1;
    http::request<http::string_body> request{http::string_to_verb(method), "/", 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request.set(http::field::user_agent, "Valve/Steam HTTP Client 1.0 (730)");
    request.set(http::field::content_type, "application/json");
    request.body() = body;
    request.prepare_payload();
    http::write(socket, request, ec);  // a refused oversized body may cut the write short
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response, ec);
    if (ec) return -1;
    return response.result_int();
}

inline int post_json(uint16_t port, const Json& payload) { return http_request(port, "POST", json_dump(payload)); }

using peers::free_port;

// The events that arrive within `within`, stopping early once `count` have arrived.
inline std::vector<Event> collect_events(Receiver<EventPtr>& events, size_t count,
                                         std::chrono::milliseconds within = std::chrono::seconds(5)) {
    std::vector<Event> out;
    auto deadline = std::chrono::steady_clock::now() + within;
    while (out.size() < count) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        EventPtr event;
        if (events.recv_timeout(event, deadline - now) == RecvStatus::Value) out.push_back(*event);
    }
    return out;
}

inline std::optional<Json> plugin_stats(const Bus& bus, const std::string& id) {
    for (auto& [source, stats] : bus_snapshot(bus).stats)
        if (source == id) return stats;
    return std::nullopt;
}

inline std::string status_text(const Bus& bus, const std::string& id) {
    auto statuses = bus_snapshot(bus).statuses;
    auto it = statuses.find(id);
    return it == statuses.end() ? std::string() : it->second.message;
}

// "ok {message}" or "not ok {message}", so that a test sees the flag with the text; "none" when the
// plugin has no status line.
inline std::string status_line(const Bus& bus, const std::string& id) {
    auto statuses = bus_snapshot(bus).statuses;
    auto it = statuses.find(id);
    if (it == statuses.end()) return "none";
    return (it->second.ok ? "ok " : "not ok ") + it->second.message;
}

inline std::string read_file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace quorrel::test
