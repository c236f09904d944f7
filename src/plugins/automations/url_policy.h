#pragma once
// Where webhooks may go: https only, no credentials in the URL, and never to this computer or a
// private network. The check on the URL text runs when rules are loaded and again on the expanded
// URL before each send; the check on addresses runs at send time on every address the host name
// resolves to, and the webhook is then sent to a checked address only. The URL and address
// reading itself is net/url.h's.
#include <optional>
#include <string>
#include <string_view>

#include "net/url.h"

namespace quorrel {

// "webhook must not point at this computer or the local network"
std::string automations_webhook_local_error();

// Nothing when the URL passes; else "not a valid URL", "webhook must be https",
// "webhook URL must not contain credentials" or the local-network message.
std::optional<std::string> automations_check_webhook_url(std::string_view url);

// The same policy on an already parsed URL.
std::optional<std::string> automations_check_parsed_webhook_url(const ParsedUrl& url);

// True for addresses a webhook must never reach (`ip_is_local_or_special`).
bool automations_is_local_address(const IpAddress& address);

}  // namespace quorrel
