#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/bus.h"

namespace quorrel {

// The program: returns the exit status (0 after a command-line mode or a normal close, 1 when the
// window could not be opened). `args` holds every argument, the program's own path first.
int app_main(const std::vector<std::string>& args);

// The value following the first occurrence of `name`, when there is one; only the first occurrence
// of a switch counts, and switches are compared whole and case-sensitively.
std::optional<std::string> switch_value(const std::vector<std::string>& args, const std::string& name);
bool has_switch(const std::vector<std::string>& args, const std::string& name);

// The value of "--port": an optional "+", then a port as net/url.h's parse_port reads it.
std::optional<uint16_t> parse_port_switch(std::string_view text);

// Fills the bus with the demonstration data used for screenshots and overlay design.
void apply_demo_data(const Bus& bus);

}  // namespace quorrel
