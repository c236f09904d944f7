#pragma once
#include "bus/bus.h"
#include "ui/app.h"

namespace quorrel {

// The current page's content.
void ui_page_body(UiApp& app, const BusSnapshot& snapshot);

void ui_page_plugins(UiApp& app, const BusSnapshot& snapshot, PluginKind only_kind, bool filter_kind);

// Runs a button's work on the window's job pool; work the pool refuses shows a notice instead.
void ui_spawn(UiApp& app, std::function<void()> body);

}  // namespace quorrel
