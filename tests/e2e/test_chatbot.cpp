// The chat bot in the real program, reading a stand-in Twitch chat server that the test hook
// QUORREL_TWITCH_IRC names: the exact login, PONGs, chat lines to /events, the reconnect after a
// close with its cooldowns kept, and the start refused for a channel that is no Twitch login.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/fake_irc_server.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "util/json.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const std::string kPong = "PONG :tmi.twitch.tv\r\n";

std::string privmsg(const std::string& tags, const std::string& login, const std::string& text) {
    return "@" + tags + " :" + login + "!" + login + "@" + login + ".tmi.twitch.tv PRIVMSG #mychannel :" + text +
           "\r\n";
}
const std::string kScare = privmsg("badges=subscriber/12;display-name=Ann\\sB;room-id=2", "ann", "!SCARE now");

// Whether `bytes` is exactly the anonymous login to #mychannel, with a nick from 10000 to 89999.
bool is_login(const std::string& bytes) {
    const std::string head = "CAP REQ :twitch.tv/tags twitch.tv/commands\r\nNICK justinfan";
    const std::string tail = "\r\nJOIN #mychannel\r\n";
    if (bytes.size() != head.size() + 5 + tail.size() || !bytes.starts_with(head) || !bytes.ends_with(tail))
        return false;
    const std::string number = bytes.substr(head.size(), 5);
    if (number.find_first_not_of("0123456789") != std::string::npos) return false;
    return number >= "10000" && number <= "89999";
}

class Chatbot : public ProgramSuite {
protected:
    Chatbot() : ProgramSuite("chatbot-e2e") {}

    void start(const Json& chatbot) {
        start_program(Json{{"chatbot", chatbot}},
                      {{"HOME", m_root.path().string()}, {"QUORREL_TWITCH_IRC", m_irc.address()}});
    }

    // The next chat event on /events as sent, without its id and time; only call it when one is due.
    std::string next_chat_event() {
        while (auto event = m_events->next_event(20s)) {
            if (!(*event)["type"].is_string()) continue;
            if (!(*event)["type"].get<std::string>().starts_with("chat.")) continue;
            event->erase("id");
            event->erase("at");
            return json_dump(*event);
        }
        return "no chat event";
    }

    // Whether connection `index` has sent exactly `bytes` (so far, and after a while).
    bool sent_exactly(std::size_t index, const std::function<bool(const std::string&)>& expected) {
        return m_irc.wait_received(index, expected) && expected(m_irc.received(index));
    }

    peers::FakeIrcServer m_irc;
};

TEST_F(Chatbot, ReadsChatTurnsCommandsIntoEventsAndComesBackAfterAClose) {
    start(Json{{"enabled", true}, {"channel", "  #MyChannel "}});
    ASSERT_TRUE(m_irc.wait_connections(1, 30s)) << m_program->err_so_far();
    ASSERT_TRUE(sent_exactly(0, is_login)) << m_irc.received(0);
    const std::string login = m_irc.received(0);

    // PINGs get the fixed PONG, also when one comes in two parts a second apart; nothing else is sent.
    m_irc.send(0, "PING :x\r\n");
    ASSERT_TRUE(m_irc.wait_received(0, [&](const std::string& r) { return r == login + kPong; })) << m_irc.received(0);
    m_irc.send(0, "PI");
    std::this_thread::sleep_for(1200ms);
    m_irc.send(0, "NG :x\r\n");
    ASSERT_TRUE(m_irc.wait_received(0, [&](const std::string& r) { return r == login + kPong + kPong; }))
        << m_irc.received(0);

    m_irc.send(0, kScare);
    EXPECT_EQ(
        next_chat_event(),
        R"({"type":"chat.scare","source":"chatbot","title":"Ann B sent a scare","data":{"user":"Ann B","screen":"jumpscare"}})");
    // Held by the cooldown; shared chat from another room; a cheer of -5: nothing. Then a cheer of
    // +500 from a long display name, and a name with an escape other than a space: the login.
    m_irc.send(0, kScare);
    m_irc.send(0, privmsg("badges=moderator/1;source-room-id=1;room-id=2", "cy", "!hands"));
    m_irc.send(0, privmsg("bits=-5;display-name=Dee", "dee", "Cheer-5"));
    const std::string long_name(30, 'E');
    m_irc.send(0, privmsg("bits=+500;display-name=" + long_name, "eve", "Cheer500"));
    EXPECT_EQ(next_chat_event(), R"({"type":"chat.bits","source":"chatbot","title":")" + long_name.substr(0, 25) +
                                     R"( cheered 500","data":{"user":")" + long_name.substr(0, 25) +
                                     R"(","screen":"crack"}})");
    m_irc.send(0, privmsg("display-name=Fay\\:x", "fay", "!blood"));
    EXPECT_EQ(
        next_chat_event(),
        R"({"type":"chat.blood","source":"chatbot","title":"fay spilled blood","data":{"user":"fay","screen":"blood"}})");

    // The fake closes: a full login again about 10 s later, with the cooldowns kept.
    const auto closed_at = std::chrono::steady_clock::now();
    m_irc.close(0);
    ASSERT_TRUE(m_irc.wait_connections(2, 40s));
    EXPECT_GE(std::chrono::steady_clock::now() - closed_at, 9s);
    ASSERT_TRUE(sent_exactly(1, is_login)) << m_irc.received(1);
    m_irc.send(1, kScare);
    m_irc.send(1, privmsg("display-name=Gus", "gus", "!hands"));
    EXPECT_EQ(
        next_chat_event(),
        R"({"type":"chat.hands","source":"chatbot","title":"Gus let them in","data":{"user":"Gus","screen":"blood-hand"}})");

    // A line that is not UTF-8 ends the connection.
    m_irc.send(1, privmsg("display-name=Hal", "hal", "!fog \xFF"));
    EXPECT_TRUE(m_irc.wait_client_closed(1));
}

TEST_F(Chatbot, PausedReadsChatAndFiresNothing) {
    start(Json{{"enabled", true}, {"channel", "mychannel"}, {"paused", true}});
    ASSERT_TRUE(m_irc.wait_connections(1, 30s)) << m_program->err_so_far();
    ASSERT_TRUE(sent_exactly(0, is_login));
    // The lines are read in order: once the PING is answered, the scare before it has been handled.
    m_irc.send(0, privmsg("badges=broadcaster/1", "me", "!scare") + "PING :x\r\n");
    ASSERT_TRUE(m_irc.wait_received(0, [&](const std::string& r) { return r.ends_with(kPong); }));
    m_irc.send(0, "PING :y\r\n");
    ASSERT_TRUE(m_irc.wait_received(0, [&](const std::string& r) { return r.ends_with(kPong + kPong); }));
    auto feed = peers::http_exchange(m_port, peers::raw_request("GET", "/feed.json", {"Host: 127.0.0.1"}));
    ASSERT_TRUE(feed && feed->status == 200);
    EXPECT_EQ(feed->body.find("chat."), std::string::npos) << feed->body;
}

TEST_F(Chatbot, AChannelThatIsNoTwitchLoginIsRefused) {
    start(Json{{"enabled", true}, {"channel", "ab"}});
    const std::string line =
        "[chatbot] ERROR did not start: set channel to your Twitch login (letters, digits and _)\n";
    EXPECT_TRUE(peers::wait_until([&] { return m_program->err_so_far().find(line) != std::string::npos; }, 30s))
        << m_program->err_so_far();
    EXPECT_FALSE(m_irc.wait_connections(1, 1s));
}

}  // namespace
