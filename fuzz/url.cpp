// URL text from settings and rules: the browser-style reading and the policy that keeps webhooks
// off this computer and the local network, the generic reading of ws:// addresses (OBS, the
// games' local WebSockets) and the form shown in messages.
//
// A parsed URL's text must read back to itself, and the policy must judge that text as it judged
// the original, because the webhook is sent to the text while the policy saw the original. A
// ws:// setting accepted as local must also connect to this computer, and the shown form must
// never carry user info, a path, a query or a fragment.
#include "fuzz_input.h"
#include "plugins/automations/url_policy.h"

using namespace quorrel;

namespace {

void check_display(std::string_view shown) {
    const size_t authority = shown.find("//");
    fuzz::require(shown.find_first_of("@?#") == std::string_view::npos, "no user info, query or fragment is shown");
    fuzz::require(authority == std::string_view::npos || shown.find('/', authority + 2) == std::string_view::npos,
                  "no path is shown");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::input_text(data, size);
    const std::optional<std::string> verdict = automations_check_webhook_url(text);
    if (auto url = parse_url(text)) {
        const std::string href = url_href(*url);
        auto again = parse_url(href);
        fuzz::require(again.has_value(), "a URL's text parses");
        fuzz::require(url_href(*again) == href, "a URL's text reads back to itself");
        fuzz::require(automations_check_webhook_url(href) == verdict, "the policy judges the text as the original");
        (void)url_host_serialized(*url);
        (void)url_effective_port(*url);
        if (url->host_kind == UrlHostKind::Ipv4 || url->host_kind == UrlHostKind::Ipv6)
            (void)automations_is_local_address(url->address);
    }
    if (auto address = ip_from_text(text)) {
        auto again = ip_from_text(ip_to_text(*address));
        fuzz::require(again && ip_to_text(*again) == ip_to_text(*address), "an address's text reads back to itself");
    }

    check_display(url_for_display(text));
    auto address = read_uri_address(text, 4455, "bad OBS url");
    if (address) {
        fuzz::require(!address->host.empty() && !address->target.empty() && address->target.front() == '/',
                      "an address has a host and a target");
    } else {
        check_display(address.error());
    }
    const std::string local_default = "ws://127.0.0.1:1/";
    const std::string local = is_local_ws_url(Json(std::string(text)), local_default);
    if (local != local_default) {
        auto reached = read_uri_address(local, 80, "bad url");
        fuzz::require(reached && (reached->host == "127.0.0.1" || reached->host == "localhost"),
                      "a ws:// address accepted as local connects to this computer");
    }
    (void)parse_port(text);
    return 0;
}
