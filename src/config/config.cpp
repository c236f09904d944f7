#include "config/config.h"

#include "config/config_files.h"
#include "config/config_read.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"

namespace quorrel {

namespace {

// Each top-level key of `over` replaces or adds that key of `base`; an existing key keeps its place.
void lay_over(Json& base, const Json& over) {
    for (const auto& [key, value] : over.items()) base[key] = value;
}

// Line breaks in a folder name must not split the line on standard error.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

Json effective_settings(const Config& config, const std::string& plugin_id, const Json& defaults) {
    Json result = defaults.is_object() ? defaults : Json::object();
    if (config.plugins.is_object()) {
        auto saved = config.plugins.find(plugin_id);
        if (saved != config.plugins.end() && saved->is_object()) lay_over(result, *saved);
    }
    return result;
}

Status saved_or_error(ConfigShared& shared) {
    if (shared.keep_invalid_file) {
        // Without the copy the save would destroy the only record of the user's settings: no save.
        auto kept = keep_invalid_file(shared.folder);
        if (!kept) return make_error("could not save config.json: " + kept.error());
        if (!kept->empty()) log_line("kept the invalid config.json as " + *kept);
        shared.keep_invalid_file = false;
    }
    Status saved = save_config(shared.config, shared.folder);
    if (!saved) return make_error("could not save config.json: " + saved.error());
    return success();
}

template <class Change>
Status change_and_save(const ConfigStore& store, Change change) {
    ConfigShared& shared = store.shared();
    std::lock_guard lock(shared.mutex);
    change(shared.config);
    return saved_or_error(shared);
}

}  // namespace

ConfigStore::ConfigStore(std::filesystem::path folder, Config config) : m_shared(std::make_shared<ConfigShared>()) {
    m_shared->folder = std::move(folder);
    m_shared->config = std::move(config);
}

std::filesystem::path config_folder() {
    if (auto home = env_var("QUORREL_HOME"); home && !home->empty()) return std::filesystem::path(*home);
    const std::filesystem::path base = roaming_app_data_folder().value_or(std::filesystem::path("."));
    return base / "quorrel-desktop";
}

std::pair<ConfigStore, std::optional<std::string>> load_config(const std::filesystem::path& folder) {
    remove_stale_temp_files(folder);
    std::optional<std::string> warning;
    Config config;
    bool invalid = false;
    auto read = read_file_if_exists(folder / "config.json");
    if (!read) {
        warning = "cannot read config.json: " + read.error();
    } else if (read->has_value()) {
        auto parsed = parse_config_text(**read);
        if (parsed) {
            config = std::move(*parsed);
        } else {
            invalid = true;
            warning = "config.json in " + folder.string() + " is not valid (" + parsed.error() + "); using defaults";
        }
    }
    // The window may never be seen (no display, a crash): whoever started the program reads it here.
    if (warning) log_line(one_line(*warning));
    ConfigStore store(folder, std::move(config));
    store.shared().keep_invalid_file = invalid;
#ifdef QUORREL_TEST_HOOKS
    if (env_var("QUORREL_TEST_SAVE_LOOP")) config_save_loop(store);
#endif
    return {std::move(store), std::move(warning)};
}

Config config_snapshot(const ConfigStore& store) {
    ConfigShared& shared = store.shared();
    std::lock_guard lock(shared.mutex);
    return shared.config;
}

Json plugin_settings(const ConfigStore& store, const std::string& plugin_id, const Json& defaults) {
    ConfigShared& shared = store.shared();
    std::lock_guard lock(shared.mutex);
    return effective_settings(shared.config, plugin_id, defaults);
}

Status update_plugin_settings(const ConfigStore& store, const std::string& plugin_id, const Json& defaults,
                              const Json& patch) {
    return change_and_save(store, [&](Config& config) {
        Json result = effective_settings(config, plugin_id, defaults);
        if (patch.is_object()) lay_over(result, patch);
        if (!config.plugins.is_object()) config.plugins = Json::object();
        config.plugins[plugin_id] = std::move(result);
    });
}

Status config_set_port(const ConfigStore& store, uint16_t port) {
    return change_and_save(store, [&](Config& c) { c.port = port; });
}

Status config_set_obs(const ConfigStore& store, std::string url, std::string password, bool enabled) {
    return change_and_save(store, [&](Config& c) {
        c.obs.url = std::move(url);
        c.obs.password = std::move(password);
        c.obs.enabled = enabled;
    });
}

Status config_set_skin(const ConfigStore& store, std::string skin) {
    return change_and_save(store, [&](Config& c) { c.skin = std::move(skin); });
}

Status config_set_ui_scale(const ConfigStore& store, float scale) {
    return change_and_save(store, [&](Config& c) { c.ui_scale = scale; });
}

Status config_set_reduce_motion(const ConfigStore& store, bool reduce) {
    return change_and_save(store, [&](Config& c) { c.reduce_motion = reduce; });
}

Status config_set_account_token(const ConfigStore& store, std::string token) {
    return change_and_save(store, [&](Config& c) { c.account_token = std::move(token); });
}

Status config_clear_account_token(const ConfigStore& store) {
    return change_and_save(store, [&](Config& c) { c.account_token.clear(); });
}

}  // namespace quorrel
