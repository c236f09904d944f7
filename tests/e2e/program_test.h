#pragma once
// What the tests that start the real program share: one Xvfb display per test suite (starting one
// costs seconds), the environment that keeps the machine's own settings out of a run, the stop a
// user's session manager gives, and /feed.json and /events read as an overlay page reads them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "e2e/program.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "util/json.h"
#include "build_paths.h"

namespace quorrel::e2e {

using Env = std::map<std::string, std::optional<std::string>>;

// The environment of a started program: its display and settings folder, software OpenGL, and
// neither demonstration data nor an update marker; `more` adds variables or overrides these.
inline Env program_env(const std::string& display, const std::filesystem::path& settings, const Env& more = {}) {
    Env env{{"DISPLAY", display},
            {"QUORREL_HOME", settings.string()},
            {"QUORREL_DEMO", std::nullopt},
            {"QUORREL_UPDATED", std::nullopt},
            {"LIBGL_ALWAYS_SOFTWARE", "1"}};
    for (const auto& [name, value] : more) env.insert_or_assign(name, value);
    return env;
}

// A test suite whose tests share one virtual display.
class XvfbSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_xvfb = new peers::XvfbDisplay(); }
    static void TearDownTestSuite() {
        delete s_xvfb;
        s_xvfb = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_xvfb->ok()) << s_xvfb->error(); }

    static inline peers::XvfbDisplay* s_xvfb = nullptr;
};

// SIGTERM, then what the program printed and its exit code once it has ended (killed after 20 s).
inline Exit stop_program(Program& program) {
    program.signal(SIGTERM);
    return program.wait(std::chrono::seconds(20));
}

// /feed.json as the program serves it; null when it does not answer 200 with JSON.
inline Json read_feed(uint16_t port) {
    auto reply = peers::http_exchange(port, peers::raw_request("GET", "/feed.json", {"Host: 127.0.0.1"}));
    if (!reply || reply->status != 200) return Json();
    return json_parse(reply->body).value_or(Json());
}

// An open /events stream of the program.
class EventStream {
public:
    // Null when the program does not answer the request with 200.
    static std::unique_ptr<EventStream> open(uint16_t port) {
        auto connection = peers::RawHttpConnection::connect(port);
        if (!connection ||
            !connection->send(peers::raw_request("GET", "/events", {"Host: 127.0.0.1:" + std::to_string(port)})))
            return nullptr;
        auto head = connection->read_head();
        if (!head || head->status != 200) return nullptr;
        return std::unique_ptr<EventStream>(new EventStream(std::move(connection)));
    }

    // The next event sent, messages without one passed over; none when no message comes within
    // `limit` (the connection is closed then).
    std::optional<Json> next_event(std::chrono::milliseconds limit) {
        while (auto message = m_reader.next_message(limit)) {
            auto event = event_in(*message);
            if (event) return event;
        }
        return std::nullopt;
    }

    // The event a message of /events carries as its "data: " line; none for a message without one.
    static std::optional<Json> event_in(const std::string& message) {
        auto at = message.find("data: ");
        if (at == std::string::npos) return std::nullopt;
        auto event = json_parse(message.substr(at + 6, message.find('\n', at) - at - 6));
        if (!event || !event->is_object()) return std::nullopt;
        return event;
    }

private:
    explicit EventStream(std::unique_ptr<peers::RawHttpConnection> connection)
        : m_connection(std::move(connection)), m_reader(*m_connection) {}

    std::unique_ptr<peers::RawHttpConnection> m_connection;
    peers::SseReader m_reader;
};

// A suite whose tests run the program on the shared display with a config.json of their own (the
// port, the OBS section and the plugins) in a folder of their own, and stop it as a session
// manager would: it must end with exit code 0.
class ProgramSuite : public XvfbSuite {
protected:
    explicit ProgramSuite(const std::string& folder_name) : m_root(folder_name) {}

    // Writes config.json, starts the program with `more` in its environment (see program_env) and
    // waits until it listens on the port; then opens /events when `open_events` is set.
    void start_program(const Json& plugins, const Env& more, bool open_events = true,
                       const Json& obs = Json{{"enabled", false}}) {
        std::filesystem::create_directories(m_config);
        peers::write_file(m_config / "config.json",
                          json_dump(Json{{"port", m_port}, {"obs", obs}, {"plugins", plugins}}));
        m_program = std::make_unique<Program>(quorrel::build_paths::program, std::vector<std::string>{},
                                              program_env(s_xvfb->name(), m_config, more));
        ASSERT_TRUE(peers::wait_until([&] { return peers::process_listens_on(m_program->pid(), m_port); },
                                      std::chrono::seconds(60)))
            << m_program->err_so_far();
        if (!open_events) return;
        m_events = EventStream::open(m_port);
        ASSERT_TRUE(m_events);
    }

    // Stops the program, expects exit code 0 and hands back what it printed.
    Exit stop_running_program() {
        Exit exit = stop_program(*m_program);
        EXPECT_EQ(exit.code, 0) << exit.err;
        m_program.reset();
        return exit;
    }

    void TearDown() override {
        if (m_program) stop_running_program();
    }

    Json feed() { return read_feed(m_port); }

    peers::TempFolder m_root;
    std::filesystem::path m_config = m_root / "config";
    uint16_t m_port = peers::free_port();
    std::unique_ptr<Program> m_program;
    std::unique_ptr<EventStream> m_events;
};

}  // namespace quorrel::e2e
