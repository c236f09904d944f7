#pragma once
// The AI helper's only road to a language model: one HTTP request to a local Ollama server, an
// OpenAI-compatible chat-completions API or Anthropic's messages API, one call at a time, with
// the usage counters the status line shows. Also finds the JSON object in a model's answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "plugins/ai/ai_state.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

inline constexpr const char* kAiInFlightText = "another AI request is in flight";

// The provider's default model ("qwen2.5vl", "gpt-4o-mini", "claude-haiku-5-5"); empty for an
// unknown provider.
std::string ai_default_model(std::string_view provider);
// "ollama" unless the value is exactly one of the three provider names.
std::string ai_normalise_provider(const Json& value);

// What the caller does with the answer. Only the screen reader reads JSON: it asks Ollama for its
// JSON mode. A recap or a chat answer is prose, and Ollama's JSON mode would make the model write a
// JSON object (or, when the prompt asks for no JSON, white space up to its length limit) instead.
// The other providers are never asked for a format.
enum class AiReplyFormat { Text, Json };

struct ProviderRequest {
    std::string url;
    HttpHeaders headers;
    Json body;
};

// The request for the provider the settings name. Fails for an unknown provider and for an API key
// holding a control character (without showing the key).
Result<ProviderRequest> ai_build_provider_request(const Json& settings, const std::string& system,
                                                  const std::string& user, const std::string& image,
                                                  uint32_t max_tokens, AiReplyFormat format);

struct ProviderReply {
    std::string text;
    uint64_t input_tokens = 0;
    uint64_t output_tokens = 0;
};

// Reads the answer text and token counts from a provider's reply; missing members give empty text
// and zero counts.
ProviderReply ai_read_provider_reply(const std::string& provider, const Json& reply);

// The reason a provider gives in the body of an error reply: a text "error" (Ollama) or the
// "message" of an "error" object (OpenAI-compatible APIs, Anthropic). Made fit for a status line,
// a notice and a log line: bad UTF-8 becomes U+FFFD, control, line-breaking and direction-changing
// characters and runs of blanks become one blank, the API key (trimmed) becomes "***", and the
// text is cut to kAiReasonLimit characters ending with "…". Empty when the body is not JSON or
// holds no such text.
inline constexpr std::size_t kAiReasonLimit = 200;
std::string ai_provider_error_reason(std::string_view body, std::string_view api_key);

// Estimated dollars of one call; 0 for Ollama and for models without a price row.
double ai_call_cost(const std::string& provider, const std::string& model, uint64_t input_tokens,
                    uint64_t output_tokens);

// One provider call: the answer text, or an error text. Blocks up to 30 s; ends early when the
// plugin stops. An error status reads "{provider} answered HTTP {status}", followed by ": " and
// the provider's reason when its body gives one. A successful call counts in the usage and
// rewrites the status line (ai_update_status_after_call); a failed one (but not one refused
// because another call runs) makes the line not ok with its error until a call succeeds.
Result<std::string> ai_call_provider(AiState& state, const std::string& system, const std::string& user,
                                     const std::string& image, uint32_t max_tokens, AiReplyFormat format);

// The first JSON object in a model's answer: inside its first fenced block, else anywhere in it.
// Only the first 64 KiB of each of the two candidate texts are looked at.
std::optional<Json> ai_extract_json(std::string_view answer);

}  // namespace quorrel
