// The written form of config.json and saving it.
#include <cfloat>
#include <charconv>
#include <cmath>

#include "config/config.h"
#include "config/config_files.h"
#include "platform/files.h"
#include "platform/process_self.h"

namespace quorrel {

namespace {

// The shortest decimal text that reads back as the same 32-bit float, with ".0" for whole values.
// A value that JSON cannot hold is never written as null (the next start would then discard the
// whole file): infinities become the largest finite float and NaN the default scale.
std::string float_text(float value) {
    if (std::isnan(value)) value = 1.0f;
    if (std::isinf(value)) value = std::copysign(FLT_MAX, value);
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// Pretty text of a value that sits one level down: every line after the first gets two more blanks.
// JSON strings never hold a raw line break, so every '\n' is one of the writer's.
std::string nested(const Json& value) {
    const std::string pretty = json_dump_pretty(value, 2);
    std::string out;
    out.reserve(pretty.size() + 64);
    for (char c : pretty) {
        out.push_back(c);
        if (c == '\n') out += "  ";
    }
    return out;
}

bool is_known_top_key(const std::string& key) {
    return key == "port" || key == "obs" || key == "plugins" || key == "skin" || key == "uiScale" ||
           key == "reduceMotion" || key == "accountToken";
}

bool is_known_obs_key(const std::string& key) { return key == "enabled" || key == "url" || key == "password"; }

}  // namespace

std::string config_to_text(const Config& config) {
    Json obs = Json::object();
    obs["enabled"] = config.obs.enabled;
    obs["url"] = config.obs.url;
    obs["password"] = config.obs.password;
    if (config.obs.other.is_object()) {
        for (const auto& [key, value] : config.obs.other.items()) {
            if (!is_known_obs_key(key)) obs[key] = value;
        }
    }

    std::vector<std::pair<std::string, std::string>> members;
    members.emplace_back("port", std::to_string(config.port));
    members.emplace_back("obs", nested(obs));
    members.emplace_back("plugins", nested(config.plugins.is_object() ? config.plugins : Json::object()));
    members.emplace_back("skin", json_dump(Json(config.skin)));
    members.emplace_back("uiScale", float_text(config.ui_scale));
    members.emplace_back("reduceMotion", config.reduce_motion ? "true" : "false");
    members.emplace_back("accountToken", json_dump(Json(config.account_token)));
    if (config.other.is_object()) {
        for (const auto& [key, value] : config.other.items()) {
            // A known name among the others would make the written file repeat a key.
            if (!is_known_top_key(key)) members.emplace_back(key, nested(value));
        }
    }

    std::string text = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        text += "  " + json_dump(Json(members[i].first)) + ": " + members[i].second;
        text += i + 1 < members.size() ? ",\n" : "\n";
    }
    text += "}";
    return text;
}

Status write_config_text(const std::string& text, const std::filesystem::path& folder, ConfigFileStamp* written,
                         const std::function<bool()>& before_rename) {
    if (Status made = create_folders(folder); !made) return made;
    AtomicWriteOptions options;
    // The file holds the OBS password and the account token.
    options.owner_only = true;
    options.temp_name = "config." + std::to_string(current_process_id()) + ".tmp";
    // A config.json linked in from elsewhere (a dotfiles folder) stays a link to the file written.
    options.follow_link = true;
    FileMeta meta;
    if (written != nullptr) options.written = &meta;
    options.before_rename = before_rename;
    Status saved = write_file_atomic(folder / "config.json", text, options);
    if (saved && written != nullptr) *written = config_file_stamp(meta);
    return saved;
}

Status save_config(const Config& config, const std::filesystem::path& folder, ConfigFileStamp* written,
                   const std::function<bool()>& before_rename) {
    return write_config_text(config_to_text(config), folder, written, before_rename);
}

}  // namespace quorrel
