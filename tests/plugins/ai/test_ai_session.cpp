// The session log, recaps and answers on a real bus with a recording stand-in provider over HTTP:
// the exact prompts, the recap file and its events, what stays in the log, and the actions.
#include <gtest/gtest.h>

#include <thread>

#include "ai_fixture.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "platform/files.h"
#include "plugins/ai/ai_session.h"
#include "text/utf8.h"
#include "util/clock.h"

using namespace quorrel;
using namespace quorrel::testing_ai;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

Event bus_event(std::string type, std::string title, std::string source = "logrules") {
    Event event;
    event.type = std::move(type);
    event.title = std::move(title);
    event.source = std::move(source);
    return event;
}

// Runs the started bodies on the calling thread, so the test sees their outcome at once.
const AiThreadStarter kRunHere = [](std::function<void()> body) {
    body();
    return true;
};

std::string recap_file(const fs::path& config) {
    auto text = read_file(config / "recaps" / (ai_utc_date(now_unix_ms()) + ".md"));
    return text ? *text : "missing";
}

class AiSession : public ::testing::Test {
protected:
    peers::TempFolder m_dir{"ai-session"};
    FakeSite m_site{FakeSite::Scheme::Http};
    AiStatePtr m_state = make_state(provider_settings("ollama", m_site.base_url()), m_dir.path());
    Receiver<EventPtr> m_events = bus_subscribe(m_state->bus);
};

TEST_F(AiSession, GameEndWritesTheRecapAppendsItAndPublishesIt) {
    m_site.set_route("/api/chat", ollama_reply("Great run.\n"));
    ai_handle_bus_event(m_state, bus_event("kill", "Ann\tgot Bob"), true, false, kRunHere);
    ai_handle_bus_event(m_state, bus_event("screen", "seen", "ai"), true, false, kRunHere);
    ai_handle_bus_event(m_state, bus_event("game.end", "Hollow Knight", "core"), true, false, kRunHere);

    ASSERT_EQ(m_site.count("/api/chat"), 1u);
    const auto request = m_site.requests()[0];
    EXPECT_EQ(json_parse(request.body)->at("messages")[0]["content"],
              "You write brief, factual stream session recaps.");
    // A recap is prose: Ollama's JSON mode would turn it into a JSON object or white space.
    EXPECT_FALSE(json_parse(request.body)->contains("format")) << request.body;
    EXPECT_EQ(
        ollama_user_text(request),
        "Write a short recap (4 to 6 sentences, plain text, friendly, no invented facts) of a streamer's session "
        "of Hollow Knight.\nLast known stats: none\nEvents in order:\n- kill: Ann got Bob\n- game.end: Hollow Knight");
    EXPECT_EQ(recap_file(m_dir.path()), "# Hollow Knight recap\n\nGreat run.\n\n");
    EXPECT_EQ(next_event(m_events),
              R"({"type":"recap","source":"ai","title":"Hollow Knight recap","text":"Great run."})");
    EXPECT_TRUE(m_state->session->entries.empty());

    // A second recap the same day, with an empty title, adds a block to the same file.
    m_site.set_route("/api/chat", ollama_reply("Again."));
    bus_set_plugin_stats(m_state->bus, "cs2", Json{{"Kills", 12.0}, {"Map", Json::object()}});
    ai_handle_bus_event(m_state, bus_event("game.end", ""), true, false, kRunHere);
    EXPECT_EQ(ollama_user_text(m_site.requests()[1]),
              "Write a short recap (4 to 6 sentences, plain text, friendly, no invented facts) of a streamer's session "
              "of a game.\nLast known stats: Kills: 12, Map: \nEvents in order:\n- game.end: ");
    EXPECT_EQ(recap_file(m_dir.path()), "# Hollow Knight recap\n\nGreat run.\n\n# Session recap\n\nAgain.\n\n");
    EXPECT_EQ(next_event(m_events), R"({"type":"recap","source":"ai","title":"Session recap","text":"Again."})");
}

