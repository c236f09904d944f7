/*
 * Checks two formatting helpers: ui_capitalize, which upper-cases only the first character of a
 * UTF-8 text, and ui_plugin_status_line, which picks a status line's text, icon and palette colour
 * from a plugin's reported status, whether it is enabled and whether it is running.
 */
#include <gtest/gtest.h>

#include "ui/plugin_common.h"

using namespace quorrel;

TEST(UiCapitalize, FirstCharacterTakesItsFullUpperCase) {
    EXPECT_EQ(ui_capitalize(""), "");
    EXPECT_EQ(ui_capitalize("waiting for your permission (Plugins page)"),
              "Waiting for your permission (Plugins page)");
    EXPECT_EQ(ui_capitalize("éa"), "Éa");
    EXPECT_EQ(ui_capitalize("ßtraße"), "SStraße");  // one character becomes two; the rest stays
    EXPECT_EQ(ui_capitalize("already Up"), "Already Up");
    // A text that starts with something other than a letter comes back unchanged.
    EXPECT_EQ(ui_capitalize("1st"), "1st");
}

TEST(UiPluginStatusLine, EveryRowOfTheTable) {
    const SkinPalette palette = ui_palette_for_skin("Neon");
    const PluginStatus ok_empty{"", true, 1}, ok_running{"running", true, 1}, ok_other{"receiving data", true, 1};
    const PluginStatus off{"off", false, 1}, failed{"waiting for your permission (Plugins page)", false, 1};
    const UiStatusLine running{"Running", "circle-check", palette.ok};
    const UiStatusLine starting{"Starting", "circle-pause", palette.warn};
    const UiStatusLine stopped{"Off", "circle-minus", palette.muted};
    struct Case {
        std::optional<PluginStatus> status;
        bool enabled, running;
        UiStatusLine line;
    };
    // Read from the rows: a status with its ok flag set always gives the green line, with its
    // message capitalised or "Running" for an empty or "running" message, whatever the flags; an
    // unset ok flag with a message other than "off" gives the alert line while enabled; otherwise,
    // including no status at all, running gives "Running", else enabled gives "Starting", else
    // "Off".
    const Case cases[] = {
        {ok_empty, false, false, running},
        {ok_running, true, true, running},
        {ok_other, false, false, {"Receiving data", "circle-check", palette.ok}},
        {off, true, false, starting},
        {off, true, true, running},
        {failed, true, false, {"Waiting for your permission (Plugins page)", "circle-alert", palette.error}},
        {failed, true, true, {"Waiting for your permission (Plugins page)", "circle-alert", palette.error}},
        {off, false, false, stopped},
        {failed, false, false, stopped},
        {failed, false, true, running},
        {std::nullopt, false, true, running},
        {std::nullopt, true, true, running},
        {std::nullopt, true, false, starting},
        {std::nullopt, false, false, stopped},
    };
    for (const auto& c : cases) {
        UiStatusLine line = ui_plugin_status_line(c.status, c.enabled, c.running, palette);
        // The message and both flags are printed so a failing row can be told apart from the
        // others.
        EXPECT_EQ(line, c.line) << (c.status ? c.status->message : "(absent)") << " enabled " << c.enabled
                                << " running " << c.running << ": got " << line.text << " " << line.icon;
    }
}
