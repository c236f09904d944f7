#include "ui/settings_page.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "config/config_saver.h"
#include "platform/log.h"
#include "platform/task_pool.h"
#include "text/unicode.h"
#include "ui/explorer.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/page_card.h"
#include "ui/plugin_common.h"
#include "ui/toast.h"

namespace quorrel {

namespace {

constexpr const char* kCheckingText = "Checking for updates\xE2\x80\xA6";

// The saver's outcome reaches the window as a notice: the error, or the changes' notes.
ConfigSaver::Report saver_report(const UiApp& app) {
    return [notices = app.notices, repaint = app.repaint](const Status& saved, const std::vector<std::string>& notes) {
        if (!saved) {
            // The user may have left the window by now: standard error keeps it too.
            log_line(saved.error());
            notices.send(saved.error());
        }
        for (const auto& note : notes) notices.send(note);
        if (repaint) repaint->request();
    };
}

}  // namespace

bool ui_start_config_saver(UiApp& app) {
    if (app.config_saver) return true;
    auto started = ConfigSaver::start(app.handles.config_store, saver_report(app));
    if (!started) {
        ui_set_toast(app.toast, "could not save config.json: " + started.error());
        return false;
    }
    app.config_saver = std::move(*started);
    return true;
}

namespace {

// Every setting is saved the same way: the change shows in this very frame, and config.json is
// written on the saver's thread, so a file that another program is still writing never holds up a
// frame.
void save_in_background(UiApp& app, ConfigChange change, std::string note = {}) {
    if (!ui_start_config_saver(app)) return;
    Status queued = app.config_saver->save(std::move(change), std::move(note));
    if (!queued) ui_set_toast(app.toast, queued.error());
    app.config = config_snapshot(app.handles.config_store);
}

// One settings row: the title and subtitle at the left, the control (`control_width` wide and
// `control_height` high, in pixels) at the right end, centred on the row.
template <typename Control>
void settings_row(const SkinPalette& p, std::string_view title, std::string_view subtitle, float control_width,
                  float control_height, Control&& control) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float right = at.x + ImGui::GetContentRegionAvail().x;
    const float gap = ui_px(2);
    const float label_height = ui_line_height(UiFamily::Semibold, 14) + gap + ui_line_height(UiFamily::Proportional, 12);
    const float row = std::max(label_height, control_height);
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (row - label_height) / 2));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, gap));
    ui_text(UiFamily::Semibold, 14, p.text, title);
    ui_text(UiFamily::Proportional, 12, p.muted, subtitle);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(ImVec2(right - control_width, at.y + (row - control_height) / 2));
    control();
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(right - at.x, row));
}

float page_button_width(std::string_view label) {
    return ui_text_width(UiFamily::Display, 15, to_upper_full(label)) + 2 * ui_px(14);
}

