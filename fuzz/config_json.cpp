// config.json as the user (or another program) may have left it: reading must give a Config or a
// message, never crash; what the program writes back must read back unchanged; and a message about
// a broken file must not quote the OBS password or the account token.
#include "config/config_read.h"
#include "fuzz_input.h"

using namespace quorrel;

namespace {

// The secret's text when the document holds it and it appears once in the text (shorter or
// repeated values can show up in a message for other reasons).
std::optional<std::string> secret_at(const Json& document, std::string_view text, const char* object, const char* key) {
    const Json* holder = object != nullptr ? json_find(document, object) : &document;
    if (holder == nullptr) return std::nullopt;
    auto secret = json_get_string(*holder, key);
    if (!secret || secret->size() < 8) return std::nullopt;
    size_t first = text.find(*secret);
    if (first == std::string_view::npos || text.find(*secret, first + 1) != std::string_view::npos) return std::nullopt;
    return secret;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::input_text(data, size);
    Result<Config> config = parse_config_text(text);
    if (!config) {
        fuzz::require(!config.error().empty(), "a refused config.json has a message");
        if (auto document = json_parse(text)) {
            for (const auto& secret : {secret_at(*document, text, "obs", "password"),
                                       secret_at(*document, text, nullptr, "accountToken")}) {
                if (secret) fuzz::require(config.error().find(*secret) == std::string::npos, "no secret in a message");
            }
        }
        return 0;
    }
    const std::string written = config_to_text(*config);
    Result<Config> again = parse_config_text(written);
    fuzz::require(again.ok(), "the written config.json reads back");
    fuzz::require(config_to_text(*again) == written, "the written config.json reads back unchanged");
    return 0;
}
