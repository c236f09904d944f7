/*
 * Keeps a plugin card's unsaved settings edits from frame to frame and turns them into a save.
 * Each frame ui_plugin_settings_editor reads the edits from UiApp::pending_settings, moving them
 * onto config.json's current values with ui_settings_rebase when those changed. It lets the form
 * and the raw JSON editor change that one Json, then stores it back with the effective settings it
 * was drawn over. Edits and removals are worked out on top-level members, and ui_settings_equal
 * decides what counts as a change. The raw editor keeps its text and the value that text was
 * written from in json_editor_text and json_editor_from, keyed by plugin id.
 */
#include "ui/plugin_settings.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "text/char_props.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "ui/fonts.h"
#include "ui/kit.h"
#include "ui/plugin_card.h"
#include "ui/plugin_common.h"

namespace quorrel {

namespace {

// True for signed and unsigned integers alike, so the kind check in ui_settings_equal separates
// only integers from floating-point numbers.
bool is_integer(const Json& v) { return v.is_number_integer(); }

// A label in the form's 13-point face.
void form_label(Rgba colour, const std::string& text) {
    ImGui::PushFont(ui_font(UiFamily::Proportional, 13));
    ImGui::PushStyleColor(ImGuiCol_Text, ui_colour_to_imgui(colour));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A drag field exactly 120 x 36.
bool number_field(ImGuiDataType type, void* value, float speed, const char* format) {
    ImGui::SetNextItemWidth(ui_px(120));
    ui_push_field_padding(10);
    // No minimum or maximum is given, so the drag is unbounded; `changed` is true only in frames
    // where the value moved.
    bool changed = ImGui::DragScalar("##value", type, value, speed, nullptr, nullptr, format);
    ImGui::PopStyleVar();
    return changed;
}

}  // namespace

// Walks the key one UTF-8 sequence at a time, so a multi-byte letter is copied whole into its
// word; an invalid sequence is copied by its decoded length but never counts as upper-case.
std::string ui_humanize_key(std::string_view key) {
    std::vector<std::string> words;
    std::string word;
    auto end_word = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    std::size_t i = 0;
    while (i < key.size()) {
        Utf8Step step = utf8_decode_next(key.substr(i));
        std::string_view piece = key.substr(i, step.length);
        i += step.length;
        char32_t c = step.code_point;
        // The separators themselves are dropped, and a run of them leaves no empty word because
        // end_word skips an empty one.
        if (c == U'_' || c == U'-') {
            end_word();
            continue;
        }
        // ASCII capitals are tested directly, and from U+00C0 on the Unicode table decides. Every
        // capital opens a new word, so a run of capitals splits letter by letter.
        bool upper = (c >= U'A' && c <= U'Z') || (c >= 0xC0 && step.valid && is_unicode_uppercase(c));
        if (upper) end_word();
        word.append(piece);
    }
    end_word();
    // Matched against the fully lower-cased word, so "Url", "url" and "URL" all come out as "URL".
    static constexpr std::array<std::string_view, 7> kShouted{"id", "ai", "ip", "url", "api", "obs", "udp"};
    std::string label;
    for (std::size_t n = 0; n < words.size(); ++n) {
        std::string lower = to_lower_full(words[n]);
        std::string shown;
        if (std::find(kShouted.begin(), kShouted.end(), lower) != kShouted.end())
            shown = to_upper_full(words[n]);
        else
            shown = n == 0 ? ui_capitalize(lower) : lower;
        if (n > 0) label += ' ';
        label += shown;
    }
    return label;
}

bool ui_settings_equal(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) {
        // An integer and a floating-point number differ even with the same value, so 5 and 5.0 are
        // unequal, and changing a number's kind counts as an edit.
        if (is_integer(a) != is_integer(b)) return false;
        // Both are floating-point here and compare as doubles.
        if (a.is_number_float()) return a.get<double>() == b.get<double>();
        // Both integers, either of them possibly stored unsigned.
        if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<uint64_t>() == b.get<uint64_t>();
        // A value stored unsigned equals a signed one only when the signed one is non-negative and
        // the same. Unsigned 5 equals signed 5, while signed -1 equals no unsigned value. The form
        // writes every non-negative integer back unsigned, so this keeps an untouched number equal
        // to its stored form.
        if (a.is_number_unsigned() || b.is_number_unsigned()) {
            const Json& u = a.is_number_unsigned() ? a : b;
            const Json& s = a.is_number_unsigned() ? b : a;
            int64_t signed_value = s.get<int64_t>();
            return signed_value >= 0 && static_cast<uint64_t>(signed_value) == u.get<uint64_t>();
        }
        return a.get<int64_t>() == b.get<int64_t>();
    }
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        // Equal sizes plus every key of `a` being found in `b` means the same key set, because
        // object keys are unique; their order does not matter.
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !ui_settings_equal(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!ui_settings_equal(a[i], b[i])) return false;
        return true;
    }
    if (a.is_string()) return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    if (a.is_boolean()) return a.get<bool>() == b.get<bool>();
    // The types already match here: two nulls are equal, and any other kind compares unequal.
    return a.is_null();
}

