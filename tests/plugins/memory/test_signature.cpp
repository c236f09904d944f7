// Signature files: every check of the file format with its message, in order, and the folder walk.
#include <gtest/gtest.h>

#include "peers/temp_folder.h"
#include "plugins/memory/signature.h"

namespace quorrel {
namespace {

using peers::TempFolder;

// The baseline each rule case changes. The "valid" case shows it passes every check, so each
// expected message comes from that case's single change.
Json valid_document() {
    return Json::parse(R"({"safe": true, "name": "Game", "exe": "game.exe", "version": {"moduleSize": 4096},
        "pollMs": 500, "values": [{"name": "kills", "type": "i32", "path": [16, 32, 8],
        "show": {"stat": "Kills", "event": "kill"}}]})");
}

// The problems of the valid document with `change` applied; "" when it is accepted.
std::string problems_after(const std::function<void(Json&)>& change) {
    // The result converts to true on success; otherwise error() holds every problem found, joined
    // by "; ".
    Json document = valid_document();
    change(document);
    auto signature = memory_signature_from_json(document);
    return signature ? "" : signature.error();
}

// These messages are shared by several cases below, each of which breaks the same rule in a
// different way.
const char* const k_type_message = "values[0]: type must be one of i32, u32, f32, f64, u8, bool, string";
const char* const k_path_message = "values[0]: path must be 1-8 non-negative integer offsets";
const char* const k_len_message = "values[0]: len is only for strings, 1-256";
const char* const k_show_message = "values[0]: show needs a stat label and/or an event type";

// Problems are collected rather than stopping at the first one, and they are reported in a fixed
// order: top-level fields, then each entry by index, then unique value names.
TEST(MemorySignature, EveryRuleAndItsMessage) {
    using Change = std::function<void(Json&)>;
    // top sets a top-level key, drop erases one, entry sets a key of the first value, and show
    // replaces that value's show object.
    auto top = [](const char* key, Json value) -> Change { return [=](Json& d) { d[key] = value; }; };
    auto drop = [](const char* key) -> Change { return [=](Json& d) { d.erase(key); }; };
    auto entry = [](const char* key, Json value) -> Change { return [=](Json& d) { d["values"][0][key] = value; }; };
    auto show = [](Json value) -> Change { return [=](Json& d) { d["values"][0]["show"] = value; }; };
    struct Case {
        const char* what;
        Change change;
        std::string expected;
    };
    // Top-level rules seen here: safe must be the boolean true. name must be text that is not only
    // whitespace, non-breaking space included. exe must be a bare file name ending in .exe in any
    // case, with something before it. module may be absent or null but otherwise must be a
    // non-empty name without a slash. version needs moduleSize (a positive integer up to 2^53-1,
    // where 4096.0 counts) or a 64-character hex sha256 in either case. pollMs must be an integer
    // 50-60000, with null allowed.
    const Case cases[] = {
        {"valid", [](Json&) {}, ""},
        {"safe as text", top("safe", "true"), "\"safe\": true is required (the author asserts the game is single-player/offline)"},
        {"safe as 1", top("safe", 1), "\"safe\": true is required (the author asserts the game is single-player/offline)"},
        {"safe false", top("safe", false), "\"safe\": true is required (the author asserts the game is single-player/offline)"},
        {"no safe", drop("safe"), "\"safe\": true is required (the author asserts the game is single-player/offline)"},
        {"name of spaces", top("name", " \t\u00a0"), "name is required"},
        {"name not text", top("name", 3), "name is required"},
        {"exe with backslash", top("exe", "C:\\game.exe"), "exe must be a file name like \"game.exe\""},
        {"exe with colon", top("exe", "c:game.exe"), "exe must be a file name like \"game.exe\""},
        {"exe without .exe", top("exe", "game"), "exe must be a file name like \"game.exe\""},
        {"exe .exe only", top("exe", ".exe"), "exe must be a file name like \"game.exe\""},
        {"exe in capitals", top("exe", "GAME.EXE"), ""},
        {"module a number", top("module", 5), "module must be a module file name"},
        {"module with slash", top("module", "bin/game.dll"), "module must be a module file name"},
        {"module empty", top("module", ""), "module must be a module file name"},
        {"module null", top("module", nullptr), ""},
        {"empty version", top("version", Json::object()), "version needs moduleSize and/or sha256"},
        {"no version", drop("version"), "version needs moduleSize and/or sha256"},
        {"version a number", top("version", 4096), "version needs moduleSize and/or sha256"},
        {"null moduleSize", top("version", Json{{"moduleSize", nullptr}}), "version.moduleSize must be a positive integer"},
        {"moduleSize 0 and short sha256", top("version", Json{{"moduleSize", 0}, {"sha256", "abc"}}),
         "version.moduleSize must be a positive integer; version.sha256 must be 64 hex characters"},
        {"moduleSize 2^53", top("version", Json{{"moduleSize", 9007199254740992ull}}), "version.moduleSize must be a positive integer"},
        {"moduleSize 2^53-1", top("version", Json{{"moduleSize", 9007199254740991ull}}), ""},
        {"moduleSize as 4096.0", top("version", Json{{"moduleSize", 4096.0}}), ""},
        {"upper-case sha256", top("version", Json{{"sha256", std::string(64, 'A')}}), ""},
        {"sha256 not hex", top("version", Json{{"sha256", std::string(64, 'g')}}), "version.sha256 must be 64 hex characters"},
        {"pollMs 49", top("pollMs", 49), "pollMs must be an integer 50-60000"},
        {"pollMs 60001", top("pollMs", 60001), "pollMs must be an integer 50-60000"},
        {"pollMs 50.5", top("pollMs", 50.5), "pollMs must be an integer 50-60000"},
        {"pollMs text", top("pollMs", "100"), "pollMs must be an integer 50-60000"},
        {"pollMs 100.0", top("pollMs", 100.0), ""},
        {"pollMs null", top("pollMs", nullptr), ""},
        {"no values", drop("values"), "values must be a list of 1-64"},
        {"empty values", top("values", Json::array()), "values must be a list of 1-64"},
        {"values an object", top("values", Json::object()), "values must be a list of 1-64"},
        {"65 values",
         [](Json& d) {
             // All 65 copies are valid entries with distinct names, so only the limit of 64 values
             // can fail.
             Json many = Json::array();
             for (int i = 0; i < 65; ++i) {
                 Json v = d["values"][0];
                 v["name"] = "v" + std::to_string(i);
                 many.push_back(v);
             }
             d["values"] = many;
         },
         "values must be a list of 1-64"},
        {"text entry", top("values", Json::array({"kills"})), "values[0]: must be an object"},
        {"value name of spaces", entry("name", "  "), "values[0]: name is required"},
        {"type in capitals", entry("type", "I32"), k_type_message},
        {"no type", [](Json& d) { d["values"][0].erase("type"); }, k_type_message},
        {"empty path", entry("path", Json::array()), k_path_message},
        {"negative offset", entry("path", Json::array({16, -1})), k_path_message},
        {"nine offsets", entry("path", Json::array({1, 2, 3, 4, 5, 6, 7, 8, 9})), k_path_message},
        {"fractional offset", entry("path", Json::array({1.5})), k_path_message},
        {"offset 2^53", entry("path", Json::array({9007199254740992ull})), k_path_message},
        {"offset as 2.5e2", entry("path", Json::array({2.5e2})), ""},
        {"len on i32", entry("len", 4), k_len_message},
        {"len 0 on string", [](Json& d) { d["values"][0]["type"] = "string"; d["values"][0]["len"] = 0; }, k_len_message},
        {"len 300 on string", [](Json& d) { d["values"][0]["type"] = "string"; d["values"][0]["len"] = 300; }, k_len_message},
        {"len null on string", [](Json& d) { d["values"][0]["type"] = "string"; d["values"][0]["len"] = nullptr; }, k_len_message},
        {"len 256 on string", [](Json& d) { d["values"][0]["type"] = "string"; d["values"][0]["len"] = 256; }, ""},
        {"no show", [](Json& d) { d["values"][0].erase("show"); }, k_show_message},
        {"show with only on", show(Json{{"on", "change"}}), k_show_message},
        {"stat a number beside an event", show(Json{{"stat", 5}, {"event", "kill"}}), "values[0]: show.stat must be a label"},
        {"stat of spaces", show(Json{{"stat", " "}}), "values[0]: show.stat must be a label"},
        {"event with capitals", show(Json{{"event", "Kill.Streak_2"}}), ""},
        {"event beginning with a digit", show(Json{{"event", "1kill"}}), "values[0]: show.event must be an event type like kill"},
        {"event of 40 characters", show(Json{{"event", "a" + std::string(39, 'b')}}), ""},
        {"event of 41 characters", show(Json{{"event", "a" + std::string(40, 'b')}}),
         "values[0]: show.event must be an event type like kill"},
        {"odd on without event", show(Json{{"stat", "Kills"}, {"on", "sometimes"}}), ""},
        {"odd on beside event", show(Json{{"event", "kill"}, {"on", "sometimes"}}),
         "values[0]: show.on must be \"change\" or \"increase\""},
        {"on in capitals", show(Json{{"event", "kill"}, {"on", "Increase"}}), "values[0]: show.on must be \"change\" or \"increase\""},
        {"null on beside event", show(Json{{"event", "kill"}, {"on", nullptr}}), ""},
        {"odd on beside empty event", show(Json{{"stat", "K"}, {"event", ""}, {"on", "x"}}),
         "values[0]: show.event must be an event type like kill"},
        {"increase on bool", [](Json& d) { d["values"][0]["type"] = "bool"; d["values"][0]["show"]["on"] = "increase"; },
         "values[0]: increase needs a numeric type"},
        {"increase on string without event",
         [](Json& d) {
             // increase is rejected on a string even with no event, so the type check for increase
             // does not depend on show.event.
             d["values"][0]["type"] = "string";
             d["values"][0]["show"] = Json{{"stat", "Name"}, {"on", "increase"}};
         },
         "values[0]: increase needs a numeric type"},
        {"duplicate names after the entries' own problems",
         [](Json& d) {
             // The copy keeps the name "kills" while the first entry gets a bad type. Both
             // problems are reported: the entry's own problem first, then the duplicate name.
             Json second = d["values"][0];
             d["values"][0]["type"] = "int";
             d["values"].push_back(second);
         },
         std::string(k_type_message) + "; value names must be unique"},
        {"two entries without names", top("values", Json::array({1, 2})),
         "values[0]: must be an object; values[1]: must be an object; value names must be unique"},
        {"three problems", [](Json& d) { d.erase("safe"); d["name"] = ""; d["pollMs"] = 1; },
         "\"safe\": true is required (the author asserts the game is single-player/offline); name is required; "
         "pollMs must be an integer 50-60000"},
    };
    // Value rules seen in the cases: each entry is an object with a non-blank name and a
    // lower-case type name. path holds 1-8 non-negative integer offsets below 2^53, where 2.5e2
    // counts. len is allowed only on strings, 1-256, and null is rejected. show needs a non-blank
    // stat and/or an event of at most 40 characters starting with a letter. on is checked only
    // beside a non-empty event and must be "change" or "increase".
    for (const auto& c : cases) EXPECT_EQ(problems_after(c.change), c.expected) << c.what;
}

TEST(MemorySignature, WhatAValidFileHolds) {
    // Accepted values are kept as written: the name is not trimmed and the exe keeps its capitals.
    // Numbers written as floats become integers (4096.0 → 4096, 2.5e2 → 250), and unknown keys
    // such as "extra" are ignored.
    auto signature = memory_parse_signature(R"({"safe": true, "name": " Game ", "exe": "Game.EXE", "version":
        {"moduleSize": 4096.0, "sha256": ")" +
                                            std::string(64, 'F') + R"("}, "values": [
        {"name": "kills", "type": "i32", "path": [16, 2.5e2], "show": {"stat": "Kills", "event": "Kill", "on": "increase", "title": "K!"}},
        {"name": "who", "type": "string", "len": 8, "path": [1], "show": {"stat": "Who", "title": 5}},
        {"name": "up", "type": "bool", "path": [2], "show": {"event": "up", "on": null}}], "extra": [1]})");
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_EQ(signature->name, " Game ");
    EXPECT_EQ(signature->exe, "Game.EXE");
    // With no module given, module takes the exe name.
    EXPECT_EQ(signature->module, "Game.EXE");
    EXPECT_EQ(signature->version.module_size, 4096u);
    EXPECT_EQ(signature->version.sha256, std::string(64, 'F'));
    // With no pollMs in the file, the poll interval is 250.
    EXPECT_EQ(signature->poll_ms, 250u);
    ASSERT_EQ(signature->values.size(), 3u);
    const auto& kills = signature->values[0];
    EXPECT_EQ(kills.type, ValueType::I32);
    EXPECT_EQ(kills.path, (std::vector<uint64_t>{16, 250}));
    EXPECT_EQ(kills.stat, "Kills");
    EXPECT_EQ(kills.event, "Kill");
    EXPECT_TRUE(kills.on_increase);
    EXPECT_EQ(kills.title, "K!");
    EXPECT_FALSE(kills.len);
    const auto& who = signature->values[1];
    EXPECT_EQ(who.type, ValueType::String);
    EXPECT_EQ(who.len, 8u);
    EXPECT_FALSE(who.event);
    EXPECT_FALSE(who.title);  // not a text: the name is the title
    // "on": null beside an event means change, not increase, and a value with no stat keeps stat
    // empty.
    EXPECT_FALSE(signature->values[2].on_increase);
    EXPECT_FALSE(signature->values[2].stat);
}

