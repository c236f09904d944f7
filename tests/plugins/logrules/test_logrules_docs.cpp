// docs/log-rules.md is what users write their rules from: every example in it passes the plugin's
// own rule check and gives the events and counters its table says, every message it quotes is the
// one the check writes, and its tables of keys, defaults and limits follow the code.
#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "build_paths.h"
#include "peers/temp_folder.h"
#include "plugins/logrules/logrules_plugin.h"
#include "plugins/logrules/matching.h"
#include "plugins/logrules/rules.h"
#include "text/utf8.h"
#include "util/json.h"

namespace quorrel {
namespace {

std::string read_page() { return peers::read_whole_file(std::string(build_paths::source_dir) + "/docs/log-rules.md"); }

struct Block {
    std::string text;
    size_t end = 0;  // where the text after the block begins
};

// Every block fenced with ```json, with where it ends.
std::vector<Block> json_blocks(const std::string& page) {
    std::vector<Block> blocks;
    const std::string open = "```json\n";
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        const size_t begin = at + open.size();
        const size_t end = page.find("\n```", begin);
        if (end == std::string::npos) break;
        blocks.push_back({page.substr(begin, end - begin), end + 4});
        at = end;
    }
    return blocks;
}

// The lines of `text`.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The cells of a table row "| a | b |".
std::vector<std::string> cells_of(const std::string& row) {
    std::vector<std::string> cells;
    std::string inner = row.substr(2, row.size() - 4);
    size_t at = 0;
    for (size_t bar = inner.find(" | "); bar != std::string::npos; bar = inner.find(" | ", at)) {
        cells.push_back(inner.substr(at, bar - at));
        at = bar + 3;
    }
    cells.push_back(inner.substr(at));
    return cells;
}

// The texts between backticks in a cell, in order.
std::vector<std::string> code_of(const std::string& cell) {
    std::vector<std::string> spans;
    for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
        const size_t close = cell.find('`', open + 1);
        if (close == std::string::npos) break;
        spans.push_back(cell.substr(open + 1, close - open - 1));
        open = close + 1;
    }
    return spans;
}

// The body rows of the first table in `text` whose header row is `header`.
std::vector<std::vector<std::string>> table_rows(const std::string& text, const std::string& header) {
    std::vector<std::vector<std::string>> rows;
    bool inside = false;
    for (const auto& line : lines_of(text)) {
        if (!inside) {
            inside = line == header;
            continue;
        }
        if (line.rfind("|---", 0) == 0) continue;
        if (line.rfind("| ", 0) != 0) break;
        rows.push_back(cells_of(line));
    }
    return rows;
}

// The text of the section under `heading` ("## ..."), up to the next heading of that level.
std::string section(const std::string& page, const std::string& heading) {
    const size_t at = page.find("\n" + heading + "\n");
    if (at == std::string::npos) return {};
    const size_t end = page.find("\n## ", at + 1);
    return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

LogRuleCheck check_one(const Json& rule) { return logrules_check_rules(Json{{"rules", Json::array({rule})}}); }

}  // namespace

