/*
 * Turns the helper's settings and prompts into one JSON chat request for Ollama, an
 * OpenAI-compatible API or Anthropic, sends it over HTTP and reads the answer text and token
 * counts back. ai_call_provider is the path every call takes. It builds the request and claims the
 * shared request_in_flight flag, so only one call runs at a time. It then sends with the plugin's
 * stop token as the abort, and either records the error or adds requests, latency and estimated
 * cost to the usage under usage_mutex before refreshing the status line. Error bodies are folded
 * into one masked line before they reach any shown text, and a separate pair of helpers digs the
 * first JSON object out of a model's prose answer, trying a fenced block first.
 */
#include "plugins/ai/ai_provider.h"

#include <re2/re2.h>

#include <chrono>
#include <vector>

#include "plugins/ai/ai_session.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "util/json_values.h"
#include "util/strings.h"

namespace quorrel {

namespace {

// Upper bounds on one call: the wait, the reply body size, and how many bytes the JSON search
// looks at in each candidate text, which also bounds the two index vectors that search allocates.
constexpr auto kProviderTimeout = std::chrono::seconds(30);
constexpr std::size_t kProviderReplyLimit = 10 * 1024 * 1024;
constexpr std::size_t kExtractScanLimit = 64 * 1024;

struct PriceRow {
    const char* part;
    double input_per_million;
    double output_per_million;
};

// Dollars per million tokens, matched by substring of the model name. The first matching row wins,
// so order matters when a name holds more than one part. For 1000 input and 500 output tokens on a
// model containing "sonnet": (1000·3 + 500·15) / 1e6 = 0.0105.
constexpr PriceRow kPrices[] = {
    {"haiku", 1, 5},
    {"sonnet", 3, 15},
    {"opus", 5, 25},
    {"4o-mini", 0.15, 0.6},
};

// Unknown provider names fall through to the Anthropic address; the request builder rejects them
// before this value is used.
std::string default_base_url(std::string_view provider) {
    if (provider == "ollama") return "http://127.0.0.1:11434";
    if (provider == "openai-compatible") return "https://api.openai.com/v1";
    return "https://api.anthropic.com";
}

Json message(const char* role, Json content) {
    Json m = Json::object();
    m["role"] = role;
    m["content"] = std::move(content);
    return m;
}

// Zero when the key is missing or its value is not a non-negative whole number, so a malformed
// usage block counts nothing instead of failing the call.
uint64_t count_of(const Json& object, const char* key) {
    const Json* value = json_find(object, key);
    if (value == nullptr) return 0;
    return json_non_negative_whole(*value).value_or(0);
}

std::string text_of(const Json& object, const char* key) { return json_get_string(object, key).value_or(""); }

// A call cut short by the plugin's stop is no failure of the provider, and the line is the host's.
void note_failed_call(AiState& state, const std::string& error) {
    if (state.stopped()) return;
    {
        std::lock_guard lock(state.usage_mutex);
        state.last_call_error = error;
    }
    ai_update_status_after_call(state);
}

// Checked on raw bytes, so UTF-8 text above 0x7F passes; only ASCII controls and DEL are refused.
bool has_control_character(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// Characters that would break a one-line text or change how the text around it shows: the C0 and
// C1 controls, the blank, the line and paragraph separators and the bidirectional controls.
bool folds_to_blank(char32_t c) {
    return c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// One line of valid UTF-8 with single blanks between words and none at either end.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Records that folded characters were seen after some output. It becomes a single space only
    // when another kept character follows, so leading and trailing runs vanish. Example: "\t a\n\n
    // b " gives "a b".
    bool blank = false;
    while (!text.empty()) {
        const Utf8Step step = utf8_decode_next(text);
        text.remove_prefix(step.length);
        if (folds_to_blank(step.code_point)) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        utf8_append(out, step.code_point);
    }
    return out;
}

}  // namespace

// Used when the model setting is missing or empty.
std::string ai_default_model(std::string_view provider) {
    if (provider == "ollama") return "qwen2.5vl";
    if (provider == "openai-compatible") return "gpt-4o-mini";
    if (provider == "anthropic") return "claude-haiku-5-5";
    return {};
}

// Any non-string value, or any other text including a differently cased name, maps to ollama.
std::string ai_normalise_provider(const Json& value) {
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text == "ollama" || text == "openai-compatible" || text == "anthropic") return text;
    }
    return "ollama";
}

