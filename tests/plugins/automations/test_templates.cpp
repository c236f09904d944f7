// Text templates: placeholders filled once from the event and the current game.
#include <gtest/gtest.h>

#include "plugins/automations/templates.h"

using namespace quorrel;

namespace {

// The event data covers every JSON kind and the edge cases of number and path formatting. These
// include null, a nested object, an array, a whole-valued double, a large double, a large integer,
// negative zero and keys that are empty strings.
Event sample_event() {
    Event e;
    e.id = 42;
    e.type = "kill";
    e.source = "cs2";
    e.at = 1700000000123;
    e.title = "Ace";
    e.data = Json::parse(R"({"kills":3,"ratio":2.5,"ok":true,"gone":null,"who":{"name":"Ann"},"list":[1,2],
                              "three":3.0,"big":1e15,"bigint":1000000000000000,"":{"x":"empty key"},
                              "a":{"":{"b":"deep"}},"neg":-2,"negzero":-0.0})");
    return e;
}

// Wraps the text as a JSON string, expands it for the event and game, and reads the result back as
// a string. The game defaults to the name used by most rows.
std::string expand(const std::string& text, const Event& e, const std::string& game = "Counter-Strike 2") {
    return automations_expand_template(Json(text), e, game).get<std::string>();
}

}  // namespace

// Placeholder names are matched exactly and case-sensitively. Well-formed names that are unknown,
// such as {Game}, {nothing} or {data}, become empty. Braces that don't form a name, such as "{
// game }", "{}", "{game-x}" or an unclosed "{game", stay as written. Data paths split on dots,
// where an empty segment is the empty key, so {data.a..b} reads a, then "", then b. Arrays are not
// indexed by position.
TEST(AutomationsTemplates, TextTable) {
    Event e = sample_event();
    // An event with no data whose title looks like a placeholder. It shows that replaced text is
    // not expanded a second time, and that data paths on an event without data give empty text.
    Event bare;
    bare.id = 7;
    bare.type = "death";
    bare.source = "dota2";
    bare.at = 5;
    bare.title = "{game}";
    struct Case {
        std::string in;
        std::string out;
        const Event* event;
        std::string game;
    };
    const std::string cs = "Counter-Strike 2";
    const Case cases[] = {
        {"{game}: {title}", "Counter-Strike 2: Ace", &e, cs},
        {"{game}: {title}", ": Ace", &e, ""},
        {"{Game}", "", &e, cs},
        {"{ game }", "{ game }", &e, cs},
        {"{}", "{}", &e, cs},
        {"{game", "{game", &e, cs},
        {"{{game}}", "{Counter-Strike 2}", &e, cs},
        {"{game-x}", "{game-x}", &e, cs},
        {"{type}/{source}/{id}/{at}", "kill/cs2/42/1700000000123", &e, cs},
        {"[{text}][{icon}]", "[][]", &e, cs},
        {"{data.kills}", "3", &e, cs},
        {"{data.ratio}", "2.5", &e, cs},
        {"{data.ok}", "true", &e, cs},
        {"{data.gone}", "", &e, cs},
        {"{data.who.name}", "Ann", &e, cs},
        {"{data.who}", "{\"name\":\"Ann\"}", &e, cs},
        {"{data.list}", "[1,2]", &e, cs},
        {"{data.list.0}", "", &e, cs},
        {"{data.missing}", "", &e, cs},
        {"{data}", "", &e, cs},
        {"{data.three}", "3", &e, cs},
        {"{data.neg}", "-2", &e, cs},
        {"{data.negzero}", "0", &e, cs},
        {"{data.big}", "1e+15", &e, cs},
        {"{data.bigint}", "1000000000000000", &e, cs},
        {"{data.}", "{\"x\":\"empty key\"}", &e, cs},
        {"{data.a..b}", "deep", &e, cs},
        {"{nothing}", "", &e, cs},
        {"no placeholders", "no placeholders", &e, cs},
        {"", "", &e, cs},
        {"{title}", "{game}", &bare, cs},  // the replacement is not scanned again
        {"{data.kills}", "", &bare, cs},
        {"é{game}é", "é\xE6\xB8\xB8é", &e, "\xE6\xB8\xB8"},
    };
    // Each row is expanded against its own event and game, and the template text is streamed so a
    // failure names its row.
    for (const auto& c : cases) EXPECT_EQ(expand(c.in, *c.event, c.game), c.out) << c.in;
}

// Only string values are expanded. Object keys such as "{game}", numbers, null and false pass
// through unchanged. The input body is left as it was, so the expanded result is a separate value.
TEST(AutomationsTemplates, ValuesKeepTheirShape) {
    Event e = sample_event();
    Json body = Json::parse(R"({"content":"{title}","n":5,"tags":["{type}",1],"{game}":null,"f":false})");
    Json out = automations_expand_template(body, e, "G");
    EXPECT_EQ(json_dump(out), R"({"content":"Ace","n":5,"tags":["kill",1],"{game}":null,"f":false})");
    EXPECT_EQ(json_dump(body), R"({"content":"{title}","n":5,"tags":["{type}",1],"{game}":null,"f":false})");
    EXPECT_EQ(automations_expand_template(Json(2.5), e, "G"), Json(2.5));
}

// A field gives expanded text only when it holds a string, and a number, an object, a missing key
// or an action that is not an object all give empty text. Value-to-text gives empty text for null,
// a string as it is, whole doubles without a decimal point and arrays as compact JSON.
TEST(AutomationsTemplates, FieldAndValueToText) {
    Event e = sample_event();
    Json action = Json::parse(R"({"scene":"{game} cam","n":5,"obj":{"a":"{title}"}})");
    EXPECT_EQ(automations_template_field(action, "scene", e, "Dota 2"), "Dota 2 cam");
    EXPECT_EQ(automations_template_field(action, "n", e, "G"), "");
    EXPECT_EQ(automations_template_field(action, "obj", e, "G"), "");
    EXPECT_EQ(automations_template_field(action, "missing", e, "G"), "");
    EXPECT_EQ(automations_template_field(Json("scene"), "scene", e, "G"), "");
    EXPECT_EQ(automations_value_to_text(Json(nullptr)), "");
    EXPECT_EQ(automations_value_to_text(Json("clip-highlights")), "clip-highlights");
    EXPECT_EQ(automations_value_to_text(Json(3.0)), "3");
    EXPECT_EQ(automations_value_to_text(Json(-2)), "-2");
    EXPECT_EQ(automations_value_to_text(Json(2.5)), "2.5");
    EXPECT_EQ(automations_value_to_text(Json::parse("[1,2]")), "[1,2]");
    EXPECT_EQ(automations_value_to_text(Json(true)), "true");
}