// A non-object `edited` gives no edits, and a non-object `from` makes every member an edit. Keys
// missing from `edited` are not reported; ui_settings_save collects those. Example: from {a:1,b:2}
// and edited {a:1,b:3,c:4} give {b:3,c:4}.
Json ui_settings_edits(const Json& from, const Json& edited) {
    Json edits = Json::object();
    if (!edited.is_object()) return edits;
    for (auto it = edited.begin(); it != edited.end(); ++it) {
        const Json* before = from.is_object() ? json_find(from, it.key()) : nullptr;
        if (before == nullptr || !ui_settings_equal(*before, it.value())) edits[it.key()] = it.value();
    }
    return edits;
}

// Example: effective {a:1,b:2,c:3}, pending {a:9} and defaults {b:5} give patch {a:9}, removed
// [b,c] and pending {a:9,b:5}. Here b returns with its default and c stays away.
UiSettingsSave ui_settings_save(const Json& effective, const Json& pending, const Json& defaults) {
    UiSettingsSave save{ui_settings_edits(effective, pending), {}, pending};
    if (!effective.is_object() || !pending.is_object()) return save;
    for (auto it = effective.begin(); it != effective.end(); ++it) {
        if (pending.contains(it.key())) continue;
        save.removed.push_back(it.key());
        const Json* fallback = defaults.is_object() ? json_find(defaults, it.key()) : nullptr;
        if (fallback != nullptr) save.pending[it.key()] = *fallback;
    }
    return save;
}

// Example: from {a:1,b:2,d:4} and pending {a:9,b:2} (a changed, d removed) over effective
// {a:1,b:7,c:3,d:4} give {a:9,b:7,c:3}. The user's a wins, b and c follow the file, and d stays
// removed.
Json ui_settings_rebase(const Json& from, const Json& pending, const Json& effective) {
    if (!pending.is_object() || !effective.is_object()) return pending;
    Json result = effective;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        const Json* before = from.is_object() ? json_find(from, it.key()) : nullptr;
        if (before == nullptr || !ui_settings_equal(*before, it.value())) result[it.key()] = it.value();
    }
    // Members the user took out stay out, even while the file still has them.
    if (from.is_object())
        for (auto it = from.begin(); it != from.end(); ++it)
            if (!pending.contains(it.key())) result.erase(it.key());
    return result;
}

// Example: origin {a:1,b:2}, typed {a:1,b:5} and pending {a:3,b:2,c:4} give {a:3,b:5,c:4}. Since a
// was left untouched in the text, it keeps pending's 3; b is as typed; c joined pending after the
// text was written. A member of origin that was deleted from the text is left out.
Json ui_settings_typed(const Json& origin, const Json& typed, const Json& pending) {
    if (!typed.is_object() || !origin.is_object() || !pending.is_object()) return typed;
    Json result = Json::object();
    for (auto it = typed.begin(); it != typed.end(); ++it) {
        const Json* written = json_find(origin, it.key());
        const Json* now = json_find(pending, it.key());
        // A member that is new in the text, or that pending no longer has, is always taken as
        // typed.
        const bool untouched = written != nullptr && now != nullptr && ui_settings_equal(*written, it.value());
        result[it.key()] = untouched ? *now : it.value();
    }
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (!typed.contains(it.key()) && !origin.contains(it.key())) result[it.key()] = it.value();
    return result;
}

