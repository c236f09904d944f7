/*
 * Tests install_update end to end against a fake website and a scratch program file. A good
 * download goes through four steps: it is saved as the new file, the current program moves to the
 * old file, the new file takes the program's place, and the program is started with the given
 * arguments. Each test then checks which of the three files exist and what they hold afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "peers/fake_site.h"
#include "platform/program.h"
#include "update/update_site.h"
#include "update_fixture.h"
#include "util/hex.h"

using namespace quorrel;
using namespace quorrel::testing;
namespace fs = std::filesystem;

namespace {

const std::string k_old_program = "#!/bin/sh\necho old program\n";

// A scratch program file, quorrel-desktop, with a fake website serving `download`.
struct Scene {
    TempFolder folder;
    FakeSite site;
    // Only the program file exists at first. The new and old files are the names install_update
    // uses beside it, and the tests check their presence.
    std::string program = (folder / "quorrel-desktop").string();
    std::string new_file = (folder / "quorrel-desktop.new.exe").string();
    std::string old_file = (folder / "quorrel-desktop.old.exe").string();

    // The unusual mode 0750 lets a test confirm that the replacement keeps the old file's
    // permissions.
    explicit Scene(fs::perms mode = fs::perms(0750)) {
        write_file(program, k_old_program);
        fs::permissions(program, mode);
    }
    // The manifest URL and the route use the same path, so the download reaches this reply. The
    // checksum is used exactly as given, which lets a test publish a wrong one.
    UpdateManifest serve(FakeReply reply, std::string sha) {
        site.set_route("/download/quorrel-desktop-0.4.18.exe", std::move(reply));
        return UpdateManifest{"0.4.18", site.base_url() + "/download/quorrel-desktop-0.4.18.exe", std::move(sha)};
    }
};

}  // namespace

TEST(UpdateInstall, SwapsTheFilesAndStartsTheNewProgram) {
    Scene scene;
    // A leftover old file from an earlier update must give way to the program being replaced now.
    write_file(scene.old_file, "left over from an earlier update");
    UpdateManifest manifest = scene.serve(FakeReply(200, k_restart_script), sha256_of(k_restart_script));

    // An argument containing a space and an empty argument must each arrive as one argument,
    // unchanged.
    auto started = install_update(manifest, scene.program, {"--update", "--port", "8123", "two words", ""});
    ASSERT_TRUE(started.ok()) << started.error();
    auto code = wait_process(*started);
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(*code, 0);

    EXPECT_EQ(read_whole_file(scene.folder / "restarted.txt"),
              "QUORREL_UPDATED=1\narg=[--update]\narg=[--port]\narg=[8123]\narg=[two words]\narg=[]\n");
    EXPECT_EQ(read_whole_file(scene.program), k_restart_script);
    EXPECT_EQ(fs::status(scene.program).permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_EQ(read_whole_file(scene.old_file), k_old_program);
    EXPECT_FALSE(fs::exists(scene.new_file));
    // The download is fetched once, with no retry or second request.
    EXPECT_EQ(scene.site.count("/download/quorrel-desktop-0.4.18.exe"), 1u);
}

TEST(UpdateInstall, FailuresBeforeTheSwapChangeNothing) {
    struct Case {
        const char* name;
        FakeReply reply;
        bool right_checksum;
        std::string error;
    };
    const Case cases[] = {
        {"wrong checksum", FakeReply(200, k_restart_script), false,
         "the download does not match the published checksum; nothing was changed"},
        {"server error", FakeReply(500, k_restart_script), true, "the download answered HTTP 500"},
        {"not found", FakeReply(404, ""), true, "the download answered HTTP 404"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh scene, so no case sees files left behind by another.
        Scene scene;
        std::string sha = c.right_checksum ? sha256_of(k_restart_script) : sha256_of("something else");
        auto started = install_update(scene.serve(c.reply, sha), scene.program, {});
        ASSERT_FALSE(started.ok()) << c.name;
        EXPECT_EQ(started.error(), c.error) << c.name;
        EXPECT_EQ(read_whole_file(scene.program), k_old_program) << c.name;
        EXPECT_FALSE(fs::exists(scene.new_file)) << c.name;
        EXPECT_FALSE(fs::exists(scene.old_file)) << c.name;
    }
}

// The site may publish a build for another system; an update that could not start here is never
// swapped in.
TEST(UpdateInstall, AProgramForAnotherSystemIsRefusedAndNothingChanges) {
    const std::string& program = k_restart_script;  // a program for this machine
    // Each case changes one byte of the head of a program for this machine, named by its case. Its
    // checksum is taken from the changed bytes, so only the system check can refuse it.
    auto with_byte = [&](size_t offset, char value) {
        std::string bytes = program;
        bytes[offset] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        std::string download;
    };
    const Case cases[] = {
        {"Windows program", std::string("MZ\x90\0\x03\0\0\0", 8) + std::string(4096, '\0')},
        {"shell script", "#!/bin/sh\necho new program\n"},
        {"empty", ""},
        {"cut ELF head", program.substr(0, 20)},
        {"other processor", with_byte(18, program[18] == '\x3E' ? '\xB7' : '\x3E')},  // x86-64 <-> AArch64
        {"32-bit", with_byte(4, '\x01')},
        {"big-endian", with_byte(5, '\x02')},
        {"relocatable object", with_byte(16, '\x01')},
    };
    for (const auto& c : cases) {
        Scene scene;
        // The leftover old file stays untouched, which shows the refusal comes before any file is
        // moved.
        write_file(scene.old_file, "left over from an earlier update");
        auto started = install_update(scene.serve(FakeReply(200, c.download), sha256_of(c.download)), scene.program, {});
        ASSERT_FALSE(started.ok()) << c.name;
        EXPECT_EQ(started.error(), "the update is not built for this system") << c.name;
        EXPECT_EQ(read_whole_file(scene.program), k_old_program) << c.name;
        EXPECT_EQ(read_whole_file(scene.old_file), "left over from an earlier update") << c.name;
        EXPECT_FALSE(fs::exists(scene.new_file)) << c.name;
        EXPECT_FALSE(fs::exists(scene.folder / "restarted.txt")) << c.name;
    }
}

TEST(UpdateInstall, UnwritableNewFileIsReported) {
    Scene scene;
    // The error text carries the system's own message after the fixed prefix.
    fs::create_directory(scene.new_file);  // something that cannot be replaced by a file
    auto started = install_update(scene.serve(FakeReply(200, k_restart_script), sha256_of(k_restart_script)),
                                  scene.program, {});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "could not save the update next to the app: Is a directory");
    EXPECT_EQ(read_whole_file(scene.program), k_old_program);
    EXPECT_FALSE(fs::exists(scene.old_file));
}

// The swap is not undone when starting fails: the program file keeps the bad download, and the old
// file keeps the previous program.
TEST(UpdateInstall, FailedStartLeavesTheSwapInPlace) {
    Scene scene;
    // The head of a program for this machine with nothing behind it: it passes for one, and the
    // system refuses to start it.
    std::string garbage = k_restart_script.substr(0, 64);
    garbage.replace(54, 4, 4, '\0');  // no program headers
    auto started = install_update(scene.serve(FakeReply(200, garbage), sha256_of(garbage)), scene.program, {});
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "Exec format error");
    EXPECT_EQ(read_whole_file(scene.program), garbage);
    EXPECT_EQ(read_whole_file(scene.old_file), k_old_program);
}

TEST(UpdateInstall, WindowApplyThreadReportsFailure) {
    // The download fails before any file is touched, so running this against the test program's own
    // file is safe.
    FakeSite site;
    site.set_route("/download/missing.exe", FakeReply(404, "Not found"));
    UpdateManifest manifest{"0.4.18", site.base_url() + "/download/missing.exe", sha256_of("x")};

    auto [sender, receiver] = make_channel<std::string>();
    // The call runs to completion before returning, so the notice is already queued when try_recv
    // looks for it.
    update_apply_thread(sender, manifest);
    std::string notice;
    ASSERT_EQ(receiver.try_recv(notice), RecvStatus::Value);
    EXPECT_EQ(notice, "Update failed: the download answered HTTP 404");
    // The failure is also recorded in the shared update state, and the notice's error text appears
    // there without the "Update failed: " prefix.
    UpdateState state = update_state();
    EXPECT_EQ(state.status, UpdateStatus::Failed);
    EXPECT_EQ(state.error, "the download answered HTTP 404");

    // A window that has gone away: the notice is dropped and the thread ends quietly.
    receiver.close();
    // With the receiver closed, the download is still attempted, as the count of 2 shows, but the
    // notice has nowhere to go.
    update_apply_thread(sender, manifest);
    EXPECT_EQ(site.count("/download/missing.exe"), 2u);
}
