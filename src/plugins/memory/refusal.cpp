#include "plugins/memory/refusal.h"

#include <re2/re2.h>

#include <array>

#include "text/unicode.h"

namespace quorrel {

namespace {

constexpr std::array<std::string_view, 23> k_protected_programs = {
    "cs2",
    "hl2",
    "cod",
    "eft",
    "csgo",
    "pubg",
    "dota2",
    "r5apex",
    "bf2042",
    "tslgame",
    "tf_win64",
    "destiny2",
    "overwatch",
    "thefinals",
    "left4dead2",
    "rainbowsix",
    "rustclient",
    "modernwarfare",
    "escapefromtarkov",
    "rainbowsix_vulkan",
    "marvelrivals-win64-shipping",
    "fortniteclient-win64-shipping",
    "deadbydaylight-win64-shipping",
};

// Tried in this order; a trailing "*" matches every name that begins with the rest.
constexpr std::array<std::string_view, 12> k_anti_cheats = {
    "easyanticheat*", "easyanticheat_eos",       "beservice", "bedaisy", "vgc",     "vgk",
    "faceit*",        "eaanticheat.gameservice", "xhunter1",  "gamemon", "npggnt*", "nprotect*",
};

bool is_anti_cheat(std::string_view normalised) {
    for (std::string_view entry : k_anti_cheats) {
        if (entry.ends_with('*') ? normalised.starts_with(entry.substr(0, entry.size() - 1)) : normalised == entry)
            return true;
    }
    return false;
}

std::optional<std::string> anti_cheat_in(const char* word, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        std::string normalised = memory_normalise_exe_name(name);
        if (is_anti_cheat(normalised)) return "anti-cheat " + std::string(word) + ": " + normalised;
    }
    return std::nullopt;
}

}  // namespace

const re2::RE2& memory_riot_exe_regex() {
    // Leaked on purpose: shared by every thread for the life of the process.
    static const re2::RE2& re = *new re2::RE2(
        "^(valorant|league of legends|leagueclient|riotclient|riot|2xko|legendsofruneterra|lor)", re2::RE2::Quiet);
    return re;
}

std::string memory_normalise_exe_name(std::string_view name) {
    std::string lower = to_lower_full(name);
    for (std::string_view suffix : {".exe", ".sys", ".des"}) {
        if (lower.ends_with(suffix)) {
            lower.resize(lower.size() - suffix.size());
            break;
        }
    }
    return lower;
}

std::optional<std::string> memory_refusal_reason(std::string_view exe, const std::vector<RunningProgram>& running,
                                                 const std::vector<std::string>& installed) {
    const std::string normalised = memory_normalise_exe_name(exe);
    if (RE2::PartialMatch(normalised, memory_riot_exe_regex()))
        return std::string(exe) + " is a Riot game; Riot blocks third-party memory access";
    for (std::string_view name : k_protected_programs)
        if (normalised == name) return std::string(exe) + " is a VAC/anti-cheat protected multiplayer game";
    std::vector<std::string> running_names;
    running_names.reserve(running.size());
    for (const auto& program : running) running_names.push_back(program.name);
    if (auto reason = anti_cheat_in("running", running_names)) return reason;
    return anti_cheat_in("installed", installed);
}

std::vector<RunningProgram> memory_running_process_names(const std::vector<ProcessInfo>& processes) {
    std::vector<RunningProgram> out;
    out.reserve(processes.size());
    for (const auto& process : processes) out.push_back({process.name, process.pid});
    return out;
}

}  // namespace quorrel
