#include "net/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "net/url.h"
#include "platform/files.h"
#include "text/unicode.h"

namespace quorrel {

namespace {

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

#ifdef QUORREL_EXTRA_CA_FILE
std::string read_whole_file(const char* path) {
    auto read = read_file(path);
    return read ? std::move(read).value() : std::string();
}

// The extra authority is added to the system's trust store rather than replacing it: curl takes
// one bundle, so the system bundle and the extra file are joined once into a blob in memory.
const std::string& trusted_bundle() {
    static const std::string bundle = [] {
        std::string pem;
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        const char* system_file = (info != nullptr && info->cainfo != nullptr) ? info->cainfo
                                                                                : "/etc/ssl/certs/ca-certificates.crt";
        pem = read_whole_file(system_file);
        if (!pem.empty() && pem.back() != '\n') pem.push_back('\n');
        pem += read_whole_file(QUORREL_EXTRA_CA_FILE);
        return pem;
    }();
    return bundle;
}
#endif

// Parsed the way curl itself will parse it, so that user info or odd spellings cannot make a URL
// look local while it reaches another host.
struct UrlParts {
    std::string scheme;
    std::string host;  // an IPv6 address in brackets, as curl gives it
    bool has_user = false;
};

std::optional<UrlParts> url_parts(const std::string& url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return std::nullopt;
    std::optional<UrlParts> parts;
    char* scheme = nullptr;
    char* host = nullptr;
    char* user = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        bool has_user = curl_url_get(parsed, CURLUPART_USER, &user, 0) == CURLUE_OK;
        parts = UrlParts{scheme, host, has_user};
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(user);
    curl_url_cleanup(parsed);
    return parts;
}

bool is_local_https(const std::string& url) {
    auto parts = url_parts(url);
    return parts && ascii_iequals(parts->scheme, "https") && parts->host == "127.0.0.1" && !parts->has_user;
}

// A request to this machine's loopback interface, in any spelling: programs on this PC (a local
// language model, stream bots, game APIs). The host is the one curl will connect to.
bool is_loopback_url(const std::string& url) {
    auto parts = url_parts(url);
    return parts && is_loopback_host(parts->host);
}

Status check_headers(const HttpHeaders& headers) {
    for (const auto& [name, value] : headers) {
        if (name.empty() || name.find_first_of(":\r\n \t", 0) != std::string::npos ||
            name.find('\0') != std::string::npos)
            return make_error("invalid header name \"" + name + "\"");
        if (value.find_first_of("\r\n") != std::string::npos || value.find('\0') != std::string::npos)
            return make_error("the value of header " + name + " contains a line break");
    }
    return success();
}

struct Transfer {
    std::string body;
    HttpHeaders headers;
    size_t cap = 0;
    bool too_large = false;
    bool head_only = false;
    bool stopped_after_head = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->head_only) {
        t->stopped_after_head = true;
        return 0;  // ends the transfer; the status is already known
    }
    if (n > t->cap - t->body.size()) {
        t->too_large = true;
        return 0;  // makes curl stop with a write error
    }
    t->body.append(data, n);
    return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        t->headers.clear();  // a new reply begins (after a redirect or an interim 1xx)
        return n;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || t->headers.size() >= 200) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abort = static_cast<const std::function<bool()>*>(user);
    return (*abort)() ? 1 : 0;  // non-zero makes curl stop with CURLE_ABORTED_BY_CALLBACK
}

// Runs the transfer. With an abort check the transfer is driven here, in waits of at most 100 ms,
// because curl_easy_perform looks at the progress callback only about once a second while a peer
// is silent; either way it is the progress callback that ends the transfer.
CURLcode perform(CURL* c, bool has_abort) {
    if (!has_abort) return curl_easy_perform(c);
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    if (curl_multi_add_handle(multi, c) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_OUT_OF_MEMORY;
    }
    int running = 1;
    bool finished = false;
    while (!finished) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == c) {
                result = message->data.result;
                finished = true;
            }
        }
        if (finished || running == 0) break;
        if (curl_multi_poll(multi, nullptr, 0, 100, nullptr) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
    }
    curl_multi_remove_handle(multi, c);
    curl_multi_cleanup(multi);
    return result;
}

