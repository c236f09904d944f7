/*
 * Draws a plugin list page: a title with a search box, category tabs on the all-kinds page, and a
 * grid of plugin cards filtered by tab and search term, or an empty-state card when none match.
 * Each card is rebuilt every frame from the config store, the host and the bus snapshot.
 * card_frame draws each card's body first and its frame beneath. While a plugin is on but lacks
 * permission, a centred consent window appears over the page, and its answer reaches the plugin's
 * settings through a background job. The grid's column count and width come from ui_plugin_grid,
 * worked in points.
 */
#include "ui/plugins_page.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "text/unicode.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/kit.h"
#include "ui/plugin_card.h"
#include "ui/plugin_common.h"

namespace quorrel {

namespace {

// One frame's answer from the consent window; None while neither button was clicked.
enum class ConsentChoice { None, Allow, NotNow };

// The gap between the grid's cards, across and down, in points.
constexpr float kGridGap = 16;

ImVec2 text_size(ImFont* font, std::string_view text) {
    // Without a font, the current one measures; the text is measured on one line, with no
    // wrapping.
    if (font == nullptr) font = ImGui::GetFont();
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, -1.0f, text.data(), text.data() + text.size());
}

// A card frame around whatever `body` draws at the cursor, `width` wide: fill `panel`, corner
// radius 14, margin 18, a 1-px outline. The body is drawn first (on the upper draw channel) so the
// frame can take its height.
template <typename Body>
void card_frame(const SkinPalette& palette, float width, Rgba outline, Body&& body) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The 18-point margin plus the 1-pixel outline.
    const float inset = ui_px(18) + 1.0f;
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + inset, at.y + inset));
    const ImRect work = window->WorkRect, content = window->ContentRegionRect;
    const float right = at.x + width - inset;
    // The window's work and content rectangles are narrowed to the card's inner right edge while
    // the body draws, so widths, wraps and right-aligned items stop inside the card. Both are put
    // back right after.
    window->WorkRect.Max.x = right;
    window->ContentRegionRect.Max.x = right;
    // Two draw channels: the body goes on channel 1 now, and the fill and outline go on channel 0
    // once the body's height is known. Merging then puts channel 0 beneath.
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    window->WorkRect = work;
    window->ContentRegionRect = content;
    // The body's group is the last item, so its bottom plus the inset is the frame's bottom.
    float bottom = ImGui::GetItemRectMax().y + inset;
    draw->ChannelsSetCurrent(0);
    const float radius = ui_px(14);
    draw->AddRectFilled(at, ImVec2(at.x + width, bottom), ui_colour_u32(palette.panel), radius);
    draw->AddRect(at, ImVec2(at.x + width, bottom), ui_colour_u32(outline), radius, 0, 1.0f);
    draw->ChannelsMerge();
    ImGui::SetCursorScreenPos(at);
    // One item covering the whole card, so the caller's GetItemRectMax gives the card's
    // bottom-right corner.
    ImGui::Dummy(ImVec2(width, bottom - at.y));
}

