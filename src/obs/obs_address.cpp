// Turning the configured OBS url into a host, a port and the handshake's Host and target: the
// generic URI reading of net/url.h with OBS's default port 4455, whatever the scheme. An error
// shows the url's scheme and host only, since the window showing it is often on stream, and says
// how the url is written: OBS's own "Connect Info" shows the address without ws://, so that is
// what users most often type.
#include <string_view>

#include "net/url.h"
#include "obs/obs_shared.h"

namespace quorrel {
namespace {

constexpr std::string_view kForm = "write it as ws://host:port (ws://127.0.0.1:4455 for OBS on this PC)";

// An address and port as OBS's Connect Info shows them ("192.168.1.5:4455", "obs.lan"): letters,
// digits and the signs of host names, IP addresses and a port, with no scheme in front.
bool is_bare_address(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') return false;
    }
    return true;
}

}  // namespace

Result<ObsAddress> obs_parse_url(const std::string& url) {
    Result<ObsAddress> address = read_uri_address(url, 4455, "bad OBS url");
    if (address) return address;
    // The text itself is not repeated: without a scheme nothing in it can be told safe to show.
    if (is_bare_address(url)) return make_error("bad OBS url: ws:// is missing; " + std::string(kForm));
    return make_error(address.error() + ": " + std::string(kForm));
}

}  // namespace quorrel
