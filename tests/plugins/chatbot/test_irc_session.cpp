// One chat connection against a stand-in Twitch chat server on 127.0.0.1: the login bytes, PONGs,
// chat lines to events, and every way a connection ends.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "peers/fake_irc_server.h"
#include "peers/wait_until.h"
#include "plugins/chatbot/chatbot_fixture.h"
#include "plugins/chatbot/irc_session.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using namespace testing_chatbot;

// Everything sent before the nick's digits. The test reads the five digits that follow and expects
// the JOIN line right after them.
const std::string kLogin = "CAP REQ :twitch.tv/tags twitch.tv/commands\r\nNICK justinfan";

// Uppercase "!SCARE" with a trailing word still fires chat.scare below, and "Ann\sB" arrives as
// the user "Ann B". room-id 2 matches no source-room-id, so the line counts as this room's.
std::string scare_line(const std::string& badges = "subscriber/12") {
    return "@badges=" + badges +
           ";display-name=Ann\\sB;room-id=2 :ann!ann@ann.tmi.twitch.tv PRIVMSG #mychannel :!SCARE now\r\n";
}

// One session on its own thread, against the fake; the test owns the thread and joins it.
class IrcSession : public ::testing::Test {
protected:
    // m_context is replaced, so m_events is taken again from the new bus before the thread starts.
    // The thread gets its own copies of settings and the endpoint. start returns only once the
    // server has the JOIN line, so every test begins logged in.
    void start(Json settings = chatbot_settings()) {
        m_context = chatbot_context(m_dir, settings);
        m_events = bus_subscribe(m_context.bus);
        auto endpoint = chatbot_read_irc_endpoint(m_server.address());
        ASSERT_TRUE(endpoint);
        m_thread = std::thread([this, settings, endpoint = *endpoint] {
            // m_result is written only on the session thread; ended reads it after join, which
            // orders the write before the read.
            m_result = chatbot_run_irc_session(m_context, settings, "mychannel", m_stop, m_book, endpoint);
            m_ended = true;
        });
        ASSERT_TRUE(m_server.wait_received(
            0, [](const std::string& r) { return r.find("JOIN #mychannel\r\n") != std::string::npos; }));
    }
    void TearDown() override {
        // Setting the stop flag first lets the session return, so the join cannot hang. The
        // joinable check skips a thread that ended already joined.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // The session's end: its error text, "stopped" for none, or "running".
    std::string ended(std::chrono::milliseconds limit = 10s) {
        // "running" leaves the thread unjoined, so TearDown still joins it.
        if (!peers::wait_until([&] { return m_ended.load(); }, limit)) return "running";
        m_thread.join();
        return m_result ? *m_result : "stopped";
    }
    std::string after_login() {
        const std::string all = m_server.received(0);
        const auto join = all.find("JOIN #mychannel\r\n");
        // 17 is the length of "JOIN #mychannel\r\n". Without a JOIN, the whole received text is
        // returned.
        return join == std::string::npos ? all : all.substr(join + 17);
    }

    peers::TempFolder m_dir{"chatbot-session"};
    peers::FakeIrcServer m_server;
    PluginContext m_context = chatbot_context(m_dir, Json::object());
    // This first subscription is to the bus of the empty-settings context; start subscribes again.
    Receiver<EventPtr> m_events = bus_subscribe(m_context.bus);
    CooldownBook m_book;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
    std::optional<std::string> m_result;
    // Declared last, so it is destroyed first, but it must already be joined by then. Destroying a
    // joinable std::thread terminates the program, which is why TearDown joins it.
    std::thread m_thread;
};

// Every PING, whatever its argument, gets the same "PONG :tmi.twitch.tv". That includes a bare
// "PING" and one split across a pause, and nothing else is sent after the JOIN.
TEST_F(IrcSession, LogsInAnonymouslyAndAnswersEveryPingWithTheFixedPong) {
    start();
    const std::string login = m_server.received(0);
    ASSERT_TRUE(login.starts_with(kLogin)) << login;
    // The nick's digits run from the end of kLogin to the next CRLF.
    const std::string nick = login.substr(kLogin.size(), login.find("\r\n", kLogin.size()) - kLogin.size());
    ASSERT_EQ(nick.size(), 5u) << nick;
    EXPECT_GE(std::stoi(nick), 10000);
    EXPECT_LE(std::stoi(nick), 89999);
    EXPECT_EQ(login, kLogin + nick + "\r\nJOIN #mychannel\r\n");
    EXPECT_TRUE(peers::wait_until([&] { return status_of(m_context.bus) == "ok reading #mychannel"; }));

    m_server.send(0, "PING :x\r\n");
    ASSERT_TRUE(m_server.wait_received(0, [](const std::string& r) { return r.ends_with("PONG :tmi.twitch.tv\r\n"); }));
    // Split over more than a second of silence: the first half waits in the buffer.
    m_server.send(0, "PI");
    std::this_thread::sleep_for(1500ms);
    m_server.send(0, "NG :tmi.twitch.tv\r\n");
    ASSERT_TRUE(m_server.wait_received(
        0, [](const std::string& r) { return r.ends_with("PONG :tmi.twitch.tv\r\nPONG :tmi.twitch.tv\r\n"); }));
    // A three-letter line, a JOIN echo and numerics get no answer; a line over 64 KiB is dropped
    // whole and the connection goes on.
    m_server.send(0,
                  "PIN\r\n:tmi.twitch.tv 001 justinfan1 :Welcome\r\n" + std::string(70 * 1024, 'P') + "\r\nPING\r\n");
    const std::string pong = "PONG :tmi.twitch.tv\r\n";
    // Three PONGs in all, so of that batch only the bare "PING" was answered.
    ASSERT_TRUE(m_server.wait_received(0, [&](const std::string& r) { return r.ends_with(pong + pong + pong); }));
    EXPECT_EQ(after_login(), "PONG :tmi.twitch.tv\r\nPONG :tmi.twitch.tv\r\nPONG :tmi.twitch.tv\r\n");
    // After 200 ms the session is still alive, so none of those lines ended it.
    EXPECT_EQ(ended(200ms), "running");
    m_stop = true;
    EXPECT_EQ(ended(), "stopped");
}

// Order matters here. The second scare is sent before bob's line, so the blood event coming next
// shows the repeat fired nothing. The final check for no event covers the dropped shared-chat line
// and Dee's cheer, whose -5 reads as 0 bits.
TEST_F(IrcSession, ChatLinesBecomeEventsOnceEachCooldown) {
    start();
    m_server.send(0, scare_line());
    EXPECT_EQ(next_event(m_events), R"(chatbot|chat.scare|Ann B sent a scare|{"user":"Ann B","screen":"jumpscare"})");
    // The same again is held by the 300 s cooldown; a line split by a pause completes later.
    m_server.send(0, scare_line());
    // display-name is empty, so the login "bob" names the user.
    m_server.send(0, "@badges=;display-name=;room-id=2 :bob!bob@bob PRI");
    std::this_thread::sleep_for(1200ms);
    m_server.send(0, "VMSG #mychannel :!blood\r\n");
    EXPECT_EQ(next_event(m_events), R"(chatbot|chat.blood|bob spilled blood|{"user":"bob","screen":"blood"})");
    // Shared chat from another room is dropped; cheers of +500 and -5.
    m_server.send(0, "@badges=moderator/1;source-room-id=1;room-id=2 :cy!cy@cy PRIVMSG #mychannel :!hands\r\n");
    m_server.send(0, "@bits=-5;display-name=Dee :dee!dee@dee PRIVMSG #mychannel :Cheer-5\r\n");
    // The 30-letter display name arrives cut to 25 in the event.
    m_server.send(0, "@bits=+500;display-name=" + std::string(30, 'E') + " :e!e@e PRIVMSG #mychannel :Cheer500\r\n");
    EXPECT_EQ(next_event(m_events), "chatbot|chat.bits|" + std::string(25, 'E') + " cheered 500|{\"user\":\"" +
                                        std::string(25, 'E') + "\",\"screen\":\"crack\"}");
    EXPECT_EQ(next_event(m_events, 300ms), "none");
}

// While paused, chat is still read and PINGs are answered, but no event fires and the cooldown
// book stays empty.
TEST_F(IrcSession, PausedReadsChatButFiresNothing) {
    Json settings = chatbot_settings();
    settings["paused"] = true;
    start(settings);
    EXPECT_TRUE(peers::wait_until([&] { return status_of(m_context.bus) == "ok reading #mychannel (paused)"; }));
    // The PONG can only come once the scare line before the PING was handled, so the checks after
    // it do not run early.
    m_server.send(0, scare_line("broadcaster/1") + "PING :x\r\n");
    ASSERT_TRUE(m_server.wait_received(0, [](const std::string& r) { return r.ends_with("PONG :tmi.twitch.tv\r\n"); }));
    EXPECT_EQ(next_event(m_events, 300ms), "none");
    EXPECT_TRUE(m_book.empty());
}

// Each case has its own server, context and session thread, and no partial scare line ever becomes
// an event. A close gives the session's own text; a reset gives the system's error text.
TEST_F(IrcSession, EndsOnInvalidUtf8OnACloseAndOnAReset) {
    struct Case {
        const char* name;
        std::string bytes;  // sent before the end
        std::string how;    // "close", "reset" or "none"
        std::string expected;
    };
    const Case cases[] = {
        {"invalid UTF-8 in a line", "PING :a\xFF\r\n", "none", "stream did not contain valid UTF-8"},
        {"closed after a line with no line feed", scare_line().substr(0, 60), "close", "closed by Twitch"},
        {"reset in the middle of a line", scare_line().substr(0, 60), "reset", "Connection reset by peer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peers::FakeIrcServer server;
        peers::TempFolder dir;
        PluginContext context = chatbot_context(dir, chatbot_settings());
        auto events = bus_subscribe(context.bus);
        CooldownBook book;
        std::atomic<bool> stop{false};
        auto endpoint = chatbot_read_irc_endpoint(server.address());
        ASSERT_TRUE(endpoint);
        // Starts as "running". The thread replaces it with the session's result, where nullopt
        // means a stop, and it is read only after the join.
        std::optional<std::string> result = "running";
        std::atomic<bool> done{false};
        // Checks stay EXPECT until the join, since an early return would destroy this joinable
        // thread and terminate the program.
        std::thread session([&] {
            result = chatbot_run_irc_session(context, chatbot_settings(), "mychannel", stop, book, *endpoint);
            done = true;
        });
        EXPECT_TRUE(server.wait_connections(1));  // no ASSERT while the session thread runs
        server.send(0, c.bytes);
        if (c.how == "close") server.close(0);
        if (c.how == "reset") {
            std::this_thread::sleep_for(200ms);  // the partial line is read first
            server.reset(0);
        }
        EXPECT_TRUE(peers::wait_until([&] { return done.load(); }));
        // The server closed nothing, so a closed socket shows the session itself ended the
        // connection on the bad bytes.
        if (c.how == "none") {
            EXPECT_TRUE(server.wait_client_closed(0));  // the session closed it
        }
        // The session has ended by now; the flag is set before the join in any case.
        stop = true;
        session.join();
        EXPECT_EQ(result.value_or("stopped"), c.expected);
        EXPECT_EQ(next_event(events, 100ms), "none");
    }
}

// The fake's port is released when it goes out of scope, so the connect is refused. The session
// then returns the system's text for that. The call runs on the test thread and returns directly.
TEST(IrcSessionEnds, AChatServerThatIsNotThereIsTheSystemsText) {
    peers::TempFolder dir;
    PluginContext context = chatbot_context(dir, chatbot_settings());
    CooldownBook book;
    std::atomic<bool> stop{false};
    uint16_t port = 0;
    {
        peers::FakeIrcServer gone;  // a port nobody listens on once it is closed
        port = gone.port();
    }
    auto result = chatbot_run_irc_session(context, chatbot_settings(), "mychannel", stop, book,
                                          IrcEndpoint{"127.0.0.1", std::to_string(port)});
    EXPECT_EQ(result.value_or("stopped"), "Connection refused");
}

// chatbot_read_irc_endpoint removes brackets around an IPv6 host. It refuses an empty host or port
// and any port that is not plain digits in 1 to 65535. Errors read "not host:port: " followed by
// the input. chatbot_login_text builds the three login lines from the nick and channel.
TEST(IrcSessionEnds, TheTestHookNamesHostAndPort) {
    struct Case {
        const char* text;
        const char* expected;  // "host port" or the error
    };
    const Case cases[] = {
        {"127.0.0.1:6667", "127.0.0.1 6667"},
        {"[::1]:7000", "::1 7000"},
        {"localhost:1", "localhost 1"},
        {"127.0.0.1", "not host:port: 127.0.0.1"},
        {"127.0.0.1:", "not host:port: 127.0.0.1:"},
        {":6667", "not host:port: :6667"},
        {"h:0", "not host:port: h:0"},
        {"h:65536", "not host:port: h:65536"},
        {"h:+1", "not host:port: h:+1"},
    };
    for (const auto& c : cases) {
        auto endpoint = chatbot_read_irc_endpoint(c.text);
        EXPECT_EQ(endpoint ? endpoint->host + " " + endpoint->port : endpoint.error(), c.expected) << c.text;
    }
    EXPECT_EQ(chatbot_login_text("justinfan12345", "ab_c"),
              "CAP REQ :twitch.tv/tags twitch.tv/commands\r\nNICK justinfan12345\r\nJOIN #ab_c\r\n");
}

}  // namespace
}  // namespace quorrel
