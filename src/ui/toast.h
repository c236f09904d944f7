#pragma once
// The toast: one line near the top of the window telling the outcome of what the user just did.
// Work on the UI thread sets it directly (ui_set_toast); the window's short-lived threads send
// their outcome through the notice channel, which the frame drains at its start.
#include <chrono>
#include <optional>
#include <string>

#include "ui/theme.h"
#include "util/channel.h"

namespace quorrel {

struct UiToast {
    std::string text;
    std::chrono::steady_clock::time_point set_at;
};

inline constexpr std::chrono::seconds kToastLife{8};

void ui_set_toast(std::optional<UiToast>& toast, std::string text,
                  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Every waiting notice replaces the toast in turn (the last one wins, its age starting now); then
// a toast 8 s old or older is dropped.
void ui_drain_notices(Receiver<std::string>& notices, std::optional<UiToast>& toast,
                      std::chrono::steady_clock::time_point now);

// The toast's age in seconds (whole seconds plus nanoseconds / 1e9).
float ui_toast_age(const UiToast& toast, std::chrono::steady_clock::time_point now);

// Where the toast sits and how opaque it is at `age` seconds: it slides 10 px down into its rest
// 72 px below the window's top and fades in over its first 1/6 s. Sizes in points.
struct UiToastPlacement {
    float top = 72;
    float opacity = 1;
};
UiToastPlacement ui_toast_placement(float age);

// Draws the toast (inside a frame, on the UI thread).
void ui_show_toast(const SkinPalette& palette, const std::string& text, float age);

}  // namespace quorrel
