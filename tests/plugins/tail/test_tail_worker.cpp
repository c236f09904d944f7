// The worker thread: delivery over time, stop, special files at the log path, failing handlers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "peers/wait_until.h"
#include "plugins/tail/tail_fixture.h"

namespace quorrel {
namespace {

using namespace testing_tail;
using namespace std::chrono_literals;

// Lines delivered on the worker thread, read from the test thread.
struct SharedLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<int> opens{0};

    TailSpec spec(LogSource source) {
        return tail_spec_with_status(
            tail_spec_new(std::move(source),
                          [this](const std::string& line, const fs::path&) {
                              std::lock_guard lock(mutex);
                              lines.push_back(line);
                          }),
            [this](const fs::path&) { ++opens; });
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }
    bool wait_for_count(size_t count, std::chrono::milliseconds limit = 10s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (snapshot().size() >= count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

// Runs `stop` on another thread and tells whether it returned within the limit (a hang would
// otherwise hang the test program).
bool returns_within(std::function<void()> stop, std::chrono::seconds limit) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::thread([stop = std::move(stop), done] {
        stop();
        done->set_value();
    }).detach();
    return future.wait_for(limit) == std::future_status::ready;
}

TEST(TailWorker, DeliversAppendedLinesAndStops) {
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "old\n");
    SharedLines shared;
    auto handle = spawn_tail(shared.spec(tail_source_fixed(log)), "tail-test", 20ms);
    ASSERT_TRUE(handle.thread);
    while (shared.opens.load() == 0) std::this_thread::sleep_for(5ms);
    append_file(log, "one\ntwo\n");
    ASSERT_TRUE(shared.wait_for_count(2));
    append_file(log, "three\n");
    ASSERT_TRUE(shared.wait_for_count(3));
    auto stop = stop_one_channel_worker(std::move(handle));
    ASSERT_TRUE(returns_within([&] { stop(); }, 5s));
    EXPECT_EQ(shared.snapshot(), (Lines{"one", "two", "three"}));
}

// The reader looks for its log as it starts: a log not there then is read whole when it appears,
// however soon after the start (before the worker's first pass or after it).
TEST(TailWorker, ALogWrittenJustAfterTheStartIsReadWhole) {
    TempFolder dir;
    auto log = dir / "game.log";
    SharedLines shared;
    auto handle = spawn_tail(shared.spec(tail_source_fixed(log)), "tail-test", 20ms);
    peers::place_file(log, "HIT 1\nHIT 2\n");
    ASSERT_TRUE(shared.wait_for_count(2));
    append_file(log, "HIT 3\n");
    ASSERT_TRUE(shared.wait_for_count(3));
    auto stop = stop_one_channel_worker(std::move(handle));
    stop();
    EXPECT_EQ(shared.snapshot(), (Lines{"HIT 1", "HIT 2", "HIT 3"}));
}

TEST(TailWorker, StopWhileWaitingEndsAtOnce) {
    TempFolder dir;
    SharedLines shared;
    // A one-hour interval: only the stop message can end the wait.
    auto handle = spawn_tail(shared.spec(tail_source_fixed(dir / "none.log")), "tail-test", 3600s);
    std::this_thread::sleep_for(50ms);
    auto stop = stop_one_channel_worker(std::move(handle));
    EXPECT_TRUE(returns_within([&] { stop(); }, 5s));
}

TEST(TailWorker, FifoAtTheLogPathNeverBlocks) {
    TempFolder dir;
    auto fifo = dir / "game.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SharedLines shared;
    auto spec = shared.spec(tail_source_fixed(fifo));
    ::testing::internal::CaptureStderr();
    bool passed = returns_within([&] { tail_pass(spec); }, 5s);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(passed) << "a pass over a FIFO hung";
    EXPECT_EQ(err, "[tail] tail failed: not a regular file\n");
    EXPECT_EQ(shared.opens.load(), 0);
    EXPECT_FALSE(spec.current);
}

TEST(TailWorker, DirectoryAtTheLogPathIsReportedOnce) {
    TempFolder dir;
    SharedLines shared;
    auto spec = shared.spec(tail_source_fixed(dir.path()));
    ::testing::internal::CaptureStderr();
    tail_pass(spec);
    tail_pass(spec);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[tail] tail failed: Is a directory\n");
    EXPECT_EQ(shared.opens.load(), 0);
}

// A log path that can never be read, followed by the real worker for eleven passes (ten seconds at
// the plugins' interval of one second; here the interval is 5 ms and the test counts the passes by
// the source's calls, one more of which is the look as the worker starts): one line in all.
TEST(TailWorker, PathThatCannotBeReadIsReportedOnceOverManyPasses) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string line;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "[tail] tail failed: not a regular file\n"},
        {"link loop",
         [](const fs::path& p) {
             fs::create_symlink(p.parent_path() / "other.log", p);
             fs::create_symlink(p, p.parent_path() / "other.log");
         },
         "[tail] tail failed: Too many levels of symbolic links\n"},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        auto log = dir / "game.log";
        c.make(log);
        auto passes = std::make_shared<std::atomic<int>>(0);
        SharedLines shared;
        auto spec = shared.spec([log, passes]() -> std::optional<fs::path> {
            ++*passes;
            return log;
        });
        ::testing::internal::CaptureStderr();
        auto handle = spawn_tail(std::move(spec), "tail-test", 5ms);
        // The look at the start and then the twelfth pass begun: eleven passes have ended.
        bool ran = peers::wait_until([&] { return passes->load() >= 13; });
        auto stop = stop_one_channel_worker(std::move(handle));
        stop();
        std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ran) << c.name;
        EXPECT_EQ(err, c.line) << c.name;
        EXPECT_EQ(shared.opens.load(), 0) << c.name;
    }
}