HttpErrorKind error_kind_of(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpErrorKind::CouldNotConnect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpErrorKind::TimedOut;
        case CURLE_ABORTED_BY_CALLBACK:
            return HttpErrorKind::Cancelled;
        default:
            return HttpErrorKind::Other;
    }
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

std::string http_too_large_text(size_t max_body_bytes) {
    return "the reply is larger than " + std::to_string(max_body_bytes) + " bytes";
}

std::string http_cancelled_text() { return "the request was cancelled"; }

HttpResult http_request(const HttpRequest& request) { return http_request(request, HttpSendOptions{}); }

namespace {

// Scheme, host and port as curl reads them (the port filled in from the scheme when absent).
struct CurlOrigin {
    std::string scheme, host, port;
    bool operator==(const CurlOrigin&) const = default;
};

std::optional<CurlOrigin> curl_origin(const std::string& url) {
    CURLU* parsed = curl_url();
    if (parsed == nullptr) return std::nullopt;
    std::optional<CurlOrigin> origin;
    char* parts[3] = {nullptr, nullptr, nullptr};
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &parts[0], 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &parts[1], 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &parts[2], CURLU_DEFAULT_PORT) == CURLUE_OK) {
        origin = CurlOrigin{ascii_lower(parts[0]), ascii_lower(parts[1]), parts[2]};
    }
    for (char* part : parts) curl_free(part);
    curl_url_cleanup(parsed);
    return origin;
}

HttpResult send_once(const HttpRequest& request, const HttpSendOptions& options, std::string* redirect_to);

// Redirects are followed here rather than by curl, so that each target is checked before anything
// is sent to it. The time limit covers every hop together.
HttpResult send_following_same_host(const HttpRequest& request, const HttpSendOptions& options) {
    const auto home = curl_origin(request.url);
    if (!home || home->scheme != "https") return make_error("refusing a request that is not https: " + url_for_display(request.url));
    const auto deadline = std::chrono::steady_clock::now() + request.timeout;
    HttpRequest hop = request;
    for (int followed = 0;; ++followed) {
        hop.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (hop.timeout <= std::chrono::milliseconds::zero())
            return HttpResult(make_error("the request timed out"), HttpErrorKind::TimedOut);
        std::string next;
        auto reply = send_once(hop, options, &next);
        if (!reply || next.empty()) return reply;
        if (followed >= request.max_redirects)
            return make_error("gave up after " + std::to_string(request.max_redirects) + " redirects");
        if (curl_origin(next) != home)
            return make_error("refused a redirect to another host: " + url_for_display(next));
        // A 303 asks for the target with GET; the other codes keep the method and body.
        if (reply->status == 303 && hop.method != "GET") {
            hop.method = "GET";
            hop.body.clear();
        }
        hop.url = std::move(next);
    }
}

}  // namespace

HttpResult http_request(const HttpRequest& request, const HttpSendOptions& options) {
    if (request.redirects == HttpRedirects::HttpsSameHost) return send_following_same_host(request, options);
    return send_once(request, options, nullptr);
}