// Substring test after full lower-casing, so "apiKey", "API_TOKEN" and "dbPassword" all count, as
// does any key that merely contains one of the four words.
bool ui_is_secret_key(std::string_view key) {
    std::string lower = to_lower_full(key);
    for (std::string_view word : {"key", "password", "token", "secret"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Only a text held directly under a secret key is masked; an array is walked like any other value.
// An empty secret stays empty, so it still shows as unset.
Json ui_mask_secrets(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(ui_mask_secrets(item));
        return out;
    }
    if (!value.is_object()) return value;
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        const Json& member = it.value();
        if (member.is_string() && !member.get_ref<const std::string&>().empty() && ui_is_secret_key(it.key()))
            out[it.key()] = std::string(kSecretPlaceholder);
        else
            out[it.key()] = ui_mask_secrets(member);
    }
    return out;
}

// Walks `edited` and `stored` in step, by index in arrays and by key in objects; wherever `stored`
// has nothing at the same place, the edited value is kept. A placeholder typed under a new key
// stays the literal placeholder.
Json ui_unmask_secrets(const Json& edited, const Json& stored) {
    if (edited.is_array()) {
        Json out = Json::array();
        for (std::size_t i = 0; i < edited.size(); ++i)
            out.push_back(stored.is_array() && i < stored.size() ? ui_unmask_secrets(edited[i], stored[i]) : edited[i]);
        return out;
    }
    if (!edited.is_object()) return edited;
    Json out = Json::object();
    for (auto it = edited.begin(); it != edited.end(); ++it) {
        const Json* before = stored.is_object() ? json_find(stored, it.key()) : nullptr;
        const Json& member = it.value();
        if (before != nullptr && before->is_string() && member.is_string() &&
            member.get_ref<const std::string&>() == kSecretPlaceholder && ui_is_secret_key(it.key()))
            out[it.key()] = *before;
        else
            out[it.key()] = before != nullptr ? ui_unmask_secrets(member, *before) : member;
    }
    return out;
}

// Changes pending in place, one row per member of defaults. A pending member without a default, or
// whose default is an object, array or null, gets no row and is left to the raw editor.
bool ui_plugin_settings_form(const SkinPalette& palette, const Json& defaults, Json& pending) {
    if (!defaults.is_object() || !pending.is_object()) return false;
    bool changed = false;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        const std::string& key = it.key();
        // "enabled" is left to the card's switch.
        if (key == "enabled") continue;
        const Json& d = it.value();
        if (!d.is_boolean() && !d.is_number() && !d.is_string()) continue;
        // An added member does not set `changed`, but it makes pending differ from effective
        // settings that lack it.
        if (!pending.contains(key)) pending[key] = d;
        Json& v = pending[key];
        const std::string label = ui_humanize_key(key);
        // Scopes each row's "##value" id by key, so every row's widget keeps its own state.
        ImGui::PushID(key.c_str());
        if (d.is_boolean()) {
            // Label at the left, the switch at the right end of a row at least 36 high.
            ImVec2 at = ImGui::GetCursorScreenPos();
            float width = ImGui::GetContentRegionAvail().x;
            float row = ui_interact_height();
            ImFont* font = ui_font(UiFamily::Proportional, 13);
            float text_h = font != nullptr ? font->FontSize : ui_px(13);
            // Centres the 13-point label vertically: a row of 36 and text of 13 put it 11.5 down.
            ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (row - text_h) / 2));
            form_label(palette.text, label);
            // The switch, taken as 44 wide and 24 high, sits flush with the row's right edge and
            // is centred the same way.
            ImGui::SetCursorScreenPos(ImVec2(at.x + width - ui_px(44), at.y + (row - ui_px(24)) / 2));
            // A non-boolean value shows as off and becomes a boolean once toggled.
            bool on = v.is_boolean() && v.get<bool>();
            if (ui_toggle_switch(palette, on, label).changed) {
                v = on;
                changed = true;
            }
            // Moves below the row and submits an empty item, so the layout advances by the row's
            // full height.
            ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + row));
            ImGui::Dummy(ImVec2(0, 0));
        } else if (d.is_number_float()) {
            form_label(palette.muted, label);
            // The field's kind comes from the default: a floating-point default edits as a double
            // even if pending holds an integer, which the edit then replaces. Anything that is not
            // a number starts at 0.
            double shown = v.is_number() ? v.get<double>() : 0.0;
            if (number_field(ImGuiDataType_Double, &shown, 0.05f, "%.2f")) {
                // A non-finite result is stored as null, since JSON has no infinity or NaN.
                v = std::isfinite(shown) ? Json(shown) : Json();
                changed = true;
            }
        } else if (d.is_number()) {
            form_label(palette.muted, label);
            int64_t shown = 0;
            if (v.is_number_unsigned()) {
                uint64_t u = v.get<uint64_t>();
                // An unsigned value beyond the signed range shows as 0, as does a stored float or
                // non-number.
                shown = u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u) : 0;
            } else if (v.is_number_integer()) {
                shown = v.get<int64_t>();
            }
            if (number_field(ImGuiDataType_S64, &shown, 1.0f, "%lld")) {
                // Non-negative results are stored unsigned and negative ones signed;
                // ui_settings_equal treats unsigned 5 and signed 5 as equal.
                v = shown >= 0 ? Json(static_cast<uint64_t>(shown)) : Json(shown);
                changed = true;
            }
        } else {
            form_label(palette.muted, label);
            // A non-text value shows as empty and becomes a text on the first keystroke.
            std::string text = v.is_string() ? v.get<std::string>() : std::string();
            // A secret key gets a password field, so the text stays hidden while typed.
            ImGuiInputTextFlags flags = ui_is_secret_key(key) ? ImGuiInputTextFlags_Password : 0;
            ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
            ui_push_field_padding(10);
            if (ImGui::InputText("##value", &text, flags)) {
                v = text;
                changed = true;
            }
            ImGui::PopStyleVar();
        }
        ImGui::PopID();
    }
    return changed;
}

