// Host-name lookups: the caller's wait ends at its limit or on its abort check, whatever the
// resolver does; a late answer is dropped; numeric addresses need no lookup.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/host_lookup.h"
#include "peers/wait_until.h"

using namespace quorrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Outcome = HostLookup::Outcome;

namespace {

// A resolver that answers only when the test lets it.
struct HeldResolver {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> calls{0}, answered{0};

    HostResolver function() {
        return [this](const std::string&, const std::string& port) {
            ++calls;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [this] { return released; });
            }
            HostLookup answer;
            answer.outcome = Outcome::Found;
            answer.endpoints.emplace_back(boost::asio::ip::make_address("192.0.2.7"),
                                          static_cast<uint16_t>(std::stoi(port)));
            ++answered;  // the last use of the resolver: the test may end once it sees every answer
            return answer;
        };
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        cv.notify_all();
    }
    ~HeldResolver() { release(); }
};

}  // namespace

TEST(HostLookup, NumericAddressesNeedNoLookup) {
    HeldResolver resolver;
    for (const char* host : {"127.0.0.1", "::1", "192.0.2.1"}) {
        HostLookup found = lookup_host_with(resolver.function(), host, "4455", 1s);
        ASSERT_EQ(found.outcome, Outcome::Found) << host;
        ASSERT_EQ(found.endpoints.size(), 1u);
        EXPECT_EQ(found.endpoints[0].address().to_string(), host);
        EXPECT_EQ(found.endpoints[0].port(), 4455);
    }
    EXPECT_EQ(resolver.calls, 0);
}

TEST(HostLookup, TheSystemResolverFindsLocalhost) {
    HostLookup found = lookup_host("localhost", "80", 5s);
    ASSERT_EQ(found.outcome, Outcome::Found) << host_lookup_error_text(found);
    for (const auto& endpoint : found.endpoints) EXPECT_TRUE(endpoint.address().is_loopback());
}

TEST(HostLookup, TheWaitEndsAtItsLimitOrOnAbortAndALateAnswerIsDropped) {
    HeldResolver resolver;
    auto begun = Clock::now();
    HostLookup late = lookup_host_with(resolver.function(), "obs.example", "4455", 300ms);
    EXPECT_EQ(late.outcome, Outcome::TimedOut);
    EXPECT_EQ(host_lookup_error_text(late), "host-name lookup timed out");
    EXPECT_GE(Clock::now() - begun, 300ms);

    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop = true;
    });
    begun = Clock::now();
    HostLookup aborted = lookup_host_with(resolver.function(), "obs.example", "4455", 30s, [&] { return stop.load(); });
    stopper.join();
    EXPECT_EQ(aborted.outcome, Outcome::Aborted);
    EXPECT_LT(Clock::now() - begun, 5s);

    // The resolver finishes after both callers have gone: its answers go nowhere.
    resolver.release();
    EXPECT_TRUE(peers::wait_until([&] { return resolver.answered == 2; }));
    HostLookup answered = lookup_host_with(resolver.function(), "obs.example", "4455", 5s);
    ASSERT_EQ(answered.outcome, Outcome::Found);
    EXPECT_EQ(answered.endpoints.at(0).port(), 4455);
}

TEST(HostLookup, TooManyWaitingLookupsAreRefused) {
    HeldResolver resolver;
    // Each caller gives up at once, leaving its lookup running (four threads), then queued.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lookup_host_with(resolver.function(), "slow.example", "443", 0ms).outcome, Outcome::TimedOut);
    ASSERT_TRUE(peers::wait_until([&] { return resolver.calls == 4; }));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(lookup_host_with(resolver.function(), "slow.example", "443", 0ms).outcome, Outcome::TimedOut);
    HostLookup refused = lookup_host_with(resolver.function(), "slow.example", "443", 5s);
    EXPECT_EQ(refused.outcome, Outcome::Busy);
    EXPECT_EQ(host_lookup_error_text(refused), "too many host-name lookups at once");
    resolver.release();
    EXPECT_TRUE(peers::wait_until([&] { return resolver.answered == 20; }));
    EXPECT_EQ(lookup_host_with(resolver.function(), "slow.example", "443", 5s).outcome, Outcome::Found);
}
