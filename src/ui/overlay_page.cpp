/*
 * Draws the Overlay page: a title and four cards stacked 12 points apart. The cards hold the local
 * server's links with copy buttons, the chat bot's trigger buttons, the overlay look saved to the
 * user's account, and a button to the builder. Every card goes through card(), which draws the
 * content first and then slides the frame under it once the content's height is known. The look
 * card keeps unsaved edits in app.overlay_look across frames and compares them with the look
 * fetched from the site. Save sends the edits through site_spawn_sync.
 */
#include "ui/overlay_page.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <span>

#include "text/unicode.h"
#include "ui/explorer.h"
#include "ui/fonts.h"
#include "ui/kit.h"
#include "ui/page_card.h"
#include "ui/plugin_common.h"
#include "ui/sidebar.h"
#include "ui/site_account.h"
#include "ui/toast.h"

namespace quorrel {

namespace {

void muted(const SkinPalette& p, std::string_view text) { ui_text(UiFamily::Proportional, 14, p.muted, text, true); }

// The page's card frame: panel fill, a 1 px border, corner radius 14 and 18 of margin inside. The
// content is drawn first on the upper draw channel, so the frame can be sized to it underneath.
// The content gets the card's whole inner width.
template <class Body>
void card(const SkinPalette& p, const char* id, Body&& body) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float margin = ui_px(18);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float inner = std::max(0.0f, width - 2 * margin);
    // The body draws on channel 1; the frame, sized only after the group ends, is drawn on channel
    // 0 and so shows beneath it.
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::PushID(id);
    ImGui::SetCursorScreenPos(ImVec2(start.x + margin, start.y + margin));
    ImGui::BeginGroup();
    // The wrap position is in window coordinates: the group's start plus the inner width, so
    // wrapped text stops at the card's inner right edge.
    const float wrap_at = ImGui::GetCursorPos().x + inner;
    ImGui::PushTextWrapPos(wrap_at);
    body(inner);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImGui::PopID();
    // The frame ends 18 points below the bottom of the content group.
    const float bottom = ImGui::GetItemRectMax().y + margin;
    draw->ChannelsSetCurrent(0);
    const ImVec2 end(start.x + width, bottom);
    draw->AddRectFilled(start, end, ui_colour_u32(p.panel), ui_px(14));
    draw->AddRect(start, end, ui_colour_u32(p.border), ui_px(14), 0, 1.0f);
    draw->ChannelsMerge();
    // The cursor goes back to the card's corner, and a Dummy of the whole card claims its space,
    // so the next item starts below the card.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, bottom - start.y));
}

// The width ui_page_button gives a label, so a button can be placed at a row's right end.
float page_button_width(std::string_view label) {
    // The label is measured upper-cased in the 15 point display font, plus 14 points on each side.
    // Without that font, the current ImGui font is measured instead.
    ImFont* font = ui_font(UiFamily::Display, 15);
    if (font == nullptr) font = ImGui::GetFont();
    std::string upper = to_upper_full(label);
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, -1.0f, upper.data(), upper.data() + upper.size()).x +
           2 * ui_px(14);
}

void copy_link_row(UiApp& app, const char* label, const std::string& address, float width) {
    const SkinPalette& p = app.palette;
    ImGui::PushID(label);
    ImFont* label_font = ui_font(UiFamily::Proportional, 12);
    ImFont* address_font = ui_font(UiFamily::Monospace, 13);
    const float gap = ui_px(2);
    // The text block is two font sizes plus the 2 point gap; a missing font counts at its nominal
    // size.
    const float column = (label_font ? label_font->FontSize : ui_px(12)) + gap +
                         (address_font ? address_font->FontSize : ui_px(13));
    const float button_height = ui_px(40);
    // At least the interaction height, and as tall as what it holds; both sides centred on it.
    const float height = std::max({ui_interact_height(), column, button_height});
    const ImVec2 top = ImGui::GetCursorPos();
    // Example with a 36 point interact height: the column is 12 + 2 + 13 = 27 and the button 40,
    // so the row is 40. The texts start 6.5 down and the button at 0.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + (height - column) / 2));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, gap));
    ui_text(UiFamily::Proportional, 12, p.muted, label);
    ui_text(UiFamily::Monospace, 13, p.accent2, address);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    const float button = page_button_width("Copy");
    // The Copy button is right-aligned in the row, but never placed left of the row's start.
    ImGui::SetCursorPos(ImVec2(top.x + std::max(0.0f, width - button), top.y + (height - button_height) / 2));
    if (ui_page_button(p, UiButtonStyle::Secondary, "Copy").clicked) {
        ImGui::SetClipboardText(address.c_str());
        ui_set_toast(app.toast, "Copied to the clipboard");
    }
    // The cursor is moved to the row's bottom, and a zero-size Dummy makes that position the start
    // of the next item.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + height));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
}