void obs_section(UiApp& app) {
    const SkinPalette& p = app.palette;
    ui_display_label(p.text, "OBS");
    const ObsConfig& saved = app.config.obs;
    // A form the user has not changed, or whose changes are stored already, shows what config.json
    // holds now, hand edits included.
    const UiObsForm stored{saved.url, saved.password, saved.enabled};
    if (!app.obs_form || app.obs_form == app.obs_form_from || app.obs_form == stored) {
        app.obs_form = stored;
        app.obs_form_from = stored;
    }
    UiObsForm& form = *app.obs_form;

    settings_row(p, "Connect to OBS", "obs-websocket, built into OBS 28 and later", ui_px(44), ui_px(24),
                 [&] { ui_toggle_switch(p, form.enabled, "Connect to OBS"); });

    const float label_width = std::max(ui_text_width(UiFamily::Proportional, 14, "WebSocket URL"),
                                       ui_text_width(UiFamily::Proportional, 14, "Password"));
    ui_push_field_padding(10);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ui_px(16), ui_px(10)));
    ImGui::BeginGroup();
    const auto field = [&](const char* label, const char* id, std::string& value, ImGuiInputTextFlags flags) {
        ImGui::AlignTextToFramePadding();
        ui_text(UiFamily::Proportional, 14, p.muted, label);
        ImGui::SameLine(0, 0);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + label_width - ui_text_width(UiFamily::Proportional, 14, label) +
                             ui_px(16));
        // 320 wide, or what is left of a narrower card.
        ImGui::SetNextItemWidth(std::max(1.0f, std::min(ui_px(320), ImGui::GetContentRegionAvail().x)));
        ImGui::InputText(id, &value, flags);
    };
    field("WebSocket URL", "##obs_url", form.url, 0);
    field("Password", "##obs_password", form.password, ImGuiInputTextFlags_Password);
    ImGui::EndGroup();
    ImGui::PopStyleVar(2);

    ui_text(UiFamily::Proportional, 14, p.muted,
            "Where the password is: in OBS open Tools \xE2\x80\xBA WebSocket Server Settings, tick Enable WebSocket "
            "server, press Show Connect Info and copy the Server Password into the box above. The Server Port shown "
            "there must be the number at the end of the URL (4455 unless you changed it).",
            true);

    if (app.handles.obs) {
        ObsStatus status = obs_status(app.handles.obs);
        if (status.kind == ObsStatus::Kind::Error) ui_card_header(p, "circle-alert", status.error, p.error);
    }

    const bool changed = form.url != saved.url || form.password != saved.password || form.enabled != saved.enabled;
    if (ui_page_button_enabled(p, UiButtonStyle::Primary, "Apply and reconnect", changed).clicked) {
        const UiObsForm copy = form;
        ui_save_obs_settings(app, copy);
        if (app.handles.obs) obs_configure(app.handles.obs, copy.url, copy.password, copy.enabled);
    }
    if (changed) {
        ImGui::SameLine();
        const float line = ImGui::GetItemRectSize().y;
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x,
                                         ImGui::GetCursorScreenPos().y + (line - ui_px(18)) / 2));
        ui_card_header(p, "circle-alert", "Not applied yet", p.warn);
    }
}

void updates_section(UiApp& app) {
    const SkinPalette& p = app.palette;
    ui_display_label(p.text, "Updates");
    const UpdateState state = update_state();
    const UiUpdateLine line = ui_update_line(state, p);
    ui_card_header(p, line.icon, line.text, line.tint);
    bool first = true;
    const auto spawned = [&](const Status& queued) {
        if (!queued) ui_set_toast(app.toast, "could not start: " + queued.error());
    };
    if (state.status == UpdateStatus::Available) {
        first = false;
        if (ui_page_button(p, UiButtonStyle::Primary, "Update and restart").clicked) {
            if (app.handles.jobs != nullptr)
                spawned(spawn_update_apply_thread(*app.handles.jobs, app.notices, state.manifest));
        }
    }
    if (state.status != UpdateStatus::Checking && state.status != UpdateStatus::Installing) {
        if (!first) ImGui::SameLine();
        if (ui_page_button(p, UiButtonStyle::Secondary, "Check now").clicked) {
            if (app.handles.jobs != nullptr) spawned(spawn_update_check_thread(*app.handles.jobs, app.notices));
        }
    }
}

