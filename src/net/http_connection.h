#pragma once
// Inside the HTTP server: the state its threads share, and the serving of one connection. Only
// http_server.cpp and http_connection.cpp include this.
#include <boost/asio.hpp>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <thread>

#include "net/http_server.h"

namespace quorrel {

// One accepted client: its own io_context, so that its thread can time its reads and writes.
struct HttpConnection {
    boost::asio::io_context ioc{1};
    boost::asio::ip::tcp::socket socket{ioc};
    // Set when the server stops or closes this connection to make room; every wait of the
    // connection's thread gives up then.
    std::atomic<bool> stop{false};
    // Whether the thread is waiting for the next request, and since when (steady clock ticks):
    // such a connection is the one closed when the server is full.
    std::atomic<bool> waiting{false};
    std::atomic<std::chrono::steady_clock::rep> waiting_since{0};
    std::atomic<bool> finished{false};  // the thread has nothing left to do

    // Asks the connection's thread to end now; from any thread, once.
    void interrupt() {
        if (stop.exchange(true)) return;
        ioc.stop();  // wakes a wait in progress at once; run_timed then sees `stop`
    }
};

struct HttpConnectionSlot {
    std::shared_ptr<HttpConnection> connection;
    std::thread thread;
};

struct HttpServer::Shared {
    HttpServerOptions options;
    HttpHandler handler;
    size_t cap = 1;         // open connections at most, fixed at start
    size_t stream_cap = 1;  // of which streaming responses at most
    std::atomic<size_t> streams{0};
    // When a stream was last refused for want of a place (steady clock ticks; 0: never).
    std::atomic<std::chrono::steady_clock::rep> stream_refusal_logged{0};
    std::atomic<bool> stop{false};
    boost::asio::io_context accept_ioc{1};
    boost::asio::ip::tcp::acceptor acceptor{accept_ioc};
    // Touched by the accept thread only, and by stop() once that thread is joined.
    std::list<HttpConnectionSlot> connections;
};

// Reads requests and writes responses until the client closes, a time-out, a refusal or a stop.
void serve_connection(HttpServer::Shared& shared, HttpConnection& conn);

}  // namespace quorrel
