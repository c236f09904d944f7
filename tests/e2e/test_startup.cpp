// The program seen from outside: its command line, its demo feed, its port and its exit codes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <sstream>

#include "e2e/program.h"
#include "e2e/program_test.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "util/json.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = quorrel::build_paths::program;

class Startup : public XvfbSuite {
protected:
    // Builds the program's environment on the suite's display and this test's home folder; the
    // demo argument becomes the QUORREL_DEMO entry, "1" for the demonstration data and "empty" for
    // the empty feed.
    Env env(std::optional<std::string> demo = "1") {
        return program_env(s_xvfb->name(), m_home.path(), {{"QUORREL_DEMO", demo}});
    }

    // Writes config.json into the home folder in binary mode, so the text reaches the file byte
    // for byte.
    void write_config(const std::string& text) {
        std::ofstream(m_home / "config.json", std::ios::binary) << text;
    }

    // A member, so each test gets its own temporary home folder, and a configuration written by
    // one test cannot reach another.
    peers::TempFolder m_home{"home"};
};

using peers::free_port;

// The program under test, not another test's program that took the same free port, listens on it.
bool port_opens(const Program& program, uint16_t port) {
    // Loading the program can take long on a busy machine, so this waits up to 60 s; false means
    // the program never listened on that port.
    return peers::wait_until([&] { return peers::process_listens_on(program.pid(), port); }, 60s);
}

// GET /feed.json as an overlay page on this machine asks for it.
std::optional<peers::RawResponse> get_feed(uint16_t port) {
    // Each call opens its own connection for one exchange; an empty optional means no reply came.
    return peers::http_exchange(port, peers::raw_request("GET", "/feed.json", {"Host: 127.0.0.1:" + std::to_string(port)}));
}

// The "at" times change from run to run, so they are dropped to compare the rest exactly; the feed
// is taken by value, so the caller's copy keeps its times.
Json without_times(Json feed) {
    for (auto& e : feed["events"]) e.erase("at");
    return feed;
}

}  // namespace

TEST_F(Startup, DemoFeedIsTheDemonstrationData) {
    uint16_t port = free_port();
    Program program(kProgram, {"--port", std::to_string(port)}, env("1"));
    ASSERT_TRUE(port_opens(program, port)) << program.err_so_far();
    // The feed server is up before the demonstration data is in: wait for the data.
    std::optional<peers::RawResponse> reply;
    // Polls up to 300 times, 100 ms apart, about 30 s in all, until the body holds id 5, the last
    // demonstration event; a failed exchange just leaves reply empty and the loop tries again.
    for (int i = 0; i < 300; ++i) {
        reply = get_feed(port);
        if (reply && reply->body.find("\"id\":5") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200u);
    auto feed = json_parse(reply->body);
    ASSERT_TRUE(feed) << reply->body;
    // The times dropped before the comparison are checked here: each must be an unsigned whole
    // number.
    for (const auto& e : (*feed)["events"]) EXPECT_TRUE(e["at"].is_number_unsigned());
    Json expected = Json::parse(R"({"game":"Counter-Strike 2","text":"Gameplay · LIVE",
      "stats":{"Kills":27,"Deaths":14,"Assists":6,"MVPs":4,"Score":"CT 8 - 5 T"},
      "events":[{"id":1,"type":"game.start","title":"Counter-Strike 2"},
                {"id":2,"type":"death","title":"Died to AWP","text":"round 11"},
                {"id":3,"type":"clip","title":"Clip saved","text":"replay buffer"},
                {"id":4,"type":"win","title":"Round won","text":"CT 8 - 5 T"},
                {"id":5,"type":"kill","title":"Ace","text":"5 kills in round 12"}]})");
    EXPECT_EQ(without_times(*feed), expected);
    EXPECT_EQ(json_dump(without_times(*feed)), json_dump(expected));  // key order too

    program.signal(SIGTERM);
    // Exit code 0 shows the program handled SIGTERM and stopped on its own instead of being killed
    // by the signal.
    Exit exit = program.wait(20s);
    EXPECT_EQ(exit.code, 0) << exit.err;
    // Demo mode starts no plugin and writes no configuration.
    EXPECT_FALSE(std::filesystem::exists(m_home / "config.json"));
}

