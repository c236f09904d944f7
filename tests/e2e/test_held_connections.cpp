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
    std::ofstream(config / "config.json") << R"({"port": )" << port << R"(, "obs": {"enabled": false}})";

    Program program(kProgram, {},
                    {{"DISPLAY", xvfb.name()},
                     {"HOME", home.path().string()},
                     {"QUORREL_HOME", config.path().string()},
                     {"QUORREL_DEMO", std::nullopt},
                     {"QUORREL_UPDATED", std::nullopt},
                     {"LIBGL_ALWAYS_SOFTWARE", "1"}});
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
    const boost::asio::ip::tcp::endpoint address(boost::asio::ip::make_address("127.0.0.1"), port);
    std::vector<boost::asio::ip::tcp::socket> held;
    held.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        held.emplace_back(io);
        boost::system::error_code ec;
        held.back().connect(address, ec);  // connected and silent, never sending a byte
        ASSERT_FALSE(ec) << i << ": " << ec.message();
    }

    // The server takes the thousand connections in turn before this one: on a busy machine that
    // may take a while, which the benchmark measures; here it must answer at all.
    auto response = peers::http_exchange(port, peers::raw_request("GET", "/feed.json", {"Host: 127.0.0.1"}), false, 90s);
    ASSERT_TRUE(response) << program.err_so_far();
    EXPECT_EQ(response->status, 200u);
    EXPECT_EQ(response->header("Content-Type"), "application/json");
    // One thread per open feed connection, never more than the cap of 256; the rest of the program
    // may start a few short-lived threads of its own meanwhile.
    EXPECT_LE(thread_count(program.pid()), before + 256 + 32);

    program.signal(SIGTERM);
    Exit exit = program.wait(30s);
    EXPECT_EQ(exit.code, 0) << exit.err;
    EXPECT_EQ(exit.err.find("Sanitizer"), std::string::npos) << exit.err;
    EXPECT_EQ(exit.err.find("runtime error"), std::string::npos) << exit.err;
}
