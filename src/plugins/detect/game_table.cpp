#include "plugins/detect/game_table.h"

#include "platform/files.h"
#include "platform/log.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace quorrel {

extern const unsigned char g_companion_games_json[];
extern const std::size_t g_companion_games_json_size;

std::string_view builtin_games_json() {
    return std::string_view(reinterpret_cast<const char*>(g_companion_games_json), g_companion_games_json_size);
}

std::string path_lower_slashes(std::string_view path) {
    std::string slashed(path);
    for (char& c : slashed)
        if (c == '\\') c = '/';
    return to_lower_full(slashed);
}

std::string exe_stem_lower(std::string_view path) {
    std::string slashed(path);
    for (char& c : slashed)
        if (c == '\\') c = '/';
    auto slash = slashed.rfind('/');
    std::string name = to_lower_full(slash == std::string::npos ? slashed : slashed.substr(slash + 1));
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.resize(name.size() - 4);
    return name;
}

void detect_merge_games_table(GameTable& table, const Json& object) {
    if (!object.is_object()) return;
    for (const auto& [key, value] : object.items()) {
        if (!value.is_string()) continue;
        table[exe_stem_lower(key)] = value.get<std::string>();
    }
}

namespace {
// Parses a whole document as one JSON object; the error names what went wrong. A byte-order mark
// makes the document invalid (the parser would skip it silently).
std::optional<Json> parse_table(std::string_view text, std::string& error) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF) {
        error = "a byte-order mark is not allowed at line 1, column 1";
        return std::nullopt;
    }
    auto value = json_parse_with_error(text);
    if (!value) {
        error = value.error();
        return std::nullopt;
    }
    if (!value->is_object()) {
        error = "expected a JSON object of program names and game names";
        return std::nullopt;
    }
    return std::move(value).value();
}
}  // namespace

GameTable load_game_table(const std::filesystem::path& config_folder) {
    GameTable table;
    std::string error;
    if (auto builtin = parse_table(builtin_games_json(), error)) {
        detect_merge_games_table(table, *builtin);
    } else {
        log_line("[detect] companion-games.json is not valid JSON, ignored: " + error);
    }

    // A file that is missing, cannot be read (a folder of that name included) or is not UTF-8 is
    // not the user's table: it is passed over without a word.
    std::filesystem::path user = config_folder / "games.json";
    auto read = read_file_if_exists(user);
    if (!read || !read->has_value()) return table;
    const std::string& text = **read;
    if (!utf8_is_valid(text)) return table;
    if (auto parsed = parse_table(text, error)) {
        detect_merge_games_table(table, *parsed);
    } else {
        log_line("[detect] " + user.string() + " is not valid JSON, ignored: " + error);
    }
    return table;
}

}  // namespace quorrel
