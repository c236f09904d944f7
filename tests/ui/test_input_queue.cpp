/*
 * Checks that InputQueue holds every pushed input event and hands events to its callback only from
 * begin_frame, at most one change of each key or button per frame, with typed text held back until
 * the key events before it have gone on. The helpers parse a short notation into an InputEvent and
 * show turns one back into it. frames_for pushes a whole sequence, draws a frame at each "|", then
 * draws frames until nothing is pending, returning what each frame received as one string.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ui/input_queue.h"

using namespace quorrel;

namespace {

// Events written short: "a+" / "a-" a key pressed / released (letters are key codes), "a*" a
// repeat, "'a" the text a, "L+" / "L-" the primary button, "?7+" a key without a code (scan code 7),
// "|" a frame drawn in between.
InputEvent parse(const std::string& text) {
    InputEvent event;
    // A leading quote makes a Char event whose code is the next character; its action is left at
    // the default, which show never reads for Char events.
    if (text[0] == '\'') {
        event.kind = InputEvent::Kind::Char;
        event.code = text[1];
        return event;
    }
    const char last = text.back();
    // Any last character other than + or - counts as a repeat, so "a*" parses as Repeat.
    event.action = last == '+' ? InputEvent::Action::Press
                   : last == '-' ? InputEvent::Action::Release
                                 : InputEvent::Action::Repeat;
    if (text[0] == 'L') {
        event.kind = InputEvent::Kind::Button;
        event.code = 0;
    } else if (text[0] == '?') {
        event.code = -1;
        event.scancode = std::stoi(text.substr(1, text.size() - 2));
    } else {
        // Any other first character is itself the key code, so letter keys use their ASCII values.
        event.code = text[0];
    }
    return event;
}

std::string show(const InputEvent& event) {
    switch (event.kind) {
        case InputEvent::Kind::Char:
            return std::string("'") + static_cast<char>(event.code);
        case InputEvent::Kind::Button:
            return std::string("L") + (event.action == InputEvent::Action::Press ? "+" : "-");
        case InputEvent::Kind::Key:
            break;
    }
    const std::string sign = event.action == InputEvent::Action::Press     ? "+"
                             : event.action == InputEvent::Action::Release ? "-"
                                                                           : "*";
    // A negative code marks a key with no code, printed by its scan code so it reads back in
    // parse's "?" form.
    if (event.code < 0) return "?" + std::to_string(event.scancode) + sign;
    return std::string(1, static_cast<char>(event.code)) + sign;
}

// Pushes every event between two frames, then draws frames until nothing waits: what each frame
// was handed, one line per frame.
std::vector<std::string> frames_for(const std::string& events) {
    std::string current;
    // The callback appends each delivered event to `current`, space-separated, so `current` holds
    // exactly what one begin_frame handed on.
    InputQueue queue([&](const InputEvent& event) { current += (current.empty() ? "" : " ") + show(event); });
    std::vector<std::string> frames;
    std::istringstream words(events);
    std::string word;
    while (words >> word) {
        if (word == "|") {
            // A frame drawn while the user is still typing.
            queue.begin_frame();
            // std::exchange records the frame's events and leaves `current` empty for the next
            // frame.
            frames.push_back(std::exchange(current, ""));
            continue;
        }
        queue.push(parse(word));
    }
    // The first frame is always recorded, so empty input yields one empty frame; the cap of 100
    // makes a queue that never drains fail the test instead of looping forever.
    for (int guard = 0; guard < 100; ++guard) {
        queue.begin_frame();
        frames.push_back(std::exchange(current, ""));
        if (!queue.pending()) break;
    }
    return frames;
}

}  // namespace

TEST(InputQueue, OneChangeOfEachKeyPerFrameAndTextAfterKeysWaits) {
    struct Case {
        const char* what;
        const char* events;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"a press and release within one frame are seen in two", "a+ a-", {"a+", "a-"}},
        {"select all then delete: the shortcut is held for a frame, Backspace comes after",
         "C+ a+ a- C- B+ B-",
         {"C+ a+", "a- C- B+", "B-"}},
        {"Ctrl let go before its A: never in the frame the A went down", "C+ a+ C- a-", {"C+ a+", "C- a-"}},
        {"the same when the A comes a frame after the Ctrl", "C+ | a+ C- a-", {"C+", "a+", "C- a-"}},
        {"a shifted colon: the text waits, the Shift is let go after it", "S+ ;+ ': S- ;-", {"S+ ;+", "': S- ;-"}},
        {"typed text comes after the Backspace before it, never in its frame", "B+ B- x+ 'x x-",
         {"B+", "B- x+", "'x x-"}},
        {"text with nothing changed in its frame goes at once", "'x 'y", {"'x 'y"}},
        {"a repeat is no change", "a+ a* a* a-", {"a+ a* a*", "a-"}},
        {"a click is two frames, and text typed after it waits for the field to take focus",
         "L+ L- x+ 'x x-",
         {"L+", "L- x+", "'x x-"}},
        {"keys without a code are told apart by their scan code", "?7+ ?8+ ?7- ?8-", {"?7+ ?8+", "?7- ?8-"}},
        {"nothing waiting, nothing handed on", "", {""}},
    };
    // Traced for "C+ a+ a- C- B+ B-": the first frame takes C+ and a+; a- would be a second change
    // of a, so it and everything after it wait; the second frame takes a-, C- and B+, and B- waits
    // for a third.
    for (const Case& c : cases) EXPECT_EQ(frames_for(c.events), c.frames) << c.what;
}

TEST(InputQueue, EventsArrivingBetweenFramesJoinTheLineInOrder) {
    std::vector<std::string> seen;
    InputQueue queue([&](const InputEvent& event) { seen.push_back(show(event)); });
    queue.push(parse("a+"));
    queue.push(parse("a-"));
    // Pushing alone delivers nothing; events wait for begin_frame.
    EXPECT_TRUE(seen.empty()) << "nothing goes on before the frame asks";
    queue.begin_frame();
    queue.push(parse("b+"));
    queue.begin_frame();
    // b+ was pushed after the first frame and is delivered by the second, behind a+ and a-.
    EXPECT_EQ(seen, (std::vector<std::string>{"a+", "a-", "b+"}));
    EXPECT_FALSE(queue.pending());
}

TEST(InputQueue, AFullQueueHandsEverythingOnAtOnceInOrder) {
    std::vector<std::string> seen;
    InputQueue queue([&](const InputEvent& event) { seen.push_back(show(event)); });
    // Exactly kCapacity presses and releases of one key, which would normally go on one per frame;
    // none are delivered yet.
    for (std::size_t i = 0; i < InputQueue::kCapacity; ++i) queue.push(parse(i % 2 ? "a-" : "a+"));
    EXPECT_TRUE(seen.empty());
    queue.push(parse("'z"));
    // The push past capacity hands on every held event and the new one at once, in order, without
    // the one-change-per-frame spacing.
    ASSERT_EQ(seen.size(), InputQueue::kCapacity + 1);
    EXPECT_EQ(seen.front(), "a+");
    EXPECT_EQ(seen[1], "a-");
    EXPECT_EQ(seen.back(), "'z");
    EXPECT_FALSE(queue.pending());
}