// The text is taken out of json_editor_text and always put back at the end. The map therefore
// holds, for each plugin, the text and whether the field was active when last drawn.
void ui_plugin_json_editor(UiApp& app, const std::string& id, Json& pending) {
    std::pair<std::string, bool> entry;
    bool had_entry = false;
    if (auto found = app.json_editor_text.find(id); found != app.json_editor_text.end()) {
        entry = std::move(found->second);
        app.json_editor_text.erase(found);
        had_entry = true;
    }
    // The text is written again from pending every frame the editor has no focus; while it has,
    // the text stays as typed and `origin` is the value it was written from.
    Json origin = pending;
    // The flag read here is the previous frame's focus.
    if (!had_entry || !entry.second) {
        entry.first = json_dump_pretty(ui_mask_secrets(pending), 2);
    } else if (auto found = app.json_editor_from.find(id); found != app.json_editor_from.end()) {
        origin = found->second;
    }
    ImGui::PushFont(ui_font(UiFamily::Monospace, 13));
    // Six lines of the monospace face, plus frame padding above and below.
    float height = ImGui::GetTextLineHeight() * 6 + ImGui::GetStyle().FramePadding.y * 2;
    bool edited = ImGui::InputTextMultiline("##raw", &entry.first, ImVec2(ImGui::GetContentRegionAvail().x, height));
    bool focused = ImGui::IsItemActive();
    ImGui::PopFont();
    // Parsed every frame, so the error appears as soon as the text goes bad and clears once it
    // parses again. While the text is invalid, pending keeps its last value.
    Result<Json> parsed = json_parse_with_error(entry.first);
    if (!parsed) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui_colour_to_imgui(app.palette.error));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(("Invalid JSON: " + parsed.error()).c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    } else if (!parsed->is_object()) {
        ImGui::TextColored(ui_colour_to_imgui(app.palette.error), "Must be a JSON object");
    } else if (edited) {
        // Only a frame with an edit writes back. Secrets are first restored from `origin`, the
        // value the text shows; then untouched members follow pending.
        pending = ui_settings_typed(origin, ui_unmask_secrets(*parsed, origin), pending);
    }
    app.json_editor_text[id] = {std::move(entry.first), focused};
    // Stored even when the text was rebuilt, so the next focused frame merges against the value
    // the text was written from.
    app.json_editor_from[id] = std::move(origin);
}

