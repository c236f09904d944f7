#include <cstdio>

#include "plugins/ai/ai_state.h"
#include "util/strings.h"

namespace quorrel {

std::string ai_status_line(const std::string& provider, const std::string& model, const AiUsage& usage,
                           const std::string& note) {
    std::string cost = "local";
    if (provider != "ollama") {
        char text[64];
        std::snprintf(text, sizeof text, "~$%.3f", usage.cost_usd);
        cost = text;
    }
    std::string line = provider + "/" + model + " \u00b7 " + count_text(usage.requests, "call", "calls") + " \u00b7 " +
                       std::to_string(usage.last_latency_ms) + " ms \u00b7 " + cost;
    if (!note.empty()) line += " \u00b7 " + note;
    return line;
}

namespace {

void write_status(AiState& state, const std::string& note, bool keep_screen_error) {
    std::lock_guard usage_lock(state.usage_mutex);
    const bool call_failed = !state.last_call_error.empty();
    // A failed call shows until a call succeeds, whatever else rewrites the line meanwhile: a
    // toast of a few seconds is easily missed, and the helper is of no use until then.
    const std::string line = ai_status_line(state.provider, state.model, state.usage,
                                            call_failed ? "last error: " + state.last_call_error : note);
    std::lock_guard errors_lock(state.screen_errors_mutex);
    if (keep_screen_error && state.screen_errors != 0) return;
    bus_set_status(state.bus, state.plugin_id, state.screen_errors == 0 && !call_failed, line);
}

}  // namespace

void ai_update_status(AiState& state, const std::string& note) { write_status(state, note, false); }

void ai_update_status_after_call(AiState& state) { write_status(state, {}, true); }

}  // namespace quorrel
