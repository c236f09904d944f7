#pragma once
// The account part of the Overlay page's look card: the agent token field with "Connect", and the
// row with "Reload from the website" (or "Try again") and "Disconnect". They change the account
// through the configuration setter and start the website calls of ui/site.
#include "ui/app.h"

namespace quorrel {

// What the window's account jobs need: the shared state, the job pool, the repaint handle and the
// notice channel.
SiteLink ui_site_link(UiApp& app);

// Stores the token (trimmed of Unicode white space) as the account's, forgets what the last
// account showed and starts loading the new one's look. A failed write of config.json becomes the
// toast; the token is in use all the same.
void ui_site_connect(UiApp& app, std::string_view typed_token);
// Empties the stored token and forgets the account's state and unsaved edits.
void ui_site_disconnect(UiApp& app);

// The masked "Agent token" field and "Connect" (enabled once the field holds more than blanks).
void ui_agent_token_field(UiApp& app);
// "Reload from the website" when a look is loaded, else "Try again"; then "Disconnect".
void ui_site_account_row(UiApp& app, bool loaded);

}  // namespace quorrel