// One tile of the skin picker; true on a click.
bool skin_tile(const SkinPalette& skin, const SkinPalette& applied) {
    const ImVec2 size(ui_px(104), ui_px(74));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(skin.name.c_str(), size);
    const bool hovered = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const auto box = [&](float x, float y, float w, float h) {
        return std::pair{ImVec2(at.x + ui_px(x), at.y + ui_px(y)), ImVec2(at.x + ui_px(x + w), at.y + ui_px(y + h))};
    };
    const auto [preview_min, preview_max] = box(0, 0, 104, 48);
    draw->AddRectFilled(preview_min, preview_max, ui_colour_u32(skin.bg), ui_px(10));
    const auto [card_min, card_max] = box(10, 10, 52, 28);
    draw->AddRectFilled(card_min, card_max, ui_colour_u32(skin.panel), ui_px(6));
    draw->AddRect(card_min, card_max, ui_colour_u32(skin.border), ui_px(6), 0, 1.0f);
    const auto [chip1_min, chip1_max] = box(70, 10, 24, 12);
    draw->AddRectFilled(chip1_min, chip1_max, ui_colour_u32(skin.accent), ui_px(4));
    const auto [chip2_min, chip2_max] = box(70, 26, 24, 12);
    draw->AddRectFilled(chip2_min, chip2_max, ui_colour_u32(skin.accent2), ui_px(4));

    const bool current = skin.name == applied.name;
    const float width = current ? 2.0f : hovered ? 1.5f : 1.0f;
    const Rgba outline = current ? applied.accent : hovered ? applied.muted : applied.border;
    const float half = width / 2;
    draw->AddRect(ImVec2(preview_min.x + half, preview_min.y + half), ImVec2(preview_max.x - half, preview_max.y - half),
                  ui_colour_u32(outline), ui_px(10), 0, width);

    const UiFamily family = current ? UiFamily::Semibold : UiFamily::Proportional;
    if (ImFont* font = ui_font(family, 13)) {
        const float y = at.y + size.y - ui_px(10) - font->FontSize / 2;
        draw->AddText(font, font->FontSize, ImVec2(at.x + ui_px(2), y), ui_colour_u32(current ? applied.text : applied.muted),
                      skin.name.c_str());
    }
    return clicked;
}

void skin_picker(UiApp& app) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = left + ImGui::GetContentRegionAvail().x;
    const SkinPalette applied = app.palette;
    std::optional<std::string> chosen;
    bool first = true;
    for (const auto& skin : ui_skins()) {
        if (!first && ImGui::GetItemRectMax().x + spacing + ui_px(104) <= right) ImGui::SameLine();
        first = false;
        if (skin_tile(skin, applied)) chosen = skin.name;
    }
    if (chosen) ui_save_skin(app, *chosen);
}

// The page's scroll area, which the Settings page is drawn in.
ImGuiWindow* page_area() { return ImGui::GetCurrentWindow(); }

// Room below the last card, in pixels, that the page keeps while it is scrolled into it: a smaller
// scale shortens the page under a slider near its end, and only room past the end lets it be
// scrolled to where the slider stays under the pointer. Kept in the page area's own memory.
float& page_tail(ImGuiWindow* page) {
    return *page->StateStorage.GetFloatRef(ImHashStr("scale slider tail", 0, page->ID), 0.0f);
}

// Scrolls the page area to `scroll`, making room past the end when the page is too short for it.
void scroll_page_to(ImGuiWindow* page, float scroll) {
    if (scroll > page->ScrollMax.y) page_tail(page) += scroll - page->ScrollMax.y;
    ImGui::SetScrollY(page, std::max(0.0f, scroll));
}

// Scrolling and layout are in whole pixels: places closer than this are the same place.
constexpr float kPixelSlack = 2.0f;

// After the last card: the room the page still keeps, less whatever the view no longer reaches
// into (the user scrolled back up, or another page was shown).
void page_end_tail() {
    ImGuiWindow* page = page_area();
    const float scroll = page->ScrollTarget.y < FLT_MAX ? page->ScrollTarget.y : page->Scroll.y;
    const float view_bottom = page->InnerRect.Max.y + (scroll - page->Scroll.y);
    const float reached = view_bottom - ImGui::GetCursorScreenPos().y;
    float& tail = page_tail(page);
    if (reached < tail - kPixelSlack) tail = std::max(0.0f, reached);
    if (tail > 0.0f) ImGui::Dummy(ImVec2(0, tail));
}

// The UI scale slider, whose top is at `top`, was let go at `value`. A new scale lays the whole page
// out again at new sizes, which would carry the slider away from the pointer that let it go: the
// page is scrolled so that it stays there, first where the new sizes should put it, then exactly
// once they have (keep_scale_slider_in_place).
void anchor_scale_slider(UiApp& app, float top, float value) {
    ImGuiWindow* page = page_area();
    const float height = ImGui::GetFrameHeight();
    const float pointer = ImGui::GetIO().MousePos.y;
    const bool pointed = ImGui::IsMousePosValid() && pointer >= top && pointer < top + height;
    UiScaleSliderAnchor anchor;
    anchor.fraction = pointed ? (pointer - top) / height : 0.5f;
    anchor.y = top + anchor.fraction * height;
    anchor.from_zoom = ui_look().zoom;
    app.ui_scale_anchor = anchor;
    const float zoom = ui_zoom_for_scale(value);
    if (zoom == anchor.from_zoom) return;
    // Everything above the slider, the page area's own place in the window included, is sized in
    // points, so the slider's place grows with the zoom.
    const float on_page = anchor.y - page->Pos.y + page->Scroll.y;
    const float page_top = page->Pos.y * zoom / anchor.from_zoom;
    scroll_page_to(page, on_page * zoom / anchor.from_zoom - (anchor.y - page_top));
}

