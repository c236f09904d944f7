#pragma once
// A stand-in for OBS Studio's WebSocket server (obs-websocket 5) on 127.0.0.1, for tests. It speaks
// the real protocol over a real socket: Hello (with or without an authentication challenge),
// Identify checked like OBS does (close 4009 "Authentication failed." on a wrong password),
// requests (op 6) answered with scripted responses (op 7), events (op 5) pushed on demand, and
// connections dropped or closed at will. Every frame it receives is logged for exact assertions.
//
// All protocol work happens on one internal thread; every public member may be called from any
// test thread (but not from inside a responder).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace quorrel {

// obs-websocket's published authentication example.
inline constexpr const char* kFakeObsExampleSalt = "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=";
inline constexpr const char* kFakeObsExampleChallenge = "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=";

struct FakeObsOptions {
    // When set, Hello carries "authentication" {challenge, salt} and Identify must prove this
    // password; when not set, Hello has no "authentication" and Identify needs none.
    std::optional<std::string> password{};
    std::string salt = kFakeObsExampleSalt;
    std::string challenge = kFakeObsExampleChallenge;
    // Replaces the whole Hello message (for odd or broken Hellos); the checks above still apply.
    std::optional<std::string> hello_text{};
    // False: a correct Identify is never confirmed with Identified (op 2).
    bool send_identified = true;
};

// How one request is answered.
struct FakeObsAnswer {
    bool result = true;
    int code = 100;                     // obs-websocket's RequestStatus code
    std::string comment{};              // "comment" of requestStatus; left out when empty
    std::optional<Json> response_data{};  // "responseData"; left out when not set
    std::chrono::milliseconds delay{0};
    bool reply = true;                  // false: the request is never answered
    bool include_request_type = true;   // false: the response has no "requestType"
};

// Decides the answer from the request's "d" object. Runs on the server's thread.
using FakeObsResponder = std::function<FakeObsAnswer(const Json& request)>;

struct FakeObsFrame {
    size_t connection = 0;  // 1 for the first accepted connection, and so on
    bool text = true;       // false for a binary message
    std::string data;
};

class FakeObsServer {
public:
    explicit FakeObsServer(FakeObsOptions options = {});
    ~FakeObsServer();
    FakeObsServer(const FakeObsServer&) = delete;
    FakeObsServer& operator=(const FakeObsServer&) = delete;

    uint16_t port() const;
    std::string url() const;  // "ws://127.0.0.1:{port}"

    // Applies to connections accepted from now on.
    void set_options(FakeObsOptions options);

    // Scripted answers per requestType. Without a script, "GetCurrentProgramScene" answers scene
    // "Scene", "GetVersion" answers a 5.1 server, and any other type fails with code 204.
    void answer(const std::string& request_type, FakeObsAnswer answer);
    void respond(const std::string& request_type, FakeObsResponder responder);

    // Sends {"op":5,"d":{"eventType":..,"eventIntent":..,"eventData":..}} to every identified
    // connection ("eventData" left out when not given).
    void push_event(const std::string& event_type, std::optional<Json> data = std::nullopt);
    // Sends a text message as it is to every open connection.
    void push_text(const std::string& text);
    // Ends every open connection: without a close frame, or with a close frame (code 0 sends a
    // close frame without a code). Return after the sockets are closed or the frames queued.
    void drop_connections();
    void close_connections(uint16_t code, const std::string& reason);

    std::vector<FakeObsFrame> frames() const;
    std::vector<std::string> texts() const;  // the text frames, all connections, in order
    // Requests (op 6) received so far, as their "d" objects.
    std::vector<Json> requests() const;

    size_t connections() const;  // accepted WebSocket connections so far
    size_t identified() const;   // Identify messages accepted so far
    size_t open_connections() const;

    bool wait_frames(size_t count, std::chrono::milliseconds timeout) const;
    bool wait_connections(size_t count, std::chrono::milliseconds timeout) const;
    bool wait_identified(size_t count, std::chrono::milliseconds timeout) const;
    bool wait_open_connections(size_t count, std::chrono::milliseconds timeout) const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

// Base64(SHA-256(Base64(SHA-256(password + salt)) + challenge)), computed independently of the
// client's code so the two check each other.
std::string fake_obs_auth_string(const std::string& password, const std::string& salt, const std::string& challenge);

}  // namespace quorrel
