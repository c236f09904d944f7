/*
 * Answers a host and port with endpoints, either at once when both are numeric or by running the
 * blocking resolver on a shared lookup pool. The caller and the pool task share a Pending record:
 * the task fills in the answer and signals, while the caller waits on it until the answer arrives,
 * the deadline passes or the abort check fires. A refused submission ends with Busy, and
 * stop_host_lookups stops the same pool.
 */
#include "net/host_lookup.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/task_pool.h"

namespace quorrel {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Longest single wait between two abort checks. Without an abort check, the wait runs straight to
// the deadline.
constexpr auto kAbortSlice = std::chrono::milliseconds(50);

// Lookups that wait on a silent name server each hold a thread; a few cover the OBS session, the
// games' local connections and webhooks at once, and beyond that callers are told to try later.
TaskPool& lookup_pool() {
    // A function-local static: built on the first lookup and shared by every later one.
    static TaskPool pool(TaskPool::Options{"lookup", 4, 16});
    return pool;
}

// Shared by the waiting caller and the lookup thread, which may outlive the wait.
struct Pending {
    std::mutex mutex;
    std::condition_variable done_cv;
    // Set under the mutex only after `answer` is filled, so a waiter that sees true may move the
    // answer out.
    bool done = false;
    HostLookup answer;
};

// Accepts only a whole run of decimal digits up to 65535. "", "80a" and "70000" give nullopt,
// which sends the host to the resolver even when it is a literal address.
std::optional<uint16_t> port_number(const std::string& port) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// Blocks inside the system resolver with its own io_context. A resolver error becomes Failed with
// its code kept, and an empty result list becomes NotFound.
HostLookup resolve_now(const std::string& host, const std::string& port) {
    HostLookup answer;
    asio::io_context io;
    tcp::resolver resolver(io);
    auto results = resolver.resolve(host, port, answer.error);
    if (answer.error) {
        answer.outcome = HostLookup::Outcome::Failed;
        return answer;
    }
    for (const auto& entry : results) answer.endpoints.push_back(entry.endpoint());
    answer.outcome = answer.endpoints.empty() ? HostLookup::Outcome::NotFound : HostLookup::Outcome::Found;
    return answer;
}

HostLookup outcome_only(HostLookup::Outcome outcome) {
    HostLookup answer;
    answer.outcome = outcome;
    return answer;
}

}  // namespace

HostLookup lookup_host(const std::string& host, const std::string& port, std::chrono::milliseconds limit,
                       const LookupAbortCheck& abort) {
    return lookup_host_with(resolve_now, host, port, limit, abort);
}

HostLookup lookup_host_with(const HostResolver& resolve, const std::string& host, const std::string& port,
                            std::chrono::milliseconds limit, const LookupAbortCheck& abort) {
    boost::system::error_code not_numeric;
    auto address = asio::ip::make_address(host, not_numeric);
    auto number = port_number(port);
    // A literal address with a numeric port needs no thread: host "::1" with port "443" gives one
    // endpoint at once, even with a zero limit.
    if (!not_numeric && number) {
        HostLookup answer;
        answer.outcome = HostLookup::Outcome::Found;
        answer.endpoints.emplace_back(address, *number);
        return answer;
    }

    // Shared ownership, plus copies of resolve, host and port, lets the task finish safely after
    // this function has returned on a timeout or an abort.
    auto pending = std::make_shared<Pending>();
    Status queued = lookup_pool().submit([pending, resolve, host, port](std::stop_token) {
        HostLookup answer = resolve(host, port);
        {
            std::lock_guard lock(pending->mutex);
            pending->answer = std::move(answer);
            pending->done = true;
        }
        pending->done_cv.notify_all();
    });
    // A submission the pool refuses is reported without any waiting.
    if (!queued) return outcome_only(HostLookup::Outcome::Busy);

    const auto deadline = Clock::now() + limit;
    std::unique_lock lock(pending->mutex);
    // Abort is checked before the deadline after every wake. With an abort check and a 200 ms
    // limit, the loop looks about four times.
    while (!pending->done) {
        if (abort && abort()) return outcome_only(HostLookup::Outcome::Aborted);
        auto now = Clock::now();
        if (now >= deadline) return outcome_only(HostLookup::Outcome::TimedOut);
        auto until = abort ? std::min(deadline, now + kAbortSlice) : deadline;
        pending->done_cv.wait_until(lock, until, [&] { return pending->done; });
    }
    // The task has finished writing, so the answer can be moved out.
    return std::move(pending->answer);
}

std::string host_lookup_error_text(const HostLookup& lookup) {
    switch (lookup.outcome) {
        case HostLookup::Outcome::Found: return {};
        case HostLookup::Outcome::NotFound: return "host not found";
        case HostLookup::Outcome::Failed: return lookup.error.message();
        case HostLookup::Outcome::TimedOut: return "host-name lookup timed out";
        case HostLookup::Outcome::Aborted: return "host-name lookup cancelled";
        case HostLookup::Outcome::Busy: return "too many host-name lookups at once";
    }
    // Reached only for a value outside the named outcomes.
    return {};
}

void stop_host_lookups() { lookup_pool().stop(); }

}  // namespace quorrel