// Valid JSON that is not an object gets its own message, while truncated or empty text fails in
// parsing.
TEST(MemorySignature, DocumentsThatAreNotObjects) {
    EXPECT_EQ(memory_parse_signature("[1, 2]").error(), "signature must be a JSON object");
    EXPECT_EQ(memory_parse_signature("\"text\"").error(), "signature must be a JSON object");
    EXPECT_FALSE(memory_parse_signature("{\"safe\": tru").ok());
    EXPECT_FALSE(memory_parse_signature("").ok());
}

// A syntax error is told in the JSON reader's own words, with the place where it is.
TEST(MemorySignature, SyntaxErrorsSayWhereTheyAre) {
    const std::pair<std::string, std::string> cases[] = {
        {"{\n  \"safe\": true,\n}\n",
         "parse error at line 3, column 1: syntax error while parsing object key - unexpected '}'; expected string "
         "literal"},
        {"{\"safe\": tru", "parse error at line 1, column 13: syntax error while parsing value - invalid literal; "
                          "last read: '\"safe\": tru'"},
        {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected "
             "'[', '{', or a literal"},
    };
    for (const auto& [text, error] : cases) {
        auto signature = memory_parse_signature(text);
        ASSERT_FALSE(signature.ok()) << text;
        EXPECT_EQ(signature.error(), error) << text;
    }

    // A loaded file's error is prefixed with the file name only, then ": ", then the same text
    // memory_parse_signature gives.
    TempFolder folder("signatures");
    peers::write_file(folder / "broken.json", cases[0].first);
    SignatureLoad load = memory_load_signatures(folder.path());
    ASSERT_EQ(load.errors.size(), 1u);
    EXPECT_EQ(load.errors[0], "broken.json: " + cases[0].second);
}

