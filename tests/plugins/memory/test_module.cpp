// Opening a game's module: where it lies in a real process, its size (the PE image size for a
// Windows module), reads of its memory, the end of the process, and the module file's hash.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "platform/files.h"
#include "plugins/memory/fake_game.h"
#include "plugins/memory/module.h"
#include "util/hex.h"

namespace quorrel {
namespace {

using namespace memory_test;

// The 4 bytes are copied in host byte order, which matches the game on the same machine. It
// returns nullopt when the read fails, for example after the process has ended.
std::optional<int32_t> read_i32(const OpenedModule& module, uint64_t offset) {
    uint8_t bytes[4] = {};
    if (!module.process.read(module.base + offset, bytes)) return std::nullopt;
    int32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

TEST(MemoryModule, OpensARunningGame) {
    TempFolder folder("memory-module");
    FakeGame game(folder.path(), "fakegame.exe");
    ASSERT_TRUE(game.ok());
    // Another letter case finds the same module.
    auto opened = memory_open_module(game.pid(), "FakeGame.EXE");
    ASSERT_TRUE(opened) << opened.error();
    // The base is the load address of a program built without PIE, since the game is built that
    // way.
    EXPECT_EQ(opened->base, k_fakegame_base);
    // The module's span must reach at least the hero variable, which is the last symbol these
    // tests read.
    EXPECT_GT(opened->size, fakegame_offset("hero"));
    EXPECT_EQ(read_i32(*opened, fakegame_offset("score")), 3);
    // The file is reached through /proc/<pid>/root, so the path resolves as the game process sees
    // it.
    EXPECT_EQ(opened->file, "/proc/" + std::to_string(game.pid()) + "/root" + game.path().string());
    EXPECT_EQ(peers::read_whole_file(opened->file), peers::read_whole_file(game.path()));
    EXPECT_FALSE(opened->process.has_ended());

    game.step();
    ASSERT_TRUE(wait_until([&] { return read_i32(*opened, fakegame_offset("score")) == 5; }));
    uint8_t far[4];
    // An address at 2^46 is not mapped in the game, so the read reports failure.
    EXPECT_FALSE(opened->process.read(uint64_t{1} << 46, far));

    game.stop();
    // Once the game has stopped, has_ended turns true and reads through the same handle fail.
    EXPECT_TRUE(opened->process.has_ended());
    EXPECT_FALSE(read_i32(*opened, fakegame_offset("score")));
}

TEST(MemoryModule, Errors) {
    TempFolder folder("memory-module");
    FakeGame game(folder.path(), "fakegame.exe");
    ASSERT_TRUE(game.ok());
    // Neither a prefix of the file name nor a suffix of it ("game.exe") matches: the whole name is
    // needed.
    EXPECT_EQ(memory_open_module(game.pid(), "fakegame.ex").error(), "module not found: fakegame.ex");
    EXPECT_EQ(memory_open_module(game.pid(), "game.exe").error(), "module not found: game.exe");
    const uint32_t pid = game.pid();
    game.stop();
    // Once the process has exited, listing its modules fails with the system's error text.
    EXPECT_EQ(memory_open_module(pid, "fakegame.exe").error(), "module list failed: No such file or directory");
}

// A file laid out like the start of a Windows program, mapped into this process as Wine maps one.
TEST(MemoryModule, AWindowsModuleHasItsImageSize) {
    // An 8192-byte file: "MZ" at the start, the PE header's offset (0x80) stored at 0x3C as the PE
    // format places it, "PE\0\0" at that offset, and the image size 80 bytes past it.
    TempFolder folder("memory-pe");
    std::string bytes(8192, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    const uint32_t header = 0x80, image_size = 0x5000;
    std::memcpy(&bytes[0x3C], &header, 4);
    std::memcpy(&bytes[header], "PE\0\0", 4);
    std::memcpy(&bytes[header + 80], &image_size, 4);
    peers::write_file(folder / "Game.dll", bytes);
    std::string plain = bytes;
    // plain.dll differs only in its first byte, so it is not taken as a Windows module.
    plain[0] = 'X';
    peers::write_file(folder / "plain.dll", plain);

    auto map = [](const std::filesystem::path& path) {
        FILE* file = std::fopen(path.c_str(), "rb");
        // The mapping stays in place after fclose, so the module is found in this process's own
        // maps.
        void* at = mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fileno(file), 0);
        std::fclose(file);
        return at;
    };
    void* pe = map(folder / "Game.dll");
    void* other = map(folder / "plain.dll");
    ASSERT_NE(pe, MAP_FAILED);
    ASSERT_NE(other, MAP_FAILED);
    auto opened = memory_open_module(static_cast<uint32_t>(getpid()), "game.DLL");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->base, reinterpret_cast<uint64_t>(pe));
    // The size comes from the header (0x5000, which is 20480), not from the 8192 bytes that are
    // mapped.
    EXPECT_EQ(opened->size, image_size);
    auto without = memory_open_module(static_cast<uint32_t>(getpid()), "plain.dll");
    ASSERT_TRUE(without) << without.error();
    // Without a PE header, the size is the span of the module's mappings, here the single
    // 8192-byte mapping.
    EXPECT_EQ(without->size, 8192u);  // the span of its mappings
    munmap(pe, 8192);
    munmap(other, 8192);
}

TEST(MemoryModule, VersionChecks) {
    TempFolder folder("memory-version");
    FakeGame game(folder.path(), "fakegame.exe");
    ASSERT_TRUE(game.ok());
    auto opened = memory_open_module(game.pid(), "fakegame.exe");
    ASSERT_TRUE(opened) << opened.error();
    auto hash = memory_hash_file_sha256(game.path());
    ASSERT_TRUE(hash);
    ModuleHashes hashes;
    Signature signature;
    // Only module_size is set here, so only the size is compared, and it must match exactly: one
    // byte more is refused with both numbers in the message.
    signature.version.module_size = opened->size;
    EXPECT_TRUE(memory_check_version(signature, *opened, hashes));
    signature.version.module_size = opened->size + 1;
    EXPECT_EQ(memory_check_version(signature, *opened, hashes).error(),
              "module size " + std::to_string(opened->size) + " does not match the signature (" +
                  std::to_string(opened->size + 1) + "): game version differs");
    signature.version.module_size.reset();
    signature.version.sha256 = *hash;
    // An upper-case sha256 is still accepted, so the hash is compared regardless of letter case.
    for (char& c : *signature.version.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(memory_check_version(signature, *opened, hashes));
    signature.version.sha256 = std::string(64, '0');
    EXPECT_EQ(memory_check_version(signature, *opened, hashes).error(),
              "module hash does not match the signature: game version differs");
    // The module's file is replaced by another one (a game update while it runs).
    std::filesystem::remove(game.path());
    // The path is pointed at the removed file. The ModuleHashes that already hashed it must report
    // the read error rather than a remembered result.
    opened->file = game.path();
    EXPECT_EQ(memory_check_version(signature, *opened, hashes).error(),
              "module hash could not be read: No such file or directory");
}

TEST(MemoryModule, FileHashes) {
    TempFolder folder("memory-hash");
    peers::write_file(folder / "abc", "abc");
    peers::write_file(folder / "empty", "");
    std::string big(300000, '\0');
    // 300000 bytes of a repeating pattern; the file's digest must equal OpenSSL's one-shot SHA256
    // of the same bytes.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    peers::write_file(folder / "big", big);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(big.data()), big.size(), digest);

    EXPECT_EQ(*memory_hash_file_sha256(folder / "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // An empty file still gives a digest, not an error.
    EXPECT_EQ(*memory_hash_file_sha256(folder / "empty"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(*memory_hash_file_sha256(folder / "big"), hex_lower(std::span<const uint8_t>(digest, sizeof digest)));
    EXPECT_EQ(memory_hash_file_sha256(folder / "missing").error(), "No such file or directory");
    // A directory fails with the system's error text instead of giving a hash.
    EXPECT_EQ(memory_hash_file_sha256(folder.path()).error(), "Is a directory");

    // Remembered while the file stays the same; hashed again once it changed.
    ModuleHashes hashes;
    EXPECT_EQ(*hashes.sha256(folder / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The content changes from 3 bytes to 0, and the next call must return the new file's digest.
    peers::write_file(folder / "abc", "");
    EXPECT_EQ(*hashes.sha256(folder / "abc"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace quorrel
