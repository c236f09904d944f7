/*
 * Turns raw chat bytes into lines, and tagged PRIVMSG lines into ChatMessage values. IrcLineReader
 * gathers bytes across reads, cuts them at each line feed, drops lines over kIrcMaxLineBytes, and
 * resets its silent-read count whenever a line ends. chatbot_read_chat_line splits a line into its
 * tag section and the rest, and filters out shared-chat messages from other rooms. It then fills
 * the message from the helper parsers: the name from "display-name" or the prefix login, the bits,
 * the badges and the reward id.
 */
#include "plugins/chatbot/irc_lines.h"

#include <charconv>

#include "text/unicode.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// Names are cut to this many code points once control characters are removed.
constexpr std::size_t kNameMaxChars = 25;

// A missing tag and an empty one both give "".
std::string tag_or_empty(const std::map<std::string, std::string>& tags, const char* name) {
    auto it = tags.find(name);
    return it == tags.end() ? std::string() : it->second;
}

// The display name with its space escape decoded; empty when it is missing or holds any other
// escape (such a name cannot be shown as sent, so the login stands in).
std::string display_name(const std::map<std::string, std::string>& tags) {
    std::string name = tag_or_empty(tags, "display-name");
    std::string decoded;
    decoded.reserve(name.size());
    // Only "\s" is decoded, so "Ann\sB" becomes "Ann B". A trailing lone backslash or any other
    // escape stays, and the check below then rejects the name.
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == 's') {
            decoded += ' ';
            ++i;
        } else {
            decoded += name[i];
        }
    }
    // Trimming after decoding means a name made only of "\s" escapes becomes empty and falls back
    // to the login.
    std::string trimmed(trim_unicode_whitespace(decoded));
    if (trimmed.find('\\') != std::string::npos) return {};
    return trimmed;
}

// The login from the prefix ":ann!ann@ann.tmi.twitch.tv PRIVMSG ...": the text after the colon up
// to the first "!".
std::string prefix_login(std::string_view rest) {
    if (rest.empty() || rest[0] != ':') return {};
    rest.remove_prefix(1);
    // With no "!", find returns npos and substr keeps everything up to the end of the line.
    return std::string(rest.substr(0, rest.find('!')));
}

}  // namespace

