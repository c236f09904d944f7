// Connections that are opened and never used cannot take the feed away from overlays: the program
// raises its open-file limit at start-up, caps its feed connections and closes idle ones to make
// room, and still shuts down at once with all of them held.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "e2e/program.h"
#include "peers/http_client.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "peers/xvfb_display.h"
#include "platform/open_files.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::e2e;
using namespace std::chrono_literals;

namespace {

const std::string kProgram = quorrel::build_paths::program;

size_t thread_count(long pid) {
    size_t n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec))
        ++n;
    return n;
}

// The soft and hard "Max open files" of a process, as /proc shows them.
std::pair<std::string, std::string> open_file_limits(long pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) != 0) continue;
        std::istringstream fields(line.substr(std::string("Max open files").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        return {soft, hard};
    }
    return {};
}

// Sets this process's soft open-file limit, which a started program inherits.
bool set_soft_open_file_limit(rlim_t soft) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    limit.rlim_cur = std::min(soft, limit.rlim_max);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The environment of a program with its own folders, its feed on `port` and OBS turned off.
std::map<std::string, std::optional<std::string>> program_env(const peers::XvfbDisplay& xvfb,
                                                              const peers::TempFolder& home,
                                                              const peers::TempFolder& config, uint16_t port) {
    std::ofstream(config / "config.json") << R"({"port": )" << port << R"(, "obs": {"enabled": false}})";
    return {{"DISPLAY", xvfb.name()},
            {"HOME", home.path().string()},
            {"QUORREL_HOME", config.path().string()},
            {"QUORREL_DEMO", std::nullopt},
            {"QUORREL_UPDATED", std::nullopt},
            {"LIBGL_ALWAYS_SOFTWARE", "1"}};
}

// `count` connections to the feed, connected and silent, never sending a byte.
std::vector<boost::asio::ip::tcp::socket> hold_connections(boost::asio::io_context& io, uint16_t port, int count) {
    const boost::asio::ip::tcp::endpoint address(boost::asio::ip::make_address("127.0.0.1"), port);
    std::vector<boost::asio::ip::tcp::socket> held;
    held.reserve(count);
    for (int i = 0; i < count; ++i) {
        held.emplace_back(io);
        boost::system::error_code ec;
        held.back().connect(address, ec);
        EXPECT_FALSE(ec) << i << ": " << ec.message();
        if (ec) break;
    }
    return held;
}

// GET /feed.json answered with the feed within `limit`.
void expect_feed_answered(Program& program, uint16_t port, std::chrono::milliseconds limit) {
    auto response = peers::http_exchange(port, peers::raw_request("GET", "/feed.json", {"Host: 127.0.0.1"}), false, limit);
    ASSERT_TRUE(response) << program.err_so_far();
    EXPECT_EQ(response->status, 200u);
    EXPECT_EQ(response->header("Content-Type"), "application/json");
}

// SIGTERM ends the program cleanly.
void expect_clean_stop(Program& program) {
    program.signal(SIGTERM);
    Exit exit = program.wait(30s);
    EXPECT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(exit.err.find("Sanitizer"), std::string::npos) << exit.err;
    EXPECT_EQ(exit.err.find("runtime error"), std::string::npos) << exit.err;
}

}  // namespace

TEST(HeldConnections, AThousandSilentConnectionsLeaveTheFeedAnswering) {
    // The held sockets are this process's descriptors: it needs a high limit as much.
    const size_t limit = raise_open_file_limit();
    if (limit < 3000) GTEST_SKIP() << "the open-file limit (" << limit << ") is too low";
    // The program starts with the usual desktop soft limit and must raise it itself.
    ASSERT_TRUE(set_soft_open_file_limit(1024));

    peers::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    peers::TempFolder home("held-home");
    peers::TempFolder config("held-config");
    const uint16_t port = peers::free_port();
    Program program(kProgram, {}, program_env(xvfb, home, config, port));
    ASSERT_EQ(raise_open_file_limit(), limit);
    ASSERT_TRUE(peers::wait_until([&] { return peers::process_listens_on(program.pid(), port); }, 60s))
        << program.err_so_far();

    const auto [soft, hard] = open_file_limits(program.pid());
    EXPECT_FALSE(soft.empty());
    EXPECT_EQ(soft, hard) << "the program did not raise its open-file limit";

    const auto feed = [&] {
        return peers::http_exchange(port, peers::raw_request("GET", "/feed.json", {"Host: 127.0.0.1"}), false, 10s);
    };
    auto first = feed();
    ASSERT_TRUE(first) << program.err_so_far();
    ASSERT_EQ(first->status, 200u);
    // The program's own threads, once start-up has started them all (the count holds for 2 s).
    size_t before = 0;
    auto changed = std::chrono::steady_clock::now();
    ASSERT_TRUE(peers::wait_until(
        [&] {
            const size_t now = thread_count(program.pid());
            if (now != before) changed = std::chrono::steady_clock::now();
            before = now;
            return std::chrono::steady_clock::now() - changed >= 2s;
        },
        60s));

    boost::asio::io_context io;
    const auto held = hold_connections(io, port, 1000);
    ASSERT_EQ(held.size(), 1000u);

    // The server takes the thousand connections in turn before this one: on a busy machine that
    // may take a while, which the benchmark measures; here it must answer at all.
    expect_feed_answered(program, port, 90s);
    if (HasFatalFailure()) return;
    // One thread per open feed connection, never more than the cap of 256; the rest of the program
    // may start a few short-lived threads of its own meanwhile.
    EXPECT_LE(thread_count(program.pid()), before + 256 + 32);
    expect_clean_stop(program);
}

TEST(HeldConnections, UnderAHardLimitOf1024OpenFilesIdleConnectionsLeaveTheFeedAnswering) {
    // The held sockets are this process's descriptors: it needs a high limit of its own.
    const size_t limit = raise_open_file_limit();
    if (limit < 3000) GTEST_SKIP() << "the open-file limit (" << limit << ") is too low";

    peers::XvfbDisplay xvfb;
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    peers::TempFolder home("held-home");
    peers::TempFolder config("held-config");
    const uint16_t port = peers::free_port();
    // As `ulimit -n 1024` leaves it: soft and hard limit 1,024, so the program cannot raise it.
    Program program("/bin/sh", {"-c", "ulimit -n 1024 && exec \"$0\"", kProgram}, program_env(xvfb, home, config, port));
    ASSERT_TRUE(peers::wait_until([&] { return peers::process_listens_on(program.pid(), port); }, 60s))
        << program.err_so_far();
    EXPECT_EQ(open_file_limits(program.pid()), std::make_pair(std::string("1024"), std::string("1024")));

    boost::asio::io_context io;
    const auto held = hold_connections(io, port, 1500);
    ASSERT_EQ(held.size(), 1500u);

    // Answered once the server has taken the held connections before it, closing idle ones to make
    // room: within a second on a quiet machine; the wait here is generous.
    expect_feed_answered(program, port, 20s);
    if (HasFatalFailure()) return;
    EXPECT_EQ(program.err_so_far().find("accept failed"), std::string::npos) << program.err_so_far();
    expect_clean_stop(program);
}
