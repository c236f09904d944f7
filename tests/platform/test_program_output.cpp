// Running a short tool and reading what it prints, with a time limit and an early stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "peers/env_guard.h"
#include "peers/temp_folder.h"
#include "platform/program.h"

using namespace quorrel;
using namespace std::chrono_literals;

TEST(ProgramOutput, ReadsStandardOutputOnly) {
    auto out = run_program_output("sh", {"-c", "printf 'one\\ntwo'; echo noise >&2; exit 3"});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, "one\ntwo");
    auto args = run_program_output("printf", {"%s|", "a b", "", "$HOME"});
    ASSERT_TRUE(args) << args.error();
    EXPECT_EQ(*args, "a b||$HOME|");
}

TEST(ProgramOutput, AMissingProgram) {
    // Only folders that can be searched: one that cannot would turn the answer into "Permission denied".
    peers::EnvGuard path("PATH");
    path.set("/usr/bin:/bin");
    auto out = run_program_output("quorrel-no-such-program.exe", {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), "No such file or directory");
}

TEST(ProgramOutput, AProgramThatHangsIsEndedWithWhatItPrinted) {
    peers::TempFolder folder("program-output");
    const auto marker = folder / "still-running";
    CaptureOptions options;
    options.limit = 300ms;
    const auto before = std::chrono::steady_clock::now();
    // The helper it starts ends with it: nothing touches the marker 2 s later.
    auto out =
        run_program_output("sh", {"-c", "echo early; (sleep 2; touch '" + marker.string() + "') & sleep 60"}, options);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, "early\n");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ProgramOutput, AStopEndsItEarly) {
    std::atomic<int> asked{0};
    CaptureOptions options;
    options.limit = 60s;
    options.should_stop = [&] { return ++asked > 3; };
    const auto before = std::chrono::steady_clock::now();
    auto out = run_program_output("sh", {"-c", "echo begun; exec sleep 60"}, options);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "begun\n");
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
}

TEST(ProgramOutput, OutputBeyondTheCapIsDropped) {
    CaptureOptions options;
    options.max_bytes = 1000;
    auto out = run_program_output("head", {"-c", "300000", "/dev/zero"}, options);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), 1000u);
}
