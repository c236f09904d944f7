// Opening a folder or an address: a stand-in "xdg-open" on PATH records the arguments it was
// given, so the test sees exactly what the desktop's handler would receive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "peers/env_guard.h"
#include "peers/temp_folder.h"
#include "peers/wait_until.h"
#include "ui/explorer.h"

using namespace quorrel;
using namespace std::chrono_literals;

TEST(UiExplorer, StartsTheHandlerWithTheTargetAsItsOnlyArgumentAndReapsIt) {
    peers::TempFolder bin("bin");
    const auto record = bin / "args.txt";
    // The script records the argument count and then each argument, each followed by a bar. It
    // writes to a temporary file and renames it, so the wait below never reads a half-written
    // record.
    peers::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + record.string() +
                                            ".tmp\"\nmv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    peers::EnvGuard path("PATH");
    path.set((bin.path().string() + ":/usr/bin:/bin").c_str());

    // The target holds spaces and shell syntax. Expecting "1|target|" and no pwned file shows it
    // reached the handler as one literal argument and was never run by a shell.
    const std::string target = "/home/me/My Games/$(touch pwned); echo x";
    ui_open_in_explorer(target);
    ASSERT_TRUE(peers::wait_until([&] { return std::filesystem::exists(record); }, 20s));
    EXPECT_EQ(peers::read_whole_file(record), "1|" + target + "|");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_TRUE(peers::wait_until(
        [] {
            // Reaping until none are counted shows the started handler is collected after it
            // exits.
            ui_reap_opened();
            return ui_opened_running() == 0;
        },
        20s));
}

// PATH holds only an empty folder, so xdg-open cannot be found. The failure is one stderr line,
// and nothing is counted as running.
TEST(UiExplorer, AMissingHandlerIsOneLineOnStandardError) {
    peers::TempFolder empty("bin");
    peers::EnvGuard path("PATH");
    path.set(empty.path().c_str());
    testing::internal::CaptureStderr();
    ui_open_in_explorer("https://quorrel.example/builder");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "could not open https://quorrel.example/builder: xdg-open was not found\n");
    EXPECT_EQ(ui_opened_running(), 0u);
}
