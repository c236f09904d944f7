#pragma once
// Standard Base64 (RFC 4648, "+" and "/", "=" padding), as peers use it in Basic authorisation
// headers and to carry JSON inside JSON. Decoding is strict: text from a peer that is not exactly
// Base64 is refused rather than half read.
#include <optional>
#include <string>
#include <string_view>

namespace quorrel {

// The Base64 text of `bytes`, with padding.
std::string base64_encode(std::string_view bytes);

// The bytes of a padded Base64 text; nothing when the text holds any other character, padding in
// the wrong place, or a length that is not a multiple of four. The empty text gives empty bytes.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quorrel
