#pragma once
// The local feed server: hands the bus's live state to overlay pages on the same PC (a browser or
// an OBS browser source). It listens on 127.0.0.1 only and answers GET /feed.json (the feed
// document), GET /events (server-sent events: the feed once, then every new bus event) and the
// CORS preflight. Requests whose Host is not this machine, or that come from a web origin that is
// not on the allow-list, are refused: a page on the open web must not read the streamer's feed.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bus/bus.h"
#include "net/http_server.h"
#include "util/result.h"

namespace quorrel {

inline constexpr uint16_t k_default_feed_port = 7652;

// Alternative host of the product website, and the developer's own deployment of the overlay site.
inline constexpr std::string_view k_origin_hosts_site = "www.quorrel.example,quorrel-overlay.dev";
// The second overlay site: under the product website's domain, and under the developer's domain.
inline constexpr std::string_view k_origin_hosts_overlay = "overlay.quorrel.example,overlay.quorrel-overlay.dev";

// Places of the connection cap that /events streams never take, so that /feed.json and the
// preflight are answered however many streams are open.
inline constexpr size_t k_feed_places_for_requests = 8;

struct FeedServerOptions {
    uint16_t port = k_default_feed_port;
    std::chrono::milliseconds ping_after{25000};     // a ": ping" after this long without events
    std::chrono::milliseconds write_timeout{10000};  // a client that stops reading is dropped after it
};

// Binds 127.0.0.1:port and serves until the returned server is stopped (start-up keeps it and stops
// it at shutdown). Errors: "port {}: {}" (the port and the system's reason) when it cannot bind;
// the system's text when the accept thread cannot start.
Result<std::unique_ptr<HttpServer>> start_local_server(uint16_t port, const Bus& bus);

// The same with every option, for tests and benchmarks.
Result<std::unique_ptr<HttpServer>> start_feed_server(const Bus& bus, const FeedServerOptions& options);

// The messages of recent events, shared by the streams of one server (see local_server.cpp).
class StreamMessages;

// Routing and refusals for one request. /events answers with a streaming response.
ServedResponse handle_local_request(const Bus& bus, const ServedRequest& request, const FeedServerOptions& options,
                                    const std::shared_ptr<StreamMessages>& messages);

// "localhost" or "127.0.0.1", optionally followed by ":" and one or more ASCII digits.
bool is_local_host(std::string_view value);
// Whether `host` equals (ignoring ASCII case) a non-empty, blank-trimmed entry of the comma list.
bool origin_host_in_list(std::string_view host, std::string_view list);
// Whether a request with this Origin value may read the feed.
bool origin_allowed(std::string_view origin);
// "https://" and the product website's host, from the build's website base URL.
std::string product_site_origin();

// Padding fills a shorter message up to this many bytes with the spaces of a comment line, whose ":"
// and blank line come on top: 8,303 bytes in all.
inline constexpr size_t k_sse_padding_target = 8300;

// Appends a comment line so that the message is at least 8303 bytes: browsers and the OBS
// browser source then pass each message on at once instead of waiting for more bytes.
std::string sse_pad_chunk(std::string message);
// What follows the comment's ":" in the padding of a message of `length` bytes: the spaces and the
// blank line (a view of text that lives as long as the program).
std::string_view sse_padding_after_colon(size_t length);

}  // namespace quorrel
