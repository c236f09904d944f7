#include "server/local_server.h"

#include <mutex>
#include <vector>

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

// Bytes of messages that one write carries at most (its last message may go beyond): enough that
// the cost of a write is shared by a thousand or more events, and little enough that a reader
// taking its time has each write done well within the write time-out.
constexpr size_t k_write_bytes = 256 * 1024;

}  // namespace

// The messages of the latest events, each made once and shared by every stream of the server: with
// many overlays open, a burst is turned into text once rather than once per stream. Streams that
// are far apart in a burst may find a slot taken by a later event and make their message again.
class StreamMessages {
public:
    // "data: " + the event's stream form + a blank line.
    std::shared_ptr<const std::string> of(const Event& event) {
        const size_t at = event.id % k_slots;
        {
            std::lock_guard lock(m_mutex);
            if (m_slots.empty()) m_slots.resize(k_slots);  // only once there are events to stream
            if (m_slots[at].id == event.id && m_slots[at].message) return m_slots[at].message;
        }
        auto made = std::make_shared<const std::string>("data: " + serialize_event(event) + "\n\n");
        // A large message is made again by each stream rather than kept: what the server holds
        // between bursts stays small.
        if (made->size() > k_largest_kept) return made;
        std::lock_guard lock(m_mutex);
        m_slots[at] = Slot{event.id, made};
        return made;
    }

private:
    // Enough that streams some thousands of events apart in a burst still share their messages.
    static constexpr size_t k_slots = 4096;
    static constexpr size_t k_largest_kept = 2048;
    struct Slot {
        uint64_t id = 0;
        std::shared_ptr<const std::string> message;
    };
    std::mutex m_mutex;
    std::vector<Slot> m_slots;
};

namespace {

// Writes the hello, then the bus events and a ping after each silence. The events waiting when the
// stream gets to write go out together in one write, so that a reader that keeps reading keeps up
// with bursts of thousands. A write of one message is padded exactly as that message alone; a write
// of several is padded only when they come to fewer bytes than the padding target, since a longer
// write reaches the page at once anyway. Returns when the client is gone (looked for while waiting
// for events, so that its place is free at once), a write times out or the server stops; dropping
// the receiver then lets the bus forget this subscriber at its next publish. A client that falls so
// far behind that its queue on the bus is full is cut off by the bus (the channel is hung up): a
// write still waiting for it gives up too, and the connection closes, so that its browser
// reconnects and starts again from a fresh feed.
void stream_events(Receiver<EventPtr>& events, StreamMessages& messages_of, const std::string& hello,
                   std::chrono::milliseconds ping_after, HttpStreamWriter& out) {
    out.give_up_when([&events] { return events.hung_up(); });
    if (!out.write(hello)) return;
    auto quiet_since = std::chrono::steady_clock::now();
    for (;;) {
        EventPtr event;
        // Short waits, so that a stopping server or a departed client is noticed without waiting
        // for the ping.
        const auto status = events.recv_timeout(event, std::min<std::chrono::milliseconds>(ping_after, 250ms));
        if (status == RecvStatus::Closed) return;
        if (out.client_gone()) return;
        std::string text;
        if (status == RecvStatus::Value) {
            size_t messages = 0;
            do {
                text += *messages_of.of(*event);
                ++messages;
            } while (text.size() < k_write_bytes && events.try_recv(event) == RecvStatus::Value);
            if (messages == 1 || text.size() < k_sse_padding_target) text = sse_pad_chunk(std::move(text));
        } else {
            if (out.stopping()) return;
            if (std::chrono::steady_clock::now() - quiet_since < ping_after) continue;
            text = sse_pad_chunk(": ping\n\n");
        }
        if (!out.write(text)) return;
        quiet_since = std::chrono::steady_clock::now();
    }
}

ServedResponse events_response(const Bus& bus, const std::shared_ptr<StreamMessages>& messages, HttpHeaders headers,
                               std::chrono::milliseconds ping_after) {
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
    r.stream = [events, messages, first, ping_after](HttpStreamWriter& out) {
        stream_events(*events, *messages, *first, ping_after, out);
        if (events->hung_up()) {
            log_line("[http] WARN an /events reader fell " + std::to_string(k_bus_stream_queue) +
                     " events behind; closed its stream");
        }
    };
    return r;
}

}  // namespace

ServedResponse handle_local_request(const Bus& bus, const ServedRequest& request, const FeedServerOptions& options,
                                    const std::shared_ptr<StreamMessages>& messages) {
    const auto origin = header_value_ci(request.headers, "Origin");
    const auto host = header_value_ci(request.headers, "Host");
    if (!host || !is_local_host(*host)) return plain_text(403, "Forbidden");
    if (origin && !origin_allowed(*origin)) return plain_text(403, "Forbidden");

    const std::string path = request.target.substr(0, request.target.find('?'));
    HttpHeaders headers = cors_origin_headers(origin);

    if (request.method == "GET" && path == "/events") {
        return events_response(bus, messages, std::move(headers), options.ping_after);
    }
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
    auto messages = std::make_shared<StreamMessages>();
    return HttpServer::start(http,
                             [bus, options, messages](const ServedRequest& request) -> std::optional<ServedResponse> {
                                 return handle_local_request(bus, request, options, messages);
                             });
}

Result<std::unique_ptr<HttpServer>> start_local_server(uint16_t port, const Bus& bus) {
    FeedServerOptions options;
    options.port = port;
    return start_feed_server(bus, options);
}

}  // namespace quorrel
