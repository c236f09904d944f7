// Twitch chat as the chat connection receives it: the bytes are cut into reads (the input's first
// byte chooses their size) and collected into lines; each whole, valid line goes through the
// reading of a tagged PRIVMSG and, when it carries a message, through the default rules. However
// the reads fall, the lines are the same as from one read, none is over the cap, and a message's
// viewer name and text are valid UTF-8 with the name at most 25 characters.
#include "fuzz_input.h"
#include "plugins/chatbot/chatbot_rules.h"
#include "plugins/chatbot/irc_lines.h"
#include "text/utf8.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t read_size = 1 + data[0] % 64;
    const std::string_view stream = fuzz::input_text(data + 1, size - 1);

    std::vector<std::string> whole;
    IrcLineReader once;
    once.receive(stream, whole);

    std::vector<std::string> lines;
    IrcLineReader reader;
    for (size_t at = 0; at < stream.size(); at += read_size) reader.receive(stream.substr(at, read_size), lines);
    fuzz::require(lines == whole, "the lines do not depend on how the reads fall");
    fuzz::require(reader.pending_bytes() <= kIrcMaxLineBytes, "a pending line keeps the cap");

    const Json settings = chatbot_default_settings();
    CooldownBook book;
    uint64_t now_ms = 1'700'000'000'000;
    for (const std::string& line : lines) {
        fuzz::require(!line.empty() && line.back() == '\n' && line.size() <= kIrcMaxLineBytes + 1,
                      "lines end with their line feed and keep the cap");
        if (!utf8_is_valid(line)) continue;  // the session ends there
        auto message = chatbot_read_chat_line(line);
        if (!message) continue;
        fuzz::require(utf8_is_valid(message->user) && utf8_is_valid(message->text), "messages are valid UTF-8");
        fuzz::require(utf8_length(message->user) <= 25, "viewer names keep their limit");
        for (const Json& event : chatbot_match_message(*message, settings, now_ms, book))
            fuzz::require(event.is_object() && json_get_string(event, "type"), "events have a type");
        now_ms += 1000;
    }
    return 0;
}
