// The game-state listener on the program's HTTP server: the method is checked at the header; the
// handler checks the token and queues accepted payloads for the receiver thread.
#include "plugins/official/gsi_listener.h"

#include <chrono>
#include <utility>

#include "plugins/official/gsi.h"

namespace quorrel {

namespace {

ServedResponse empty_answer(unsigned status) {
    ServedResponse response;
    response.status = status;
    return response;
}

HttpServerOptions gsi_server_options(uint16_t port, const std::string& plugin_id) {
    HttpServerOptions options;
    options.address = "127.0.0.1";
    options.port = port;
    options.thread_name = plugin_id + "-http";
    options.max_body_bytes = kGsiBodyLimit;
    options.body_limit_status = 500;  // the server's default answer: the receiver has none of its own
    options.max_header_bytes = 16 * 1024;
    options.read_timeout = std::chrono::seconds(15);
    options.whole_request_deadline = true;
    options.refusal_linger = std::chrono::seconds(2);
    // The path is not looked at: the game posts to whatever URL the cfg file names.
    options.header_check = [](const ServedRequest& request) -> std::optional<ServedResponse> {
        if (request.method != "POST") return empty_answer(405);
        return std::nullopt;
    };
    return options;
}

}  // namespace

unsigned gsi_take_post(std::string_view body, const std::string& token, const Sender<Json>& payloads) {
    auto payload = json_parse(body);
    // Not JSON, or not from the game: answered like a post, and gone.
    if (!payload || !gsi_token_matches(*payload, token)) return 200;
    // Queued before the answer goes out: a client that has its 200 knows the post is in line.
    // The receiver thread is gone only while the plugin stops; the post is dropped then.
    if (payloads.try_send(std::move(*payload)) == SendStatus::Full) return 503;
    return 200;
}

Result<GsiListening> gsi_listen(uint16_t port, const std::string& plugin_id, const std::string& token) {
    auto [sender, receiver] = make_bounded_channel<Json>(kGsiQueuedPosts);
    HttpHandler handler = [payloads = std::move(sender), token](const ServedRequest& request) -> std::optional<ServedResponse> {
        return empty_answer(gsi_take_post(request.body, token, payloads));
    };
    auto server = HttpServer::start(gsi_server_options(port, plugin_id), std::move(handler));
    if (!server) return make_error(server.error());
    return GsiListening{std::move(server).value(), std::move(receiver)};
}

}  // namespace quorrel
