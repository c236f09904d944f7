#pragma once
// A feed server on a free port of 127.0.0.1 with its own bus, for the tests of this folder.
#include <gtest/gtest.h>

#include "bus/bus.h"
#include "peers/http_client.h"
#include "server/local_server.h"

namespace quorrel {

class FeedServerTest : public ::testing::Test {
protected:
    void start(FeedServerOptions options = {}) {
        options.port = 0;
        auto started = start_feed_server(bus, options);
        ASSERT_TRUE(started.ok()) << started.error();
        server = std::move(*started);
        port = server->port();
    }
    void SetUp() override { start(); }
    void TearDown() override {
        if (server) server->stop();
    }

    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port); }

    Bus bus = bus_new();
    std::unique_ptr<HttpServer> server;
    uint16_t port = 0;
};

}  // namespace quorrel
