#include "platform/signals.h"

#include <csignal>

namespace quorrel {

namespace {
volatile std::sig_atomic_t g_close_requested = 0;
void on_close_signal(int) { g_close_requested = 1; }
}  // namespace

void install_close_signals() {
    struct sigaction action {};
    action.sa_handler = on_close_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A feed client that goes away must not kill the program through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

bool close_signal_received() { return g_close_requested != 0; }

}  // namespace quorrel