void list_header(UiApp& app, std::string_view title) {
    const SkinPalette& p = app.palette;
    ImVec2 at = ImGui::GetCursorScreenPos();
    float right = ImGui::GetContentRegionMaxAbs().x;
    ImFont* title_font = ui_font(UiFamily::Display, 30);
    float title_h = title_font != nullptr ? title_font->FontSize : ui_px(30);
    // The search box: a 260-wide row inside a frame with margins 12 and 4.
    ImFont* field_font = ui_font(UiFamily::Proportional, 14);
    float field_h = (field_font != nullptr ? field_font->FontSize : ui_px(14)) + 2 * ui_px(10);
    // The box is 260 wide plus 12 on each side. It is as high as the field (14-point text with 10
    // of padding above and below) or the 16-point icon, whichever is taller, plus 4 above and
    // below.
    ImVec2 box(ui_px(260) + 2 * ui_px(12), std::max(ui_px(16), field_h) + 2 * ui_px(4));
    // The row fits the tallest of the title, the box and a control.
    float row = std::max({ui_interact_height(), title_h, box.y});

    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (row - title_h) / 2));
    ui_add_display_text(title, 30, p.text);

    ImVec2 box_at(right - box.x, at.y + (row - box.y) / 2);
    float height = row;
    // A page too narrow for both keeps its title whole and puts the search box under it, as wide
    // as the page allows.
    if (box_at.x < ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x) {
        box.x = std::min(box.x, right - at.x);
        box_at = ImVec2(at.x, at.y + row + ImGui::GetStyle().ItemSpacing.y);
        height = box_at.y + box.y - at.y;
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(box_at, ImVec2(box_at.x + box.x, box_at.y + box.y), ui_colour_u32(p.panel), ui_px(10));
    draw->AddRect(box_at, ImVec2(box_at.x + box.x, box_at.y + box.y), ui_colour_u32(p.border), ui_px(10), 0, 1.0f);
    float inner_y = box_at.y + ui_px(4);
    float inner_h = box.y - 2 * ui_px(4);
    ImGui::SetCursorScreenPos(ImVec2(box_at.x + ui_px(12), inner_y + (inner_h - ui_px(16)) / 2));
    ui_add_icon("search", 16, p.muted);
    float field_x = box_at.x + ui_px(12) + ui_px(16) + ui_px(6);
    ImGui::SetCursorScreenPos(ImVec2(field_x, inner_y + (inner_h - field_h) / 2));
    // The field runs from past the icon and a gap of 6 to 12 short of the box's right edge, and is
    // never under 1 wide.
    ImGui::SetNextItemWidth(std::max(1.0f, box_at.x + box.x - ui_px(12) - field_x));
    ImGui::PushFont(field_font);
    // Padding of 10 above and below makes the field exactly field_h high. Its fill and border are
    // cleared, so only the drawn box shows.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ui_px(2), ui_px(10)));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::InputTextWithHint("##search", "Search games and plugins", &app.plugin_search);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    ImGui::PopFont();

    // Leaves the cursor under the header, or under the wrapped box, with an empty item so the
    // layout continues from there.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + height));
    ImGui::Dummy(ImVec2(0, 0));
}

void category_tabs(UiApp& app, const std::vector<PluginPtr>& plugins) {
    static constexpr PluginKind kKinds[] = {PluginKind::Game, PluginKind::Automation, PluginKind::Ai, PluginKind::Core};
    ImFont* label_font = ui_font(UiFamily::Semibold, 14);
    ImFont* count_font = ui_font(UiFamily::Medium, 12);
    // Each tab is measured on its label and count as drawn, plus 14 on each side, so ui_flow_item
    // can wrap the tabs.
    auto tab = [&](std::string_view label, unsigned count, PluginTab value, bool first) {
        float width = text_size(label_font, label).x + text_size(count_font, "  " + std::to_string(count)).x +
                      2 * ui_px(14);
        ui_flow_item(width, first);
        if (ui_tab_with_count(app.palette, label, count, app.plugin_tab == value).clicked) app.plugin_tab = value;
    };
    tab("All", static_cast<unsigned>(plugins.size()), kAllPluginTabs, true);
    for (PluginKind kind : kKinds) {
        unsigned count = static_cast<unsigned>(
            std::count_if(plugins.begin(), plugins.end(), [&](const PluginPtr& p) { return p->kind() == kind; }));
        // A kind with no plugins gets no tab. A kind's tab value is the kind itself, which is what
        // ui_plugin_matches compares against.
        if (count > 0) tab(ui_plugin_kind_label(kind), count, static_cast<PluginTab>(kind), false);
    }
}

// A fresh card each frame. The card counts as enabled only when "enabled" is the boolean true, and
// as running only when a host exists and reports it running.
void plugin_row(UiApp& app, const BusSnapshot& snapshot, const PluginPtr& plugin, float width) {
    UiPluginCard card;
    card.column_width = width;
    card.id = plugin->id();
    card.plugin = plugin.get();
    card.settings = plugin_settings(app.handles.config_store, card.id, plugin->default_settings());
    const Json* enabled = json_find(card.settings, "enabled");
    card.enabled = enabled != nullptr && enabled->is_boolean() && enabled->get<bool>();
    card.running = app.handles.host && plugin_host_is_running(app.handles.host, card.id);
    card.status = ui_plugin_status_icon(app, *plugin, snapshot);
    // A running plugin's card is outlined in the accent at 70 percent.
    Rgba outline = card.running ? ui_fade(app.palette.accent, 0.7f) : app.palette.border;
    // The id scope keeps widgets with the same labels apart across cards.
    ImGui::PushID(card.id.c_str());
    card_frame(app.palette, width, outline, [&] { ui_plugin_card_body(app, card); });
    ImGui::PopID();
}