void links_card(UiApp& app, const std::string& base) {
    const SkinPalette& p = app.palette;
    card(p, "links", [&](float width) {
        ui_display_label(p.text, "Links");
        copy_link_row(app, "Overlay feed (paste into the builder)", base + "/feed.json", width);
        copy_link_row(app, "Live event stream", base + "/events", width);
        // A server that failed to start is reported under the two links.
        if (app.handles.server_error)
            ui_card_header(p, "circle-x",
                           "The local server did not start: " + *app.handles.server_error +
                               ". Change the port in Settings.",
                           p.error);
    });
}

void triggers_card(UiApp& app) {
    const SkinPalette& p = app.palette;
    std::vector<std::string> actions;
    // The names come from the chatbot plugin through the host; without a host the list stays
    // empty.
    if (app.handles.host) actions = plugin_host_action_names(app.handles.host, "chatbot");
    card(p, "triggers", [&](float width) {
        ui_display_label(p.text, "What viewers can set off");
        if (actions.empty()) {
            muted(p, "Turn on the Chat bot plugin (Plugins page) and set your channel: its commands, cheers and "
                     "rewards are listed here, each with a button to play it on your overlay.");
            return;
        }
        muted(p, "From the Chat bot's settings. Press one to see it in OBS exactly as viewers will; what viewers "
                 "really trigger shows under Live events on the Now playing page.");
        // The buttons flow left to right and wrap onto a new line when the next one does not fit.
        const float left = ImGui::GetCursorPosX();
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        float used = 0;
        // Example with width 400, spacing 8 and buttons 150 wide: the first goes at 0. The second
        // fits at 158, bringing used to 308. The third would reach 466, so it wraps to the left
        // edge with used 150.
        for (size_t i = 0; i < actions.size(); ++i) {
            const std::string label = ui_trigger_label(actions[i]);
            const float w = page_button_width(label);
            if (i > 0) {
                if (used + spacing + w <= width) {
                    ImGui::SameLine();
                    used += spacing;
                } else {
                    used = 0;
                }
            }
            ImGui::SetCursorPosX(left + used);
            // The index is pushed as the id, so two actions with the same label still get distinct
            // buttons.
            ImGui::PushID(static_cast<int>(i));
            if (ui_page_button(p, UiButtonStyle::Secondary, label).clicked)
                ui_spawn_plugin_action(app, "chatbot", actions[i]);
            ImGui::PopID();
            used += w;
        }
    });
}

// A drop-down list of a value table; true when a pick changed the value.
bool look_picker(const char* id, std::string& value, std::span<const LookChoice> table) {
    // The combo shows the label of the entry matching the value; with no match it shows an empty
    // face, and with duplicates the last match.
    const char* face = "";
    for (const LookChoice& choice : table)
        if (value == choice.value) face = choice.label;
    bool changed = false;
    ImGui::SetNextItemWidth(ui_px(240));
    if (ImGui::BeginCombo((std::string("##") + id).c_str(), face)) {
        for (const LookChoice& choice : table) {
            const bool current = value == choice.value;
            // Picking the entry that is already current is not reported as a change.
            if (ImGui::Selectable(choice.label, current) && !current) {
                value = choice.value;
                changed = true;
            }
            if (current) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return changed;
}

void look_grid(const SkinPalette& p, OverlayLook& look) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ui_px(8), ui_px(5)));
    if (!ImGui::BeginTable("look_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::PopStyleVar();
        return;
    }
    auto row = [&](const char* label) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ui_text(UiFamily::Proportional, 14, p.muted, label);
        ImGui::TableNextColumn();
    };
    row("Overlay size");
    ImGui::SetNextItemWidth(ui_px(220));
    int size = look.size;
    // The slider is clamped to 50–250, and the value is snapped to whole steps of 5. Example: 123
    // gives 24.6, rounded to 25, so the size becomes 125.
    if (ImGui::SliderInt("##look_size", &size, 50, 250, "%d%%", ImGuiSliderFlags_AlwaysClamp)) {
        // Whole steps of 5.
        look.size = std::clamp(static_cast<int>(std::lround(size / 5.0)) * 5, 50, 250);
    }
    row("Skin");
    look_picker("look_style", look.style, site_style_choices());
    row("Layout");
    look_picker("look_layout", look.layout, site_layout_choices());
    row("Corner");
    look_picker("look_pos", look.pos, site_pos_choices());
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

