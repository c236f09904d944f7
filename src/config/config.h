#pragma once
// All settings live in config.json in the configuration folder. It is read once at start-up into a
// Config held by one mutex-guarded ConfigStore shared by the whole program, and written back whole,
// through a temporary file and a rename, whenever a setting changes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace quorrel {

struct ObsConfig {
    bool enabled = true;
    std::string url = "ws://127.0.0.1:4455";
    std::string password;
    Json other = Json::object();  // unknown keys, kept in their order
};

struct Config {
    uint16_t port = 7652;
    ObsConfig obs;
    Json plugins = Json::object();
    std::string skin = "Neon";
    float ui_scale = 1.0f;
    bool reduce_motion = false;
    std::string account_token;
    Json other = Json::object();  // unknown top-level keys, kept in their order
};

// What tells whether config.json changed: a file replaced (a save of ours, another program's, an
// editor's) has another inode, one edited in place another size or modification time.
struct ConfigFileStamp {
    uint64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t modified_ns = 0;
    bool operator==(const ConfigFileStamp&) const = default;
};

class FolderLock;

struct ConfigShared {
    std::filesystem::path folder;
    std::mutex mutex;
    Config config;
    // config.json was not valid when it was last read: before the next save replaces it, it is
    // kept aside as "config.json.invalid-{unix seconds}", so a typo never costs the user the OBS
    // password and every other setting.
    bool keep_invalid_file = false;
    // config.json as this program last read or wrote it (nothing: there was none). Before each
    // save the file is compared with it, and a file that someone else changed meanwhile (a hand
    // edit, another copy of the program) is read again, so that the save keeps those changes.
    std::optional<ConfigFileStamp> file_stamp;
    // What went wrong with the folder or the file while the program runs, for the window: an
    // invalid config.json found before a save, another copy of the program on the same folder.
    std::vector<std::string> warnings;
    // Held while the store lives: tells another copy of the program that this one uses the folder.
    std::shared_ptr<FolderLock> folder_lock;
};

// Copies share the folder and the Config.
class ConfigStore {
public:
    ConfigStore(std::filesystem::path folder, Config config);
    const std::filesystem::path& folder() const { return m_shared->folder; }
    ConfigShared& shared() const { return *m_shared; }

private:
    std::shared_ptr<ConfigShared> m_shared;
};

std::filesystem::path config_folder();
// Never fails: the store holds the defaults when the file is missing, unreadable or invalid, and
// the warning says why (no warning for a missing file). The warning is also written to standard
// error as one line. Temporary files left in the folder by processes that no longer run are
// removed first.
std::pair<ConfigStore, std::optional<std::string>> load_config(const std::filesystem::path& folder);
// `written`, when given, receives the stamp of the file as written.
Status save_config(const Config& config, const std::filesystem::path& folder, ConfigFileStamp* written = nullptr);
std::string config_to_text(const Config& config);
Config config_snapshot(const ConfigStore& store);

// Marks the configuration folder as used by this process for as long as the store lives. When
// another copy of the program uses it already, returns the warning that says so (also written to
// standard error and added to config_warnings); the program runs on either way, and each copy's
// saves keep what the other saved.
std::optional<std::string> claim_config_folder(const ConfigStore& store);
// The warnings found since start-up (see ConfigShared::warnings), oldest first.
std::vector<std::string> config_warnings(const ConfigStore& store);

Json plugin_settings(const ConfigStore& store, const std::string& plugin_id, const Json& defaults);
Status update_plugin_settings(const ConfigStore& store, const std::string& plugin_id, const Json& defaults,
                              const Json& patch);

Status config_set_port(const ConfigStore& store, uint16_t port);
Status config_set_obs(const ConfigStore& store, std::string url, std::string password, bool enabled);
Status config_set_skin(const ConfigStore& store, std::string skin);
Status config_set_ui_scale(const ConfigStore& store, float scale);
Status config_set_reduce_motion(const ConfigStore& store, bool reduce);
Status config_set_account_token(const ConfigStore& store, std::string token);
Status config_clear_account_token(const ConfigStore& store);

}  // namespace quorrel
