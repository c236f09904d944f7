#pragma once
// The AI helper's session log, recaps and answers: every bus event but its own is logged; a game
// end (or the "Recap" action) turns the log into a few sentences by the model, appended to
// recaps/YYYY-MM-DD.md (UTC) and published as "recap"; a "chat.command" carrying a question (or
// the "Ask" action) gets a two-sentence answer published as "ai.answer". Also the text helpers the
// prompts share.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bus/bus.h"
#include "plugins/ai/ai_state.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

// Every character below U+0021 (controls and the blank) becomes a blank; bad UTF-8 becomes U+FFFD.
std::string ai_clean_text(std::string_view text);
// ai_clean_text, Unicode white space trimmed at both ends, then the first `max_chars` characters.
std::string ai_clean_to(std::string_view text, std::size_t max_chars);

// The most characters of a recap or an answer that the program publishes, shows or writes: a
// model may reply with megabytes, and every overlay, /feed.json reader and recap file would get
// them whole.
inline constexpr std::size_t kAiTextLimit = 4000;
// The text as it is when it has at most `max_chars` characters; otherwise its first characters
// followed by "…", `max_chars` in all.
std::string ai_limit_text(std::string_view text, std::size_t max_chars = kAiTextLimit);

// "- {type}: {title cleaned to 100}" per entry.
std::vector<std::string> ai_format_event_lines(const std::vector<SessionLogEntry>& entries);
// "{label}: {value}" for the first 30 members of an object, joined by ", "; empty otherwise.
std::string ai_stats_text(const Json& stats);
// The merged statistics of the feed, or null.
Json ai_current_stats(const Bus& bus);
// "YYYY-MM-DD" of a time in milliseconds since 1970 (UTC).
std::string ai_utc_date(uint64_t unix_ms);

// Logs the event (unless its source is "ai") and starts a recap or answer when one is due; the
// thread starter is handed the body to run (false when it could not start it).
using AiThreadStarter = std::function<bool(std::function<void()>)>;
void ai_handle_bus_event(const AiStatePtr& state, const Event& event, bool recap_on, bool chat_on,
                         const AiThreadStarter& start_thread);

// One recap for the game title (possibly empty): the recap text (at most kAiTextLimit characters),
// or an error text.
Result<std::string> ai_write_recap(AiState& state, const std::string& title);
// The answer to a question (at most kAiTextLimit characters), or an error text.
Result<std::string> ai_answer_question(AiState& state, const std::string& question);

// The bodies of the short threads: failures go to the status line (recap) and standard error.
void ai_recap_thread_main(AiState& state, const std::string& title);
void ai_answer_thread_main(AiState& state, const std::string& question);

// The handlers of "Recap" and "Ask".
Result<Json> ai_recap_action(AiState& state, const Json& argument);
Result<Json> ai_ask_action(AiState& state, const Json& argument);

}  // namespace quorrel
