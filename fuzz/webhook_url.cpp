// Webhook URLs as users type them (or as templates expand them): the browser-style parser and the
// policy that keeps webhooks off this computer and the local network. A parsed URL's text must
// read back to itself, and the policy must judge that text as it judged the original, because the
// webhook is sent to the text while the policy saw the original.
#include "fuzz_input.h"
#include "plugins/automations/url_policy.h"

using namespace quorrel;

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
    return 0;
}
