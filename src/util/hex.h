#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorrel {

// Two lower-case hexadecimal digits per byte, high nibble first, no separators.
std::string hex_lower(std::span<const uint8_t> bytes);
std::string hex_lower(std::string_view bytes);

}  // namespace quorrel
