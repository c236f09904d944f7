#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/file_ops.h"
#include "platform/program.h"

using namespace quorrel;
namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path dir;
    Scratch() {
        dir = fs::temp_directory_path() /
              ("quorrel-platform-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string path(const char* name) const { return (dir / name).string(); }
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(PlatformProgram, KnowsItsOwnFileAndArguments) {
    auto path = self_exe_path();
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_TRUE(fs::path(*path).is_absolute());
    EXPECT_EQ(fs::path(*path).filename(), "test_platform");

    auto arguments = self_arguments();
    ASSERT_TRUE(arguments.ok()) << arguments.error();
    // ctest starts each case with a --gtest_filter argument; the program name is not included.
    ASSERT_FALSE(arguments->empty());
    for (const auto& a : *arguments) EXPECT_NE(a, *path);
}

TEST(PlatformProgram, SpawnsWithArgumentVectorAndEnvironment) {
    Scratch scratch;
    std::string out = scratch.path("out.txt");
    SpawnOptions options;
    options.environment = {{"QUORREL_TEST_VALUE", "it's $HOME; `no` shell"}, {"HOME", "/replaced"}};
    options.stdout_file = out;
    options.stderr_file = scratch.path("err.txt");
    // The arguments reach the program unchanged: no shell sees them.
    auto pid = spawn_process("/bin/sh", {"-c", "printf '%s|%s|%s|%s' \"$1\" \"$2\" \"$QUORREL_TEST_VALUE\" \"$HOME\"; echo oops >&2; exit 3",
                                         "sh", "a b; echo injected", "*"},
                             options);
    ASSERT_TRUE(pid.ok()) << pid.error();
    auto code = wait_process(*pid);
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 3);
    EXPECT_EQ(slurp(out), "a b; echo injected|*|it's $HOME; `no` shell|/replaced");
    EXPECT_EQ(slurp(scratch.path("err.txt")), "oops\n");

    auto missing = spawn_process(scratch.path("no-such-program"), {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(PlatformFiles, WritesWithTheModeOfAnotherFile) {
    Scratch scratch;
    std::string program = scratch.path("prog");
    std::ofstream(program) << "x";
    fs::permissions(program, fs::perms(0751));
    std::string copy = scratch.path("prog.new.exe");
    std::ofstream(copy) << "previous, longer content";
    fs::permissions(copy, fs::perms(0600));

    ASSERT_TRUE(write_file_with_mode_of(copy, std::string("new\0bytes", 9), program).ok());
    EXPECT_EQ(slurp(copy), std::string("new\0bytes", 9));
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms(0751));

    auto no_source = write_file_with_mode_of(scratch.path("other"), "x", scratch.path("absent"));
    ASSERT_FALSE(no_source.ok());
    EXPECT_EQ(no_source.error(), "No such file or directory");
}

TEST(PlatformFiles, RenameAndRemoveReportTheSystemText) {
    Scratch scratch;
    std::string a = scratch.path("a");
    std::ofstream(a) << "A";
    std::ofstream(scratch.path("b")) << "B";
    ASSERT_TRUE(rename_file(a, scratch.path("b")).ok());
    EXPECT_EQ(slurp(scratch.path("b")), "A");
    EXPECT_FALSE(file_exists(a));

    auto again = rename_file(a, scratch.path("c"));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "No such file or directory");

    ASSERT_TRUE(remove_file(scratch.path("b")).ok());
    auto removed = remove_file(scratch.path("b"));
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "No such file or directory");
    EXPECT_TRUE(sync_folder(scratch.dir.string()).ok());
}

TEST(PlatformProgram, NewProgramInheritsOnlyTheStandardStreams) {
    Scratch scratch;
    // Opened without close-on-exec, like a socket a library created.
    int opened = ::open(scratch.path("held").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(opened, 0);
    // A number the shell's own listing will not use.
    int fd = ::dup2(opened, 57);
    ::close(opened);
    ASSERT_EQ(fd, 57);
    SpawnOptions options;
    options.stdout_file = scratch.path("fds.txt");
    auto pid = spawn_process("/bin/sh", {"-c", "for f in /proc/$$/fd/*; do echo ${f##*/}; done"}, options);
    ::close(fd);
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_TRUE(wait_process(*pid).ok());
    std::string listed = slurp(scratch.path("fds.txt"));
    EXPECT_EQ(listed.find("\n" + std::to_string(fd) + "\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("1\n"), std::string::npos) << listed;
}
