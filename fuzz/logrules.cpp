// The user's log rules and the game's log lines. The first piece of the input is the plugin's
// settings: a JSON document when it is one, else one rule per line as "regex<TAB>title<TAB>type
// <TAB>stat". The rest is log text, cut into lines as the tail worker cuts it and handed to the
// plugin's real line handler. Titles keep their limit, and the combined scan the plugin uses finds
// exactly the hits of trying each rule on its own.
#include <re2/re2.h>

#include "fuzz_input.h"
#include "plugins/logrules/logrules_plugin.h"
#include "text/utf8.h"

using namespace quorrel;

namespace {

Json settings_from(std::string_view text) {
    if (auto document = json_parse(text)) return *document;
    Json rules = Json::array();
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        Json rule = Json::object();
        for (const char* key : {"regex", "title", "type", "stat"}) {
            size_t tab = line.find('\t');
            rule[key] = utf8_sanitize(line.substr(0, tab));
            line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
        }
        rules.push_back(std::move(rule));
    }
    return Json{{"rules", std::move(rules)}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split_pieces(fuzz::input_text(data, size), 2);
    LogRuleCheck check = logrules_check_rules(settings_from(pieces[0]));
    for (const LogRule& rule : check.rules) fuzz::require(rule.regex && rule.regex->ok(), "accepted rules compile");
    // The messages name the user's own keys: they stay text the status line and a log line can hold.
    for (const auto* messages : {&check.errors, &check.notes})
        for (const std::string& message : *messages) fuzz::require(utf8_is_valid(message), "messages are valid UTF-8");
    fuzz::require(check.notes.size() <= check.rules.size(), "notes are only about accepted rules");
    fuzz::require(utf8_is_valid(logrules_status_suffix(check)), "the status suffix is valid UTF-8");
    if (pieces.size() < 2 || check.rules.empty()) return 0;

    const std::string text = utf8_sanitize(pieces[1]);
    const std::vector<LogRule> rules = check.rules;
    const LogRuleMatcher matcher(rules);
    tail_collect_lines(text, "fuzz.log", [&](const std::string& line, const std::filesystem::path&) {
        const std::string cut = utf8_cut(line, kLogLineMaxChars);
        const std::vector<LogRuleHit> hits = logrules_collect_hits(rules, cut);
        for (const LogRuleHit& hit : hits) {
            fuzz::require(utf8_is_valid(hit.title), "titles are valid UTF-8");
            fuzz::require(utf8_length(hit.title) <= kLogTitleMaxChars, "titles keep their limit");
        }
        const std::vector<LogRuleHit> combined = matcher.collect_hits(cut);
        fuzz::require(combined.size() == hits.size(), "the combined scan finds the same rules");
        for (size_t i = 0; i < hits.size(); ++i) {
            fuzz::require(combined[i].type == hits[i].type && combined[i].title == hits[i].title &&
                              combined[i].stat == hits[i].stat,
                          "the combined scan gives the same hits");
        }
    });
    tail_collect_lines(text, "fuzz.log", logrules_line_handler(check.rules, "logrules", bus_new()));
    return 0;
}
