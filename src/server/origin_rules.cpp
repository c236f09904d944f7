/*
 * Decides which requests the local feed server answers and builds the padding after each
 * event-stream message. origin_allowed tries, in order: an empty or "null" origin, the exact
 * product site origin, an https host from either comma list, and an http origin whose rest passes
 * is_local_host. Padding is a view into one static string, so padding a message is a single
 * append.
 */
#include <algorithm>

#include "server/local_server.h"
#include "text/unicode.h"

namespace quorrel {

namespace {

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool is_local_host(std::string_view value) {
    const auto colon = value.find(':');
    const std::string_view name = value.substr(0, colon);
    if (name != "localhost" && name != "127.0.0.1") return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view port = value.substr(colon + 1);
    return !port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool origin_host_in_list(std::string_view host, std::string_view list) {
    while (true) {
        const auto comma = list.find(',');
        const std::string_view entry = trim_blanks(list.substr(0, comma));
        // Blank entries are skipped, so "a,,b" or a trailing comma never matches an empty host;
        // "x.dev" matches the entry " X.DEV " of "a, X.DEV ".
        if (!entry.empty() && ascii_iequals(entry, host)) return true;
        if (comma == std::string_view::npos) return false;
        // Drops the entry and its comma; the last entry is the one with no comma after it.
        list.remove_prefix(comma + 1);
    }
}

std::string product_site_origin() {
    std::string_view base = QUORREL_SITE_BASE;
    for (std::string_view scheme : {"https://", "http://"}) {
        if (base.starts_with(scheme)) {
            base.remove_prefix(scheme.size());
            break;
        }
    }
    return "https://" + std::string(base.substr(0, base.find('/')));
}

bool origin_allowed(std::string_view origin) {
    if (origin.empty() || origin == "null") return true;
    if (origin == product_site_origin()) return true;
    if (origin.starts_with("https://")) {
        const std::string_view host = origin.substr(8);
        return origin_host_in_list(host, k_origin_hosts_site) || origin_host_in_list(host, k_origin_hosts_overlay);
    }
    if (origin.starts_with("http://")) return is_local_host(origin.substr(7));
    return false;
}

std::string_view sse_padding_after_colon(size_t length) {
    constexpr size_t k_target = k_sse_padding_target;
    // The longest padding: the spaces a message of no bytes needs, and the blank line.
    static const std::string k_longest = std::string(k_target, ' ') + "\n\n";
    // Example: a 100-byte message takes 8200 spaces plus "\n\n", and with the ':' comes to 8303
    // bytes; at 8300 bytes or more only "\n\n" is left, giving ":\n\n".
    const size_t spaces = length < k_target ? k_target - length : 0;
    // Starting the view k_target - spaces bytes in leaves exactly `spaces` spaces followed by the
    // blank line.
    return std::string_view(k_longest).substr(k_target - spaces);
}

std::string sse_pad_chunk(std::string message) {
    const std::string_view rest = sse_padding_after_colon(message.size());
    message += ':';
    message += rest;
    return message;
}

}  // namespace quorrel