// Codes run 0-6 in the order of the type list in the type message. Lookup is case-sensitive and
// has no aliases such as "int".
TEST(MemorySignature, TypeNamesAndCodes) {
    const std::pair<const char*, int> table[] = {{"i32", 0}, {"u32", 1},  {"f32", 2},   {"f64", 3},
                                                 {"u8", 4},  {"bool", 5}, {"string", 6}};
    for (const auto& [name, code] : table) {
        ASSERT_TRUE(memory_value_type_code(name)) << name;
        EXPECT_EQ(static_cast<int>(*memory_value_type_code(name)), code);
    }
    EXPECT_FALSE(memory_value_type_code("I32"));
    EXPECT_FALSE(memory_value_type_code("int"));
    EXPECT_FALSE(memory_value_type_code(""));
}

// Only a lower-case ".json" ending counts. A name that is only ".json" counts too, and non-ASCII
// names are fine.
TEST(MemorySignature, WhichNamesAreSignatureFiles) {
    const std::pair<const char*, bool> table[] = {
        {"game.json", true},   {".json", true},      {"a.JSON", false}, {"json", false},
        {"game.jsonx", false}, {"notes.txt", false}, {"é.json", true},
    };
    for (const auto& [name, expected] : table) EXPECT_EQ(memory_is_signature_file(name), expected) << name;
}

