/*
 * Builds the AI helper's session log, recaps and chat answers on top of the provider call and the
 * bus. ai_handle_bus_event appends bus events to the shared log under its mutex and hands recap or
 * answer bodies to the caller's thread starter. Those bodies call ai_write_recap or
 * ai_answer_question, which build a prompt from cleaned, length-capped text and the feed's current
 * stats, call the provider with the log mutex released, and publish the result. A recap is
 * appended to a dated file before the log entries it told are removed. The Recap and Ask actions
 * run the same two functions directly and return their text.
 */
#include "plugins/ai/ai_session.h"

#include <chrono>
#include <cstdio>

#include "platform/files.h"
#include "plugins/ai/ai_provider.h"
#include "plugins/plugin.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "util/clock.h"
#include "util/json_values.h"

namespace quorrel {

namespace {

// Keeps a large stats object from swelling the prompt: ai_stats_text stops once this many pieces
// are in.
constexpr std::size_t kStatsTextMembers = 30;

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

}  // namespace

std::string ai_clean_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        Utf8Step step = utf8_decode_next(text);
        // Code points 0 to 32 (controls, tab, newline and the blank) all become one plain blank,
        // so a title cannot break the one-line "- type: title" layout of the prompt.
        utf8_append(out, step.code_point < 33 ? U' ' : step.code_point);
        text.remove_prefix(step.length);
    }
    return out;
}

std::string ai_clean_to(std::string_view text, std::size_t max_chars) {
    const std::string cleaned = ai_clean_text(text);
    // Trimming runs after cleaning, so controls that became blanks at the ends go too, and the cut
    // counts characters rather than bytes: "\n Ace!\t" with 3 gives "Ace".
    return utf8_cut(trim_unicode_whitespace(cleaned), max_chars);
}

std::string ai_limit_text(std::string_view text, std::size_t max_chars) {
    if (utf8_length(text) <= max_chars) return std::string(text);
    // Without this, max_chars - 1 below would wrap around to the largest size_t.
    if (max_chars == 0) return {};
    // No blank before the ellipsis when the cut falls just after a word.
    return trimmed(utf8_cut(text, max_chars - 1)) + "\xE2\x80\xA6";
}

std::vector<std::string> ai_format_event_lines(const std::vector<SessionLogEntry>& entries) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const auto& entry : entries) lines.push_back("- " + entry.type + ": " + ai_clean_to(entry.title, 100));
    return lines;
}

std::string ai_stats_text(const Json& stats) {
    if (!stats.is_object()) return {};
    std::vector<std::string> pieces;
    for (const auto& [name, value] : stats.items()) {
        if (pieces.size() == kStatsTextMembers) break;
        // Values with no display text still add a piece, with an empty value after the colon.
        pieces.push_back(ai_clean_to(name, 40) + ": " + ai_clean_to(json_display_text(value).value_or(""), 80));
    }
    return join(pieces, ", ");
}

Json ai_current_stats(const Bus& bus) {
    Json feed = bus_feed_json(bus);
    const Json* stats = json_find(feed, "stats");
    // Returns a copy of the "stats" member, or a null Json when the feed has none, which
    // ai_stats_text then turns into "".
    return stats != nullptr ? *stats : Json();
}