void keep_scale_slider_in_place(UiApp& app, float top) {
    UiScaleSliderAnchor& anchor = *app.ui_scale_anchor;
    // A few frames for the new zoom to arrive, and as many to reach the place (the page may not
    // scroll that far).
    constexpr int kFrames = 8;
    if (++anchor.frames > kFrames) {
        app.ui_scale_anchor.reset();
        return;
    }
    if (ui_look().zoom == anchor.from_zoom) return;
    ImGuiWindow* page = page_area();
    const float off = top + anchor.fraction * ImGui::GetFrameHeight() - anchor.y;
    if (std::abs(off) < kPixelSlack) {
        app.ui_scale_anchor.reset();
        return;
    }
    scroll_page_to(page, page->Scroll.y + off);
    if (app.repaint) app.repaint->request();
}

void appearance_section(UiApp& app) {
    const SkinPalette& p = app.palette;
    ui_display_label(p.text, "Appearance");
    ui_text(UiFamily::Proportional, 14, p.muted, "Skin");
    skin_picker(app);

    settings_row(p, "UI scale", "Bigger text and controls", ui_px(100), ImGui::GetFrameHeight(), [&] {
        const float top = ImGui::GetCursorScreenPos().y;
        float value = app.ui_scale_input.value_or(std::clamp(app.config.ui_scale, 0.9f, 1.6f));
        ImGui::SetNextItemWidth(ui_px(100));
        if (ImGui::SliderFloat("##ui_scale", &value, 0.9f, 1.6f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
            app.ui_scale_input = value;
        // A drag that ends, a click on the track and a typed value all end here; the zoom follows
        // only then, so dragging does not rescale the window under the pointer.
        if (ImGui::IsItemDeactivated()) {
            anchor_scale_slider(app, top, value);
            app.ui_scale_input.reset();
            ui_save_ui_scale(app, value);
        } else if (app.ui_scale_anchor && !ImGui::IsItemActive()) {
            keep_scale_slider_in_place(app, top);
        }
    });

    settings_row(p, "Reduce motion", "No pulsing, no animations", ui_px(44), ui_px(24), [&] {
        bool reduce = app.config.reduce_motion;
        if (ui_toggle_switch(p, reduce, "Reduce motion").changed) ui_save_reduce_motion(app, reduce);
    });
}

void server_section(UiApp& app) {
    const SkinPalette& p = app.palette;
    ui_display_label(p.text, "Server");
    uint16_t port = app.port_input.value_or(app.config.port);
    const bool edited = port != app.config.port;
    const float field = ui_px(90);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float width = field + (edited ? spacing + page_button_width("Save") : 0);
    const float height = edited ? ui_px(40) : ImGui::GetFrameHeight();
    bool save = false;
    settings_row(p, "Local port", "The feed and event stream listen here (127.0.0.1 only)", width, height, [&] {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (height - ImGui::GetFrameHeight()) / 2));
        static constexpr uint16_t kMin = 1024, kMax = 65535;
        ImGui::SetNextItemWidth(field);
        ImGui::DragScalar("##port", ImGuiDataType_U16, &port, 0.25f, &kMin, &kMax, "%u", ImGuiSliderFlags_AlwaysClamp);
        if (edited) {
            ImGui::SameLine();
            ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
            save = ui_page_button(p, UiButtonStyle::Primary, "Save").clicked;
        }
    });
    if (save) ui_save_port(app, port);
    app.port_input = port;
    if (auto in_use = ui_port_in_use_text(app)) ui_card_header(p, "info", *in_use, p.muted);
}

