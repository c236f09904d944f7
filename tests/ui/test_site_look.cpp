// The overlay look as the website account holds it: reading the "size" text, the value tables,
// the params object a save sends, and the error text of each kind of answer.
#include <gtest/gtest.h>

#include "ui/overlay_page.h"
#include "ui/site/look.h"

using namespace quorrel;

TEST(SiteLook, SizeTextsBecomeAWholeSizeInRange) {
    // Presets are lowercase only; other texts are read as a plain number, with an optional plus,
    // fraction or exponent but no spaces or hex, and positive values round to the nearest multiple
    // of 5, halves up (62.5 to 65, 117.4 to 115), then clamp to 50..250, so 12 gives 50 and inf
    // 250.
    const struct {
        const char* text;
        int32_t size;
    } cases[] = {
        {"s", 80},      {"m", 100},    {"l", 130},     {"xl", 160},      {"XL", 100},     {"", 100},
        {"62.5", 65},   {"12", 50},    {"1000", 250},  {"0", 100},       {"-20", 100},    {"abc", 100},
        {"120", 120},   {"122.5", 125}, {"117.4", 115}, {"+150", 150},    {"+-150", 100},  {"1.2e2", 120},
        {"inf", 250},   {"Infinity", 250}, {"-inf", 100}, {"NaN", 100},  {"1e400", 250},  {"-1e400", 100},
        {"1e-400", 100}, {"1e-300", 50}, {"0.0000001e99999999999999999999", 250}, {" 120", 100}, {"120 ", 100},
        {"0x20", 100},  {"12abc", 100},
    };
    // Zero, negatives, NaN and unreadable texts give 100; 1e-400 reads as zero and gives 100,
    // while 1e-300 stays positive and clamps to 50.
    for (const auto& c : cases) EXPECT_EQ(site_size_from_text(c.text), c.size) << '"' << c.text << '"';
}

TEST(SiteLook, ParamsMembersOutsideTheirTablesGiveTheDefaults) {
    // Each member must be a string matching its table exactly; another JSON type, another case or
    // an unknown word gives that member's default.
    const struct {
        const char* params;
        OverlayLook look;
    } cases[] = {
        {R"({})", OverlayLook{}},
        {R"({"size": 120})", OverlayLook{}},  // a JSON number is not a size text
        {R"({"size": "xl", "style": "holo", "layout": "hud", "pos": "tl"})", OverlayLook{"holo", "hud", "tl", 160}},
        {R"({"style": "Holo", "layout": "", "pos": null})", OverlayLook{}},
        {R"({"style": "neon", "layout": "ticker", "pos": "BR"})", OverlayLook{"", "ticker", "br", 100}},
        {R"({"style": ["comic"], "layout": {"x": 1}, "pos": 3, "size": null})", OverlayLook{}},
    };
    for (const auto& c : cases) {
        OverlayLook look = site_look_from_params(Json::parse(c.params));
        EXPECT_EQ(look, c.look) << c.params;
    }
}

TEST(SiteLook, SaveParamsSendDefaultsAsNull) {
    // A member at its default goes out as null and the size as its text, in the order size, style,
    // layout, pos.
    EXPECT_EQ(json_dump(site_look_params_json(OverlayLook{})),
              R"({"size":null,"style":null,"layout":null,"pos":null})");
    EXPECT_EQ(json_dump(site_look_params_json(OverlayLook{"comic", "hud", "tl", 120})),
              R"({"size":"120","style":"comic","layout":"hud","pos":"tl"})");
}

TEST(SiteLook, EveryKindOfAnswerHasItsText) {
    const std::string refused =
        "The website did not accept this token. Create a new one in the website's account menu, Agents.";
    // A 401 means a refused token whatever the body; other statuses but 200, 204 among them, give
    // the status text; a 200 needs an object body whose params is an object.
    const struct {
        long status;
        const char* body;
        const char* error;  // null: a look
    } cases[] = {
        {200, R"({"params": {"size": "130"}})", nullptr},
        {401, R"({"params": {}})", refused.c_str()},
        {204, "", "The website answered HTTP 204"},
        {500, "oops", "The website answered HTTP 500"},
        {403, R"({"params": {}})", "The website answered HTTP 403"},
        {200, R"({"other": 1})", "Unexpected answer from the website"},
        {200, R"({"params": "xl"})", "Unexpected answer from the website"},
        {200, R"([1, 2])", "Unexpected answer from the website"},
    };
    for (const auto& c : cases) {
        Result<OverlayLook> read = site_read_answer(c.status, c.body);
        if (c.error == nullptr) {
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(read->size, 130);
        } else {
            ASSERT_FALSE(read) << c.status << ' ' << c.body;
            EXPECT_EQ(read.error(), c.error);
        }
    }
    // Not JSON: the reader's own description, alone.
    Result<OverlayLook> bad = site_read_answer(200, "{\"params\": ");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), json_parse_with_error("{\"params\": ").error());
    // The reader's text must not be empty, so the error still says something.
    EXPECT_FALSE(bad.error().empty());
}

TEST(OverlayPage, TriggerButtonsDropEveryLeadingTest) {
    // Only the exact, case-sensitive prefix "Test " is removed, as many times as it repeats;
    // "Test" without a space and "Testing" stay whole.
    const struct {
        const char* action;
        const char* label;
    } cases[] = {
        {"Test scare", "scare"}, {"Test Test cheer", "cheer"}, {"Test Test ", ""}, {"Play confetti", "Play confetti"},
        {"Testing", "Testing"},  {"test scare", "test scare"}, {"Test", "Test"},  {"Scare Test ", "Scare Test "},
    };
    for (const auto& c : cases) EXPECT_EQ(ui_trigger_label(c.action), c.label) << c.action;
}
