#pragma once
#include <functional>

#include "bus/bus.h"
#include "ui/app.h"

namespace quorrel {

// The current page's content.
void ui_page_body(UiApp& app, const BusSnapshot& snapshot);

// Runs a button's work on the window's job pool; work the pool refuses shows a notice instead.
void ui_spawn(UiApp& app, std::function<void()> body);

}  // namespace quorrel