TEST(LogRulesDocs, EveryExampleIsAcceptedAndGivesWhatItsTableSays) {
    const std::string page = read_page();
    ASSERT_FALSE(page.empty());
    const auto blocks = json_blocks(page);
    ASSERT_GE(blocks.size(), 8u);
    const Json defaults = LogRulesPlugin().default_settings();
    size_t rule_examples = 0;
    size_t lines_shown = 0;
    for (size_t b = 0; b < blocks.size(); ++b) {
        SCOPED_TRACE(blocks[b].text);
        auto parsed = json_parse_with_error(blocks[b].text);
        ASSERT_TRUE(parsed) << parsed.error();
        ASSERT_TRUE(parsed->is_object());
        // The table of log lines right after the example, if any.
        const size_t next = b + 1 < blocks.size() ? blocks[b + 1].end : page.size();
        const auto rows =
            table_rows(page.substr(blocks[b].end, next - blocks[b].end), "| log line | event | counter |");
        LogRuleCheck check;
        if (!parsed->contains("regex")) {
            // A settings object: every key is a setting, every rule runs, the file pattern compiles.
            for (auto it = parsed->begin(); it != parsed->end(); ++it)
                EXPECT_TRUE(defaults.contains(it.key())) << it.key();
            check = logrules_check_rules(*parsed);
            EXPECT_EQ(check.errors, std::vector<std::string>{});
            EXPECT_EQ(check.notes, std::vector<std::string>{});
            EXPECT_EQ(check.rules.size(), (*parsed)["rules"].size());
            EXPECT_GT(check.rules.size(), 0u);
            if (auto pattern = json_get_string(*parsed, "pattern")) {
                EXPECT_TRUE(logrules_compile(*pattern)) << *pattern;
            }
        } else {
            ++rule_examples;
            check = check_one(*parsed);
            EXPECT_EQ(check.errors, std::vector<std::string>{});
            EXPECT_EQ(check.notes, std::vector<std::string>{});
            ASSERT_EQ(check.rules.size(), 1u);
            ASSERT_FALSE(rows.empty()) << "each rule example shows what lines give";
        }
        // Each line fires at most one of the example's rules.
        for (const auto& row : rows) {
            ++lines_shown;
            ASSERT_EQ(row.size(), 3u);
            const auto line = code_of(row[0]);
            ASSERT_EQ(line.size(), 1u) << row[0];
            SCOPED_TRACE(line[0]);
            const auto event = code_of(row[1]);
            const auto counter = code_of(row[2]);
            const auto hits = logrules_collect_hits(check.rules, utf8_cut(line[0], kLogLineMaxChars));
            if (event.empty() && counter.empty()) {
                EXPECT_TRUE(hits.empty());
                continue;
            }
            ASSERT_EQ(hits.size(), 1u);
            const LogRuleHit& hit = hits[0];
            if (event.empty()) {
                EXPECT_EQ(hit.type, "");
            } else {
                ASSERT_EQ(event.size(), 2u) << row[1];
                EXPECT_EQ(hit.type, event[0]);
                // The plugin titles an event with its type when the rendered title is empty.
                EXPECT_EQ(hit.title.empty() ? hit.type : hit.title, event[1]);
            }
            EXPECT_EQ(hit.stat, counter.empty() ? "" : counter[0]);
        }
    }
    // The examples that capture a name show names of other scripts than English taken whole, each
    // in more than one example.
    for (const std::string name : {"Café", "Дракон"}) {
        size_t titles = 0;
        for (size_t at = page.find("titled `"); at != std::string::npos; at = page.find("titled `", at + 1)) {
            const size_t end = page.find('`', at + 8);
            if (end != std::string::npos && page.substr(at + 8, end - at - 8).find(name) != std::string::npos) ++titles;
        }
        EXPECT_GE(titles, 2u) << name;
    }
    EXPECT_GE(rule_examples, 6u);
    EXPECT_GE(lines_shown, 12u);
}

// The page says that \w, \d and \b know only ASCII, and offers [\pL\pN_]+ and \S+ for names in any
// script: the expressions behave so.
TEST(LogRulesDocs, WordClassesAreAsciiOnlyAndTheClassOfferedTakesNamesInEveryScript) {
    const std::string page = read_page();
    EXPECT_NE(page.find("`\\w`, `\\d` and `\\b` know only ASCII"), std::string::npos);
    struct Case {
        const char* regex;
        const char* line;
        const char* captured;  // the text of group 1; null when nothing matches
    };
    const Case cases[] = {
        {R"(Boss (\w+) defeated)", "Boss Café defeated", nullptr},
        {R"(Boss (\w+) defeated)", "Boss Дракон defeated", nullptr},
        {R"(by (\w+))", "by Café", "Caf"},
        {R"(level (\d+))", "level \xD9\xA3", nullptr},  // an Arabic-Indic three
        // é is no word character here, so a boundary falls between it and the x.
        {R"((Café\b))", "Caféx", "Café"},
        {R"(Boss ([\pL\pN_]+) defeated)", "Boss Café defeated", "Café"},
        {R"(Boss ([\pL\pN_]+) defeated)", "Boss Дракон defeated", "Дракон"},
        {R"(Boss ([\pL\pN_]+) defeated)", "Boss Ω_7 defeated", "Ω_7"},
        {R"(Boss (\S+) defeated)", "Boss Дракон defeated", "Дракон"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.regex) + " on " + c.line);
        LogRuleCheck check = check_one(Json{{"regex", c.regex}, {"type", "t"}, {"title", "{1}"}});
        ASSERT_EQ(check.rules.size(), 1u);
        const auto hits = logrules_collect_hits(check.rules, c.line);
        if (!c.captured) {
            EXPECT_TRUE(hits.empty());
            continue;
        }
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].title, c.captured);
    }
}

