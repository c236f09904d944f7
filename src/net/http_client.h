#pragma once
// The program's one HTTP(S) client, a thin wrapper over libcurl used by the updater, webhooks, AI
// providers and game APIs alike. Every request has an overall time-out and a cap on the reply body,
// never raises a signal, follows no redirect unless asked, and verifies TLS certificates; the only
// opt-out is for the fixed 127.0.0.1 game APIs that serve self-signed certificates. A request to
// this machine (`is_loopback_host`: localhost, 127.x.x.x, ::1) never goes through a proxy named in
// the environment.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace quorrel {

enum class HttpRedirects {
    None,       // a 3xx reply is returned as it is
    HttpsOnly,  // followed, but only to https URLs; a redirect elsewhere fails the request
    Any,        // followed to http or https URLs
    // followed only to https URLs on the request's own host and port (the product website: a
    // redirect must not hand the download to another server); anything else fails the request
    HttpsSameHost,
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";  // "GET", "POST" (or another verb a peer needs)
    std::string url;             // http:// or https:// only
    HttpHeaders headers;         // values must not hold CR or LF
    std::string body;            // sent when not empty, or always for POST
    std::chrono::milliseconds timeout{15000};  // whole request, connecting included
    size_t max_body_bytes = 16 * 1024 * 1024;  // a longer reply body fails the request
    HttpRedirects redirects = HttpRedirects::None;
    int max_redirects = 5;
    // false skips certificate verification. Honoured only for https://127.0.0.1 URLs (local game
    // APIs with self-signed certificates); any other URL is refused rather than sent unverified.
    bool verify_tls = true;
};

// Further settings of one request, kept apart from HttpRequest.
struct HttpSendOptions {
    // When set, every connection goes to this IP address ("203.0.113.7", "2001:db8::1"), whatever
    // the URL's host resolves to; the host still names the server for TLS and the Host header. A
    // caller that has checked where a name points pins the checked address here.
    std::string connect_to_address;
    // true: the request ends once the reply's head has arrived; its body is not read.
    bool head_only = false;
    // Asked while the request runs (at every bit of progress, and about once a second while it
    // waits); true ends it with the error http_cancelled_text(). A stopping program or plugin
    // uses it so that a peer that never answers holds nothing up.
    std::function<bool()> abort;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    HttpHeaders headers;  // of the final reply, names as sent
};

// What kind of failure a request met, for callers that treat "nobody is there" apart from a real
// fault (a game's local API that is simply not running is no error worth a log line). Callers
// branch on the kind, never on the text, which is curl's own.
enum class HttpErrorKind {
    CouldNotConnect,  // refused, unreachable, the host name not found, or the connection not made
    TimedOut,         // the request's overall time limit passed
    Cancelled,        // the abort check said so
    Other,            // TLS, a broken or oversized reply, a refused request, a bad status or body
};

// A Result that also tells the kind of its error (Other when it holds a value).
template <class T>
class [[nodiscard]] HttpOutcome : public Result<T> {
public:
    HttpOutcome(T value) : Result<T>(std::move(value)) {}
    HttpOutcome(Error error, HttpErrorKind kind = HttpErrorKind::Other) : Result<T>(std::move(error)), m_kind(kind) {}
    HttpErrorKind error_kind() const { return m_kind; }

private:
    HttpErrorKind m_kind = HttpErrorKind::Other;
};

using HttpResult = HttpOutcome<HttpResponse>;

// Sends the request and waits for the whole reply. Any HTTP status is a success here; errors are
// transport failures with curl's own text, a refused request, or a body over the cap
// ("the reply is larger than {} bytes").
HttpResult http_request(const HttpRequest& request);
HttpResult http_request(const HttpRequest& request, const HttpSendOptions& options);

HttpResult http_get(std::string url, std::chrono::milliseconds timeout, size_t max_body_bytes,
                    HttpRedirects redirects = HttpRedirects::None);

// The fixed settings that a series of requests to one kind of peer share: a game's local API (no
// certificate check, 127.0.0.1 only, short limit) or a remote service (checked, longer limit).
struct HttpAgent {
    std::chrono::milliseconds timeout{15000};
    size_t max_body_bytes = 8'000'000;
    bool verify_tls = true;        // false is honoured for https://127.0.0.1 only (see HttpRequest)
    std::function<bool()> abort;   // see HttpSendOptions::abort; empty: never
};

// GET through the agent; the reply must have a 2xx status ("HTTP {status}" otherwise) and a body
// that is one JSON value ("the reply is not valid JSON" otherwise), parsed with json_parse.
HttpOutcome<Json> http_get_json(const HttpAgent& agent, std::string url, HttpHeaders headers = {});

// The first value of a header, compared case-insensitively by name; empty when absent.
std::string http_header(const HttpResponse& response, std::string_view name);

// The text used when a reply body goes over its cap.
std::string http_too_large_text(size_t max_body_bytes);

// The error of a request ended by its abort check: "the request was cancelled".
std::string http_cancelled_text();

}  // namespace quorrel
