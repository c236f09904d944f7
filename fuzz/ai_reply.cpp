// A language model provider's HTTP reply body, read as each of the three providers' replies is
// read: the answer text is valid UTF-8 and the token counts give a cost that is a finite number
// of 0 or more.
#include <cmath>

#include "fuzz_input.h"
#include "plugins/ai/ai_provider.h"
#include "text/utf8.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
