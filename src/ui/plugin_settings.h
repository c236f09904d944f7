#pragma once
// The Settings section of a plugin card: a form built from the plugin's default settings, a save
// bar that appears live only while the edits differ from what is saved, and a raw JSON editor for
// everything the form cannot show. Edits live in UiApp::pending_settings until "Save and restart"
// hands the members the user changed to the plugin host or "Revert" drops them; the card's switch
// changes only "enabled" and leaves them in the form, still unsaved.
//
// Secrets stay hidden in both editors: the form masks the text fields whose key names a key,
// password, token or secret, and the raw editor shows a fixed placeholder for those members and
// keeps the stored value for as long as the placeholder comes back unchanged.
#include <string>
#include <string_view>
#include <vector>

#include "ui/app.h"
#include "ui/theme.h"
#include "util/json.h"

namespace quorrel {

// A form label for a settings key: "cooldownMs" gives "Cooldown ms", "apiKey" "API key",
// "base_url" "Base URL". Words end at "_", "-" and before an upper-case letter.
std::string ui_humanize_key(std::string_view key);

// Whether two settings values are the same: objects by their keys in any order, arrays element by
// element, numbers only within their kind (an integer never equals a floating-point number), texts
// byte by byte.
bool ui_settings_equal(const Json& a, const Json& b);

// The members of `edited` that differ from `from` (added, or given another value): what a user
// changed, and all that a save sends, so that it never undoes what changed in config.json since.
Json ui_settings_edits(const Json& from, const Json& edited);
// What "Save and restart" hands to the plugin host, and what the card holds from then on.
struct UiSettingsSave {
    Json patch;                        // the members added or changed (ui_settings_edits)
    std::vector<std::string> removed;  // the top-level keys removed, taken out of the saved settings
    // The settings as they are once the save is done: a member removed on the card is back with its
    // default (which applies again), one without a default stays away. The card waits for these,
    // so that it is clean as soon as the save is done.
    Json pending;
};
UiSettingsSave ui_settings_save(const Json& effective, const Json& pending, const Json& defaults);
// `pending`, an edit of `from`, moved onto `effective`: the settings as they are now with the
// user's own edits (members added, changed or removed) laid over them.
Json ui_settings_rebase(const Json& from, const Json& pending, const Json& effective);
// The object typed into the raw editor, whose text was written from `origin`, as the new pending
// value: members left as they were in the text take pending's value (which may have followed
// config.json since), the rest is as typed; members pending gained since stay.
Json ui_settings_typed(const Json& origin, const Json& typed, const Json& pending);

// Whether a member under `key` holds a secret: the key, lower-cased, contains "key", "password",
// "token" or "secret".
bool ui_is_secret_key(std::string_view key);

// What the raw editor shows instead of a secret text.
inline constexpr std::string_view kSecretPlaceholder = "********";

// `value` with every non-empty text member under a secret key, at any depth, replaced by the
// placeholder.
Json ui_mask_secrets(const Json& value);
// The edited value with every placeholder under a secret key put back to the text that `stored`
// holds at the same place; a member whose stored value is not a text keeps what was typed.
Json ui_unmask_secrets(const Json& edited, const Json& stored);

// The form: one field per member of `defaults` (except "enabled"), typed by the default value.
// Members missing from `pending` are added with their default. True when a value changed.
bool ui_plugin_settings_form(const SkinPalette& palette, const Json& defaults, Json& pending);

// The raw JSON editor of one plugin; a valid object typed into it becomes the pending value.
void ui_plugin_json_editor(UiApp& app, const std::string& id, Json& pending);

// "Save and restart" and "Revert", live only while `dirty`. Saving sends only the members that
// differ from the effective settings and the keys removed from them.
void ui_plugin_settings_save_bar(UiApp& app, const std::string& id, bool dirty, Json& pending, const Json& effective,
                                 const Json& defaults);

// What a card's form holds this frame: its unsaved edits, moved onto `effective` when the settings
// changed since the last frame drew the form (see ui_settings_rebase); the effective settings
// themselves while it has none.
Json ui_plugin_pending_settings(const UiApp& app, const std::string& id, const Json& effective);
// Keeps the form's value for the next frame, with the effective settings it was drawn over.
void ui_plugin_keep_pending(UiApp& app, const std::string& id, Json pending, const Json& effective);

// The whole section body: form, save bar, "Unsaved changes", raw editor. While the user has no
// unsaved change it shows the effective settings as they are, and an outside change of
// config.json reaches the members the user did not change.
void ui_plugin_settings_editor(UiApp& app, const std::string& id, const Json& effective, const Json& defaults);

}  // namespace quorrel
