#include "config/config.h"

#include "config/config_files.h"
#include "config/config_read.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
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

// What reading config.json gave: its Config when it is there and valid; a warning when it is there
// but could not be read or is not valid (`invalid` for the latter); neither when there is no file.
struct FileRead {
    std::optional<Config> config;
    std::optional<std::string> warning;
    bool invalid = false;
};

FileRead read_config_file(const std::filesystem::path& folder) {
    FileRead result;
    auto read = read_file_if_exists(folder / "config.json");
    if (!read) {
        result.warning = "cannot read config.json: " + read.error();
    } else if (read->has_value()) {
        auto parsed = parse_config_text(**read);
        if (parsed) {
            result.config = std::move(*parsed);
        } else {
            result.invalid = true;
            result.warning =
                "config.json in " + folder.string() + " is not valid (" + parsed.error() + "); using defaults";
        }
    }
    return result;
}

// Warnings for the window, each once and only the latest few: every one comes from a user's edit
// or start, yet nothing else bounds them.
void add_warning(ConfigShared& shared, const std::string& warning) {
    constexpr std::size_t kWarningsKept = 20;
    for (const auto& known : shared.warnings)
        if (known == warning) return;
    if (shared.warnings.size() == kWarningsKept) shared.warnings.erase(shared.warnings.begin());
    shared.warnings.push_back(warning);
}

// Before a save: a config.json that someone else changed since this program last read or wrote it
// is read again. A valid file replaces the Config (the caller's change then goes on top of it); an
// invalid one is kept aside by the save, and the warning says so, as at start-up.
void take_in_outside_changes(ConfigShared& shared) {
    const auto now = current_config_stamp(shared.folder);
    if (now == shared.file_stamp) return;
    // Whatever the file holds, it is dealt with once: a save that fails next does not copy the
    // same invalid file again and again.
    shared.file_stamp = now;
    // Removed: the save writes it anew.
    if (!now) return;
    FileRead read = read_config_file(shared.folder);
    if (read.config) {
        shared.config = std::move(*read.config);
        shared.keep_invalid_file = false;
        return;
    }
    if (!read.warning) return;
    if (read.invalid) shared.keep_invalid_file = true;
    log_line(one_line(*read.warning));
    add_warning(shared, *read.warning);
}

Status saved_or_error(ConfigShared& shared) {
    if (shared.keep_invalid_file) {
        // Without the copy the save would destroy the only record of the user's settings: no save.
        auto kept = keep_invalid_file(shared.folder);
        if (!kept) return make_error("could not save config.json: " + kept.error());
        if (!kept->empty()) log_line("kept the invalid config.json as " + *kept);
        shared.keep_invalid_file = false;
    }
    ConfigFileStamp written;
    Status saved = save_config(shared.config, shared.folder, &written);
    if (!saved) return make_error("could not save config.json: " + saved.error());
    shared.file_stamp = written;
    return success();
}

template <class Change>
Status change_and_save(const ConfigStore& store, Change change) {
    ConfigShared& shared = store.shared();
    std::lock_guard lock(shared.mutex);
    take_in_outside_changes(shared);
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
    // Taken before the file is read: a change made in between makes the first save read it again.
    const auto stamp = current_config_stamp(folder);
    FileRead read = read_config_file(folder);
    // The window may never be seen (no display, a crash): whoever started the program reads it here.
    if (read.warning) log_line(one_line(*read.warning));
    ConfigStore store(folder, std::move(read.config).value_or(Config{}));
    store.shared().keep_invalid_file = read.invalid;
    store.shared().file_stamp = stamp;
#ifdef QUORREL_TEST_HOOKS
    if (env_var("QUORREL_TEST_SAVE_LOOP")) {
        // As start-up does right after loading.
        (void)claim_config_folder(store);
        config_save_loop(store);
    }
#endif
    return {std::move(store), std::move(read.warning)};
}

std::optional<std::string> claim_config_folder(const ConfigStore& store) {
    ConfigShared& shared = store.shared();
    auto lock = try_lock_folder(shared.folder);
    // A folder that cannot be locked at all (a file system without locks) tells nothing either way.
    if (!lock) return std::nullopt;
    std::lock_guard guard(shared.mutex);
    if (*lock) {
        shared.folder_lock = std::move(*lock);
        return std::nullopt;
    }
    const std::string warning = "another copy of Quorrel Desktop already uses the configuration folder " +
                                shared.folder.string() + "; quit one of them so that their settings do not mix";
    log_line(one_line(warning));
    add_warning(shared, warning);
    return warning;
}

std::vector<std::string> config_warnings(const ConfigStore& store) {
    ConfigShared& shared = store.shared();
    std::lock_guard lock(shared.mutex);
    return shared.warnings;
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
