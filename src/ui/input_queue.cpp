#include "ui/input_queue.h"

#include <algorithm>

namespace quorrel {

namespace {

int key_id(const InputEvent& event) {
    // Keys without a code are told apart by their scan code, kept clear of the codes.
    return event.code >= 0 ? event.code : -1 - event.scancode;
}

}  // namespace

void InputQueue::push(const InputEvent& event) {
    if (m_waiting.size() >= kCapacity) {
        // Nobody is reading: everything goes on as it comes, in order.
        while (!m_waiting.empty()) {
            m_forward(m_waiting.front());
            m_waiting.pop_front();
        }
        m_forward(event);
        return;
    }
    m_waiting.push_back(event);
}

bool InputQueue::fits_this_frame(const InputEvent& event) const {
    switch (event.kind) {
        case InputEvent::Kind::Char:
            // The toolkit reads a frame's text before its keys: text after a key change waits,
            // so that a Backspace or a click into a field comes first.
            return m_changed.empty();
        case InputEvent::Kind::Key:
            if (event.action == InputEvent::Action::Repeat) return true;
            return std::none_of(m_changed.begin(), m_changed.end(), [&](const Changed& changed) {
                if (changed.kind != InputEvent::Kind::Key) return false;
                if (changed.id == key_id(event)) return true;
                // The toolkit sees where the keys stand at the end of the frame: a Ctrl let go
                // in the frame its A went down would turn the shortcut into a plain A.
                return changed.pressed && event.action == InputEvent::Action::Release;
            });
        case InputEvent::Kind::Button:
            return std::none_of(m_changed.begin(), m_changed.end(), [&](const Changed& changed) {
                return changed.kind == InputEvent::Kind::Button && changed.id == event.code;
            });
    }
    return true;
}

void InputQueue::hand_on(const InputEvent& event) {
    if (event.kind == InputEvent::Kind::Key && event.action != InputEvent::Action::Repeat)
        m_changed.push_back({event.kind, key_id(event), event.action == InputEvent::Action::Press});
    if (event.kind == InputEvent::Kind::Button)
        m_changed.push_back({event.kind, event.code, event.action == InputEvent::Action::Press});
    m_forward(event);
}

void InputQueue::begin_frame() {
    m_changed.clear();
    while (!m_waiting.empty() && fits_this_frame(m_waiting.front())) {
        hand_on(m_waiting.front());
        m_waiting.pop_front();
    }
}

}  // namespace quorrel
