#pragma once
namespace quorrel {

// Turns SIGINT and SIGTERM (Ctrl+C, logout, `kill`) into a request to close the window, so the
// program shuts down in order instead of dying mid-write.
void install_close_signals();
bool close_signal_received();

}  // namespace quorrel
