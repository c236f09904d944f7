#include "plugins/valorant/riot_local.h"

#include <vector>

#include "net/url.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "util/base64.h"

namespace quorrel {

namespace {

// The real file is one short line; anything longer than this is not a lockfile.
constexpr std::size_t kLockfileMaxBytes = 4096;

std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    while (true) {
        std::size_t colon = text.find(':');
        fields.push_back(text.substr(0, colon));
        if (colon == std::string_view::npos) break;
        text.remove_prefix(colon + 1);
    }
    return fields;
}

bool password_acceptable(std::string_view password) {
    if (password.empty() || password.size() > 128) return false;
    for (char c : password)
        if (c < '!' || c > '~') return false;
    return true;
}

}  // namespace

std::optional<RiotLockfile> riot_parse_lockfile(std::string_view text) {
    std::vector<std::string_view> fields = split_fields(text);
    if (fields.size() < 4) return std::nullopt;
    std::string_view port_text = fields[2];
    if (port_text.starts_with('+')) port_text.remove_prefix(1);
    if (port_text.starts_with('+')) return std::nullopt;
    std::optional<uint16_t> port = parse_port(port_text);
    if (!port || *port == 0) return std::nullopt;
    if (!password_acceptable(fields[3])) return std::nullopt;
    return RiotLockfile{*port, std::string(fields[3])};
}

std::optional<std::filesystem::path> riot_lockfile_path() {
    std::optional<std::string> base = env_var("LOCALAPPDATA");
    if (!base || base->empty()) return std::nullopt;
    return std::filesystem::path(*base) / "Riot Games" / "Riot Client" / "Config" / "lockfile";
}

std::string riot_basic_authorization(const std::string& password) {
    return "Basic " + base64_encode("riot:" + password);
}

std::optional<Json> riot_local_get(const HttpAgent& agent, const std::string& path) {
    std::optional<std::filesystem::path> file = riot_lockfile_path();
    if (!file) return std::nullopt;
    auto text = read_file(*file, kLockfileMaxBytes);
    if (!text) return std::nullopt;
    std::optional<RiotLockfile> lock = riot_parse_lockfile(*text);
    if (!lock) return std::nullopt;
    std::string url = "https://127.0.0.1:" + std::to_string(lock->port) + path;
    auto reply = http_get_json(agent, std::move(url), {{"Authorization", riot_basic_authorization(lock->password)}});
    if (!reply) return std::nullopt;
    return std::move(*reply);
}

}  // namespace quorrel