Result<ProviderRequest> ai_build_provider_request(const Json& settings, const std::string& system,
                                                  const std::string& user, const std::string& image,
                                                  uint32_t max_tokens, AiReplyFormat format) {
    // Model and base URL fall back to the provider's defaults when missing or empty; the provider
    // itself is validated only after that.
    const std::string provider = json_get_string(settings, "provider").value_or("ollama");
    std::string model = json_get_string(settings, "model").value_or("");
    if (model.empty()) model = ai_default_model(provider);
    std::string base = json_get_string(settings, "baseUrl").value_or("");
    if (base.empty()) base = default_base_url(provider);
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string key = json_get_string(settings, "apiKey").value_or("");

    ProviderRequest request;
    request.headers.emplace_back("Content-Type", "application/json");
    // An unknown provider fails here, before any body is built.
    if (provider != "ollama" && provider != "openai-compatible" && provider != "anthropic")
        return make_error("unknown AI provider \"" + provider + "\"");
    // Checked here so that nothing is sent, and so that no error text can carry the key.
    if (provider != "ollama" && has_control_character(key)) return make_error("apiKey holds a control character");
    // An empty image string means a text-only request in every provider's layout.
    const bool with_image = !image.empty();

    Json body = Json::object();
    body["model"] = model;
    // Ollama: the system prompt is the first message, the base64 image rides in the user message's
    // images array, max_tokens is not sent, and no key is used. JSON mode is requested only for
    // the Json format.
    if (provider == "ollama") {
        request.url = base + "/api/chat";
        body["stream"] = false;
        if (format == AiReplyFormat::Json) body["format"] = "json";
        body["options"] = Json{{"temperature", 0}};
        Json user_message = message("user", user);
        if (with_image) user_message["images"] = Json::array({image});
        body["messages"] = Json::array({message("system", system), std::move(user_message)});
    } else if (provider == "openai-compatible") {
        request.url = base + "/chat/completions";
        if (!key.empty()) request.headers.emplace_back("Authorization", "Bearer " + key);
        body["max_tokens"] = max_tokens;
        body["temperature"] = 0;
        Json content = user;
        if (with_image) {
            Json text_part = Json::object();
            text_part["type"] = "text";
            text_part["text"] = user;
            Json image_part = Json::object();
            image_part["type"] = "image_url";
            image_part["image_url"] = Json{{"url", "data:image/jpeg;base64," + image}};
            content = Json::array({std::move(text_part), std::move(image_part)});
        }
        body["messages"] = Json::array({message("system", system), message("user", std::move(content))});
    } else {
        request.url = base + "/v1/messages";
        request.headers.emplace_back("x-api-key", key);
        request.headers.emplace_back("anthropic-version", "2023-06-01");
        body["max_tokens"] = max_tokens;
        body["system"] = system;
        Json content = user;
        if (with_image) {
            Json source = Json::object();
            source["type"] = "base64";
            source["media_type"] = "image/jpeg";
            source["data"] = image;
            Json image_block = Json::object();
            image_block["type"] = "image";
            image_block["source"] = std::move(source);
            Json text_block = Json::object();
            text_block["type"] = "text";
            text_block["text"] = user;
            content = Json::array({std::move(image_block), std::move(text_block)});
        }
        body["messages"] = Json::array({message("user", std::move(content))});
    }
    request.body = std::move(body);
    return request;
}

// Any provider string other than "anthropic" or "ollama" is read in the OpenAI-compatible layout.
ProviderReply ai_read_provider_reply(const std::string& provider, const Json& reply) {
    ProviderReply out;
    // Every text block is appended in order; blocks of other types are skipped.
    if (provider == "anthropic") {
        const Json* content = json_find(reply, "content");
        if (content != nullptr && content->is_array()) {
            for (const Json& block : *content) {
                if (json_get_string(block, "type") != "text") continue;
                if (auto text = json_get_string(block, "text")) out.text += *text;
            }
        }
        const Json* usage = json_find(reply, "usage");
        if (usage != nullptr) {
            out.input_tokens = count_of(*usage, "input_tokens");
            out.output_tokens = count_of(*usage, "output_tokens");
        }
    } else if (provider == "ollama") {
        if (const Json* message = json_find(reply, "message")) out.text = text_of(*message, "content");
        out.input_tokens = count_of(reply, "prompt_eval_count");
        out.output_tokens = count_of(reply, "eval_count");
    } else {
        // Only the first choice is read; an empty or missing list leaves the text empty.
        const Json* choices = json_find(reply, "choices");
        if (choices != nullptr && choices->is_array() && !choices->empty()) {
            if (const Json* message = json_find(choices->front(), "message")) out.text = text_of(*message, "content");
        }
        if (const Json* usage = json_find(reply, "usage")) {
            out.input_tokens = count_of(*usage, "prompt_tokens");
            out.output_tokens = count_of(*usage, "completion_tokens");
        }
    }
    return out;
}