TEST_F(Startup, EmptyDemoGivesTheEmptyFeed) {
    uint16_t port = free_port();
    Program program(kProgram, {"--port", std::to_string(port)}, env("empty"));
    ASSERT_TRUE(port_opens(program, port)) << program.err_so_far();
    auto reply = get_feed(port);
    ASSERT_TRUE(reply);
    // Compared as raw text, so the key order and the empty stats object and events array must be
    // exactly these.
    EXPECT_EQ(reply->body, R"({"game":"","text":"","stats":{},"events":[]})");
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(20s).code, 0);
}

TEST_F(Startup, PortSwitchPicksTheListeningPort) {
    uint16_t configured = free_port();
    write_config("{\"port\": " + std::to_string(configured) + "}");
    // Each case gives the command line for a fresh wanted port; uses_switch says whether --port
    // must win over the port in config.json.
    struct Case {
        std::string name;
        std::function<std::vector<std::string>(uint16_t)> args;
        bool uses_switch;
    };
    // "first only" must listen on the wanted port, not 1, so the first switch counts; "invalid
    // first" falls back to the configured port even though a valid --port follows; 65536 is out of
    // range; "--port=N" is not read as the switch; and a final --port with no value is ignored.
    std::vector<Case> cases = {
        {"plain", [](uint16_t p) { return std::vector<std::string>{"--port", std::to_string(p)}; }, true},
        {"plus", [](uint16_t p) { return std::vector<std::string>{"--port", "+" + std::to_string(p)}; }, true},
        {"leading zeros", [](uint16_t p) { return std::vector<std::string>{"--port", "000" + std::to_string(p)}; },
         true},
        {"first only", [](uint16_t p) { return std::vector<std::string>{"--port", std::to_string(p), "--port", "1"}; },
         true},
        {"invalid first", [](uint16_t p) { return std::vector<std::string>{"--port", "abc", "--port", std::to_string(p)}; },
         false},
        {"too large", [](uint16_t) { return std::vector<std::string>{"--port", "65536"}; }, false},
        {"glued", [](uint16_t p) { return std::vector<std::string>{"--port=" + std::to_string(p)}; }, false},
        {"last", [](uint16_t) { return std::vector<std::string>{"--port"}; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t wanted = free_port();
        // For example, in "invalid first" the wanted port is on the command line, yet the program
        // must listen on the configured one.
        uint16_t expected = c.uses_switch ? wanted : configured;
        Program program(kProgram, c.args(wanted), env("empty"));
        EXPECT_TRUE(port_opens(program, expected)) << program.err_so_far();
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(20s).code, 0);
    }
}

TEST_F(Startup, APortInUseIsOneLineAndTheProgramKeepsRunning) {
    // Binding to port 0 on loopback makes the system pick a free port; getsockname reads back
    // which one. The socket keeps listening until the program has exited, so the program's own
    // bind on that port must fail.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    uint16_t port = ntohs(addr.sin_port);

    Program program(kProgram, {"--port", std::to_string(port)}, env("empty"));
    // Loading the program takes seconds on a busy machine, and a SIGTERM that comes before its
    // handler is installed kills it: wait for the refusal line before the time it must keep running.
    EXPECT_TRUE(peers::wait_until([&] { return program.err_so_far().find('\n') != std::string::npos; }, 30s));
    // Three seconds after the refusal the program must still be running: a port in use does not
    // end it.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(program.running());
    program.signal(SIGTERM);
    Exit exit = program.wait(20s);
    // Closed only after the program has exited, so the port stays taken for the whole run.
    close(fd);
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(exit.err.rfind("local server did not start: port " + std::to_string(port) + ": ", 0), 0u) << exit.err;
    // Exactly one newline in stderr means the refusal line is all the program printed, on the way
    // out too.
    EXPECT_EQ(std::count(exit.err.begin(), exit.err.end(), '\n'), 1) << exit.err;
}

TEST_F(Startup, NoDisplayIsAnErrorWithExitCodeOne) {
    auto e = env("empty");
    // With neither DISPLAY nor WAYLAND_DISPLAY the program has no display to use; run_program runs
    // it to the end.
    e["DISPLAY"] = std::nullopt;
    e["WAYLAND_DISPLAY"] = std::nullopt;
    Exit exit = run_program(kProgram, {"--port", std::to_string(free_port())}, e);
    EXPECT_EQ(exit.code, 1);
    EXPECT_EQ(exit.err.rfind("Error: ", 0), 0u) << exit.err;
}

TEST_F(Startup, OcrOfAMissingFileIsOneLineAndCreatesNoConfiguration) {
    auto home = m_home / "not-created";
    auto e = env();
    // QUORREL_HOME names a folder that does not exist, so the last check shows that OCR creates no
    // configuration.
    e["QUORREL_HOME"] = home.string();
    Exit exit = run_program(kProgram, {"--ocr", "/no/such/picture.png"}, e);
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(exit.out, "");
    EXPECT_EQ(exit.err.rfind("could not read /no/such/picture.png: ", 0), 0u) << exit.err;
    EXPECT_EQ(std::count(exit.err.begin(), exit.err.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(home));

    // "--ocr --update": the second switch is taken as the picture's path; no update check runs.
    exit = run_program(kProgram, {"--ocr", "--update"}, e);
    // A picture that cannot be read still gives exit code 0.
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(exit.err.rfind("could not read --update: ", 0), 0u) << exit.err;
}

TEST_F(Startup, OcrPrintsOneLinePerWord) {
    auto home = m_home / "not-created";
    auto e = env();
    e["QUORREL_HOME"] = home.string();
    Exit exit = run_program(kProgram, {"--ocr", std::string(quorrel::build_paths::source_dir) + "/tests/ocr/fixtures/kills.png"}, e);
    EXPECT_EQ(exit.code, 0);
    EXPECT_EQ(exit.err, "");
    // "L T W H text" per word, whole numbers.
    std::istringstream lines(exit.out);
    std::vector<std::string> words;
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        long l, t, w, h;
        std::string text;
        // A line that does not parse as four whole numbers and a word fails the test and shows the
        // line.
        ASSERT_TRUE(fields >> l >> t >> w >> h >> text) << line;
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        words.push_back(text);
    }
    // The fixture picture must give exactly the two words, in this order.
    EXPECT_EQ(words, (std::vector<std::string>{"Kills", "27"})) << exit.out;
    EXPECT_FALSE(std::filesystem::exists(home));
}

TEST_F(Startup, TheOldProgramFileIsRemovedAfterTheUpdateWait) {
    peers::TempFolder dir("swap");
    auto program = dir / "quorrel-desktop";
    // The built program is copied under a new name next to a fake old file; owner_all makes the
    // copy executable.
    std::filesystem::copy_file(kProgram, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::ofstream(dir / "quorrel-desktop.old.exe") << "old";
    auto e = env();
    e["QUORREL_UPDATED"] = "";  // present, even empty, means "wait first"
    auto started = std::chrono::steady_clock::now();
    // With OCR of a missing file the program ends soon after the update wait, so the time measured
    // is mostly that wait.
    Exit exit = run_program(program.string(), {"--ocr", "/no/such.png"}, e);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(exit.code, 0);
    // At least 1.5 s shows the program waited before removing the old file.
    EXPECT_GE(took, 1500ms);
    EXPECT_FALSE(std::filesystem::exists(dir / "quorrel-desktop.old.exe"));
}
