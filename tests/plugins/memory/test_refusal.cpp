// The refusal test and the lists it looks at: normalised names, Riot games, protected multiplayer
// programs, anti-cheats running or installed, sc.exe output and Wine prefixes' registries.
#include <gtest/gtest.h>

#include "peers/temp_folder.h"
#include "plugins/memory/refusal.h"
#include "plugins/memory/services.h"
#include "build_paths.h"

namespace quorrel {
namespace {

// These pairs show lower-casing, including Unicode: "İ" becomes i plus a combining dot. Only the
// last .exe, .des or .sys is removed, so game.exe.exe keeps one ".exe", and ".exe" alone
// normalises to "".
TEST(MemoryRefusal, NormalisedNames) {
    const std::pair<const char*, const char*> table[] = {
        {"EasyAntiCheat.exe", "easyanticheat"},
        {"npggNT.des", "npggnt"},
        {"vgk.sys", "vgk"},
        {"game.exe.exe", "game.exe"},
        {"GAME.EXE", "game"},
        {"İSTANBUL.exe", "i̇stanbul"},
        {"plain", "plain"},
        {".exe", ""},
    };
    for (const auto& [name, expected] : table) EXPECT_EQ(memory_normalise_exe_name(name), expected) << name;
}

// Names are compared on the normalised name as a whole. CS2.EXE is refused like cs2.exe, and the
// message keeps the name as given. Names that only contain a refused name, like cs2x.exe or
// myvalorant.exe, pass.
TEST(MemoryRefusal, GamesRefusedByName) {
    const std::pair<const char*, const char*> table[] = {
        {"VALORANT-Win64-Shipping.exe",
         "VALORANT-Win64-Shipping.exe is a Riot game; Riot blocks third-party memory access"},
        {"lords.exe", "lords.exe is a Riot game; Riot blocks third-party memory access"},
        {"League of Legends.exe", "League of Legends.exe is a Riot game; Riot blocks third-party memory access"},
        {"RiotClientServices.exe", "RiotClientServices.exe is a Riot game; Riot blocks third-party memory access"},
        {"CS2.EXE", "CS2.EXE is a VAC/anti-cheat protected multiplayer game"},
        {"cs2.exe", "cs2.exe is a VAC/anti-cheat protected multiplayer game"},
        {"DeadByDaylight-Win64-Shipping.exe",
         "DeadByDaylight-Win64-Shipping.exe is a VAC/anti-cheat protected multiplayer game"},
        {"rainbowsix_vulkan.exe", "rainbowsix_vulkan.exe is a VAC/anti-cheat protected multiplayer game"},
        {"cs2x.exe", nullptr},
        {"myvalorant.exe", nullptr},
        {"eldenring.exe", nullptr},
    };
    for (const auto& [exe, expected] : table) {
        // Empty running and installed lists leave only the name rule to decide.
        auto reason = memory_refusal_reason(exe, {}, {});
        if (expected) {
            EXPECT_EQ(reason, std::string(expected)) << exe;
        } else {
            // gtest builds the streamed message only when the expectation fails, which is when
            // reason holds a value, so *reason is dereferenced only then.
            EXPECT_FALSE(reason) << exe << ": " << *reason;
        }
    }
}

// eldenring.exe passes the name rule, so each reason here comes from the lists. Running programs
// are checked before installed services, the first match in list order wins, names are matched
// whole after normalising ("vgk" matches, "vgk2" does not), and an empty name matches nothing.
TEST(MemoryRefusal, AntiCheatsRunningOrInstalled) {
    struct Case {
        const char* what;
        std::vector<std::string> running, installed;
        const char* expected;
    };
    const Case cases[] = {
        {"running under Wine", {"bash", "EasyAntiCheat.exe"}, {}, "anti-cheat running: easyanticheat"},
        {"installed, prefix entry first",
         {},
         {"Spooler", "EasyAntiCheat_EOS"},
         "anti-cheat installed: easyanticheat_eos"},
        {"driver", {}, {"vgk"}, "anti-cheat installed: vgk"},
        {"not the driver", {}, {"vgk2", "vgc2"}, nullptr},
        {"npggnt.des", {"npggnt.des"}, {}, "anti-cheat running: npggnt"},
        {"running named before installed", {"BEService.exe"}, {"BEService"}, "anti-cheat running: beservice"},
        {"first in list order", {"FACEIT.exe", "vgc.exe"}, {}, "anti-cheat running: faceit"},
        {"EA", {}, {"EAAntiCheat.GameService"}, "anti-cheat installed: eaanticheat.gameservice"},
        {"nProtect prefix", {"nProtectGameGuard.exe"}, {}, "anti-cheat running: nprotectgameguard"},
        {"empty name", {}, {""}, nullptr},
        {"nothing", {"bash", "steam"}, {"Spooler"}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<RunningProgram> running;
        // Process ids start at 100 and rise by one per entry; only the names affect the reason.
        uint32_t pid = 100;
        for (const auto& name : c.running) running.push_back({name, pid++});
        auto reason = memory_refusal_reason("eldenring.exe", running, c.installed);
        if (c.expected) {
            EXPECT_EQ(reason, std::string(c.expected)) << c.what;
        } else {
            EXPECT_FALSE(reason) << c.what;
        }
    }
    // A Riot game is named as one even where an anti-cheat runs.
    EXPECT_EQ(memory_refusal_reason("valorant.exe", {{"vgc.exe", 1}}, {}),
              "valorant.exe is a Riot game; Riot blocks third-party memory access");
}

// A name is taken only from a line that begins exactly "SERVICE_NAME:". Lower-case or indented
// keys are skipped, and the value is trimmed, with invalid bytes replaced by U+FFFD. Both \r\n and
// \n end a line, an empty value is kept as "", and a final line without a line end still counts.
TEST(MemoryServices, NamesFromScOutput) {
    const std::string output =
        "\r\nSERVICE_NAME: vgk\r\nDISPLAY_NAME: vgk\r\n        TYPE               : 1  KERNEL_DRIVER\r\n"
        "SERVICE_NAME:   Bad\xFFName  \n service_name: lower\n  SERVICE_NAME: indented\nSERVICE_NAME:\nSERVICE_NAME: "
        "last";
    EXPECT_EQ(memory_service_names_from_output(output),
              (std::vector<std::string>{"vgk", "Bad\xEF\xBF\xBDName", "", "last"}));
    EXPECT_TRUE(memory_service_names_from_output("").empty());
}

// The fixture is read from the source tree, so the test does not depend on the build folder. The
// expected list keeps non-ASCII UTF-8 names and a name containing ']'.
TEST(MemoryServices, ServiceKeysOfAWineRegistry) {
    const std::string text =
        peers::read_whole_file(std::string(quorrel::build_paths::source_dir) + "/tests/plugins/memory/fixtures/system.reg");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(wine_registry_service_names(text),
              (std::vector<std::string>{"BEService", "Eventlog", "Spooler", "Caf\xC3\xA9", "odd]name"}));
    // Empty text, a lone bracket, and a key that ends right after the services path each give no
    // names.
    EXPECT_TRUE(wine_registry_service_names("").empty());
    EXPECT_TRUE(wine_registry_service_names("[").empty());
    EXPECT_TRUE(wine_registry_service_names("[System\\\\ControlSet001\\\\Services\\\\").empty());
}

}  // namespace
}  // namespace quorrel
