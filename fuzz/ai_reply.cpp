// A language model provider's HTTP reply body, read as each of the three providers' replies is
// read: the answer text is valid UTF-8 and the token counts give a cost that is a finite number
// of 0 or more. Read as an error reply, the provider's reason is one line of valid UTF-8 without
// controls, at most 200 characters, and never shows the API key.
#include <cmath>
#include <string>

#include "fuzz_input.h"
#include "plugins/ai/ai_provider.h"
#include "text/utf8.h"

using namespace quorrel;

namespace {

constexpr const char* kKey = "sk-fuzz-key";

void check_error_reason(std::string_view body) {
    const std::string reason = ai_provider_error_reason(body, kKey);
    fuzz::require(utf8_is_valid(reason), "the reason is valid UTF-8");
    fuzz::require(utf8_length(reason) <= kAiReasonLimit, "the reason is cut to its limit");
    fuzz::require(reason.find(kKey) == std::string::npos, "the reason never shows the key");
    fuzz::require(reason.empty() || (reason.front() != ' ' && reason.back() != ' '), "the reason is trimmed");
    for (std::string_view rest = reason; !rest.empty();) {
        const Utf8Step step = utf8_decode_next(rest);
        rest.remove_prefix(step.length);
        fuzz::require(step.code_point >= 0x20 && !(step.code_point >= 0x7F && step.code_point <= 0x9F),
                      "the reason holds no control character");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_error_reason(fuzz::input_text(data, size));
    auto reply = json_parse(fuzz::input_text(data, size));
    if (!reply) return 0;
    for (const char* provider : {"ollama", "openai-compatible", "anthropic"}) {
        const ProviderReply read = ai_read_provider_reply(provider, *reply);
        fuzz::require(utf8_is_valid(read.text), "the answer text is valid UTF-8");
        for (const char* model : {"claude-haiku-5-5", "claude-opus-4", "gpt-4o-mini", "qwen2.5vl"}) {
            const double cost = ai_call_cost(provider, model, read.input_tokens, read.output_tokens);
            fuzz::require(std::isfinite(cost) && cost >= 0, "a call costs a finite amount of 0 or more");
        }
    }
    return 0;
}
