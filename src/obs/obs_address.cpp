// Turning the configured OBS url into a host, a port and the handshake's Host and target: the
// generic URI reading of net/url.h with OBS's default port 4455, whatever the scheme. An error
// shows the url's scheme and host only, since the window showing it is often on stream.
#include "net/url.h"
#include "obs/obs_shared.h"

namespace quorrel {

Result<ObsAddress> obs_parse_url(const std::string& url) { return read_uri_address(url, 4455, "bad OBS url"); }

}  // namespace quorrel