std::map<std::string, std::string> chatbot_parse_irc_tags(std::string_view section) {
    std::map<std::string, std::string> tags;
    while (true) {
        // For example, "a=1;b;a=2" gives {"a": "2"}: "b" has no "=" and the second "a" overwrites
        // the first. An empty section gives an empty map.
        const std::size_t end = section.find(';');
        std::string_view piece = section.substr(0, end);
        if (const std::size_t eq = piece.find('='); eq != std::string_view::npos)
            tags[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
        if (end == std::string_view::npos) break;
        section.remove_prefix(end + 1);
    }
    return tags;
}

bool chatbot_badge_listed(std::string_view badges, std::string_view name) {
    while (true) {
        const std::size_t end = badges.find(',');
        std::string_view item = badges.substr(0, end);
        // The part before "/" must match exactly, so "moderator/1" matches "moderator" but
        // "moderators/1" does not.
        if (item.substr(0, item.find('/')) == name) return true;
        if (end == std::string_view::npos) return false;
        badges.remove_prefix(end + 1);
    }
}

std::string chatbot_strip_control_chars(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t kept = 0;
    std::size_t i = 0;
    // The limit counts kept code points, not bytes, and the loop stops once `limit` are kept, so
    // the rest of the text is never decoded.
    while (i < text.size() && kept < limit) {
        const Utf8Step step = utf8_decode_next(text.substr(i));
        const char32_t c = step.code_point;
        // C0 controls, DEL and the C1 range are dropped; each one still advances `i` by its
        // encoded length.
        const bool control = c <= 31 || (c >= 127 && c <= 159);
        if (!control) {
            utf8_append(out, c);
            ++kept;
        }
        i += step.length;
    }
    return out;
}

uint64_t chatbot_read_bits(std::string_view tag) {
    if (!tag.empty() && tag[0] == '+') tag.remove_prefix(1);
    // The first-digit check makes "-5" and "++5" give 0. In other examples, "+100" gives 100,
    // "12a" fails the end check below, and a value above 2^64-1 makes from_chars report out of
    // range, which also gives 0.
    if (tag.empty() || tag[0] < '0' || tag[0] > '9') return 0;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(tag.data(), tag.data() + tag.size(), value);
    if (error != std::errc() || end != tag.data() + tag.size()) return 0;
    return value;
}

std::optional<ChatMessage> chatbot_read_chat_line(std::string_view line) {
    if (line.empty() || line[0] != '@') return std::nullopt;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    // The tag section lies between "@" and the first space: "@a=1 :ann!ann@x PRIVMSG #c :hi" gives
    // "a=1".
    const std::string_view section = line.substr(1, space - 1);
    const std::string_view rest = line.substr(space + 1);

    const std::size_t privmsg = rest.find(" PRIVMSG #");
    if (privmsg == std::string_view::npos) return std::nullopt;
    // The body starts after the first " :" that follows " PRIVMSG #", so the channel name is
    // skipped and colons inside the text stay in it.
    const std::size_t colon = rest.find(" :", privmsg);
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view body = rest.substr(colon + 2);
    while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);

    const auto tags = chatbot_parse_irc_tags(section);
    // Shared chat: a message that reaches the channel from another channel's room is not ours.
    const std::string source_room = tag_or_empty(tags, "source-room-id");
    // A message carrying "source-room-id" is kept only when "room-id" is present and equal to it;
    // messages without "source-room-id" pass.
    if (!source_room.empty() && (tags.find("room-id") == tags.end() || tags.at("room-id") != source_room))
        return std::nullopt;

    const std::string badges = tag_or_empty(tags, "badges");
    std::string name = display_name(tags);
    if (name.empty()) name = prefix_login(rest);

    ChatMessage message;
    message.user = chatbot_strip_control_chars(name, kNameMaxChars);
    message.text = std::string(trim_unicode_whitespace(body));
    message.bits = chatbot_read_bits(tag_or_empty(tags, "bits"));
    // The broadcaster counts as a moderator, and a "mod" tag of "1" counts even without a badge.
    message.moderator = chatbot_badge_listed(badges, "moderator") || chatbot_badge_listed(badges, "broadcaster") ||
                        tag_or_empty(tags, "mod") == "1";
    message.subscriber = chatbot_badge_listed(badges, "subscriber") || chatbot_badge_listed(badges, "founder");
    message.vip = chatbot_badge_listed(badges, "vip");
    // Any non-empty "custom-reward-id" marks the message as a reward redemption.
    message.reward = !tag_or_empty(tags, "custom-reward-id").empty();
    return message;
}

// For example, now_ms 1234567 gives 1234567 % 80000 = 34567, plus 10000 = 44567, so
// "justinfan44567". The number always lies between 10000 and 89999.
std::string chatbot_anonymous_nick(uint64_t now_ms) { return "justinfan" + std::to_string(now_ms % 80000 + 10000); }

void IrcLineReader::receive(std::string_view bytes, std::vector<std::string>& lines) {
    while (!bytes.empty()) {
        const std::size_t feed = bytes.find('\n');
        const std::string_view part = bytes.substr(0, feed);
        // While discarding, bytes are ignored up to the next line feed.
        if (!m_discarding) {
            m_line.append(part);
            // The cap is checked after appending, so a line spread over many reads is dropped as
            // soon as its stored part exceeds 65536 bytes.
            if (m_line.size() > kIrcMaxLineBytes) {
                m_line.clear();
                m_discarding = true;
            }
        }
        // With no line feed left, the partial line stays in m_line for the next call.
        if (feed == std::string_view::npos) return;
        // A whole line has arrived (a dropped one too): the peer is alive.
        m_silent_reads = 0;
        if (m_discarding) {
            m_discarding = false;
        } else {
            // Lines keep their line feed, and the "\r" of a "\r\n" ending stays as well.
            m_line += '\n';
            lines.push_back(std::move(m_line));
        }
        m_line.clear();
        bytes.remove_prefix(feed + 1);
    }
}

bool IrcLineReader::silent_read() {
    ++m_silent_reads;
    // Only a completed line in receive resets the count, so 600 time-outs in a row still return
    // true and the 601st returns false.
    return m_silent_reads <= kIrcMaxSilentReads;
}

}  // namespace quorrel
