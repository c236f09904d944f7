// Xlib's extension hook that converts events off the wire is the one place an event's server time
// is seen before GLFW turns the event into a callback without it. The hook keeps Xlib's own
// conversion and only looks at the result.
#include "platform/linux/x11_double_press.h"

// Before Xlibint.h, which defines min and max as macros.
#include <deque>

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xproto.h>

namespace quorrel::x11 {

namespace {

constexpr Time kDoubleLimitMs = 300;

// One window per process, and Xlib calls the hook with no room for our own data: the state is
// the process's. Only the main thread, which owns the display, touches it.
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
WireToEvent g_previous = nullptr;
bool g_installed = false;
bool g_have_last = false;
Time g_last = 0;
// The answers for presses read but not yet handled; a handful at most, unless presses are
// dropped on the way (then the oldest answers go).
std::deque<PrimaryPress> g_answers;
constexpr size_t kMaxAnswers = 16;

Bool on_wire(Display* display, XEvent* re, xEvent* event) {
    const Bool converted = g_previous != nullptr ? g_previous(display, re, event) : False;
    if (converted && re->type == ButtonPress && re->xbutton.button == Button1) {
        const Time now = re->xbutton.time;
        const bool is_double = g_have_last && now - g_last < kDoubleLimitMs;
        // A third press starts a new pair.
        g_have_last = !is_double;
        g_last = now;
        if (g_answers.size() == kMaxAnswers) g_answers.pop_front();
        g_answers.push_back(PrimaryPress{is_double, re->xbutton.x, re->xbutton.y, re->xbutton.x_root,
                                         re->xbutton.y_root});
    }
    return converted;
}

}  // namespace

void watch_double_presses(void* display) {
    if (display == nullptr || g_installed) return;
    g_previous = XESetWireToEvent(static_cast<Display*>(display), ButtonPress, on_wire);
    g_installed = true;
}

std::optional<PrimaryPress> next_primary_press() {
    if (g_answers.empty()) return std::nullopt;
    const PrimaryPress press = g_answers.front();
    g_answers.pop_front();
    return press;
}

}  // namespace quorrel::x11
