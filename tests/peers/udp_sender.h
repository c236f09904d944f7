#pragma once
// Sends UDP datagrams to a port of 127.0.0.1, as a game sends its telemetry.
#include <cstdint>
#include <string_view>

namespace quorrel::peers {

// Sends `bytes` as one datagram to 127.0.0.1:`port`; false when the system refused it.
bool send_udp(uint16_t port, std::string_view bytes);

}  // namespace quorrel::peers
