// config.json as a symbolic link to a file kept elsewhere (a dotfiles folder): saves write the file
// the link leads to and leave the link in place, and an edit of that file is taken in. What the
// program refuses to read stays refused behind a link.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "config/config_read.h"
#include "config_test_support.h"

using namespace quorrel;
namespace fs = std::filesystem;

namespace {

Config parsed(const fs::path& file) {
    auto config = parse_config_text(read_whole_file(file));
    EXPECT_TRUE(config) << config.error();
    return config ? *config : Config{};
}

}  // namespace

TEST(ConfigLinked, SavesWriteTheLinksTargetAndKeepTheLink) {
    struct Case {
        const char* name;
        // Makes config.json in `home` lead to `target`; returns what else it put into the target's folder.
        std::function<std::vector<std::string>(const fs::path& home, const fs::path& target)> link;
    };
    const Case cases[] = {
        {"an absolute link",
         [](const fs::path& home, const fs::path& target) {
             fs::create_symlink(target, home / "config.json");
             return std::vector<std::string>{};
         }},
        {"a relative link",
         [](const fs::path& home, const fs::path& target) {
             fs::create_symlink(fs::path("..") / target.parent_path().filename() / target.filename(),
                                home / "config.json");
             return std::vector<std::string>{};
         }},
        {"a link to a link",
         [](const fs::path& home, const fs::path& target) {
             fs::create_symlink(target.filename(), target.parent_path() / "current.json");
             fs::create_symlink(target.parent_path() / "current.json", home / "config.json");
             return std::vector<std::string>{"current.json"};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        const fs::path home = root / "home", dotfiles = root / "dotfiles", target = dotfiles / "quorrel.json";
        fs::create_directories(home);
        fs::create_directories(dotfiles);
        Config hand;
        hand.skin = "Toxic";
        hand.obs.password = "hunter2";
        write_file(target, config_to_text(hand));
        std::vector<std::string> beside_target = c.link(home, target);
        beside_target.push_back("quorrel.json");
        std::sort(beside_target.begin(), beside_target.end());
        const fs::path link_text = fs::read_symlink(home / "config.json");

        auto [store, warning] = load_config(home);
        EXPECT_FALSE(warning) << *warning;
        EXPECT_EQ(config_snapshot(store).skin, "Toxic");
        EXPECT_FALSE(claim_config_folder(store));
        Status saved = config_set_port(store, 9000);
        ASSERT_TRUE(saved) << saved.error();
        ASSERT_TRUE(fs::is_symlink(home / "config.json")) << "the link became a plain file";
        EXPECT_EQ(fs::read_symlink(home / "config.json"), link_text);
        EXPECT_EQ(read_whole_file(target), config_to_text(config_snapshot(store)));
        EXPECT_EQ(parsed(target).obs.password, "hunter2");
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        // No temporary file left on either side.
        EXPECT_EQ(names_in(home), std::vector<std::string>{"config.json"});
        EXPECT_EQ(names_in(dotfiles), beside_target);

        // Edited where it lives, in place and by a rename: taken in, and the next save keeps it.
        Config edited = parsed(target);
        edited.skin = "Mono";
        write_file(target, config_to_text(edited));
        config_refresh(store);
        EXPECT_EQ(config_snapshot(store).skin, "Mono");
        edited.skin = "Daylight";
        peers::place_file(target, config_to_text(edited));
        config_refresh(store);
        EXPECT_EQ(config_snapshot(store).skin, "Daylight");
        ASSERT_TRUE(config_set_reduce_motion(store, true));
        EXPECT_TRUE(fs::is_symlink(home / "config.json"));
        EXPECT_EQ(parsed(target).skin, "Daylight");
        EXPECT_TRUE(parsed(target).reduce_motion);
        EXPECT_EQ(names_in(dotfiles), beside_target);
    }
}

// A link to nothing: the defaults, as for a missing file, and the first save makes the file the link
// names.
TEST(ConfigLinked, ALinkToNothingGetsItsFileMade) {
    TempFolder root;
    fs::create_directories(root / "home");
    fs::create_directories(root / "dotfiles");
    fs::create_symlink(root / "dotfiles" / "quorrel.json", root / "home" / "config.json");
    auto [store, warning] = load_config(root / "home");
    EXPECT_FALSE(warning) << *warning;
    ASSERT_TRUE(config_set_skin(store, "Mono"));
    EXPECT_TRUE(fs::is_symlink(root / "home" / "config.json"));
    EXPECT_EQ(parsed(root / "dotfiles" / "quorrel.json").skin, "Mono");
}

// Reading follows a link to a regular file only: a FIFO or a folder behind it is refused as it is
// without one.
TEST(ConfigLinked, WhatIsNoRegularFileIsRefusedBehindALinkToo) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* warning;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "cannot read config.json: not a regular file"},
        {"a folder", [](const fs::path& at) { fs::create_directories(at); }, "cannot read config.json: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder root;
        fs::create_directories(root / "home");
        c.make(root / "elsewhere");
        fs::create_symlink(root / "elsewhere", root / "home" / "config.json");
        auto [store, warning] = load_config(root / "home");
        EXPECT_EQ(warning, std::optional<std::string>(c.warning));
        EXPECT_EQ(config_to_text(config_snapshot(store)), kDefaultFile);
    }
}
