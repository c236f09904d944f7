#pragma once
// A local stand-in for a website (the product site, an AI provider, a webhook receiver): an HTTP or
// HTTPS server on 127.0.0.1 with an ephemeral port, whose answers the test scripts path by path and
// which records every request it receives. Its HTTPS certificate is issued by the test-only
// authority in tests/peers/certs/, which only the test build trusts.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorrel {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

struct FakeRequest {
    std::string method;
    std::string target;  // path and query, as sent
    FakeHeaders headers;
    std::string body;

    // The first value of a header (name compared case-insensitively); empty when absent.
    std::string header(std::string_view name) const;
};

struct FakeReply {
    unsigned status = 200;
    std::string body;
    FakeHeaders headers;  // for example {"Content-Type", "application/json"} or {"Location", url}
    std::chrono::milliseconds delay{0};  // waited before answering (time-out tests)
    bool chunked = false;                // no Content-Length: the client learns the size only as it reads
    bool hang_up = false;                // close the connection without any answer

    FakeReply(unsigned status_ = 200, std::string body_ = {}, FakeHeaders headers_ = {})
        : status(status_), body(std::move(body_)), headers(std::move(headers_)) {}
    FakeReply& delayed(std::chrono::milliseconds d) { delay = d; return *this; }
    FakeReply& streamed() { chunked = true; return *this; }
    static FakeReply no_answer() { FakeReply r; r.hang_up = true; return r; }
};

using FakeHandler = std::function<FakeReply(const FakeRequest&)>;

class FakeSite {
public:
    // Https: a certificate from the test authority (trusted by the test build).
    // HttpsUntrusted: a self-signed certificate that nothing trusts.
    enum class Scheme { Https, Http, HttpsUntrusted };

    // Starts listening at once, on an ephemeral port unless `port` names one (for peers whose
    // port is fixed, such as the stream bots); throws if the socket or the certificate cannot be
    // set up.
    explicit FakeSite(Scheme scheme = Scheme::Https, uint16_t port = 0);
    ~FakeSite();
    FakeSite(const FakeSite&) = delete;
    FakeSite& operator=(const FakeSite&) = delete;

    // "https://127.0.0.1:{port}" (or http://), no trailing slash.
    std::string base_url() const;
    uint16_t port() const;

    // Answers requests whose path (the target without its query) equals `path`, whatever the
    // method. A later call for the same path replaces the earlier one. Unrouted paths get 404.
    void set_route(std::string path, FakeReply reply);
    void set_handler(std::string path, FakeHandler handler);
    void set_json(std::string path, std::string json_text, unsigned status = 200);

    // Every request received so far, in arrival order.
    std::vector<FakeRequest> requests() const;
    size_t count(std::string_view path) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Path of the test-only certificate authority that signs the fake peers' certificates.
std::string test_ca_file();

}  // namespace quorrel
