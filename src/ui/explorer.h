#pragma once
// Opening a folder or a web address with the desktop's own handler ("xdg-open" here), for the
// window's "Open folder" and "Open builder" buttons.
#include <string>

namespace quorrel {

// Starts the handler with the target as its only argument (no shell) and returns at once. A failed
// start writes "could not open {}: {}" to standard error; the window shows nothing.
void ui_open_in_explorer(const std::string& target);

// Reaps the handlers that have ended (called once per frame), so none stays a zombie.
void ui_reap_opened();

// How many started handlers have not been reaped yet.
std::size_t ui_opened_running();

}  // namespace quorrel
