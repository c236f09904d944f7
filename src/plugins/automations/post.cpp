// Sending the POSTs of webhooks and stream-bot calls.
#include <chrono>

#include "net/host_lookup.h"
#include "net/http_client.h"
#include "net/url.h"
#include "plugins/automations/effects.h"
#include "plugins/automations/url_policy.h"

namespace quorrel {
namespace {

using Clock = std::chrono::steady_clock;

using Addresses = Result<std::vector<std::string>>;

// Resolves the host to address texts and turns each lookup outcome into its error text; an abort
// gives the HTTP client's cancelled text.
Addresses resolve_host(const std::string& host, uint16_t port, std::chrono::milliseconds limit,
                       const std::function<bool()>& abort) {
    HostLookup lookup = lookup_host(host, std::to_string(port), limit, abort);
    switch (lookup.outcome) {
        case HostLookup::Outcome::Found: break;
        case HostLookup::Outcome::Aborted: return make_error(http_cancelled_text());
        case HostLookup::Outcome::Failed:
            return make_error("could not resolve host: " + host + " (" + lookup.error.message() + ")");
        case HostLookup::Outcome::TimedOut: return make_error("could not resolve host: " + host + " (timed out)");
        default: return make_error("could not resolve host: " + host + " (" + host_lookup_error_text(lookup) + ")");
    }
    std::vector<std::string> addresses;
    for (const auto& endpoint : lookup.endpoints) addresses.push_back(endpoint.address().to_string());
    return addresses;
}

// Where a webhook may connect: the checked address of its host, or the refusal.
Result<std::string> checked_address(const ParsedUrl& url, std::chrono::milliseconds limit,
                                    const std::function<bool()>& abort) {
    // A literal IP host is checked directly, without a lookup.
    if (url.host_kind == UrlHostKind::Ipv4 || url.host_kind == UrlHostKind::Ipv6) {
        if (automations_is_local_address(url.address)) return make_error(automations_webhook_local_error());
        return ip_to_text(url.address);
    }
    auto addresses = resolve_host(url.host, url_effective_port(url), limit, abort);
    if (!addresses) return make_error(addresses.error());
    // A lookup that finds no address is refused.
    if (addresses->empty()) return make_error("could not resolve host: " + url.host);
    // One local answer is enough to refuse: a name that points both ways is not trusted.
    for (const auto& text : *addresses) {
        auto address = ip_from_text(text);  // scoped addresses ("fe80::1%eth0") do not read and are refused
        if (!address || automations_is_local_address(*address)) return make_error(automations_webhook_local_error());
    }
    // Every address passed the check, so connecting to the first is within the policy.
    return addresses->front();
}

}  // namespace

PostOutcome automations_post_json(const std::string& url, const std::string& body, PostTarget target,
                                  const std::function<bool()>& abort) {
    // Timed from the start, so the name lookup counts against the 5 s limit.
    const auto started = Clock::now();
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    request.timeout = kAutomationsPostLimit;
    HttpSendOptions options;
    // Only the answer's head is read, which is all the status needs.
    options.head_only = true;
    options.abort = abort;
    // No redirects, so a checked webhook cannot be sent on to another address.
    request.redirects = HttpRedirects::None;
    if (target == PostTarget::Webhook) {
        auto parsed = parse_url(url);
        if (!parsed) return make_error("not a valid URL");
        // The URL policy is checked again at send time, before any lookup.
        if (auto refused = automations_check_parsed_webhook_url(*parsed)) return make_error(*refused);
        auto address = checked_address(*parsed, kAutomationsPostLimit, abort);
        if (!address) return make_error(address.error());
        // curl reads the URL in the browser's normal form, so it names the host that was checked.
        request.url = url_href(*parsed);
        // Pinning the connection to the checked address keeps the HTTP client from resolving the
        // host again to another address.
        options.connect_to_address = *address;
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        // What is left of the limit after the lookup, at least 1 ms. Example: a lookup of 4200 ms
        // leaves 800 ms; one of 5300 ms leaves 1 ms.
        request.timeout = std::max(std::chrono::milliseconds(1), kAutomationsPostLimit - spent);
    }
    auto reply = http_request(request, options);
    if (!reply) return make_error(reply.error());
    // Any status is returned as it came; the caller decides what counts as success.
    return static_cast<uint16_t>(reply->status);
}

}  // namespace quorrel