void save_bar(UiApp& app, bool dirty, bool busy, const OverlayLook& edited) {
    const SkinPalette& p = app.palette;
    // Save is enabled only with unsaved edits and no request in flight; it sends the edited look
    // as the parameters.
    if (ui_page_button_enabled(p, UiButtonStyle::Primary, "Save", dirty && !busy).clicked)
        site_spawn_sync(ui_site_link(app), app.config.account_token, site_look_params_json(edited));
    if (dirty) {
        ImGui::SameLine();
        // The warning is moved 11 points down to sit in line with the button.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + ui_px(11));
        ui_card_header(p, "circle-alert", "Not saved yet", p.warn);
    }
}

void look_card(UiApp& app) {
    const SkinPalette& p = app.palette;
    card(p, "look", [&](float) {
        ui_display_label(p.text, "Overlay look (saved to your account)");
        // Without an account token the card shows only the instructions and the token field.
        if (app.config.account_token.empty()) {
            muted(p, "The same settings as the website builder. On the website, sign in with Steam, open your "
                     "account menu (top right), Agents, create a token and paste it here.");
            ui_agent_token_field(app);
            return;
        }
        SiteView view = site_view(*app.site);
        // With no look, no error and no request running, a fetch is started with no parameters. It
        // then shows as busy in later frames, so it is not started twice.
        if (!view.look && !view.error && !view.busy) {
            // A token kept from an earlier run loads its look the first time the card shows.
            site_spawn_sync(ui_site_link(app), app.config.account_token, std::nullopt);
            ui_site_account_row(app, false);
            return;
        }
        if (view.error) ui_card_header(p, "circle-x", *view.error, p.error);
        if (view.look) {
            // Edits start from the kept draft if there is one, else from the site's look. The
            // draft is kept only while it differs from the site's look, so setting every value
            // back clears it.
            OverlayLook edited = app.overlay_look ? *app.overlay_look : *view.look;
            look_grid(p, edited);
            const bool dirty = edited != *view.look;
            save_bar(app, dirty, view.busy, edited);
            if (dirty)
                app.overlay_look = edited;
            else
                app.overlay_look.reset();
            ui_site_account_row(app, true);
            return;
        }
        // While a request is running with no look yet, a loading note shows above the account row.
        if (view.busy) muted(p, "Loading your settings\u2026");
        ui_site_account_row(app, false);
    });
}

void builder_card(const SkinPalette& p) {
    card(p, "builder", [&](float) {
        ui_display_label(p.text, "Builder");
        muted(p, "Widgets, colours and everything else: tick \u201cUse the desktop app on this PC\u201d and copy the "
                 "link into OBS.");
        if (ui_page_button(p, UiButtonStyle::Primary, "Open builder").clicked) ui_open_in_explorer(site_product_base());
    });
}

}  // namespace

std::string ui_trigger_label(std::string_view action) {
    // Every leading "Test " is stripped, case-sensitively: "Test Test Hype" becomes "Hype", and
    // "test Hype" stays as it is.
    constexpr std::string_view kTest = "Test ";
    while (action.starts_with(kTest)) action.remove_prefix(kTest.size());
    return std::string(action);
}

void ui_overlay_page(UiApp& app) {
    ui_page_title(app.palette, "Overlay",
                  "OBS draws the overlay with a Browser source; the overlay reads this app's feed.");
    // The addresses of this run's server: a port saved in the settings moves it only at the next start.
    // 12 between the cards, in place of the style's item spacing.
    auto gap = [] { ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + ui_px(12)); };
    // The links card gets the feed address; each card then adds its own path to it.
    links_card(app, ui_feed_address(app));
    gap();
    triggers_card(app);
    gap();
    look_card(app);
    gap();
    builder_card(app.palette);
}

}  // namespace quorrel
