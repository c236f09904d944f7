/*
 * Keeps at most one toast and draws it as a small borderless window near the top centre of the
 * main viewport. Notices from other threads arrive through a Receiver that is drained each frame.
 * Each notice replaces the toast and restarts its clock, and once kToastLife has passed the toast
 * is cleared. The age measured from set_at drives the slide and fade of ui_toast_placement, which
 * ui_show_toast applies through the window's position and the style alpha.
 */
#include "ui/toast.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "ui/fonts.h"
#include "ui/icons.h"

namespace quorrel {

namespace {

// The least room between the toast and either side of the window, in points.
constexpr float kToastSideMargin = 28;

}  // namespace

void ui_set_toast(std::optional<UiToast>& toast, std::string text, std::chrono::steady_clock::time_point now) {
    toast = UiToast{std::move(text), now};
}

void ui_drain_notices(Receiver<std::string>& notices, std::optional<UiToast>& toast,
                      std::chrono::steady_clock::time_point now) {
    std::string text;
    while (notices.try_recv(text) == RecvStatus::Value) ui_set_toast(toast, std::move(text), now);
    // Expiry is checked after draining. A notice that arrives in the same frame as the old toast's
    // expiry therefore still gets its full life.
    if (toast && now - toast->set_at >= kToastLife) toast.reset();
}

float ui_toast_age(const UiToast& toast, std::chrono::steady_clock::time_point now) {
    // Example: an age of 1.5 s splits into whole = 1 s and a remainder of 500000000 ns, which
    // gives 1 + 0.5 = 1.5.
    auto age = std::chrono::duration_cast<std::chrono::nanoseconds>(now - toast.set_at);
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(age);
    return static_cast<float>(whole.count()) + static_cast<float>((age - whole).count()) / 1e9f;
}

UiToastPlacement ui_toast_placement(float age) {
    // t runs from 0 to 1 over the first 1/6 s and then stays at 1. Example: at age 0.05 s, t =
    // 0.3, so the top is 72 − 7 = 65 points and the opacity is 0.3.
    float t = std::clamp(age * 6.0f, 0.0f, 1.0f);
    return UiToastPlacement{72.0f - 10.0f * (1.0f - t), t};
}

void ui_show_toast(const SkinPalette& palette, const std::string& text, float age) {
    const UiToastPlacement place = ui_toast_placement(age);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + ui_px(place.top)), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    // The pushed alpha also reaches colours drawn through ui_colour_u32, so the icon fades with
    // the window. Four style vars and two colours are pushed here, and they are popped after End.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, place.opacity);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui_px(16), ui_px(10)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, ui_px(12));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui_colour_to_imgui(palette.raised));
    ImGui::PushStyleColor(ImGuiCol_Border, ui_colour_to_imgui(palette.border));
    ImGui::Begin("toast", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs);
    // Above the panels, which are drawn first.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ui_add_icon("info", 16, palette.accent2);
    ImGui::SameLine();
    // A long text (an AI answer) wraps inside the toast, which stays the page margin away from
    // the window's sides; a short one keeps the toast as narrow as its line.
    const float widest = vp->Size.x - 2 * ui_px(kToastSideMargin);
    // The wrap position is never less than 60 points past the icon, so a very narrow viewport
    // still leaves some room for text.
    const float wrap_at = std::max(ImGui::GetCursorPosX() + ui_px(60), widest - ui_px(16));
    ImGui::PushFont(ui_font(UiFamily::Proportional, 14));
    ImGui::PushStyleColor(ImGuiCol_Text, ui_colour_to_imgui(palette.text));
    ImGui::PushTextWrapPos(wrap_at);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::End();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(4);
}

}  // namespace quorrel
