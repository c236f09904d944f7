// Twitch chat's IRC lines: tags, badges, names, bits, the lines that carry a chat message of the
// channel, the anonymous nick, and splitting the byte stream into lines.
#include <gtest/gtest.h>

#include "plugins/chatbot/irc_lines.h"

namespace quorrel {
namespace {

using Lines = std::vector<std::string>;

// A tagged PRIVMSG as Twitch sends it, with the tags given and the login "ann".
std::string privmsg(const std::string& tags, const std::string& text) {
    // The login "ann" appears in the prefix, so a case without a usable display-name expects "ann"
    // as the user.
    return "@" + tags + " :ann!ann@ann.tmi.twitch.tv PRIVMSG #mychannel :" + text + "\r\n";
}

// Flattens a parsed message to "[user] [text] bits" plus flags in the fixed order mod, sub, vip,
// reward, or gives "ignored" for none. For example: "[Ann B] [!Fog now] 0 vip".
std::string brief(const std::optional<ChatMessage>& m) {
    if (!m) return "ignored";
    std::string flags;
    if (m->moderator) flags += " mod";
    if (m->subscriber) flags += " sub";
    if (m->vip) flags += " vip";
    if (m->reward) flags += " reward";
    return "[" + m->user + "] [" + m->text + "] " + std::to_string(m->bits) + flags;
}

// Tags split on ';', and each tag splits at its first '=', so "d=x=y" keeps "x=y". A later
// duplicate wins, a tag with no '=' is dropped, an empty key is kept and escapes stay undecoded.
// That leaves five keys: a, b, d, e and "".
TEST(IrcLines, TagsAreSplitAndKeptRaw) {
    auto tags = chatbot_parse_irc_tags("a=1;b=;c;d=x=y;a=2;e=\\s\\:;=v");
    // The size is checked before any operator[], and "c" is probed with count, since operator[]
    // would insert a missing key.
    EXPECT_EQ(tags.size(), 5u);
    EXPECT_EQ(tags["a"], "2");
    EXPECT_EQ(tags["b"], "");
    EXPECT_EQ(tags.count("c"), 0u);
    EXPECT_EQ(tags["d"], "x=y");
    EXPECT_EQ(tags["e"], "\\s\\:");
    EXPECT_EQ(tags[""], "v");
    EXPECT_TRUE(chatbot_parse_irc_tags("").empty());
}

// A badge list holds comma-separated "name/version" items. The name must match exactly and
// case-sensitively, so "sub" misses "subscriber". A bare name matches, and a trailing comma is
// harmless.
TEST(IrcLines, BadgesAreComparedByName) {
    struct Case {
        const char* badges;
        const char* name;
        bool listed;
    };
    const Case cases[] = {
        {"moderator/1,subscriber/12", "subscriber", true},
        {"moderator/1", "moderator", true},
        {"vip", "vip", true},
        {"subscriber/3000", "sub", false},
        {"Moderator/1", "moderator", false},
        {"", "vip", false},
        {"founder/0,", "founder", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chatbot_badge_listed(c.badges, c.name), c.listed) << c.badges << " " << c.name;
}

// Controls go first, and the limit applies to what remains: two control bytes plus 30 'x' become
// 25 'x'.
TEST(IrcLines, ControlCharactersAreDroppedBeforeCounting) {
    EXPECT_EQ(chatbot_strip_control_chars("A\x01n\x7Fn\xC2\x85", 25), "Ann");  // U+0085 is a C1 control
    EXPECT_EQ(chatbot_strip_control_chars("\x01\x02" + std::string(30, 'x'), 25), std::string(25, 'x'));
    // With a limit of 2, four bytes (two 2-byte sequences) are kept and 'x' is dropped, so the
    // limit counts characters, not bytes.
    EXPECT_EQ(chatbot_strip_control_chars("\xC3\xA9\xC2\xA0x", 2), "\xC3\xA9\xC2\xA0");  // U+00A0 is kept
}

// Only ASCII digits with at most one leading '+' count. Any other character, sign or space gives
// 0, as does any value above 18446744073709551615, the uint64 maximum. Leading zeros are accepted.
TEST(IrcLines, BitsTags) {
    struct Case {
        const char* tag;
        uint64_t bits;
    };
    const Case cases[] = {
        {"250", 250},
        {"+250", 250},
        {"+500", 500},
        {"-5", 0},
        {"abc", 0},
        {"", 0},
        {"+", 0},
        {"++5", 0},
        {"+-5", 0},
        {"5 ", 0},
        {" 5", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
        {"007", 7},
    };
    for (const auto& c : cases) EXPECT_EQ(chatbot_read_bits(c.tag), c.bits) << c.tag;
}

// Only tagged PRIVMSG lines with text become messages. Shared chat is dropped when its non-empty
// source-room-id differs from room-id or has no room-id to match. The user is the display-name
// when its only escape is \s (decoded to a space) and it is not blank; otherwise it is the login,
// cut to 25 characters after controls are dropped. mod comes from mod exactly "1" or a broadcaster
// badge, sub also comes from founder, and reward from a non-empty custom-reward-id.
TEST(IrcLines, ChatMessagesFromLines) {
    const std::string thirty(30, 'L');
    struct Case {
        const char* name;
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"vip with an escaped space", privmsg("badges=vip/1;display-name=Ann\\sB", "!Fog now"),
         "[Ann B] [!Fog now] 0 vip"},
        {"other escapes fall back to the login", privmsg("display-name=Ann\\:B", "hi"), "[ann] [hi] 0"},
        {"blank display name", privmsg("display-name=\\s\\s", "hi"), "[ann] [hi] 0"},
        {"no display name", privmsg("badges=", "hi"), "[ann] [hi] 0"},
        {"no prefix and no name", "@badges= ann PRIVMSG #c :hi\r\n", "[] [hi] 0"},
        {"PRIVMSG right after the tags", "@badges= PRIVMSG #c :hi\r\n", "ignored"},
        {"prefix without !", "@a=1 :ann PRIVMSG #c :hi\r\n", "[ann PRIVMSG #c :hi] [hi] 0"},
        {"name cut to 25", privmsg("display-name=" + thirty, "x"), "[" + std::string(25, 'L') + "] [x] 0"},
        {"controls dropped before the cut", privmsg("display-name=\x01\x02" + thirty, "x"),
         "[" + std::string(25, 'L') + "] [x] 0"},
        {"text trimmed", privmsg("a=1", "  !scare  \t"), "[ann] [!scare] 0"},
        {"only LF", "@a=1 :ann!ann PRIVMSG #c :hi\n", "[ann] [hi] 0"},
        {"no line end", "@a=1 :ann!ann PRIVMSG #c :hi", "[ann] [hi] 0"},
        {"bits +500", privmsg("bits=+500", "Cheer500"), "[ann] [Cheer500] 500"},
        {"bits -5", privmsg("bits=-5", "x"), "[ann] [x] 0"},
        {"mod tag without badge", privmsg("mod=1", "x"), "[ann] [x] 0 mod"},
        {"broadcaster with mod 0", privmsg("badges=broadcaster/1;mod=0", "x"), "[ann] [x] 0 mod"},
        {"mod tag must be exactly 1", privmsg("mod=01", "x"), "[ann] [x] 0"},
        {"founder is a subscriber", privmsg("badges=founder/0", "x"), "[ann] [x] 0 sub"},
        {"redemption", privmsg("custom-reward-id=abc", "x"), "[ann] [x] 0 reward"},
        {"empty reward id", privmsg("custom-reward-id=", "x"), "[ann] [x] 0"},
        {"shared chat from another room", privmsg("source-room-id=1;room-id=2", "!scare"), "ignored"},
        {"shared chat without a room", privmsg("source-room-id=1", "!scare"), "ignored"},
        {"shared chat from this room", privmsg("source-room-id=2;room-id=2", "!scare"), "[ann] [!scare] 0"},
        {"empty source room", privmsg("source-room-id=;room-id=2", "!scare"), "[ann] [!scare] 0"},
        {"USERNOTICE", "@a=1 :tmi.twitch.tv USERNOTICE #c :hi\r\n", "ignored"},
        {"ROOMSTATE", "@room-id=2 :tmi.twitch.tv ROOMSTATE #c\r\n", "ignored"},
        {"PRIVMSG without text", "@a=1 :ann!ann PRIVMSG #c\r\n", "ignored"},
        {"no space after the tags", "@a=1\r\n", "ignored"},
        {"untagged", ":ann!ann PRIVMSG #c :hi\r\n", "ignored"},
        {"empty text", privmsg("a=1", ""), "[ann] [] 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(brief(chatbot_read_chat_line(c.line)), c.expected) << c.name;
}

// Every case fits 10000 + ms % 80000. 1,700,000,012,345 % 80000 is 12345, giving 22345, and 80000
// wraps to 0, giving 10000. The suffix therefore stays within 10000 to 89999.
TEST(IrcLines, AnonymousNickFromTheClock) {
    EXPECT_EQ(chatbot_anonymous_nick(80'000), "justinfan10000");  // 00:01:20.000 on 1 January 1970
    EXPECT_EQ(chatbot_anonymous_nick(79'999), "justinfan89999");
    EXPECT_EQ(chatbot_anonymous_nick(0), "justinfan10000");
    EXPECT_EQ(chatbot_anonymous_nick(1'700'000'012'345), "justinfan22345");
}

// Complete lines come out with their terminator, and a lone "\n" is a line of its own. The
// unfinished tail stays buffered: "@x" is the 2 pending bytes, joined to the next receive.
TEST(IrcLines, BytesBecomeLinesInOrder) {
    IrcLineReader reader;
    Lines lines;
    reader.receive("PING :a\r\n@x", lines);
    EXPECT_EQ(lines, (Lines{"PING :a\r\n"}));
    EXPECT_EQ(reader.pending_bytes(), 2u);
    reader.receive("=1 :ann PRIVMSG #c :hi\r\n\n:tmi 001\r\n", lines);
    EXPECT_EQ(lines, (Lines{"PING :a\r\n", "@x=1 :ann PRIVMSG #c :hi\r\n", "\n", ":tmi 001\r\n"}));
    EXPECT_EQ(reader.pending_bytes(), 0u);
}

// The cap counts the bytes before the line feed. A line of exactly kIrcMaxLineBytes plus "\n" is
// kept at cap + 1 bytes, while one byte more drops the whole line.
TEST(IrcLines, ALineOverTheCapIsDroppedWholeAndTheNextIsRead) {
    IrcLineReader reader;
    Lines lines;
    const std::string just_fits(kIrcMaxLineBytes, 'a');
    reader.receive(just_fits + "\n", lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), kIrcMaxLineBytes + 1);

    lines.clear();
    // A peer that sends more than the cap without a line feed, in pieces.
    for (int i = 0; i < 100; ++i) reader.receive(std::string(4096, 'b'), lines);
    EXPECT_TRUE(lines.empty());
    // Feeding 409,600 bytes with no line feed keeps the buffer within the cap instead of growing
    // it. The "bbb\r\n" that follows only ends the dropped line, so "PING :x" is the next line
    // out.
    EXPECT_LE(reader.pending_bytes(), kIrcMaxLineBytes);
    reader.receive("bbb\r\nPING :x\r\n", lines);
    EXPECT_EQ(lines, (Lines{"PING :x\r\n"}));

    lines.clear();
    reader.receive(std::string(kIrcMaxLineBytes + 1, 'c') + "\nnext\n", lines);
    EXPECT_EQ(lines, (Lines{"next\n"}));
}

// silent_read answers true for kIrcMaxSilentReads reads in a row without a complete line, and
// false on the next. A complete line restarts the count, as the fresh reader shows with a second
// full run after the PING.
TEST(IrcLines, SilenceCountsUntilALineArrives) {
    IrcLineReader reader;
    Lines lines;
    for (unsigned i = 0; i < kIrcMaxSilentReads; ++i) ASSERT_TRUE(reader.silent_read()) << i;
    // Bytes of a line that is not complete yet do not count as a word.
    reader.receive("PIN", lines);
    EXPECT_FALSE(reader.silent_read());

    IrcLineReader fresh;
    for (unsigned i = 0; i < kIrcMaxSilentReads; ++i) ASSERT_TRUE(fresh.silent_read());
    fresh.receive("PING :x\r\n", lines);
    for (unsigned i = 0; i < kIrcMaxSilentReads; ++i) ASSERT_TRUE(fresh.silent_read()) << i;
    EXPECT_FALSE(fresh.silent_read());
}

}  // namespace
}  // namespace quorrel