void ui_plugin_settings_save_bar(UiApp& app, const std::string& id, bool dirty, Json& pending, const Json& effective,
                                 const Json& defaults) {
    // Only what the user changed: the rest of the saved settings stays as config.json has it now,
    // hand edits made there since the card was drawn included.
    if (ui_page_button_enabled(app.palette, UiButtonStyle::Primary, "Save and restart", dirty).clicked) {
        UiSettingsSave save = ui_settings_save(effective, pending, defaults);
        ui_spawn_apply_plugin_config(app, id, std::move(save.patch), "saved", std::move(save.removed));
        // The card takes the after-save settings at once, so it reads clean while the job still
        // runs.
        pending = std::move(save.pending);
    }
    ImFont* font = ui_font(UiFamily::Display, 15);
    const char* revert = "REVERT";
    // Measured on the upper-case label in the display face, plus 14 on each side, so ui_flow_item
    // can place the button.
    float revert_width = (font != nullptr ? font->CalcTextSizeA(font->FontSize, FLT_MAX, -1.0f, revert).x : 0.0f) +
                         2 * ui_px(14);
    ui_flow_item(revert_width, false);
    if (ui_page_button_enabled(app.palette, UiButtonStyle::Secondary, "Revert", dirty).clicked) {
        pending = effective;
        // Dropping the raw editor's text makes it be written again from the reverted value next
        // frame.
        app.json_editor_text.erase(id);
    }
}

Json ui_plugin_pending_settings(const UiApp& app, const std::string& id, const Json& effective) {
    auto found = app.pending_settings.find(id);
    if (found == app.pending_settings.end()) return effective;
    // When config.json changed since the form was drawn (a hand edit, the plugin's own save, the
    // card's switch), pending moves onto the new settings, keeping only what the user changed, so
    // that the untouched fields show the file's values and a save undoes nothing.
    auto origin = app.pending_from.find(id);
    // Example: pending {a:9,b:2} drawn over {a:1,b:2}, with the file now {a:1,b:7}, gives
    // {a:9,b:7}. Without a recorded origin, the stored edits are used as they are.
    if (origin != app.pending_from.end() && !ui_settings_equal(origin->second, effective))
        return ui_settings_rebase(origin->second, found->second, effective);
    return found->second;
}

void ui_plugin_keep_pending(UiApp& app, const std::string& id, Json pending, const Json& effective) {
    // Called every frame the card draws, so the next frame compares against the settings this one
    // showed.
    app.pending_settings[id] = std::move(pending);
    app.pending_from[id] = effective;
}

void ui_plugin_settings_editor(UiApp& app, const std::string& id, const Json& effective, const Json& defaults) {
    // Within one frame the steps run in order: read pending, form, dirty check, save bar, raw
    // editor, keep. The raw editor therefore sees the form's and the save bar's changes at once.
    Json pending = ui_plugin_pending_settings(app, id, effective);
    // Rows 6 pixels apart instead of the style's spacing; the style is restored before returning.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ui_px(6)));
    // A form change throws away the raw editor's text, so it is written again from the new pending
    // value.
    if (ui_plugin_settings_form(app.palette, defaults, pending)) app.json_editor_text.erase(id);
    const bool dirty = !ui_settings_equal(pending, effective);
    ui_space(4);
    ui_plugin_settings_save_bar(app, id, dirty, pending, effective, defaults);
    if (dirty) ui_card_header(app.palette, "circle-alert", "Unsaved changes", app.palette.warn);
    if (ui_collapsing_header("Raw JSON##raw")) ui_plugin_json_editor(app, id, pending);
    ImGui::PopStyleVar();
    ui_plugin_keep_pending(app, id, std::move(pending), effective);
}

}  // namespace quorrel
