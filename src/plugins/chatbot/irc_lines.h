#pragma once
// Reading Twitch chat's IRC lines: splitting the byte stream into lines (with a cap, so a peer that
// never sends a line feed cannot fill the memory), and turning a tagged PRIVMSG of the channel into
// a ChatMessage. Pure functions, kept apart from the connection so that every odd line can be tried
// in a table.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/chatbot/chatbot_matching.h"

namespace quorrel {

// A line longer than this (without its line feed) is dropped whole, up to its line feed.
inline constexpr std::size_t kIrcMaxLineBytes = 64 * 1024;
// Reads that time out in a row (one second each) before the connection counts as dead.
inline constexpr unsigned kIrcMaxSilentReads = 600;

// The IRCv3 tag section ("a=1;b=2", without the "@") as a map of name to raw value. Pieces without
// "=" are skipped; a later piece replaces an earlier one of the same name. Escapes stay as sent.
std::map<std::string, std::string> chatbot_parse_irc_tags(std::string_view section);

// Whether the "badges" tag ("moderator/1,subscriber/12") names `name` (compared exactly).
bool chatbot_badge_listed(std::string_view badges, std::string_view name);

// The text without control characters (code points 0 to 31 and 127 to 159), cut to `limit`
// characters. The text must be valid UTF-8.
std::string chatbot_strip_control_chars(std::string_view text, std::size_t limit);

// The bits tag as a number: decimal digits with an optional leading "+"; 0 for anything else,
// a negative or too large number included.
uint64_t chatbot_read_bits(std::string_view tag);

// The message a line carries when it is a tagged PRIVMSG that belongs to the channel; none for
// every other line. `line` is one whole line as read (valid UTF-8, line feed included or not).
std::optional<ChatMessage> chatbot_read_chat_line(std::string_view line);

// The throw-away anonymous login name: "justinfan" and (now_ms mod 80000) + 10000.
std::string chatbot_anonymous_nick(uint64_t now_ms);

// Collects received bytes into lines and counts silent reads.
class IrcLineReader {
public:
    // Appends bytes just received. Complete lines (line feed included) are added to `lines`.
    void receive(std::string_view bytes, std::vector<std::string>& lines);
    // A read that timed out. False once more than kIrcMaxSilentReads have timed out in a row.
    bool silent_read();
    // The part of a line received so far.
    std::size_t pending_bytes() const { return m_line.size(); }

private:
    std::string m_line;
    bool m_discarding = false;  // inside a line over the cap: dropped up to its line feed
    unsigned m_silent_reads = 0;
};

}  // namespace quorrel
