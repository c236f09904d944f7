/*
 * Checks the platform's program and file helpers. These cover the test binary's own path and
 * arguments, spawning a program with an argument vector, a replaced environment and redirected
 * streams, and waiting for its exit code. They also cover writing a file with another file's mode,
 * and rename, remove and folder sync. The tests that create files use a TempFolder, check file
 * contents with read_whole_file, and expect failures to carry the system's error text, such as "No
 * such file or directory".
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "peers/temp_folder.h"
#include "platform/files.h"
#include "platform/program.h"

using namespace quorrel;
using quorrel::peers::read_whole_file;
using quorrel::peers::TempFolder;
namespace fs = std::filesystem;

TEST(PlatformProgram, KnowsItsOwnFileAndArguments) {
    auto path = self_exe_path();
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_TRUE(fs::path(*path).is_absolute());
    // The file name is that of the test binary itself.
    EXPECT_EQ(fs::path(*path).filename(), "test_platform");

    auto arguments = self_arguments();
    ASSERT_TRUE(arguments.ok()) << arguments.error();
    // ctest starts each case with a --gtest_filter argument; the program name is not included.
    ASSERT_FALSE(arguments->empty());
    // No argument equals the binary's own path, so the program name is left out.
    for (const auto& a : *arguments) EXPECT_NE(a, *path);
}

TEST(PlatformProgram, SpawnsWithArgumentVectorAndEnvironment) {
    TempFolder scratch;
    std::string out = (scratch / "out.txt").string();
    SpawnOptions options;
    // The value holds $HOME, backticks and a quote, so any shell expansion would change it. HOME
    // replaces the inherited value.
    options.environment = {{"QUORREL_TEST_VALUE", "it's $HOME; `no` shell"}, {"HOME", "/replaced"}};
    options.stdout_file = out;
    options.stderr_file = (scratch / "err.txt").string();
    // The arguments reach the program unchanged: no shell sees them.
    auto pid = spawn_process("/bin/sh", {"-c", "printf '%s|%s|%s|%s' \"$1\" \"$2\" \"$QUORREL_TEST_VALUE\" \"$HOME\"; echo oops >&2; exit 3",
                                         "sh", "a b; echo injected", "*"},
                             options);
    ASSERT_TRUE(pid.ok()) << pid.error();
    auto code = wait_process(*pid);
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(*code, 3);
    // "sh" fills $0, so "a b; echo injected" is $1 and "*" is $2. Both arrive unexpanded, and the
    // exit code 3 comes back through wait_process.
    EXPECT_EQ(read_whole_file(out), "a b; echo injected|*|it's $HOME; `no` shell|/replaced");
    // Standard error goes to its own file, apart from standard output.
    EXPECT_EQ(read_whole_file(scratch / "err.txt"), "oops\n");

    auto missing = spawn_process((scratch / "no-such-program").string(), {});
    ASSERT_FALSE(missing.ok());
    // A missing program is reported by spawn_process itself, not as an exit code.
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(PlatformFiles, WritesWithTheModeOfAnotherFile) {
    TempFolder scratch;
    std::string program = (scratch / "prog").string();
    std::ofstream(program) << "x";
    fs::permissions(program, fs::perms(0751));
    std::string copy = (scratch / "prog.new.exe").string();
    // The old content is longer and the new bytes hold a NUL. Reading back exactly nine bytes
    // shows that the file was truncated and written by length.
    std::ofstream(copy) << "previous, longer content";
    fs::permissions(copy, fs::perms(0600));

    ASSERT_TRUE(write_file_with_mode_of(copy, std::string("new\0bytes", 9), program).ok());
    EXPECT_EQ(read_whole_file(copy), std::string("new\0bytes", 9));
    // The mode of program, 0751, replaces the copy's own 0600.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all, fs::perms(0751));

    // A missing mode source makes the whole write fail.
    auto no_source = write_file_with_mode_of((scratch / "other").string(), "x", (scratch / "absent").string());
    ASSERT_FALSE(no_source.ok());
    EXPECT_EQ(no_source.error(), "No such file or directory");
}

TEST(PlatformFiles, RenameAndRemoveReportTheSystemText) {
    TempFolder scratch;
    std::string a = (scratch / "a").string();
    std::ofstream(a) << "A";
    std::ofstream(scratch / "b") << "B";
    // Renaming onto an existing file replaces it.
    ASSERT_TRUE(rename_file(a, (scratch / "b").string()).ok());
    EXPECT_EQ(read_whole_file(scratch / "b"), "A");
    EXPECT_FALSE(file_exists(a));

    auto again = rename_file(a, (scratch / "c").string());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "No such file or directory");

    ASSERT_TRUE(remove_file((scratch / "b").string()).ok());
    // A second remove of the same file fails with the system text.
    auto removed = remove_file((scratch / "b").string());
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error(), "No such file or directory");
    EXPECT_TRUE(sync_folder(scratch.path().string()).ok());
}

TEST(PlatformProgram, NewProgramInheritsOnlyTheStandardStreams) {
    TempFolder scratch;
    // Opened without close-on-exec, like a socket a library created.
    int opened = ::open((scratch / "held").string().c_str(), O_WRONLY | O_CREAT, 0600);
    // Opened without O_CLOEXEC, so the descriptor is not closed when the new program starts unless
    // spawn_process closes it.
    ASSERT_GE(opened, 0);
    // A number the shell's own listing will not use.
    int fd = ::dup2(opened, 57);
    ::close(opened);
    ASSERT_EQ(fd, 57);
    SpawnOptions options;
    options.stdout_file = (scratch / "fds.txt").string();
    // The shell lists its own /proc/$$/fd entries, one per line.
    auto pid = spawn_process("/bin/sh", {"-c", "for f in /proc/$$/fd/*; do echo ${f##*/}; done"}, options);
    ::close(fd);
    ASSERT_TRUE(pid.ok()) << pid.error();
    ASSERT_TRUE(wait_process(*pid).ok());
    std::string listed = read_whole_file(scratch / "fds.txt");
    // Searching for the number between newlines makes sure that 57 does not match inside another
    // number.
    EXPECT_EQ(listed.find("\n" + std::to_string(fd) + "\n"), std::string::npos) << listed;
    // The standard output descriptor must still be there.
    EXPECT_NE(listed.find("1\n"), std::string::npos) << listed;
}