// Empty when the body is not JSON, has no error member, or the error is neither a string nor an
// object with a text message.
std::string ai_provider_error_reason(std::string_view body, std::string_view api_key) {
    auto reply = json_parse(body);
    if (!reply) return {};
    const Json* error = json_find(*reply, "error");
    if (error == nullptr) return {};
    std::optional<std::string> reason =
        error->is_string() ? std::optional(error->get<std::string>()) : json_get_string(*error, "message");
    if (!reason) return {};
    // Masked before and after the folding (a key may hold blanks), always before the cut, so that
    // no whole key is ever shown.
    const std::string_view key = trim_unicode_whitespace(api_key);
    if (!key.empty()) *reason = replace_all(*reason, key, "***");
    std::string shown = one_line(*reason);
    if (!key.empty()) shown = replace_all(shown, key, "***");
    return ai_limit_text(shown, kAiReasonLimit);
}

double ai_call_cost(const std::string& provider, const std::string& model, uint64_t input_tokens,
                    uint64_t output_tokens) {
    // Local Ollama runs count as free whatever the model.
    if (provider == "ollama") return 0;
    for (const PriceRow& row : kPrices) {
        if (model.find(row.part) == std::string::npos) continue;
        return (static_cast<double>(input_tokens) * row.input_per_million +
                static_cast<double>(output_tokens) * row.output_per_million) /
               1000000.0;
    }
    return 0;
}

// A request that cannot be built is noted as a failed call, but the in-flight flag is never taken
// for it.
Result<std::string> ai_call_provider(AiState& state, const std::string& system, const std::string& user,
                                     const std::string& image, uint32_t max_tokens, AiReplyFormat format) {
    auto prepared = ai_build_provider_request(state.settings, system, user, image, max_tokens, format);
    if (!prepared) {
        note_failed_call(state, prepared.error());
        return make_error(prepared.error());
    }
    // Refused without asking the provider: the running call's outcome is the one that counts.
    if (state.request_in_flight.exchange(true)) return make_error(kAiInFlightText);

    // Latency is measured from here, so it covers the HTTP exchange and reply parsing but not
    // request building.
    const auto started = std::chrono::steady_clock::now();
    HttpRequest request;
    request.method = "POST";
    request.url = prepared->url;
    request.headers = prepared->headers;
    request.body = json_dump(prepared->body);
    request.timeout = kProviderTimeout;
    request.max_body_bytes = kProviderReplyLimit;
    // Redirects are not followed, so a 3xx reply falls outside 200 to 299 and is reported as an
    // HTTP error status.
    request.redirects = HttpRedirects::None;
    HttpSendOptions options;
    // The HTTP client polls this closure, so requesting the plugin's stop ends the wait early. The
    // error that results is then dropped by note_failed_call's stopped check.
    options.abort = [token = state.stop.get_token()] { return token.stop_requested(); };

    // Every failure of the exchange ends in this one Result, so the flag is released for failures
    // in a single place below.
    Result<ProviderReply> outcome = [&]() -> Result<ProviderReply> {
        auto response = http_request(request, options);
        if (!response) return make_error(response.error());
        if (response->status < 200 || response->status > 299) {
            // The provider's own words tell a model that is not there from a wrong address or key.
            std::string text = state.provider + " answered HTTP " + std::to_string(response->status);
            const std::string reason =
                ai_provider_error_reason(response->body, json_get_string(state.settings, "apiKey").value_or(""));
            if (!reason.empty()) text += ": " + reason;
            return make_error(text);
        }
        auto parsed = json_parse(response->body);
        if (!parsed) return make_error(state.provider + " answered with a body that is not JSON");
        return ai_read_provider_reply(state.provider, *parsed);
    }();
    if (!outcome) {
        // Noted before the flag is cleared, so that the next call's outcome is always noted after it.
        note_failed_call(state, outcome.error());
        state.request_in_flight.exchange(false);
        return make_error(outcome.error());
    }

    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    {
        // Counts and the cleared error change together under usage_mutex, so the status line never
        // shows a new count beside a stale error.
        std::lock_guard lock(state.usage_mutex);
        state.usage.requests += 1;
        // A call under one millisecond records 0.
        state.usage.last_latency_ms = ms > 0 ? static_cast<uint64_t>(ms) : 0;
        state.usage.cost_usd +=
            ai_call_cost(state.provider, state.model, outcome->input_tokens, outcome->output_tokens);
        state.last_call_error.clear();
    }
    // Released only after usage is updated, so a call started next cannot be counted before this
    // one.
    state.request_in_flight.exchange(false);
    // Recaps and answers change the counts too, and nothing else would show them.
    if (!state.stopped()) ai_update_status_after_call(state);
    return std::move(outcome->text);
}

