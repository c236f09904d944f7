#pragma once
// The Overlay page: the two addresses of this run's feed to paste into the overlay builder, a
// button for each chat-bot reaction to play it on the overlay, the overlay look kept on the
// website account (with its editor and save bar), and the way to the builder.
#include <string>
#include <string_view>

#include "ui/app.h"

namespace quorrel {

void ui_overlay_page(UiApp& app);

// The label of a chat-bot action's button: the name without every "Test " it starts with.
std::string ui_trigger_label(std::string_view action);

}  // namespace quorrel