void config_folder_section(UiApp& app) {
    const SkinPalette& p = app.palette;
    ui_display_label(p.text, "Config folder");
    const std::string folder = app.handles.config_store.folder().string();
    ui_text(UiFamily::Monospace, 13, p.muted, folder, true);
    ui_text(UiFamily::Proportional, 14, p.muted,
            "config.json holds these settings; games.json maps your own exe names to game names.", true);
    if (ui_page_button(p, UiButtonStyle::Secondary, "Open folder").clicked) ui_open_in_explorer(folder);
    for (const auto& warning : ui_config_warning_lines(app)) ui_card_header(p, "circle-alert", warning, p.warn);
}

}  // namespace

UiUpdateLine ui_update_line(const UpdateState& state, const SkinPalette& palette) {
    const std::string version = k_current_version;
    switch (state.status) {
        case UpdateStatus::Idle:
        case UpdateStatus::Checking: return {"hourglass", palette.warn, kCheckingText};
        case UpdateStatus::UpToDate: return {"circle-check", palette.ok, "Version " + version + " is the latest"};
        case UpdateStatus::Available:
            return {"sparkles", palette.accent,
                    "Version " + state.manifest.version + " is available (you have " + version + ")"};
        case UpdateStatus::Installing:
            return {"hourglass", palette.warn, "Downloading the update; the app restarts by itself\xE2\x80\xA6"};
        case UpdateStatus::Failed:
            return {"circle-alert", palette.error, "Version " + version + ". Update check failed: " + state.error};
    }
    return {"hourglass", palette.warn, kCheckingText};
}

std::optional<std::string> ui_port_in_use_text(const UiApp& app) {
    const std::string port = std::to_string(app.handles.port);
    if (app.handles.port_from_switch)
        return "This run uses port " + port +
               ", set by --port; the port saved here applies when the app starts without --port.";
    if (app.handles.port != app.config.port)
        return "This run uses port " + port + "; the port saved here applies when the app starts again.";
    return std::nullopt;
}

void ui_save_obs_settings(UiApp& app, const UiObsForm& form) {
    save_in_background(app, config_obs_change(form.url, form.password, form.enabled), "OBS settings saved");
}
void ui_save_skin(UiApp& app, std::string skin) { save_in_background(app, config_skin_change(std::move(skin))); }
void ui_save_reduce_motion(UiApp& app, bool reduce) { save_in_background(app, config_reduce_motion_change(reduce)); }
void ui_save_ui_scale(UiApp& app, float scale) { save_in_background(app, config_ui_scale_change(scale)); }
void ui_save_port(UiApp& app, uint16_t port) {
    save_in_background(app, config_port_change(port),
                       "Port saved. Restart the app to use it, and update the feed link in the builder.");
}
void ui_save_account_token(UiApp& app, std::string token) {
    save_in_background(app, config_account_token_change(std::move(token)));
}

void ui_wait_for_saves(UiApp& app) {
    if (app.config_saver) app.config_saver->flush();
}

void ui_take_config_warnings(UiApp& app) {
    std::vector<std::string> warnings = config_warnings(app.handles.config_store);
    if (warnings == app.config_warnings) return;
    for (const auto& warning : warnings) {
        const bool known =
            std::find(app.config_warnings.begin(), app.config_warnings.end(), warning) != app.config_warnings.end();
        if (!known && warning != app.handles.config_warning) ui_set_toast(app.toast, warning);
    }
    app.config_warnings = std::move(warnings);
}

std::vector<std::string> ui_config_warning_lines(const UiApp& app) { return app.config_warnings; }

void ui_settings_page(UiApp& app) {
    const SkinPalette& p = app.palette;
    ui_page_title(p, "Settings", "Saved in the config file, config.json, in the folder shown below.");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ui_px(12)));
    const float width = ImGui::GetContentRegionAvail().x;
    const auto card = [&](auto&& section) {
        UiCard frame(p, width);
        section(app);
    };
    card(obs_section);
    card(updates_section);
    card(appearance_section);
    card(server_section);
    card(config_folder_section);
    page_end_tail();
    ImGui::PopStyleVar();
}

}  // namespace quorrel