TEST(LogRulesDocs, EveryQuotedMessageIsTheChecksOwn) {
    const std::string refused = section(read_page(), "## When a rule is refused");
    const auto rows = table_rows(refused, "| rule | message |");
    ASSERT_GE(rows.size(), 10u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        ASSERT_EQ(row.size(), 2u);
        const auto rule = code_of(row[0]);
        const auto message = code_of(row[1]);
        ASSERT_EQ(rule.size(), 1u);
        ASSERT_FALSE(message.empty());
        auto parsed = json_parse_with_error(rule[0]);
        ASSERT_TRUE(parsed) << parsed.error();
        LogRuleCheck check = check_one(*parsed);
        if (!check.errors.empty()) {
            EXPECT_EQ(check.errors[0], message[0]);
        } else {
            // A note: the rule runs.
            EXPECT_EQ(check.rules.size(), 1u);
            ASSERT_EQ(check.notes.size(), 1u);
            EXPECT_EQ(check.notes[0], message[0]);
        }
    }
}

TEST(LogRulesDocs, TheTablesOfKeysDefaultsAndLimitsFollowTheCode) {
    const std::string page = read_page();
    // Every setting, with its default as the code has it.
    const Json defaults = LogRulesPlugin().default_settings();
    Json documented = Json::object();
    for (const auto& row : table_rows(page, "| key | default | meaning |")) {
        const auto key = code_of(row[0]);
        const auto value = code_of(row[1]);
        ASSERT_EQ(key.size(), 1u) << row[0];
        ASSERT_EQ(value.size(), 1u) << row[1];
        auto parsed = json_parse_with_error(value[0]);
        ASSERT_TRUE(parsed) << value[0] << ": " << parsed.error();
        documented[key[0]] = *parsed;
    }
    EXPECT_EQ(documented, defaults);

    // Every rule key, and no other, is one the check knows.
    Json rule = Json::object();
    for (const auto& row : table_rows(page, "| key | required | value | meaning |")) {
        const auto key = code_of(row[0]);
        ASSERT_EQ(key.size(), 1u) << row[0];
        rule[key[0]] = key[0] == "regex" ? "x" : "y";
    }
    EXPECT_EQ(rule.size(), 4u);
    LogRuleCheck check = check_one(rule);
    EXPECT_EQ(check.rules.size(), 1u);
    EXPECT_EQ(check.notes, std::vector<std::string>{});

    // The limits.
    const std::map<std::string, size_t> limits = {
        {"rules", kLogRulesMax},
        {"`regex`", kLogRuleRegexMaxChars},
        {"`type`, `stat`", kLogRuleTypeMaxChars},
        {"`title` template", kLogRuleTitleMaxChars},
        {"finished title", kLogTitleMaxChars},
        {"a log line", kLogLineMaxChars},
        {"unknown keys named", kLogRuleUnknownKeysNamed},
    };
    static_assert(kLogRuleTypeMaxChars == kLogRuleStatMaxChars);
    std::map<std::string, size_t> shown;
    for (const auto& row : table_rows(page, "| what | limit |")) {
        ASSERT_EQ(row.size(), 2u);
        size_t number = 0;
        std::from_chars(row[1].data(), row[1].data() + row[1].size(), number);
        shown[row[0]] = number;
    }
    EXPECT_EQ(shown, limits);
    EXPECT_NE(page.find("each up to " + std::to_string(kLogRuleKeyShownChars) + " characters"), std::string::npos);
}

}  // namespace quorrel
