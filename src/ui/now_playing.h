#pragma once
// The Now playing page, the window's first page: the stats panel beside (or above) the Sources and
// On stream cards once anything has happened, and before that an onboarding card with the three
// steps that get a new user going: start a game, connect OBS, add the overlay.
#include <array>
#include <string>

#include "bus/bus.h"
#include "obs/obs_client.h"
#include "ui/app.h"
#include "ui/theme.h"

namespace quorrel {

struct OnboardingStep {
    std::string state;
    const char* title;
    const char* help;
    const char* icon;
    Rgba state_colour;
};

// The three onboarding steps; the second follows the OBS connection.
std::array<OnboardingStep, 3> ui_onboarding_steps(const ObsStatus& obs, const SkinPalette& palette);

// The feed document's link for this run: "http://127.0.0.1:{port}/feed.json".
std::string ui_feed_json_link(const UiApp& app);

// The product website's home page, opened by "Builder" and "Open builder".
std::string ui_builder_address();

void ui_now_playing_page(UiApp& app, const BusSnapshot& snapshot);

}  // namespace quorrel
