// The game-state listener on the program's HTTP server: the method is checked at the header, and
// the handler only queues the body for the receiver thread and answers 200.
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

Result<GsiListening> gsi_listen(uint16_t port, const std::string& plugin_id) {
    auto [sender, receiver] = make_channel<std::string>();
    HttpHandler handler = [bodies = std::move(sender)](const ServedRequest& request) -> std::optional<ServedResponse> {
        // Queued before the answer goes out: a client that has its 200 knows the post is in line.
        bodies.send(request.body);
        return empty_answer(200);
    };
    auto server = HttpServer::start(gsi_server_options(port, plugin_id), std::move(handler));
    if (!server) return make_error(server.error());
    return GsiListening{std::move(server).value(), std::move(receiver)};
}

}  // namespace quorrel
