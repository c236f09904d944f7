#include "server/local_server.h"

#include "util/json.h"

namespace quorrel {

using namespace std::chrono_literals;

namespace {

ServedResponse plain_text(unsigned status, std::string body) {
    ServedResponse r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain; charset=UTF-8");
    r.body = std::move(body);
    return r;
}

// When the request carried an Origin (any accepted value, "" and "null" included), it is echoed.
HttpHeaders cors_origin_headers(const std::optional<std::string>& origin) {
    HttpHeaders headers;
    if (origin) {
        headers.emplace_back("Access-Control-Allow-Origin", *origin);
        headers.emplace_back("Vary", "Origin");
    }
    return headers;
}

// Writes the hello, then one message per bus event and a ping after each silence. Returns when the
// client is gone, a write times out or the server stops; dropping the receiver then lets the bus
// forget this subscriber at its next publish. A client that falls too far behind is cut off by the
// bus (the channel is hung up): a write still waiting for it gives up too, and the connection
// closes, so that its browser reconnects and starts again from a fresh feed.
void stream_events(Receiver<EventPtr>& events, const std::string& hello, std::chrono::milliseconds ping_after,
                   HttpStreamWriter& out) {
    out.give_up_when([&events] { return events.hung_up(); });
    if (!out.write(hello)) return;
    auto quiet_since = std::chrono::steady_clock::now();
    for (;;) {
        EventPtr event;
        // Short waits, so that a stopping server is noticed without waiting for the ping.
        const auto status = events.recv_timeout(event, std::min<std::chrono::milliseconds>(ping_after, 250ms));
        std::string message;
        if (status == RecvStatus::Closed) return;
        if (status == RecvStatus::Value) {
            message = "data: " + serialize_event(*event) + "\n\n";
        } else {
            if (out.stopping()) return;
            if (std::chrono::steady_clock::now() - quiet_since < ping_after) continue;
            message = ": ping\n\n";
        }
        if (!out.write(sse_pad_chunk(std::move(message)))) return;
        quiet_since = std::chrono::steady_clock::now();
    }
}

ServedResponse events_response(const Bus& bus, HttpHeaders headers, std::chrono::milliseconds ping_after) {
    auto [feed, receiver] = bus_subscribe_with_feed(bus);
    Json hello = Json::object();
    hello["type"] = "hello";
    hello["feed"] = std::move(feed);
    auto first = std::make_shared<std::string>(sse_pad_chunk("data: " + json_dump(hello) + "\n\n"));
    auto events = std::make_shared<Receiver<EventPtr>>(std::move(receiver));

    ServedResponse r;
    r.headers = std::move(headers);
    r.headers.emplace_back("Content-Type", "text/event-stream");
    r.headers.emplace_back("Cache-Control", "no-store");
    r.stream = [events, first, ping_after](HttpStreamWriter& out) { stream_events(*events, *first, ping_after, out); };
    return r;
}

}  // namespace

ServedResponse handle_local_request(const Bus& bus, const ServedRequest& request, const FeedServerOptions& options) {
    const auto origin = header_value_ci(request.headers, "Origin");
    const auto host = header_value_ci(request.headers, "Host");
    if (!host || !is_local_host(*host)) return plain_text(403, "Forbidden");
    if (origin && !origin_allowed(*origin)) return plain_text(403, "Forbidden");

    const std::string path = request.target.substr(0, request.target.find('?'));
    HttpHeaders headers = cors_origin_headers(origin);

    if (request.method == "GET" && path == "/events") return events_response(bus, std::move(headers), options.ping_after);
    if (request.method == "GET" && path == "/feed.json") {
        ServedResponse r;
        r.headers = std::move(headers);
        r.headers.emplace_back("Content-Type", "application/json");
        r.headers.emplace_back("Cache-Control", "no-store");
        r.body = *bus_feed_text(bus);
        return r;
    }
    if (request.method == "OPTIONS") {
        ServedResponse r;
        r.status = 204;
        r.headers = std::move(headers);
        r.headers.emplace_back("Access-Control-Allow-Methods", "GET, OPTIONS");
        r.headers.emplace_back("Access-Control-Allow-Headers", "*");
        r.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
        return r;
    }
    return plain_text(404, "Not found");
}

Result<std::unique_ptr<HttpServer>> start_feed_server(const Bus& bus, const FeedServerOptions& options) {
    HttpServerOptions http;
    http.address = "127.0.0.1";
    http.port = options.port;
    http.thread_name = "http";
    http.max_body_bytes = 1024 * 1024;  // the feed takes no bodies; this only bounds what a client can send
    http.write_timeout = options.write_timeout;
    // A client still sending its oversized body would otherwise be reset before it reads the 413.
    http.refusal_linger = std::chrono::seconds(2);
    return HttpServer::start(http, [bus, options](const ServedRequest& request) -> std::optional<ServedResponse> {
        return handle_local_request(bus, request, options);
    });
}

Result<std::unique_ptr<HttpServer>> start_local_server(uint16_t port, const Bus& bus) {
    FeedServerOptions options;
    options.port = port;
    return start_feed_server(bus, options);
}

}  // namespace quorrel