namespace {

HttpResult send_once(const HttpRequest& request, const HttpSendOptions& options, std::string* redirect_to) {
    if (auto s = check_headers(request.headers); !s) return make_error(s.error());
    if (request.method.empty() || request.method.find_first_of(" \r\n\t") != std::string::npos)
        return make_error("invalid request method");

    global_init_once();
    if (!request.verify_tls && !is_local_https(request.url))
        return make_error("refusing to skip certificate checks for " + request.url);
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return make_error("could not start an HTTP request");
    CURL* c = curl.get();

    Transfer transfer;
    transfer.cap = request.max_body_bytes;
    transfer.head_only = options.head_only;
    char error_buffer[CURL_ERROR_SIZE] = {0};

    curl_slist* raw_list = nullptr;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is curl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(raw_list, line.c_str());
        if (next == nullptr) {
            curl_slist_free_all(raw_list);
            return make_error("could not start an HTTP request");
        }
        raw_list = next;
    }
    if (request.method != "GET") {
        // A body is sent at once; waiting for "100 Continue" would only add a delay.
        if (curl_slist* next = curl_slist_append(raw_list, "Expect:")) raw_list = next;
    }
    std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_list);

    std::unique_ptr<curl_slist, SlistDeleter> connect_to;
    if (!options.connect_to_address.empty()) {
        const std::string& a = options.connect_to_address;
        if (a.find_first_not_of("0123456789abcdefABCDEF.:") != std::string::npos)
            return make_error("invalid address " + a);
        // Empty request host and port match every connection; an empty target port keeps the URL's.
        std::string entry = "::" + (a.find(':') != std::string::npos ? "[" + a + "]" : a) + ":";
        connect_to.reset(curl_slist_append(nullptr, entry.c_str()));
        if (!connect_to) return make_error("could not start an HTTP request");
    }

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "quorrel-desktop");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
    if (options.abort) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &options.abort);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    if (header_list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
    if (connect_to) curl_easy_setopt(c, CURLOPT_CONNECT_TO, connect_to.get());

    if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    switch (request.redirects) {
        case HttpRedirects::None:
        case HttpRedirects::HttpsSameHost:  // followed by the caller, one checked hop at a time
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
            break;
        case HttpRedirects::HttpsOnly:
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
            break;
        case HttpRedirects::Any:
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            break;
    }
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(request.max_redirects));

    if (request.verify_tls) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef QUORREL_EXTRA_CA_FILE
        const std::string& bundle = trusted_bundle();
        curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
#endif
    } else {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    // A call to this machine stays on this machine, whatever proxy the environment names: the
    // proxy cannot reach the program listening here, and anyone on the way could answer in its
    // place and read what the request carries (event titles, a game client's password).
    if (is_loopback_url(request.url)) curl_easy_setopt(c, CURLOPT_PROXY, "");

    if (options.abort && options.abort()) return HttpResult(make_error(http_cancelled_text()), HttpErrorKind::Cancelled);
    CURLcode code = perform(c, static_cast<bool>(options.abort));
    if (code == CURLE_ABORTED_BY_CALLBACK) return HttpResult(make_error(http_cancelled_text()), HttpErrorKind::Cancelled);
    if (transfer.stopped_after_head && code == CURLE_WRITE_ERROR) code = CURLE_OK;
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) return make_error(http_too_large_text(request.max_body_bytes));
    if (code == CURLE_UNSUPPORTED_PROTOCOL && request.redirects == HttpRedirects::HttpsOnly) {
        long last_status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &last_status);
        if (last_status >= 300 && last_status < 400) {
            std::string location;
            for (const auto& [name, value] : transfer.headers)
                if (ascii_iequals(name, "Location")) location = value;
            return make_error("refused a redirect to a URL that is not https: " + location);
        }
    }
    if (code != CURLE_OK) {
        std::string text = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
        return HttpResult(make_error(text), error_kind_of(code));
    }

    HttpResponse response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    response.headers = std::move(transfer.headers);
    if (redirect_to != nullptr && response.status >= 300 && response.status < 400) {
        char* target = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target != nullptr) *redirect_to = target;
    }
    return response;
}

}  // namespace

HttpResult http_get(std::string url, std::chrono::milliseconds timeout, size_t max_body_bytes,
                    HttpRedirects redirects) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    request.max_body_bytes = max_body_bytes;
    request.redirects = redirects;
    return http_request(request);
}

HttpOutcome<Json> http_get_json(const HttpAgent& agent, std::string url, HttpHeaders headers) {
    HttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.timeout = agent.timeout;
    request.max_body_bytes = agent.max_body_bytes;
    request.verify_tls = agent.verify_tls;
    HttpSendOptions options;
    options.abort = agent.abort;
    auto reply = http_request(request, options);
    if (!reply) return HttpOutcome<Json>(make_error(reply.error()), reply.error_kind());
    if (reply->status < 200 || reply->status > 299) return make_error("HTTP " + std::to_string(reply->status));
    auto parsed = json_parse(reply->body);
    if (!parsed) return make_error("the reply is not valid JSON");
    return std::move(*parsed);
}

std::string http_header(const HttpResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers)
        if (ascii_iequals(key, name)) return value;
    return {};
}

}  // namespace quorrel