void plugin_grid(UiApp& app, const BusSnapshot& snapshot, const std::vector<PluginPtr>& shown) {
    ImVec2 start = ImGui::GetCursorScreenPos();
    // The formula is in points: the width goes in as points and the column comes out as pixels,
    // so the columns and their gaps fill the width exactly at every zoom.
    const UiGrid grid = ui_plugin_grid(ImGui::GetContentRegionAvail().x / ui_px(1));
    const float column = ui_px(grid.column_width);
    const float gap = ui_px(kGridGap);
    float y = start.y;
    // Row by row, every card in a row starts at the same top, and the next row starts one gap
    // below that row's tallest card.
    for (std::size_t first = 0; first < shown.size(); first += grid.columns) {
        float bottom = y;
        for (int i = 0; i < grid.columns && first + i < shown.size(); ++i) {
            ImGui::SetCursorScreenPos(ImVec2(start.x + i * (column + gap), y));
            plugin_row(app, snapshot, shown[first + i], column);
            bottom = std::max(bottom, ImGui::GetItemRectMax().y);
        }
        y = bottom + gap;
    }
    // The last row's trailing gap is taken back before the closing item.
    ImGui::SetCursorScreenPos(ImVec2(start.x, y - gap));
    ImGui::Dummy(ImVec2(0, 0));
}

void empty_state(UiApp& app, const std::string& term) {
    const SkinPalette& p = app.palette;
    card_frame(p, ImGui::GetContentRegionAvail().x, p.border, [&] {
        ui_card_header(p, "search", term.empty() ? "Nothing here yet." : "No plugin matches that search.", p.muted);
    });
}

void consent_buttons(const SkinPalette& palette, ConsentChoice& choice) {
    if (ui_page_button(palette, UiButtonStyle::Primary, "Allow").clicked) choice = ConsentChoice::Allow;
    ImGui::SameLine();
    if (ui_page_button(palette, UiButtonStyle::Secondary, "Not now").clicked) choice = ConsentChoice::NotNow;
}

// Asks for the permission of the plugin in `consent_plugin`, or of the first plugin that is turned
// on without it; the answer goes to the plugin's settings.
void consent_prompt(UiApp& app, const std::vector<PluginPtr>& plugins) {
    const PluginHost& host = app.handles.host;
    // Nothing is asked without a host.
    if (!host) return;
    // The plugin being asked about stays in app.consent_plugin across frames. Only when none is
    // set is a new one picked: the first in the host's order that is enabled and needs permission.
    if (!app.consent_plugin) {
        for (const auto& plugin : plugins) {
            if (plugin_host_is_enabled(host, *plugin) && plugin_host_needs_permission(host, *plugin)) {
                app.consent_plugin = plugin->id();
                break;
            }
        }
        if (!app.consent_plugin) return;
    }
    auto found = std::find_if(plugins.begin(), plugins.end(),
                              [&](const PluginPtr& p) { return p->id() == *app.consent_plugin; });
    // If that plugin is not in the list this frame, nothing is drawn and it stays pending for a
    // later frame.
    if (found == plugins.end()) return;
    const Plugin& plugin = **found;
    ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Re-centred on the main viewport every frame.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The "###consent" id keeps one window whatever plugin name the title shows.
    const std::string title = "Allow " + plugin.name() + "?###consent";
    ConsentChoice choice = ConsentChoice::None;
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                       ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings;
    // The title bar in the skin's colours rather than the toolkit's own blue.
    for (ImGuiCol col : {ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed})
        ImGui::PushStyleColor(col, ui_colour_to_imgui(app.palette.raised));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui_colour_to_imgui(app.palette.panel));
    const bool open = ImGui::Begin(title.c_str(), nullptr, flags);
    // The four colours are needed only while Begin draws the window and its title bar.
    ImGui::PopStyleColor(4);
    if (open) {
        // The fixed panels never come to the front, so the prompt stays above the page it asks on.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        // Wraps the consent text 460 pixels from the cursor; a plugin without consent text shows
        // none.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ui_px(460));
        ImGui::PushStyleColor(ImGuiCol_Text, ui_colour_to_imgui(app.palette.text));
        ImGui::TextUnformatted(plugin.consent_text().value_or("").c_str());
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
        ui_space(10);
        consent_buttons(app.palette, choice);
    }
    // Called whatever Begin returned, as the toolkit requires.
    ImGui::End();
    if (choice == ConsentChoice::None) return;
    // Either answer ends the prompt. Allow turns the plugin on and sets its consent key to true;
    // Not now turns it off, so it no longer qualifies for the pick above.
    app.consent_plugin.reset();
    if (choice == ConsentChoice::Allow)
        ui_spawn_apply_plugin_config(app, plugin.id(), Json{{"enabled", true}, {plugin.consent_key(), true}},
                                     "allowed and turned on");
    else
        ui_spawn_apply_plugin_config(app, plugin.id(), Json{{"enabled", false}}, "left off");
}

}  // namespace

