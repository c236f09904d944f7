#include "ui/app.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "platform/folders.h"
#include "platform/log.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/chrome.h"
#include "ui/explorer.h"
#include "ui/fonts.h"
#include "ui/kit.h"
#include "ui/pages.h"
#include "ui/settings_page.h"
#include "ui/sidebar.h"
#include "ui/topbar.h"
#include "update/update.h"

namespace quorrel {

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoScrollWithMouse;

// A fixed panel of the window: its rectangle in pixels, its fill and its inner margins in points.
bool begin_panel(const char* id, ImVec2 pos, ImVec2 size, Rgba fill, ImVec2 margin,
                 ImGuiWindowFlags flags = kPanelFlags) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ui_px(margin.x), ui_px(margin.y)));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui_colour_to_imgui(fill));
    bool open = ImGui::Begin(id, nullptr, flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    return open;
}

void central_panel(UiApp& app, const BusSnapshot& snapshot) {
    // A page opens at its top, however far the page before it was scrolled. The panel remembers
    // which page its scroll area showed last.
    int& shown = *ImGui::GetStateStorage()->GetIntRef(ImGui::GetID("shown page"), -1);
    if (shown != static_cast<int>(app.page)) {
        ImGui::SetNextWindowScroll(ImVec2(0, 0));
        shown = static_cast<int>(app.page);
    }
    // The scroll bar floats over the page instead of taking its width.
    ImGui::BeginChild("##scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
    UiFloatingScrollBar scroll_bar;
    ui_page_body(app, snapshot);
    scroll_bar.draw(app.palette);
    ImGui::EndChild();
}

}  // namespace

UiPage ui_start_page(const std::optional<std::string>& value) {
    if (!value || !utf8_is_valid(*value)) return UiPage::NowPlaying;
    std::string wanted = to_lower_full(*value);
    for (int i = 0; i < 6; ++i) {
        std::string key;
        for (char c : to_lower_full(kPageNames[i]))
            if (c != ' ') key.push_back(c);
        if (key == wanted) return static_cast<UiPage>(i);
    }
    return UiPage::NowPlaying;
}

std::chrono::milliseconds ui_repaint_interval(const std::string& scene_line, bool reduce_motion) {
    if (!reduce_motion && scene_line.find("LIVE") != std::string::npos) return std::chrono::milliseconds(33);
    return std::chrono::milliseconds(250);
}

UiApp ui_create_app(UiHandles handles) {
    auto [tx, rx] = make_channel<std::string>();
    Config config = config_snapshot(handles.config_store);
    UiApp app(std::move(handles));
    app.notices_rx = std::move(rx);
    app.notices = std::move(tx);
    app.page = ui_start_page(env_var("QUORREL_PAGE"));
    app.palette = ui_palette_for_skin(config.skin);
    app.config = std::move(config);
    app.shot = ui_read_shot_path(env_var("QUORREL_SHOT"));
    app.started_at = std::chrono::steady_clock::now();
    return app;
}

bool ui_begin_frame(UiApp& app) {
    app.config = config_snapshot(app.handles.config_store);
    ui_take_config_warnings(app);
    const Config& c = app.config;
    if (c.skin != app.applied_skin || c.ui_scale != app.applied_ui_scale ||
        c.reduce_motion != app.applied_reduce_motion) {
        app.palette = ui_palette_for_skin(c.skin);
        const float zoom = ui_zoom_for_scale(c.ui_scale);
        ui_look().zoom = zoom;
        ui_look().animation_time = ui_animation_time(c.reduce_motion);
        ui_look().palette = app.palette;
        ui_apply_palette(ImGui::GetStyle(), app.palette, zoom);
        app.applied_skin = c.skin;
        app.applied_ui_scale = c.ui_scale;
        app.applied_reduce_motion = c.reduce_motion;
    }
    // Everything is laid out in window pixels: the fonts are built at their size times the zoom,
    // and every size in points is multiplied by it, so the window keeps its pixel size. They are
    // also built again for the sizes and characters the last frames drew that the atlas lacks.
    const bool fonts_rebuilt = ui_fonts_refresh(*ImGui::GetIO().Fonts, ui_look().zoom, std::chrono::steady_clock::now());
    app.font_zoom = ui_look().zoom;
    return fonts_rebuilt;
}

UiFrameResult ui_update_frame(UiApp& app) {
    if (update_restart_requested()) app.close_requested = true;
    const auto now = std::chrono::steady_clock::now();
    ui_drain_notices(app.notices_rx, app.toast, now);
    ui_reap_opened();
    BusSnapshot snapshot = bus_snapshot(app.handles.bus);
    ui_fonts_watch_begin();

    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float side_width = ui_px(248);
    const float top_height = ui_px(80);
    // A window shorter than the side bar's column (a screen smaller than the scale's smallest
    // window) scrolls the column, so that the feed card at its foot can still be reached.
    if (begin_panel("sidebar", vp->Pos, ImVec2(side_width, vp->Size.y), app.palette.panel, ImVec2(16, 20),
                    kPanelFlags & ~ImGuiWindowFlags_NoScrollWithMouse)) {
        UiFloatingScrollBar scroll_bar;
        ui_sidebar(app);
        scroll_bar.draw(app.palette);
    }
    ImGui::End();
    if (begin_panel("topbar", ImVec2(vp->Pos.x + side_width, vp->Pos.y),
                    ImVec2(std::max(0.0f, vp->Size.x - side_width), top_height), app.palette.bg, ImVec2(28, 10)))
        ui_top_bar(app, snapshot);
    ImGui::End();
    if (begin_panel("central", ImVec2(vp->Pos.x + side_width, vp->Pos.y + top_height),
                    ImVec2(std::max(0.0f, vp->Size.x - side_width), std::max(0.0f, vp->Size.y - top_height)),
                    app.palette.bg, ImVec2(28, 28)))
        central_panel(app, snapshot);
    ImGui::End();
    if (app.toast) ui_show_toast(app.palette, app.toast->text, ui_toast_age(*app.toast, now));
    ui_window_resize_edges(app);
    ui_fonts_watch_end();

    UiFrameResult result;
    result.next_frame = ui_repaint_interval(snapshot.text, app.config.reduce_motion);
    // A frame drawn while the atlas lacked some of its text is drawn again once it is rebuilt.
    const auto font_wait = ui_fonts_rebuild_wait(now);
    if (font_wait) {
        if (*font_wait <= std::chrono::steady_clock::duration::zero()) result.repaint_now = true;
        result.next_frame = std::min(result.next_frame, std::chrono::ceil<std::chrono::milliseconds>(*font_wait));
    }
    // The first frame drawn with all its glyphs may still be laid out with sizes measured in a frame
    // drawn before the fonts were built: the picture is of the second such frame in a row.
    app.frames_with_fonts = font_wait ? 0 : app.frames_with_fonts + 1;
    UiShotRequests shot = ui_handle_shot(app.shot, app.shot_picture, app.started_at, std::chrono::steady_clock::now(),
                                         app.frames_with_fonts >= 2);
    result.capture = shot.capture;
    result.repaint_now = result.repaint_now || shot.repaint_now;
    if (shot.close) {
        app.close_requested = true;
        // Whether the atlas settled: read by the tests that picture text in many scripts.
        const UiFontCounts fonts = ui_fonts_counts();
        log_line("window: " + std::to_string(fonts.frames) + " frames drawn; the font atlas was built " +
                 std::to_string(fonts.builds) + " times, the last time for frame " +
                 std::to_string(fonts.last_build_frame));
    }
    return result;
}

}  // namespace quorrel