TEST_F(AiSession, ARecapKeepsWhatItDidNotWrite) {
    ai_handle_bus_event(m_state, bus_event("kill", "one"), false, false, kRunHere);
    // The provider refuses: the error reaches the status and standard error, the log stays whole.
    m_site.set_route("/api/chat", FakeReply(500, "{}"));
    ::testing::internal::CaptureStderr();
    ai_recap_thread_main(*m_state, "Game");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ai] ERROR AI recap: ollama answered HTTP 500\n");
    EXPECT_EQ(status_of(m_state->bus), "not ok ollama answered HTTP 500");
    EXPECT_EQ(m_state->session->entries.size(), 1u);

    // An empty answer: "empty recap", log kept. A recaps folder that cannot be made: log kept too.
    m_site.set_route("/api/chat", ollama_reply("  \n"));
    EXPECT_EQ(ai_write_recap(*m_state, "Game").error(), "empty recap");
    m_site.set_route("/api/chat", ollama_reply("Text."));
    peers::write_file(m_dir.path() / "recaps", "a file where the folder belongs");
    EXPECT_FALSE(ai_write_recap(*m_state, "Game"));
    EXPECT_EQ(m_state->session->entries.size(), 1u);
    fs::remove(m_dir.path() / "recaps");

    // Events that arrive while the provider works go into the next recap.
    m_site.set_handler("/api/chat", [&](const FakeRequest&) {
        ai_handle_bus_event(m_state, bus_event("death", "late"), false, false, kRunHere);
        return ollama_reply("Done.");
    });
    ASSERT_TRUE(ai_write_recap(*m_state, "Game"));
    ASSERT_EQ(m_state->session->entries.size(), 1u);
    EXPECT_EQ(m_state->session->entries.front().title, "late");
    EXPECT_EQ(next_event(m_events), R"({"type":"recap","source":"ai","title":"Game recap","text":"Done."})");
}

TEST_F(AiSession, TheLogKeepsTheLatest200) {
    for (int i = 1; i <= 201; ++i)
        ai_handle_bus_event(m_state, bus_event("n", std::to_string(i)), false, false, kRunHere);
    ASSERT_EQ(m_state->session->entries.size(), 200u);
    EXPECT_EQ(m_state->session->entries.front().title, "2");
    // With the recap switch off a game end starts nothing.
    ai_handle_bus_event(m_state, bus_event("game.end", "G"), false, false, kRunHere);
    EXPECT_EQ(m_site.requests().size(), 0u);
}

TEST_F(AiSession, ChatCommandsAndAskGetAnswers) {
    m_site.set_route("/api/chat", ollama_reply("  Gold 2.  "));
    bus_set_game(m_state->bus, "Valorant", "process");
    Event command = bus_event("chat.command", "Ann asked", "chatbot");
    command.text = "What rank am I?";
    ai_handle_bus_event(m_state, command, false, true, kRunHere);
    ASSERT_EQ(m_site.count("/api/chat"), 1u);
    EXPECT_EQ(ollama_user_text(m_site.requests()[0]),
              "Game: Valorant\nCurrent stats: unknown\nViewer question: What rank am I?\nAnswer in at most two short "
              "sentences. If you do not know, say so.");
    std::string answer;
    do answer = next_event(m_events);
    while (answer.find("ai.answer") == std::string::npos && answer != "none");
    EXPECT_EQ(answer, R"({"type":"ai.answer","source":"ai","title":"What rank am I?","text":"Gold 2."})");

    // Which events ask: a blank text asks nothing even with data; data's question without a text;
    // the switch off or another type starts nothing.
    Event blank = bus_event("chat.command", "t", "chatbot");
    blank.text = "   ";
    blank.data = Json{{"question", "Q?"}};
    ai_handle_bus_event(m_state, blank, false, true, kRunHere);
    Event from_data = bus_event("chat.command", "t", "chatbot");
    from_data.data = Json{{"question", "From data?"}};
    ai_handle_bus_event(m_state, from_data, false, false, kRunHere);
    ai_handle_bus_event(m_state, bus_event("chat.other", "t"), false, true, kRunHere);
    EXPECT_EQ(m_site.count("/api/chat"), 1u);
    ai_handle_bus_event(m_state, from_data, false, true, kRunHere);
    EXPECT_EQ(m_site.count("/api/chat"), 2u);

    // "Ask" trims; a blank, empty or non-text argument asks nothing.
    std::string long_answer(350, 'x');
    m_site.set_route("/api/chat", ollama_reply(long_answer));
    auto asked = ai_ask_action(*m_state, Json("  Why?  "));
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ(*asked, Json(long_answer));
    EXPECT_NE(ollama_user_text(m_site.requests()[2]).find("Viewer question: Why?\n"), std::string::npos);
    // The chat answer is plain text too, from the action as from a chat command.
    for (size_t asked_at : {size_t{0}, size_t{2}})
        EXPECT_FALSE(json_parse(m_site.requests()[asked_at].body)->contains("format")) << asked_at;
    for (const Json& argument : {Json(""), Json("  \t"), Json(5), Json()})
        EXPECT_EQ(ai_ask_action(*m_state, argument).error(), "type a question first");
    EventPtr published;
    while (m_events.recv_timeout(published, 1s) == RecvStatus::Value && published->title != "Why?") {}
    ASSERT_TRUE(published);
    EXPECT_EQ(published->text, std::string(300, 'x'));

    // "Recap" with an empty log still asks, and says so.
    m_state->session->entries.clear();
    m_site.set_route("/api/chat", ollama_reply("Quiet one."));
    auto recap = ai_recap_action(*m_state, Json());
    ASSERT_TRUE(recap) << recap.error();
    EXPECT_EQ(*recap, Json("Quiet one."));
    EXPECT_NE(ollama_user_text(m_site.requests()[3]).find("of Valorant.\n"), std::string::npos);
    EXPECT_NE(ollama_user_text(m_site.requests()[3]).find("- (no events recorded)"), std::string::npos);
    EXPECT_FALSE(json_parse(m_site.requests()[3].body)->contains("format"));
}

