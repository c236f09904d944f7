#pragma once
// Host-name lookups with a time limit that end on request. The system's resolver cannot be
// interrupted and may wait for a silent name server far longer than any caller should, so each
// lookup runs on one of a few lookup threads and the caller waits for the answer only as long as
// it allows: until its limit passes or its abort check says so. A lookup left behind finishes on
// its thread and its answer is dropped. Addresses written as numbers need no lookup at all.
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quorrel {

struct HostLookup {
    enum class Outcome {
        Found,     // `endpoints` holds at least one address
        NotFound,  // the resolver answered, with no address
        Failed,    // the resolver's own error is in `error`
        TimedOut,  // no answer within the limit
        Aborted,   // the abort check said so first
        Busy,      // too many lookups are waiting already
    };
    Outcome outcome = Outcome::NotFound;
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
    boost::system::error_code error;
};

// Asked while a lookup waits; true ends the wait.
using LookupAbortCheck = std::function<bool()>;

// Looks `host` (without IPv6 brackets) up for `port` (digits), waiting at most `limit`. The abort
// check, when given, is asked every 50 ms.
HostLookup lookup_host(const std::string& host, const std::string& port, std::chrono::milliseconds limit,
                       const LookupAbortCheck& abort = {});

// The same with the blocking step handed in: the system's resolver is otherwise called. Tests
// hand in one that takes as long as they like.
using HostResolver = std::function<HostLookup(const std::string& host, const std::string& port)>;
HostLookup lookup_host_with(const HostResolver& resolve, const std::string& host, const std::string& port,
                            std::chrono::milliseconds limit, const LookupAbortCheck& abort = {});

// A short text for an outcome other than Found, such as "host-name lookup timed out".
std::string host_lookup_error_text(const HostLookup& lookup);

// Refuses further lookups and joins the lookup threads; the program calls it as it shuts down.
// A thread still inside the system's resolver is waited for.
void stop_host_lookups();

}  // namespace quorrel
