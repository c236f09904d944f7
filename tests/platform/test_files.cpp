/*
 * Tests the platform file helpers in a temporary folder: bounded reads, reads at an offset,
 * mapping, metadata, atomic writes and their options, folder creation and appends. Failures are
 * checked by the exact system error text. FIFOs, /dev/zero, folders and symlinks check that the
 * helpers refuse them rather than block or write through them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "peers/temp_folder.h"
#include "platform/files.h"
#include "platform/process_self.h"

using namespace quorrel;
using quorrel::peers::TempFolder;
using quorrel::peers::write_file;
namespace fs = std::filesystem;

namespace {

// Masking with perms::all keeps only the nine rwx bits, so set-id and sticky bits cannot spoil a
// comparison.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// Sorted because directory_iterator order is unspecified; the tests compare with an exact list to
// show no temporary file is left.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Files, ReadWholeFileAndErrors) {
    TempFolder tmp;
    // Built with an explicit length, so the embedded NUL and the 0xFF byte stay in and binary-safe
    // reading is checked.
    const std::string bytes("line 1\n\0\xFF end", 14);
    write_file(tmp / "a.bin", bytes);
    auto read = read_file(tmp / "a.bin");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, bytes);

    // read_file reports a missing file as an error, while read_file_if_exists turns the same case
    // into success holding no value.
    auto missing = read_file(tmp / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    auto maybe = read_file_if_exists(tmp / "missing");
    ASSERT_TRUE(maybe);
    EXPECT_FALSE(maybe->has_value());

    // Only plain absence counts as missing: a folder, or a path through a regular file, is still
    // an error.
    fs::create_directory(tmp / "folder");
    auto folder = read_file_if_exists(tmp / "folder");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Is a directory");

    write_file(tmp / "plain", "x");
    auto under_file = read_file_if_exists(tmp / "plain" / "child");
    ASSERT_FALSE(under_file);
    EXPECT_EQ(under_file.error(), "Not a directory");
}

TEST(Files, ReadsNeverWaitOnAFifoAndReadOnlyRegularFiles) {
    TempFolder tmp;
    // A FIFO with no writer: a blocking open would wait for ever.
    ASSERT_EQ(::mkfifo((tmp / "config.json").c_str(), 0600), 0);
    // All three readers refuse the FIFO with the same message instead of waiting.
    auto whole = read_file(tmp / "config.json");
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error(), "not a regular file");
    auto maybe = read_file_if_exists(tmp / "config.json");
    ASSERT_FALSE(maybe);
    EXPECT_EQ(maybe.error(), "not a regular file");
    auto at = read_file_at(tmp / "config.json", 0, 10);
    ASSERT_FALSE(at);
    EXPECT_EQ(at.error(), "not a regular file");
    // A device is refused even with a 16-byte limit that would otherwise stop the endless zeros.
    auto device = read_file("/dev/zero", 16);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error(), "not a regular file");
}

TEST(Files, MappedFilesShowTheBytesAndRefuseWhatReadsRefuse) {
    TempFolder tmp;
    const std::string bytes("font\0\xFF data", 11);
    write_file(tmp / "a.ttf", bytes);
    Result<MappedFile> mapped = map_file(tmp / "a.ttf");
    ASSERT_TRUE(mapped) << mapped.error();
    EXPECT_EQ(mapped->bytes(), bytes);
    // Moved, the mapping goes with it and is let go once.
    MappedFile moved = std::move(*mapped);
    EXPECT_EQ(moved.bytes(), bytes);
    EXPECT_TRUE(mapped->bytes().empty());

    write_file(tmp / "empty", "");
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    fs::create_directory(tmp / "folder");
    struct Case {
        fs::path path;
        const char* error;
    };
    // An empty file is a mapping error of its own; the other three cases give the same messages
    // the readers give.
    for (const Case& c : {Case{tmp / "missing", "No such file or directory"}, Case{tmp / "empty", "the file is empty"},
                          Case{tmp / "fifo", "not a regular file"}, Case{tmp / "folder", "Is a directory"}}) {
        Result<MappedFile> refused = map_file(c.path);
        ASSERT_FALSE(refused) << c.path;
        EXPECT_EQ(refused.error(), c.error) << c.path;
    }
}

TEST(Files, ReadsWithLimitAndOffset) {
    TempFolder tmp;
    // 200 000 'a' bytes with a single 'b' at offset 70 000, so reads at an offset can be checked
    // exactly.
    std::string bytes(200'000, 'a');
    bytes[70'000] = 'b';
    write_file(tmp / "game.log", bytes);
    // The second argument caps the bytes read; a cap above the size returns the whole file.
    EXPECT_EQ(read_file(tmp / "game.log", 10).value(), "aaaaaaaaaa");
    EXPECT_EQ(read_file(tmp / "game.log", 1'000'000).value(), bytes);
    // At 70 000 the three bytes are the 'b' and two 'a's. At 199 999 only one byte is left, and
    // past the end the read succeeds and returns nothing.
    EXPECT_EQ(read_file_at(tmp / "game.log", 70'000, 3).value(), "baa");
    EXPECT_EQ(read_file_at(tmp / "game.log", 199'999, 100).value(), "a");
    EXPECT_EQ(read_file_at(tmp / "game.log", 300'000, 100).value(), "");
    EXPECT_EQ(read_file_at(tmp / "game.log", 0, 150'000).value(), bytes.substr(0, 150'000));
    EXPECT_EQ(read_file("/proc/self/comm").value().empty(), false);  // size 0 on disk, yet it reads
}

TEST(Files, MetadataTellsKindSizeAndIdentity) {
    TempFolder tmp;
    write_file(tmp / "a.log", "12345");
    auto meta = file_metadata(tmp / "a.log");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->kind, FileKind::Regular);
    EXPECT_EQ(meta->size, 5u);
    EXPECT_EQ(file_metadata(tmp.path()).value().kind, FileKind::Directory);
    // A file recreated under the same name is another file.
    fs::rename(tmp / "a.log", tmp / "a.old");
    write_file(tmp / "a.log", "12345");
    // a.old still holds the old inode, so the new a.log cannot reuse it, and the numbers must
    // differ.
    EXPECT_NE(file_metadata(tmp / "a.log").value().inode, meta->inode);
    EXPECT_EQ(file_metadata(tmp / "missing").error(), "No such file or directory");
}

TEST(Files, AtomicWriteReplacesWholeFileAndLeavesNoTemporary) {
    TempFolder tmp;
    const fs::path target = tmp / "data.json";
    // The shorter second write must leave no tail of the first.
    ASSERT_TRUE(write_file_atomic(target, "first version, longer"));
    ASSERT_TRUE(write_file_atomic(target, "second"));
    EXPECT_EQ(*read_file(target), "second");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"data.json"});
}

TEST(Files, AtomicWriteTellsWhatItWrote) {
    TempFolder tmp;
    FileMeta written;
    AtomicWriteOptions options;
    // write_file_atomic fills `written` in on success; it is compared with a fresh stat of the
    // path.
    options.written = &written;
    ASSERT_TRUE(write_file_atomic(tmp / "a.json", "{\"x\": 1}", options));
    auto now = file_metadata(tmp / "a.json");
    ASSERT_TRUE(now);
    // The file in place is the one written: same identity, size and time.
    EXPECT_EQ(written.size, 8u);
    EXPECT_EQ(written.inode, now->inode);
    EXPECT_EQ(written.device, now->device);
    EXPECT_EQ(written.modified_ns, now->modified_ns);
}

TEST(Files, OwnerOnlyFilesAreCreatedWithMode0600) {
    TempFolder tmp;
    const fs::path target = tmp / "secret.json";
    write_file(target, "old");
    fs::permissions(target, fs::perms::all);  // an older file readable by everyone
    // A temporary file left behind by an earlier crash, readable by everyone.
    const std::string temp_name = "secret.json." + std::to_string(current_process_id()) + ".tmp";
    write_file(tmp / temp_name, "stale");
    fs::permissions(tmp / temp_name, fs::perms::all);

    AtomicWriteOptions options;
    options.owner_only = true;
    ASSERT_TRUE(write_file_atomic(target, "token", options));
    // The world-readable target is replaced by a 0600 file, and the stale temporary file is gone.
    EXPECT_EQ(mode_of(target), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(*read_file(target), "token");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"secret.json"});
}

TEST(Files, ChosenTemporaryNameIsUsed) {
    TempFolder tmp;
    const fs::path target = tmp / "config.json";
    // A link under the temporary name must not be written through.
    fs::create_symlink(tmp / "elsewhere", tmp / "config.77.tmp");
    // temp_name chooses the temporary name. With a link already there, the write fails and the
    // link's target is never created.
    auto st = write_file_atomic(target, "x", {.owner_only = true, .temp_name = "config.77.tmp"});
    EXPECT_FALSE(st);
    EXPECT_FALSE(fs::exists(tmp / "elsewhere"));
    fs::remove(tmp / "config.77.tmp");
    ASSERT_TRUE(write_file_atomic(target, "x", {.owner_only = true, .temp_name = "config.77.tmp"}));
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"config.json"});
}

TEST(Files, FailedRenameRemovesTemporaryAndKeepsOldContent) {
    TempFolder tmp;
    // The target is a folder that is not empty: rename cannot replace it.
    fs::create_directories(tmp / "data.json" / "inside");
    // The temporary file is written, the rename fails, and the temporary is deleted while the
    // folder and its content stay.
    auto st = write_file_atomic(tmp / "data.json", "new", {.temp_name = "data.tmp"});
    ASSERT_FALSE(st);
    EXPECT_FALSE(st.error().empty());
    EXPECT_FALSE(fs::exists(tmp / "data.tmp"));
    EXPECT_TRUE(fs::is_directory(tmp / "data.json" / "inside"));
}

// A settings file linked in from another folder: with follow_link the file it leads to is
// replaced (its temporary file beside it) and the link stays; without it the link itself is
// replaced, as for any other name.
TEST(Files, AtomicWriteThroughALink) {
    TempFolder tmp;
    fs::create_directories(tmp / "here");
    fs::create_directories(tmp / "there");
    write_file(tmp / "there" / "real.json", "old");
    fs::create_symlink("../there/real.json", tmp / "here" / "data.json");
    AtomicWriteOptions follow;
    follow.follow_link = true;
    follow.owner_only = true;
    // The resolved file in 'there' gets the new bytes and mode 0600, and 'here' holds nothing
    // extra, so the temporary file was made beside the real file.
    ASSERT_TRUE(write_file_atomic(tmp / "here" / "data.json", "new", follow));
    EXPECT_TRUE(fs::is_symlink(tmp / "here" / "data.json"));
    EXPECT_EQ(*read_file(tmp / "there" / "real.json"), "new");
    EXPECT_EQ(mode_of(tmp / "there" / "real.json"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in(tmp / "here"), std::vector<std::string>{"data.json"});
    EXPECT_EQ(names_in(tmp / "there"), std::vector<std::string>{"real.json"});

    // Links that lead round in a circle lead nowhere: nothing is written.
    fs::create_symlink("b", tmp / "here" / "a");
    fs::create_symlink("a", tmp / "here" / "b");
    // A cycle fails with the ELOOP message and leaves the links as they were.
    Status looped = write_file_atomic(tmp / "here" / "a", "x", follow);
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error(), "Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(tmp / "here" / "a"));

    // Without follow_link the link itself is replaced by a regular file, and the file it led to
    // keeps "new".
    ASSERT_TRUE(write_file_atomic(tmp / "here" / "data.json", "plain"));
    EXPECT_FALSE(fs::is_symlink(tmp / "here" / "data.json"));
    EXPECT_EQ(*read_file(tmp / "there" / "real.json"), "new");
}

TEST(Files, WriteIntoMissingFolderFails) {
    TempFolder tmp;
    // Missing parent folders are not created; the write fails with ENOENT's message.
    auto st = write_file_atomic(tmp / "no" / "such" / "file", "x");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "No such file or directory");
}

TEST(Files, CreateFolders) {
    TempFolder tmp;
    ASSERT_TRUE(create_folders(tmp / "a" / "b" / "c"));
    EXPECT_TRUE(fs::is_directory(tmp / "a" / "b" / "c"));
    EXPECT_TRUE(create_folders(tmp / "a" / "b"));  // already there
    // Under a regular file nothing can be created, whatever the permissions (tests may run as root).
    write_file(tmp / "file", "x");
    auto st = create_folders(tmp / "file" / "sub");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "Not a directory");
}

TEST(Files, AppendAddsToTheEndAndNeverWaitsOnAFifo) {
    TempFolder tmp;
    // The second append lands after the first; nothing is truncated.
    ASSERT_TRUE(append_file(tmp / "log.md", "one\n"));
    ASSERT_TRUE(append_file(tmp / "log.md", "two\n"));
    EXPECT_EQ(*read_file(tmp / "log.md"), "one\ntwo\n");

    ASSERT_EQ(::mkfifo((tmp / "fifo.md").c_str(), 0600), 0);
    // ENXIO's message is what a non-blocking write-open of a FIFO without a reader yields; a
    // blocking open would wait for a reader.
    auto fifo = append_file(tmp / "fifo.md", "x");
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error(), "No such device or address");
    auto missing = append_file(tmp / "missing" / "log.md", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}