namespace {

// For every position of `text`, where an object whose opening brace lies just before it closes:
// the index of the closing brace that brings the depth back to 0, or npos. Computed from the end,
// so that trying every opening brace costs one pass instead of one scan per brace.
std::vector<std::size_t> closing_positions(std::string_view text) {
    constexpr std::size_t none = std::string_view::npos;
    const std::size_t n = text.size();
    // Both vectors are n + 2 long so that p + 1, p + 2 and inner + 1 (at most n) always index an
    // entry, with none at the end.
    std::vector<std::size_t> string_end(n + 2, none);  // from inside a string: its closing quote
    std::vector<std::size_t> object_end(n + 2, none);  // from outside strings at depth 1: the brace
    // Walking backwards, each entry is filled from entries to its right. Inside a string,
    // string_end skips two bytes past each backslash. At '{', object_end jumps to its matching '}'
    // and continues after it; at '"' it jumps to the closing quote and continues. Example: for
    // "{{}}", object_end[2] = 2, object_end[1] = object_end[3] = 3, so the brace at 0 closes at 3.
    for (std::size_t p = n; p-- > 0;) {
        const char c = text[p];
        if (c == '"') {
            string_end[p] = p;
        } else if (c == '\\') {
            string_end[p] = p + 2 <= n ? string_end[p + 2] : none;
        } else {
            string_end[p] = string_end[p + 1];
        }
        if (c == '}') {
            object_end[p] = p;
        } else if (c == '{') {
            const std::size_t inner = object_end[p + 1];
            object_end[p] = inner == none ? none : object_end[inner + 1];
        } else if (c == '"') {
            const std::size_t closing = string_end[p + 1];
            object_end[p] = closing == none ? none : object_end[closing + 1];
        } else {
            object_end[p] = object_end[p + 1];
        }
    }
    return object_end;
}

std::optional<Json> first_object(std::string_view candidate) {
    // The cut bounds both vectors; an object crossing the cut is not found.
    candidate = candidate.substr(0, kExtractScanLimit);
    const auto ends = closing_positions(candidate);
    // Every '{' is tried in order, including braces inside strings whose computed end may be
    // meaningless. Only a span that parses as an object is returned; otherwise the next brace is
    // tried.
    for (std::size_t start = candidate.find('{'); start != std::string_view::npos;
         start = candidate.find('{', start + 1)) {
        // The entry just inside the brace is where depth first returns to 0 when scanning starts
        // there.
        const std::size_t end = ends[start + 1];
        if (end == std::string_view::npos) continue;
        auto parsed = json_parse(candidate.substr(start, end - start + 1));
        if (parsed && parsed->is_object()) return parsed;
    }
    return std::nullopt;
}

}  // namespace

// The lazy pattern takes only the first fence, with an optional json tag in either case. If its
// content holds no object, the whole answer is searched, which may find an object outside the
// fence. Example: "Sure:\n```json\n{\"a\":1}\n```" yields {"a":1}.
std::optional<Json> ai_extract_json(std::string_view answer) {
    // Byte by byte (Latin-1), so that bytes that are not UTF-8 inside a fence do not hide it.
    static const re2::RE2 fence(R"((?is)```(?:json)?\s*(.*?)```)", [] {
        re2::RE2::Options options(re2::RE2::Quiet);
        options.set_encoding(re2::RE2::Options::EncodingLatin1);
        return options;
    }());
    re2::StringPiece inside;
    if (RE2::PartialMatch(re2::StringPiece(answer.data(), answer.size()), fence, &inside)) {
        if (auto found = first_object(std::string_view(inside.data(), inside.size()))) return found;
    }
    return first_object(answer);
}

}  // namespace quorrel
