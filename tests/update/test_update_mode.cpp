// The "--update" mode seen from outside: a stand-in program file (update_mode_program, copied into
// a scratch folder as quorrel-desktop) runs against a fake website, and the tests read what it
// wrote on standard error and what it did to the files beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "peers/fake_site.h"
#include "platform/program.h"
#include "update_fixture.h"
#include "util/hex.h"
#include "util/json.h"
#include "build_paths.h"

using namespace quorrel;
using namespace quorrel::testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Only a to f are raised, which is enough for hex digits. This shows the program accepts a
// published checksum in capitals.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

struct RunResult {
    // -1 marks a run whose start or wait failed, so it is never mistaken for a real exit code.
    int exit_code = -1;
    std::string stderr_text;
};

struct Install {
    TempFolder folder;
    FakeSite site;
    std::string program = (folder / "quorrel-desktop").string();
    std::string original;

    Install() {
        // The copy is read back so each test can tell whether the update replaced it.
        fs::copy_file(quorrel::build_paths::update_mode_program, program);
        original = read_whole_file(program);
    }

    std::string download_url() const { return site.base_url() + "/download/quorrel-desktop-0.4.18.exe"; }

    void publish(const std::string& version, const std::string& sha) {
        site.set_json("/api/desktop/latest",
                      json_dump(Json{{"version", version}, {"url", download_url()}, {"sha256", sha}}));
    }

    RunResult run(const std::vector<std::string>& arguments, EnvironmentAdditions extra = {}) {
        SpawnOptions options;
        options.environment = {{"QUORREL_TEST_SITE_BASE", site.base_url()}};
        options.environment.insert(options.environment.end(), extra.begin(), extra.end());
        // Standard error goes to a file that is read only after the process ends, so the whole
        // output is there.
        options.stderr_file = (folder / "stderr.txt").string();
        auto pid = spawn_process(program, arguments, options);
        EXPECT_TRUE(pid.ok()) << pid.error();
        RunResult result;
        // When the spawn fails there is no process to wait for, so the result keeps its exit code
        // of -1.
        if (!pid) return result;
        auto code = wait_process(*pid);
        EXPECT_TRUE(code.ok());
        result.exit_code = code ? *code : -1;
        result.stderr_text = read_whole_file(options.stderr_file);
        return result;
    }
};

}  // namespace

// Every outcome, failures included, ends with exit code 0 and exactly one line. Malformed or
// non-object manifests read as "latest", but a missing manifest is reported as a failed check.
TEST(UpdateMode, PrintsOneLineForEachOutcome) {
    const std::string wrong_sha = sha256_of("not the script");
    const std::string right_sha = sha256_of(k_restart_script);
    struct Case {
        const char* name;
        std::function<void(Install&)> set_up;
        std::string line;
    };
    const Case cases[] = {
        {"latest", [](Install& i) { i.publish("0.4.17", sha256_of("x")); }, "version 0.4.17 is the latest\n"},
        {"older", [](Install& i) { i.publish("0.4.9", sha256_of("x")); }, "version 0.4.17 is the latest\n"},
        {"malformed version", [](Install& i) { i.publish("0.5", sha256_of("x")); }, "version 0.4.17 is the latest\n"},
        {"manifest not an object", [](Install& i) { i.site.set_json("/api/desktop/latest", "[1,2,3]"); },
         "version 0.4.17 is the latest\n"},
        {"manifest missing", [](Install& i) { i.site.set_route("/api/desktop/latest", FakeReply(404, "Not found")); },
         "update check failed: the site answered HTTP 404\n"},
        {"wrong checksum",
         [&](Install& i) {
             i.publish("0.4.18", wrong_sha);
             i.site.set_route("/download/quorrel-desktop-0.4.18.exe", FakeReply(200, k_restart_script));
         },
         "update to 0.4.18 failed: the download does not match the published checksum; nothing was changed\n"},
        {"download error",
         [&](Install& i) {
             i.publish("0.4.18", right_sha);
             i.site.set_route("/download/quorrel-desktop-0.4.18.exe", FakeReply(500, "oops"));
         },
         "update to 0.4.18 failed: the download answered HTTP 500\n"},
    };
    for (const auto& c : cases) {
        Install install;
        c.set_up(install);
        // This leftover is written before every run; the checks below expect start-up to have
        // removed it whatever the outcome.
        write_file(install.folder / "quorrel-desktop.old.exe", "old program");
        RunResult run = install.run({"--update"});
        EXPECT_EQ(run.exit_code, 0) << c.name;
        EXPECT_EQ(run.stderr_text, c.line) << c.name;
        // Whatever the outcome: the program file is untouched, no new file is left, and start-up
        // removed the old file of an earlier update.
        EXPECT_EQ(read_whole_file(install.program), install.original) << c.name;
        EXPECT_FALSE(fs::exists(install.folder / "quorrel-desktop.new.exe")) << c.name;
        EXPECT_FALSE(fs::exists(install.folder / "quorrel-desktop.old.exe")) << c.name;
    }
}

