#pragma once
// The side bar: the product's mark and name, the six page rows and, at the bottom, the card with
// the feed address that copies it on a click.
#include "ui/app.h"

namespace quorrel {

struct UiNavRow {
    UiPage page;
    const char* label;
    const char* icon;
};
inline constexpr UiNavRow kNavRows[] = {
    {UiPage::NowPlaying, "Now playing", "gamepad-2"}, {UiPage::Plugins, "Plugins", "plug"},
    {UiPage::Automations, "Automations", "zap"},      {UiPage::AiHelper, "AI helper", "bot"},
    {UiPage::Overlay, "Overlay", "monitor-play"},     {UiPage::Settings, "Settings", "settings"},
};

// The feed address of this run: "http://127.0.0.1:{port}".
std::string ui_feed_address(const UiApp& app);

void ui_sidebar(UiApp& app);

}  // namespace quorrel
