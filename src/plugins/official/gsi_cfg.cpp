// The game-state cfg file: its exact text, where it goes, and the "install" action that writes it.
// Also the port and token rules of the plugin settings.
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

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

std::vector<std::string> components(const std::filesystem::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path)
        if (!part.empty() && part != "/") parts.push_back(part.string());
    return parts;
}

// The install folder of a folder whose last components are those of `subfolder` ("game/csgo/cfg"):
// a folder the user gave that is the game's cfg folder itself rather than its install folder.
std::optional<std::filesystem::path> install_folder_above(const std::filesystem::path& folder,
                                                          const std::string& subfolder) {
    const std::vector<std::string> want = components(subfolder);
    std::filesystem::path install = folder;
    // Trailing separators leave an empty last element; walk up past them first.
    while (install.has_parent_path() && install.filename().empty() && install != install.root_path())
        install = install.parent_path();
    for (auto it = want.rbegin(); it != want.rend(); ++it) {
        if (install.filename() != *it) return std::nullopt;
        install = install.parent_path();
    }
    return install;
}

// The folder below an install folder that holds the game's own files: the cfg subfolder up to its
// "cfg" part ("game/csgo" of "game/csgo/cfg", "game/dota" of "game/dota/cfg/gamestate_integration").
// Only a folder that has it is the game's install folder.
std::filesystem::path content_subfolder(const std::string& cfg_subfolder) {
    std::filesystem::path content;
    for (const auto& part : components(cfg_subfolder)) {
        if (part == "cfg") return content;
        content /= part;
    }
    return std::filesystem::path(cfg_subfolder).parent_path();
}

bool is_folder(const std::filesystem::path& path) {
    auto meta = file_metadata_if_exists(path);
    return meta && *meta && (*meta)->kind == FileKind::Directory;
}

// The cfg folder of a folder the user named: the install folder joined with the game's cfg
// subfolder, or the cfg folder itself as it stands. Either way the game's own folder must already be
// there, so a mistyped path is refused rather than created, and the file never lands where the game
// does not look.
Result<std::filesystem::path> cfg_folder_of_given(const std::string& given, const std::string& subfolder) {
    const std::filesystem::path folder(given);
    if (!folder.is_absolute()) return make_error("dir must be an absolute path");
    const std::filesystem::path content = content_subfolder(subfolder);
    if (auto install = install_folder_above(folder, subfolder); install && is_folder(*install / content)) return folder;
    if (is_folder(folder / content)) return folder / std::filesystem::path(subfolder);
    return make_error(given + " is neither the game's install folder nor its cfg folder: the install folder holds " +
                      content.generic_string() + ", and the cfg folder is " + subfolder + " inside it");
}

Result<std::filesystem::path> choose_cfg_folder(const GsiInstallArgs& args, const Json& argument) {
    const Json* dir = json_find(argument, "dir");
    if (dir != nullptr && dir->is_string() && !dir->get_ref<const std::string&>().empty())
        return cfg_folder_of_given(dir->get_ref<const std::string&>(), args.cfg_subfolder);
    if (auto cfg_dir = json_get_string(args.settings, "cfgDir"); cfg_dir && !cfg_dir->empty())
        return cfg_folder_of_given(*cfg_dir, args.cfg_subfolder);
    // A folder Steam lists for the game is its install folder by Steam's own word.
    auto game = args.steam_folders ? find_steam_game_dir_in(*args.steam_folders, args.steam_folder)
                                   : find_steam_game_dir(args.steam_folder);
    if (!game) return make_error(args.steam_folder + " not found in the Steam libraries; pass { dir } or set cfgDir");
    return *game / std::filesystem::path(args.cfg_subfolder);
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

Result<Json> gsi_install_action(const GsiInstallArgs& args, const Json& argument,
                                const std::function<void(const GsiWritten&)>& on_written) {
    auto written = gsi_write_cfg(args, argument);
    if (!written) return make_error(written.error());
    if (on_written) on_written(*written);
    return Json("Wrote " + written->path.string() + ". Restart the game so it reads the file.");
}

}  // namespace quorrel