std::string ai_utc_date(uint64_t unix_ms) {
    using namespace std::chrono;
    // Integer division by 86,400,000 ms per day gives whole days since 1970 in UTC, so 86,399,999
    // ms is still day 0, 1970-01-01.
    const sys_days day{days{static_cast<int64_t>(unix_ms / 86400000ULL)}};
    const year_month_day date{day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

void ai_handle_bus_event(const AiStatePtr& state, const Event& event, bool recap_on, bool chat_on,
                         const AiThreadStarter& start_thread) {
    AiSessionLog& log = *state->session;
    // Skipping the helper's own events keeps published recaps and answers out of later recaps.
    // Each entry takes the next seq, and beyond kSessionLogLimit the oldest entries are dropped.
    if (event.source != "ai") {
        std::lock_guard lock(log.mutex);
        log.entries.push_back(SessionLogEntry{event.type, event.title, log.next_seq++});
        while (log.entries.size() > kSessionLogLimit) log.entries.pop_front();
    }
    if (recap_on && event.type == "game.end") {
        bool any = false;
        {
            std::lock_guard lock(log.mutex);
            any = !log.entries.empty();
        }
        // A game end with an empty log starts no recap. The body captures the shared pointer, so
        // the state outlives the thread.
        if (any && !start_thread([state, title = event.title] { ai_recap_thread_main(*state, title); }))
            log_plugin_error(state->plugin_id, "AI recap: could not start a thread");
    }

    std::optional<std::string> question;
    if (event.text) {
        question = *event.text;
    } else if (event.data) {
        question = json_get_string(*event.data, "question");
    }
    // event.text wins over data's "question". A question that is only white space counts as none,
    // so it starts no answer thread.
    if (question && is_blank(*question)) question.reset();
    if (chat_on && event.type == "chat.command" && question) {
        if (!start_thread([state, q = *question] { ai_answer_thread_main(*state, q); }))
            log_plugin_error(state->plugin_id, "AI answer: could not start a thread");
    }
}

Result<std::string> ai_write_recap(AiState& state, const std::string& title) {
    AiSessionLog& log = *state.session;
    std::vector<SessionLogEntry> entries;
    {
        std::lock_guard lock(log.mutex);
        // A copy is taken so the provider call and the file write run without the log mutex, while
        // new events keep arriving.
        entries.assign(log.entries.begin(), log.entries.end());
    }
    const std::string events = entries.empty() ? "- (no events recorded)" : join(ai_format_event_lines(entries), "\n");
    std::string stats = ai_stats_text(ai_current_stats(state.bus));
    if (stats.empty()) stats = "none";
    const std::string game = ai_clean_to(title.empty() ? "a game" : title, 60);
    const std::string prompt =
        "Write a short recap (4 to 6 sentences, plain text, friendly, no invented facts) of a "
        "streamer's session of " +
        game + ".\nLast known stats: " + stats + "\nEvents in order:\n" + events;

    auto answer = ai_call_provider(state, "You write brief, factual stream session recaps.", prompt, "", 400,
                                   AiReplyFormat::Text);
    if (!answer) return make_error(answer.error());
    std::string recap = ai_limit_text(trimmed(*answer));
    // An answer that is empty after trimming fails, so no blank block is written or published.
    if (recap.empty()) return make_error("empty recap");

    const std::filesystem::path folder = state.config_dir / "recaps";
    if (auto made = create_folders(folder); !made) return make_error(made.error());
    const std::string heading = title.empty() ? "Session" : title;
    const std::string block = "# " + heading + " recap\n\n" + recap + "\n\n";
    // One file per UTC day, so several recaps on the same day are appended to the same file.
    if (auto written = append_file(folder / (ai_utc_date(now_unix_ms()) + ".md"), block); !written)
        return make_error(written.error());

    // Only what this recap told, and only now that it is on disk: events that came in meanwhile,
    // or a recap that could not be written, are told by the next one.
    if (!entries.empty()) {
        std::lock_guard lock(log.mutex);
        // Removal is by seq, not by count. Entries logged after the copy have higher numbers and
        // stay, and entries the 200 cap dropped meanwhile are simply absent.
        const uint64_t last = entries.back().seq;
        while (!log.entries.empty() && log.entries.front().seq <= last) log.entries.pop_front();
    }

    Json published = Json::object();
    published["type"] = "recap";
    published["source"] = "ai";
    published["title"] = title.empty() ? std::string("Session recap") : title + " recap";
    published["text"] = recap;
    bus_publish(state.bus, std::move(published));
    return recap;
}

Result<std::string> ai_answer_question(AiState& state, const std::string& question) {
    const BusSnapshot snapshot = bus_snapshot(state.bus);
    const std::string game = ai_clean_to(snapshot.game.empty() ? "unknown" : snapshot.game, 60);
    std::string stats = ai_stats_text(ai_current_stats(state.bus));
    if (stats.empty()) stats = "unknown";
    const std::string prompt = "Game: " + game + "\nCurrent stats: " + stats +
                               "\nViewer question: " + ai_clean_to(question, 300) +
                               "\nAnswer in at most two short sentences. If you do not know, say so.";

    auto reply = ai_call_provider(state, "You are a concise assistant for a game stream's chat.", prompt, "", 150,
                                  AiReplyFormat::Text);
    if (!reply) return make_error(reply.error());
    std::string answer = ai_limit_text(trimmed(*reply));

    Json published = Json::object();
    published["type"] = "ai.answer";
    published["source"] = "ai";
    published["title"] = ai_clean_to(question, 80);
    // The published text is cut to 300 characters, while the caller still gets up to kAiTextLimit.
    published["text"] = utf8_cut(answer, 300);
    bus_publish(state.bus, std::move(published));
    return answer;
}

void ai_recap_thread_main(AiState& state, const std::string& title) {
    auto recap = ai_write_recap(state, title);
    // A recap cut short by the plugin's stop leaves the status line to the host.
    if (recap || state.stopped()) return;
    bus_set_status(state.bus, state.plugin_id, false, recap.error());
    log_plugin_error(state.plugin_id, "AI recap: " + recap.error());
}

void ai_answer_thread_main(AiState& state, const std::string& question) {
    auto answer = ai_answer_question(state, question);
    // A failed answer only goes to standard error; the status line is left as it is.
    if (answer || state.stopped()) return;
    log_plugin_error(state.plugin_id, "AI answer: " + answer.error());
}

Result<Json> ai_recap_action(AiState& state, const Json&) {
    // The title is the game the bus knows now, and may be empty, which gives the "Session"
    // heading.
    auto recap = ai_write_recap(state, bus_snapshot(state.bus).game);
    if (!recap) return make_error(recap.error());
    return Json(*recap);
}

Result<Json> ai_ask_action(AiState& state, const Json& argument) {
    // A non-string or blank argument is refused before any provider call.
    if (!argument.is_string() || is_blank(argument.get_ref<const std::string&>()))
        return make_error("type a question first");
    auto answer = ai_answer_question(state, trimmed(argument.get_ref<const std::string&>()));
    if (!answer) return make_error(answer.error());
    return Json(*answer);
}

}  // namespace quorrel
