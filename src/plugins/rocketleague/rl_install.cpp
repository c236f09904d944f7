/*
 * Performs Rocket League's Stats API install action. choose_game_folder resolves the folder, and
 * the ini is read and checked for UTF-8. A backup is then written, and the edited text from
 * rl_set_packet_send_rate is written atomically. Each step returns its error text and stops, so a
 * failure before the final write leaves the ini as it was.
 */
#include "plugins/rocketleague/rl_install.h"

#include <re2/re2.h>

#include <cmath>

#include "platform/files.h"
#include "platform/game_folders.h"
#include "plugins/official/game_values.h"
#include "steam/steam_library.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

constexpr std::string_view kSection = "TAGame.MatchStatsExporter_TA";
constexpr std::string_view kKey = "PacketSendRate";

// White space as Unicode defines it (tabs to carriage return, blanks, U+0085 and the separators).
#define RL_WS R"([\x{9}-\x{D}\x{20}\x{85}\p{Z}])"

const re2::RE2& header_pattern() {
    // Optional blanks, a bracketed name and trailing blanks. The lazy name still grows until the
    // line can end, so "[a]b]" captures "a]b".
    static const re2::RE2 pattern("^" RL_WS "*\\[(.+?)\\]" RL_WS "*$", re2::RE2::Quiet);
    return pattern;
}

const re2::RE2& key_pattern() {
    // Case-insensitive and anchored, it needs only the key, optional blanks and "=";
    // "PacketSendRateX=1" does not match, and the old value is never read.
    static const re2::RE2 pattern("(?i)^" RL_WS "*" + re2::RE2::QuoteMeta(std::string(kKey)) + RL_WS "*=",
                                  re2::RE2::Quiet);
    return pattern;
}

#undef RL_WS

Result<std::filesystem::path> choose_game_folder(const Json& settings, const Json& argument,
                                                 const RlInstallOptions& options) {
    // A non-empty "dir" argument overrides every setting and search, and is used even when it
    // holds no ini.
    if (const Json* dir = json_find(argument, "dir");
        dir != nullptr && dir->is_string() && !dir->get_ref<const std::string&>().empty()) {
        std::filesystem::path folder(dir->get<std::string>());
        // A relative "dir" is rejected rather than resolved against the working directory.
        if (!folder.is_absolute()) return make_error("dir must be an absolute path");
        return folder;
    }
    std::vector<std::filesystem::path> candidates;
    // Unlike "dir", "installDir" is only a candidate: it is skipped when it lacks the ini.
    if (auto install_dir = json_get_string(settings, "installDir"); install_dir && !install_dir->empty())
        candidates.emplace_back(*install_dir);
    // Given folders replace this machine's Steam lookup.
    auto steam = options.steam_folders ? find_steam_game_dir_in(*options.steam_folders, "rocketleague")
                                       : find_steam_game_dir("rocketleague");
    if (steam) candidates.push_back(*steam);
    for (const auto& folder : options.epic_folders ? *options.epic_folders : rocket_league_epic_folders())
        candidates.push_back(folder);
    // The order of the candidates decides which one wins: installDir, then Steam, then Epic.
    auto found = rl_find_install_dir(candidates);
    if (!found) return make_error("Rocket League not found; pass { dir } or set installDir");
    return *found;
}

}  // namespace

bool rl_has_stats_ini(const std::filesystem::path& folder) { return file_metadata(folder / kRlStatsIni).ok(); }

std::optional<std::filesystem::path> rl_find_install_dir(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& candidate : candidates)
        if (rl_has_stats_ini(candidate)) return candidate;
    return std::nullopt;
}

std::string rl_packet_send_rate_text(const Json& settings) {
    const Json* value = json_find(settings, "packetSendRate");
    double rate = 30;
    if (value != nullptr && value->is_number() && std::isfinite(value->get<double>()))
        rate = std::floor(value->get<double>() + 0.5);
    // For example, 500 becomes 120 and 0 becomes 1.
    rate = std::min(120.0, std::max(1.0, rate));
    return game_values::number_text(rate);
}

std::string rl_set_packet_send_rate(std::string_view ini, std::string_view rate_text) {
    // A single "\r\n" anywhere makes every line of the output end in "\r\n".
    const std::string ending = ini.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::vector<std::string> lines;
    // Splitting on '\n' keeps a final empty piece, so "a\nb\n" gives "a", "b", "" and the join
    // restores the trailing newline; empty input gives one empty line.
    for (std::size_t start = 0;;) {
        std::size_t end = ini.find('\n', start);
        std::string_view line = ini.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    // The replacement is written without blanks, whatever the spacing of the old line.
    const std::string key_line = std::string(kKey) + "=" + std::string(rate_text);
    bool in_section = false;
    bool done = false;
    std::optional<std::size_t> header;
    // The loop stops right after the first edit, so later lines, including any repeat of the key,
    // stay untouched.
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        std::string name;
        if (re2::RE2::PartialMatch(lines[i], header_pattern(), &name)) {
            // The next header was reached without a key line, so the key line is inserted before
            // that header; the inserted line ends the loop.
            if (in_section) {
                lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), key_line);
                done = true;
            } else {
                // The section name must match exactly, including case, unlike the key.
                in_section = name == kSection;
                if (in_section) header = i;
            }
        } else if (in_section && re2::RE2::PartialMatch(lines[i], key_pattern())) {
            lines[i] = key_line;
            done = true;
        }
    }
    if (!done) {
        // The section ran to the end of the text, and the key line goes straight after its header.
        if (header) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*header + 1), key_line);
        } else {
            // Text ending in a newline ends in an empty line, so "a\n" becomes "a", an empty line,
            // the header and the key, with no final newline.
            lines.push_back("[" + std::string(kSection) + "]");
            lines.push_back(key_line);
        }
    }

    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += ending;
        text += lines[i];
    }
    return text;
}

Result<Json> rl_install_stats_api(const Json& settings, const Json& argument, const RlInstallOptions& options) {
    auto folder = choose_game_folder(settings, argument, options);
    if (!folder) return make_error(folder.error());
    const std::filesystem::path ini = *folder / kRlStatsIni;

    auto original = read_file(ini);
    if (!original) return make_error(original.error());
    if (!utf8_is_valid(*original)) return make_error("not UTF-8 text: " + ini.string());

    // The copy keeps the file as it was before the first edit: a later press must not replace it
    // with an already edited file.
    std::filesystem::path backup(ini.string() + ".bak");
    // The backup is written before the ini is touched, so a failure here stops the action with the
    // ini unchanged.
    if (auto saved = write_file_exclusive(backup, *original, false); !saved) return make_error(saved.error());

    // Written whole and renamed into place, so a failed write never leaves the game a cut file.
    std::string edited = rl_set_packet_send_rate(*original, rl_packet_send_rate_text(settings));
    if (auto written = write_file_atomic(ini, edited); !written) return make_error(written.error());
    return Json("Wrote " + ini.string() + ". Restart Rocket League. The original was saved next to it as .bak.");
}

}  // namespace quorrel
