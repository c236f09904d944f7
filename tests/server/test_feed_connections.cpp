// Many held connections cannot take the feed away: the server caps its connections and closes
// idle ones to make room, and the program may hold enough descriptors for all of them.
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <filesystem>
#include <vector>

#include "platform/open_files.h"
#include "server/feed_fixture.h"

using namespace quorrel;
using namespace quorrel::peers;
using namespace std::chrono_literals;

class FeedConnections : public FeedServerTest {};

TEST_F(FeedConnections, AThousandHeldConnectionsLeaveTheFeedAnswering) {
    // As the program does at start-up. The held sockets, the server's connections (a few
    // descriptors each) and some to spare must fit.
    const size_t limit = raise_open_file_limit();
    if (limit < 3000) GTEST_SKIP() << "the open-file limit (" << limit << ") is too low";
    const size_t before = thread_count();  // the accept thread included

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

    const auto response = http_exchange(port, raw_request("GET", "/feed.json", {host()}), false, 10s);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200u);
    EXPECT_EQ(response->header("Content-Type"), "application/json");
    // One thread per open connection, never more than the cap of 256.
    EXPECT_LE(thread_count(), before + 256 + 2);

    // Stopping with all of them held returns promptly and leaves no thread of the server.
    const auto begun = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
    EXPECT_EQ(thread_count(), before - 1);
}