TEST(UpdateMode, GoodUpdateReplacesTheProgramAndRestartsIt) {
    Install install;
    // The published checksum is in capitals and must still match.
    install.publish("0.4.18", upper(sha256_of(k_restart_script)));
    install.site.set_route("/download/quorrel-desktop-0.4.18.exe", FakeReply(200, k_restart_script));

    RunResult run = install.run({"--update", "--port", "8123", "a b", ""});
    EXPECT_EQ(run.exit_code, 0);
    // On success the old program prints nothing and exits 0; the new one is started detached.
    EXPECT_EQ(run.stderr_text, "");  // success prints nothing

    // The restarted program runs on its own after the old one ended; give it time to write.
    const std::string report = (install.folder / "restarted.txt").string();
    // This polls for up to 400 × 50 ms = 20 s, because the restarted program writes its report on
    // its own schedule.
    for (int i = 0; i < 400 && !fs::exists(report); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(read_whole_file(report), "QUORREL_UPDATED=1\narg=[--update]\narg=[--port]\narg=[8123]\narg=[a b]\narg=[]\n");
    EXPECT_EQ(read_whole_file(install.program), k_restart_script);
    EXPECT_EQ(read_whole_file(install.folder / "quorrel-desktop.old.exe"), install.original);
    EXPECT_FALSE(fs::exists(install.folder / "quorrel-desktop.new.exe"));
    auto perms = fs::status(install.program).permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
}

TEST(UpdateMode, WindowApplyRestartsOnlyAfterTheProgramHasShutDown) {
    Install install;
    install.publish("0.4.18", sha256_of(k_restart_script));
    install.site.set_route("/download/quorrel-desktop-0.4.18.exe", FakeReply(200, k_restart_script));

    // Without "--update", this variable makes the program apply the update the way the window
    // does. The restart gets exactly the arguments this run had.
    RunResult run = install.run({"--port", "8123", "a b"}, {{"QUORREL_TEST_WINDOW_APPLY", "1"}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.stderr_text, "");  // no failure notice; the new program was started

    const std::string report = (install.folder / "restarted.txt").string();
    for (int i = 0; i < 400 && !fs::exists(report); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(read_whole_file(report), "QUORREL_UPDATED=1\narg=[--port]\narg=[8123]\narg=[a b]\n");
    EXPECT_EQ(read_whole_file(install.program), k_restart_script);
    EXPECT_EQ(read_whole_file(install.folder / "quorrel-desktop.old.exe"), install.original);
    EXPECT_FALSE(fs::exists(install.folder / "quorrel-desktop.new.exe"));
}

TEST(UpdateMode, WindowApplyFailureIsANoticeAndNoRestart) {
    Install install;
    install.publish("0.4.18", sha256_of("something else"));
    install.site.set_route("/download/quorrel-desktop-0.4.18.exe", FakeReply(200, k_restart_script));

    RunResult run = install.run({}, {{"QUORREL_TEST_WINDOW_APPLY", "1"}});
    EXPECT_EQ(run.exit_code, 0);
    // The window-apply failure uses the "Update failed: " notice text, not the one-line --update
    // wording, and no new program is started.
    EXPECT_EQ(run.stderr_text,
              "Update failed: the download does not match the published checksum; nothing was changed\n");
    EXPECT_EQ(read_whole_file(install.program), install.original);
    EXPECT_FALSE(fs::exists(install.folder / "restarted.txt"));
}