// A model may answer with megabytes: what is published, returned to the window and written to the
// recap file is cut to what an overlay can show, at a character boundary, with an ellipsis.
TEST_F(AiSession, AHugeReplyGivesShortRecapsAndAnswers) {
    // Two-byte characters, so that a cut counted in bytes would split one or come out twice as long.
    std::string huge;
    while (huge.size() < 9'500'000) huge += "Gr\u00fc\u00dfe ";
    const std::string shown = ai_limit_text(huge);
    EXPECT_EQ(utf8_length(shown), kAiTextLimit);
    EXPECT_TRUE(utf8_is_valid(shown));
    EXPECT_TRUE(shown.ends_with(" Gr\u00fc\u2026")) << shown.substr(shown.size() - 20);

    m_site.set_route("/api/chat", ollama_reply(huge));
    ai_handle_bus_event(m_state, bus_event("game.end", "Long Game"), true, false, kRunHere);
    EXPECT_EQ(recap_file(m_dir.path()), "# Long Game recap\n\n" + shown + "\n\n");
    EventPtr published;
    ASSERT_EQ(m_events.recv_timeout(published, 10s), RecvStatus::Value);
    EXPECT_EQ(published->type, "recap");
    EXPECT_EQ(published->text, shown);
    auto recap = ai_recap_action(*m_state, Json());
    ASSERT_TRUE(recap) << recap.error();
    EXPECT_EQ(*recap, Json(shown));

    auto asked = ai_ask_action(*m_state, Json("Why?"));
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ(*asked, Json(shown));
    while (m_events.recv_timeout(published, 10s) == RecvStatus::Value && published->type != "ai.answer") {}
    ASSERT_EQ(published->type, "ai.answer");
    EXPECT_EQ(published->text, utf8_cut(huge, 300));
}

TEST(AiText, LongTextsEndWithAnEllipsis) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string limited;
    };
    const Case cases[] = {
        {"", 5, ""},
        {"abcde", 5, "abcde"},
        {"abcdef", 5, "abcd\u2026"},
        {"ab cdef", 4, "ab\u2026"},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},
        {"\U0001F600\U0001F600\U0001F600", 2, "\U0001F600\u2026"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ai_limit_text(c.text, c.max), c.limited) << c.text;
}

TEST(AiText, CleansAndCutsInCharacters) {
    EXPECT_EQ(ai_clean_text("a\tb\nc\x01 d"), "a b c  d");
    EXPECT_EQ(ai_clean_to("\t  \u00e9t\u00e9 \u3000", 2), "\u00e9t");
    EXPECT_EQ(ai_clean_to("Tab\there" + std::string(70, 'x'), 60), "Tab here" + std::string(52, 'x'));
    Json stats = Json::object();
    for (int i = 0; i < 31; ++i) stats["s" + std::to_string(i)] = i;
    const std::string text = ai_stats_text(stats);
    EXPECT_NE(text.find("s29: 29"), std::string::npos);
    EXPECT_EQ(text.find("s30"), std::string::npos);
    EXPECT_EQ(ai_stats_text(Json{{"On", true}, {"L", Json::array()}}), "On: true, L: ");
    EXPECT_EQ(ai_stats_text(Json("x")), "");
    EXPECT_EQ(ai_utc_date(0), "1970-01-01");
    EXPECT_EQ(ai_utc_date(1741305600000ULL), "2025-03-07");
    EXPECT_EQ(ai_utc_date(1741305600000ULL - 1), "2025-03-06");
}

}  // namespace
