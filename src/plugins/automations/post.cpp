// Sending the POSTs of webhooks and stream-bot calls.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <memory>

#include "net/http_client.h"
#include "net/url.h"
#include "platform/thread.h"
#include "plugins/automations/effects.h"
#include "plugins/automations/url_policy.h"
#include "util/channel.h"

namespace quorrel {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPostLimit{5000};

using Addresses = Result<std::vector<std::string>>;

// Resolves on a short thread of its own so that the wait can end at the time limit even when the
// system resolver does not; a late answer is dropped with the thread.
Addresses resolve_host(const std::string& host, uint16_t port, std::chrono::milliseconds limit) {
    auto [tx, rx] = make_channel<Addresses>();
    auto sender = std::make_shared<Sender<Addresses>>(std::move(tx));
    auto thread = spawn_thread("", [sender, host, port] {
        boost::asio::io_context io;
        boost::asio::ip::tcp::resolver resolver(io);
        boost::system::error_code ec;
        auto results = resolver.resolve(host, std::to_string(port), ec);
        if (ec) {
            sender->send(make_error("could not resolve host: " + host + " (" + ec.message() + ")"));
            return;
        }
        std::vector<std::string> addresses;
        for (const auto& entry : results) addresses.push_back(entry.endpoint().address().to_string());
        sender->send(std::move(addresses));
    });
    if (!thread) return make_error(thread.error());
    thread->detach();
    sender.reset();
    Addresses result = make_error("could not resolve host: " + host + " (timed out)");
    rx.recv_timeout(result, limit);
    return result;
}

// Where a webhook may connect: the checked address of its host, or the refusal.
Result<std::string> checked_address(const ParsedUrl& url, std::chrono::milliseconds limit) {
    if (url.host_kind == UrlHostKind::Ipv4 || url.host_kind == UrlHostKind::Ipv6) {
        if (automations_is_local_address(url.address)) return make_error(automations_webhook_local_error());
        return ip_to_text(url.address);
    }
    auto addresses = resolve_host(url.host, url_effective_port(url), limit);
    if (!addresses) return make_error(addresses.error());
    if (addresses->empty()) return make_error("could not resolve host: " + url.host);
    // One local answer is enough to refuse: a name that points both ways is not trusted.
    for (const auto& text : *addresses) {
        auto address = ip_from_text(text);  // scoped addresses ("fe80::1%eth0") do not read and are refused
        if (!address || automations_is_local_address(*address)) return make_error(automations_webhook_local_error());
    }
    return addresses->front();
}

}  // namespace

PostOutcome automations_post_json(const std::string& url, const std::string& body, PostTarget target) {
    const auto started = Clock::now();
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    request.timeout = kPostLimit;
    HttpSendOptions options;
    options.head_only = true;
    request.redirects = HttpRedirects::None;
    if (target == PostTarget::Webhook) {
        auto parsed = parse_url(url);
        if (!parsed) return make_error("not a valid URL");
        if (auto refused = automations_check_parsed_webhook_url(*parsed)) return make_error(*refused);
        auto address = checked_address(*parsed, kPostLimit);
        if (!address) return make_error(address.error());
        // curl reads the URL in the browser's normal form, so it names the host that was checked.
        request.url = url_href(*parsed);
        options.connect_to_address = *address;
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        request.timeout = std::max(std::chrono::milliseconds(1), kPostLimit - spent);
    }
    auto reply = http_request(request, options);
    if (!reply) return make_error(reply.error());
    return static_cast<uint16_t>(reply->status);
}

}  // namespace quorrel
