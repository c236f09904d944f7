// The game-state cfg file: its exact text, where it goes, and the "install" action that writes it.
// Also the port and token rules of the plugin settings.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/files.h"
#include "plugins/official/gsi.h"
#include "steam/steam_library.h"
#include "util/hex.h"

namespace quorrel {

uint16_t gsi_port_from_settings(const Json& settings, uint16_t default_port) {
    const Json* port = json_find(settings, "port");
    if (port == nullptr || !(port->is_number_unsigned() || port->is_number_integer())) return default_port;
    if (port->is_number_unsigned()) {
        auto value = port->get<uint64_t>();
        return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : default_port;
    }
    auto value = port->get<int64_t>();
    return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : default_port;
}

bool gsi_token_acceptable(const Json& token) {
    if (!token.is_string()) return false;
    const std::string& text = token.get_ref<const std::string&>();
    if (text.size() < 16 || text.size() > 128) return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

Result<std::string> gsi_new_token() {
    std::array<uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return make_error("the system's random generator failed");
    std::string token = hex_lower(std::span<const uint8_t>(bytes));
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return token;
}

bool gsi_token_matches(const Json& payload, const std::string& token) {
    const Json* auth = json_find(payload, "auth");
    if (auth == nullptr) return false;
    const Json* sent = json_find(*auth, "token");
    if (sent == nullptr || !sent->is_string()) return false;
    const std::string& text = sent->get_ref<const std::string&>();
    if (text.size() != token.size()) return false;
    return CRYPTO_memcmp(text.data(), token.data(), token.size()) == 0;
}

std::vector<std::string> gsi_format_data_line(const std::vector<std::string>& sections) {
    std::vector<std::string> lines;
    lines.reserve(sections.size());
    for (const auto& section : sections) lines.push_back("        \"" + section + "\" \"1\"");
    return lines;
}

std::string gsi_cfg_text(uint16_t port, const std::string& token, const std::vector<std::string>& sections) {
    std::string data;
    for (const auto& line : gsi_format_data_line(sections)) {
        if (!data.empty()) data += '\n';
        data += line;
    }
    return "\"Quorrel Desktop\"\n"
           "{\n"
           "    \"uri\" \"http://127.0.0.1:" + std::to_string(port) + "/\"\n"
           "    \"timeout\" \"5.0\"\n"
           "    \"buffer\" \"0.1\"\n"
           "    \"throttle\" \"0.1\"\n"
           "    \"heartbeat\" \"10.0\"\n"
           "    \"auth\"\n"
           "    {\n"
           "        \"token\" \"" + token + "\"\n"
           "    }\n"
           "    \"data\"\n"
           "    {\n" +
           data +
           "\n"
           "    }\n"
           "}\n";
}

namespace {

// Whether the last components of `folder` are those of `subfolder` ("game/csgo/cfg"): a folder the
// user gave that is the game's cfg folder itself rather than its install folder.
bool ends_with_subfolder(const std::filesystem::path& folder, const std::string& subfolder) {
    std::vector<std::string> have;
    for (const auto& part : folder)
        if (!part.empty() && part != "/") have.push_back(part.string());
    std::vector<std::string> want;
    for (const auto& part : std::filesystem::path(subfolder))
        if (!part.empty()) want.push_back(part.string());
    return want.size() <= have.size() && std::equal(want.rbegin(), want.rend(), have.rbegin());
}

// The cfg folder of a game folder: the install folder joined with the game's cfg subfolder, or the
// folder as it stands when it already is that cfg folder.
std::filesystem::path cfg_folder_of(const std::filesystem::path& game, const std::string& subfolder) {
    if (ends_with_subfolder(game, subfolder)) return game;
    return game / std::filesystem::path(subfolder);
}

Result<std::filesystem::path> choose_cfg_folder(const GsiInstallArgs& args, const Json& argument) {
    std::optional<std::string> chosen;
    const Json* dir = json_find(argument, "dir");
    if (dir != nullptr && dir->is_string() && !dir->get_ref<const std::string&>().empty()) {
        chosen = dir->get<std::string>();
    } else if (auto cfg_dir = json_get_string(args.settings, "cfgDir"); cfg_dir && !cfg_dir->empty()) {
        chosen = *cfg_dir;
    }
    if (chosen) {
        std::filesystem::path folder(*chosen);
        if (!folder.is_absolute()) return make_error("dir must be an absolute path");
        return cfg_folder_of(folder, args.cfg_subfolder);
    }
    auto game = args.steam_folders ? find_steam_game_dir_in(*args.steam_folders, args.steam_folder)
                                   : find_steam_game_dir(args.steam_folder);
    if (!game) return make_error(args.steam_folder + " not found in the Steam libraries; pass { dir } or set cfgDir");
    return cfg_folder_of(*game, args.cfg_subfolder);
}

}  // namespace

Result<GsiWritten> gsi_write_cfg(const GsiInstallArgs& args, const Json& argument) {
    auto folder = choose_cfg_folder(args, argument);
    if (!folder) return make_error(folder.error());
    std::string text = gsi_cfg_text(args.port, args.token, args.sections);
    std::filesystem::path path = *folder / args.cfg_file_name;
    // A write cut short by a crash leaves its temporary file, token and all, beside a file that may
    // still hold the same text: clear those away whether or not the file is written now.
    remove_dead_temp_files(path);
    auto existing = read_file_if_exists(path);
    if (existing && existing.value() && *existing.value() == text) return GsiWritten{path, false};
    if (auto created = create_folders(*folder); !created) return make_error(created.error());
    AtomicWriteOptions options;
    options.owner_only = true;  // it holds the token
    if (auto written = write_file_atomic(path, text, options); !written) return make_error(written.error());
    return GsiWritten{path, true};
}

Result<Json> gsi_install_action(const GsiInstallArgs& args, const Json& argument) {
    auto written = gsi_write_cfg(args, argument);
    if (!written) return make_error(written.error());
    return Json("Wrote " + written->path.string() + ". Restart the game so it reads the file.");
}

}  // namespace quorrel