// Trimmed and fully lower-cased once, so ui_plugin_matches lower-cases only the plugin's texts.
std::string ui_plugin_search_term(std::string_view search) { return to_lower_full(trim_unicode_whitespace(search)); }

// The filter is a kind's numeric value or kAllPluginTabs. An empty term matches every plugin that
// passes the filter; otherwise the term must occur in the lower-cased name or description.
bool ui_plugin_matches(const Plugin& plugin, uint8_t kind_filter, std::string_view term) {
    if (kind_filter != kAllPluginTabs && static_cast<uint8_t>(plugin.kind()) != kind_filter) return false;
    if (term.empty()) return true;
    return to_lower_full(plugin.name()).find(term) != std::string::npos ||
           to_lower_full(plugin.description()).find(term) != std::string::npos;
}

// Columns are at least 300 points wide, since n columns and n-1 gaps fit when 316·n ≤ width + 16;
// there are at most 4, and 1 even on a narrower page. Example: width 1000 gives floor(1016 / 316)
// = 3 columns of (1000 − 32) / 3 ≈ 322.7.
UiGrid ui_plugin_grid(float width) {
    int columns = static_cast<int>(std::floor((width + kGridGap) / 316.0f));
    columns = std::clamp(columns, 1, 4);
    return UiGrid{columns, (width - kGridGap * static_cast<float>(columns - 1)) / static_cast<float>(columns)};
}

void ui_plugin_list_page(UiApp& app, const BusSnapshot& snapshot, std::string_view title, std::string_view intro,
                         uint8_t kind_filter) {
    const SkinPalette& p = app.palette;
    std::vector<PluginPtr> plugins;
    // Without a host the list stays empty and the page shows its empty state.
    if (app.handles.host) plugins = plugin_host_plugins(app.handles.host);
    // The consent window is handled first, as its own window over whatever the page then draws.
    consent_prompt(app, plugins);
    list_header(app, title);
    if (!intro.empty()) {
        ImGui::PushFont(ui_font(UiFamily::Proportional, 14));
        ImGui::PushStyleColor(ImGuiCol_Text, ui_colour_to_imgui(p.muted));
        ImGui::TextWrapped("%s", std::string(intro).c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    ui_space(8);
    // Only the all-kinds page has tabs; on it, the chosen tab becomes the filter.
    if (kind_filter == kAllPluginTabs) {
        category_tabs(app, plugins);
        ui_space(12);
        kind_filter = app.plugin_tab;
    }
    // The term comes from the header's search box as edited this frame.
    const std::string term = ui_plugin_search_term(app.plugin_search);
    std::vector<PluginPtr> shown;
    for (const auto& plugin : plugins)
        if (ui_plugin_matches(*plugin, kind_filter, term)) shown.push_back(plugin);
    if (shown.empty())
        empty_state(app, term);
    else
        plugin_grid(app, snapshot, shown);
}

}  // namespace quorrel
