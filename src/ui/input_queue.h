#pragma once
// Keyboard and mouse-button events between the window system and the toolkit. The toolkit looks
// at key and button states once per frame, so a key pressed and released within one slow frame
// would never be seen, and text typed in that frame would be read before the keys that came
// first. The queue hands events on in their order, one change of each key or button per frame,
// no key let go in the frame another one went down, and typed text held back to the next frame
// once a key or button changed in this one.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace quorrel {

struct InputEvent {
    enum class Kind : uint8_t { Key, Char, Button };
    Kind kind = Kind::Key;
    // Key: the toolkit's key code (negative when the window system has none) and scan code.
    // Button: the button. Char: the code point.
    int code = 0;
    int scancode = 0;
    // Key and Button: pressed, released or (keys only) repeated.
    enum class Action : uint8_t { Release, Press, Repeat };
    Action action = Action::Press;
    int mods = 0;
    // Button: where the pointer was when it was pressed or let go, in window pixels, if known.
    // By the time a later frame looks, the pointer may be elsewhere.
    bool has_position = false;
    double x = 0, y = 0;
};

class InputQueue {
public:
    // Events beyond this many are handed on at once, as if there were no queue: a window that
    // stopped drawing must not gather input without end.
    static constexpr std::size_t kCapacity = 1024;

    using Forward = std::function<void(const InputEvent&)>;
    explicit InputQueue(Forward forward) : m_forward(std::move(forward)) {}

    // From the window system's callbacks: the event waits for the next frame.
    void push(const InputEvent& event);

    // Just before the toolkit reads its input for a new frame: hands on, in order, the events
    // that fit into it.
    void begin_frame();

    // Events wait for a later frame: draw the next one at once.
    bool pending() const { return !m_waiting.empty(); }

private:
    bool fits_this_frame(const InputEvent& event) const;
    void hand_on(const InputEvent& event);

    Forward m_forward;
    std::deque<InputEvent> m_waiting;
    // What changed in this frame: keys by code (or scan code when a key has no code) and
    // buttons, few enough for a list.
    struct Changed {
        InputEvent::Kind kind;
        int id;
        bool pressed;
    };
    std::deque<Changed> m_changed;
};

}  // namespace quorrel