TEST(MemorySignature, FolderOrderAndErrorLines) {
    TempFolder config("memory-load");
    const auto folder = config / "memory";
    // A directory named like a signature file is not skipped; it yields an error line.
    std::filesystem::create_directories(folder / "x.json");
    auto valid = [](const std::string& name) {
        Json d = valid_document();
        d["name"] = name;
        return json_dump(d);
    };
    peers::write_file(folder / "B.json", valid("B"));
    peers::write_file(folder / "a.json", valid("a"));
    peers::write_file(folder / "c.JSON", valid("c"));
    peers::write_file(folder / "d.txt", valid("d"));
    peers::write_file(folder / "ab.json", "[1]");
    peers::write_file(folder / "a.jsonx", valid("e"));
    peers::write_file(folder / "broken.json", "{\"safe\": true,");
    peers::write_file(folder / "latin.json", "{\"name\": \"\xE9\"}");

    SignatureLoad load = memory_load_signatures(folder);
    // B and a are the only valid files, and the uppercase "B" sorts first in byte order. c.JSON,
    // d.txt and a.jsonx are skipped without any error.
    ASSERT_EQ(load.signatures.size(), 2u);
    EXPECT_EQ(load.signatures[0].name, "B");
    EXPECT_EQ(load.signatures[1].name, "a");
    // Errors also follow byte order of the file names: ab, broken, latin, x.
    ASSERT_EQ(load.errors.size(), 4u);
    EXPECT_EQ(load.errors[0], "ab.json: signature must be a JSON object");
    // Only the prefix and a non-empty message are checked here, since the exact text for these two
    // files is not pinned.
    EXPECT_EQ(load.errors[1].rfind("broken.json: ", 0), 0u) << load.errors[1];
    EXPECT_GT(load.errors[1].size(), std::string("broken.json: ").size());
    EXPECT_EQ(load.errors[2].rfind("latin.json: ", 0), 0u) << load.errors[2];
    EXPECT_EQ(load.errors[3], "x.json: Is a directory");
}

// A missing folder is not an error: it loads nothing and reports nothing, the same as an empty
// one.
TEST(MemorySignature, MissingOrEmptyFolderLoadsNothing) {
    TempFolder config("memory-load");
    SignatureLoad missing = memory_load_signatures(config / "memory");
    EXPECT_TRUE(missing.signatures.empty());
    EXPECT_TRUE(missing.errors.empty());
    std::filesystem::create_directories(config / "memory");
    SignatureLoad empty = memory_load_signatures(config / "memory");
    EXPECT_TRUE(empty.signatures.empty());
    EXPECT_TRUE(empty.errors.empty());
}

}  // namespace
}  // namespace quorrel