// Once per change of state: a FIFO, then a readable file in its place (silent), then the FIFO again
// (reported again); a missing file in between is silent too and also counts as a change.
TEST(TailWorker, FailureIsReportedAgainAfterTheStateChanged) {
    TempFolder dir;
    auto log = dir / "game.log";
    SharedLines shared;
    auto spec = shared.spec(tail_source_fixed(log));
    const std::string line = "[tail] tail failed: not a regular file\n";
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    tail_pass(spec);
    tail_pass(spec);
    fs::remove(log);
    write_file(log, "x\n");
    tail_pass(spec);
    tail_pass(spec);
    fs::remove(log);
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    tail_pass(spec);
    tail_pass(spec);
    fs::remove(log);
    tail_pass(spec);
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    tail_pass(spec);
    tail_pass(spec);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, line + line + line);
    EXPECT_EQ(shared.opens.load(), 1);
}

// The followed file is held open: losing its read permission later changes nothing. A new file put
// in its place that cannot be opened is reported, and read from its first line once it can be.
TEST(TailWorker, UnreadableFileIsReadThroughTheOpenFileAndANewOneOnceItCanBeOpened) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempFolder dir;
    auto log = dir / "game.log";
    write_file(log, "x\n");
    SharedLines shared;
    auto spec = shared.spec(tail_source_fixed(log));
    tail_pass(spec);
    append_file(log, "y\n");
    fs::permissions(log, fs::perms::none);
    ::testing::internal::CaptureStderr();
    tail_pass(spec);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(shared.snapshot(), (Lines{"y"}));

    const fs::path next = dir / "next.log";
    write_file(next, "z\n");
    fs::permissions(next, fs::perms::none);
    fs::rename(next, log);
    ::testing::internal::CaptureStderr();
    tail_pass(spec);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[tail] tail failed: Permission denied\n");
    fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write);
    tail_pass(spec);
    EXPECT_EQ(shared.snapshot(), (Lines{"y", "z"}));
}

TEST(TailWorker, ThrowingHandlerEndsOnlyItsOwnWorker) {
    TempFolder dir;
    auto bad_log = dir / "bad.log";
    auto good_log = dir / "good.log";
    write_file(bad_log, "");
    write_file(good_log, "");
    auto bad_opened = std::make_shared<std::atomic<bool>>(false);
    auto bad_spec = tail_spec_with_status(
        tail_spec_new(tail_source_fixed(bad_log),
                      [](const std::string& line, const fs::path&) {
                          throw std::runtime_error("handler broke on " + line);
                      }),
        [bad_opened](const fs::path&) { bad_opened->store(true); });
    SharedLines good;
    ::testing::internal::CaptureStderr();
    auto bad = spawn_tail(std::move(bad_spec), "tail-bad", 20ms);
    auto ok = spawn_tail(good.spec(tail_source_fixed(good_log)), "tail-good", 20ms);
    while (good.opens.load() == 0 || !bad_opened->load()) std::this_thread::sleep_for(5ms);
    append_file(bad_log, "boom\n");
    append_file(good_log, "fine 1\n");
    ASSERT_TRUE(good.wait_for_count(1));
    std::this_thread::sleep_for(100ms);
    append_file(good_log, "fine 2\n");
    ASSERT_TRUE(good.wait_for_count(2));
    auto stop_bad = stop_one_channel_worker(std::move(bad));
    auto stop_ok = stop_one_channel_worker(std::move(ok));
    EXPECT_TRUE(returns_within([&] { stop_bad(); }, 5s));
    EXPECT_TRUE(returns_within([&] { stop_ok(); }, 5s));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[tail-bad] ERROR thread failed: handler broke on boom"), std::string::npos) << err;
    EXPECT_EQ(good.snapshot(), (Lines{"fine 1", "fine 2"}));
}

}  // namespace
}  // namespace quorrel
