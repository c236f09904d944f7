#include "server/local_server.h"

#include <deque>

#include "platform/log.h"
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

// The messages of one write: each event's data line with the ":" of its padding comment, and the
// rest of that comment as a view of shared spaces, so that a write of thousands of messages holds
// their text and little more.
class MessageBatch {
public:
    void clear() {
        m_texts.clear();
        m_pieces.clear();
    }
    void add(std::string message) {
        const std::string_view rest = sse_padding_after_colon(message.size());
        message += ':';
        m_texts.push_back(std::move(message));
        m_pieces.push_back({std::string_view(), rest});
    }
    const std::vector<HttpStreamWriter::Piece>& pieces() {
        for (size_t i = 0; i < m_texts.size(); ++i) m_pieces[i][0] = m_texts[i];  // the texts no longer move
        return m_pieces;
    }

private:
    std::vector<std::string> m_texts;
    std::vector<HttpStreamWriter::Piece> m_pieces;
};

// Messages written by one write at most: enough that the cost of a write is shared by many.
constexpr size_t k_messages_per_write = 256;

// Writes the hello, then one message per bus event and a ping after each silence. The messages
// waiting when the stream gets to write go out together, and before each write the stream takes
// every event the bus holds for it (up to a channel's worth of its own), so that a reader that
// keeps reading keeps up with bursts. Returns when the client is gone (looked for while waiting
// for events, so that its place is free at once), a write times out or the server stops; dropping
// the receiver then lets the bus forget this subscriber at its next publish. A client that falls
// too far behind is cut off by the bus (the channel is hung up): a write still waiting for it gives
// up too, and the connection closes, so that its browser reconnects and starts again from a fresh
// feed.
void stream_events(Receiver<EventPtr>& events, const std::string& hello, std::chrono::milliseconds ping_after,
                   HttpStreamWriter& out) {
    out.give_up_when([&events] { return events.hung_up(); });
    if (!out.write(hello)) return;
    auto quiet_since = std::chrono::steady_clock::now();
    std::deque<EventPtr> taken;  // from the channel, not written yet
    MessageBatch batch;
    for (;;) {
        if (taken.empty()) {
            EventPtr event;
            // Short waits, so that a stopping server or a departed client is noticed without
            // waiting for the ping.
            const auto status = events.recv_timeout(event, std::min<std::chrono::milliseconds>(ping_after, 250ms));
            if (status == RecvStatus::Closed) return;
            if (status == RecvStatus::Value) taken.push_back(std::move(event));
        }
        if (out.client_gone()) return;
        batch.clear();
        if (!taken.empty()) {
            events.try_recv_many(taken, k_bus_subscriber_queue - std::min(taken.size(), k_bus_subscriber_queue));
            for (size_t i = 0; i < k_messages_per_write && !taken.empty(); ++i) {
                batch.add("data: " + serialize_event(*taken.front()) + "\n\n");
                taken.pop_front();
            }
        } else {
            if (out.stopping()) return;
            if (std::chrono::steady_clock::now() - quiet_since < ping_after) continue;
            batch.add(": ping\n\n");
        }
        if (!out.write_each(batch.pieces())) return;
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
    r.stream = [events, first, ping_after](HttpStreamWriter& out) {
        stream_events(*events, *first, ping_after, out);
        if (events->hung_up()) {
            log_line("[http] WARN an /events reader fell " + std::to_string(k_bus_subscriber_queue) +
                     " events behind; closed its stream");
        }
    };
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
    http.reserved_for_requests = k_feed_places_for_requests;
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
