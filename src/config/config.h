#pragma once
// All settings live in config.json in the configuration folder. It is read at start-up into a
// Config held by one mutex-guarded ConfigStore shared by the whole program, and written back whole,
// through a temporary file and a rename, whenever a setting changes. The file stays the truth
// while the program runs: a change made to it by hand is taken in (config_refresh, and before
// every save), so the program's own saves never undo it.
//
// Two locks: the configuration mutex guards the Config and is only ever held for short steps in
// memory, because the window takes it every frame; the file mutex is held by whoever reads or
// writes config.json for the store, for as long as that takes (a file that another program is
// still writing may take seconds to hold still). A change is made in memory at once and saved
// after; while its save waits, the window already shows it, and one whose save failed stays in
// force until a later save writes it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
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

// One setting as the path of keys that leads to it in config.json: {"skin"}, {"obs", "url"}, or a
// key of a plugin's saved settings, {"plugins", "logrules", "file"}.
using ConfigKey = std::vector<std::string>;

// One change of the settings, made in memory. It may be made again: when a change that someone
// else made to config.json is taken in before the save, the change is laid over it anew.
struct ConfigChange {
    std::function<void(Config&)> apply;
    // The settings it sets. The later action wins: once its save has failed, a hand edit of
    // config.json taken in that sets one of them (the file now holds another value there than it
    // did) takes it from the change, and a change left with none of them is dropped.
    std::vector<ConfigKey> keys;
    // For when its own save failed and a later save writes it: the plugin that its host restarts
    // then, as the change never reached the running plugin, and the note that says it was saved
    // (see config_take_late_notes).
    std::string restart_plugin;
    std::string late_note;
};

// A change made in memory that no save has written yet.
struct UnsavedChange {
    uint64_t number = 0;
    ConfigChange change;
    // Of its keys, those that a hand edit taken in after its save failed has set: the change
    // leaves them as the edit made them.
    std::vector<ConfigKey> yielded;
};

struct ConfigShared {
    std::filesystem::path folder;
    // Held for every read and write of config.json for the store; taken before `mutex`, never while
    // `mutex` is held. What describes the file (from `keep_invalid_file` to `invalid_copy`) changes
    // only while both are held.
    std::mutex file_mutex;
    std::mutex mutex;
    Config config;
    // Changes made in memory that no save has written yet (waiting, being written, or whose save
    // failed), by number, oldest first: a change made to the file by someone else that is taken in
    // meanwhile gets them laid over it again.
    std::vector<UnsavedChange> unsaved;
    // Of those, the numbers of the changes whose save failed, oldest first: they stay in force until
    // a later save writes them (see config_failed_changes), or hand edits have set all they set.
    std::vector<uint64_t> failed;
    // Why the last save failed, whoever made it; empty once a save has succeeded.
    std::string last_failure;
    // The late notes of the changes whose save failed that a later save has written, each text
    // once, until taken (config_take_late_notes); at most kMaxLateNotes, the oldest go first.
    std::vector<std::string> late_notes;
    // The number of the last change made, and of the last one that a save wrote (every change up
    // to it is in config.json as this program last wrote it).
    uint64_t last_change = 0;
    uint64_t saved_through = 0;
    // config.json was not valid when it was read at start-up: before the next save replaces it, it
    // is kept aside as "config.json.invalid-{unix seconds}", so a typo never costs the user the OBS
    // password and every other setting. (An invalid file found while the program runs is kept
    // aside at once, so that the notice can name the copy.)
    bool keep_invalid_file = false;
    // config.json as this program last read or wrote it (nothing: there was none), and its bytes.
    // A save never replaces a file that differs from them: it reads the file again first and lays
    // the changes not saved yet over what it finds.
    std::optional<ConfigFileStamp> file_stamp;
    std::string file_text;
    // What is wrong with config.json (not readable, not valid), for the window. A notice about an
    // invalid file stays, naming where the file was set aside, until a valid file written by
    // someone else is read; one about an unreadable file goes with the next save too.
    std::optional<std::string> file_notice;
    // While the notice is about an invalid file: the reader's problem and the copy's name (empty
    // until it is made).
    std::string invalid_problem;
    std::string invalid_copy;
    // Another copy of the program uses the folder; gone once that copy has ended.
    std::optional<std::string> second_copy_notice;
    // Outside changes of config.json taken in since start-up, counted: `outside_changes` grows with
    // each one that changed the Config, and the marks hold its value at the last one that changed
    // a plugin's saved settings or the OBS connection. A change for a plugin's host
    // (`restart_plugin`) whose own save failed counts as an outside change of that plugin's settings
    // when a later save writes it, or when a hand edit takes a setting from it: the host restarted
    // the plugin for neither.
    uint64_t outside_changes = 0;
    std::map<std::string, uint64_t> plugin_marks;
    uint64_t obs_mark = 0;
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
// error as one line. Temporary files left by processes that no longer run are removed first: in
// the folder, and beside the file that config.json leads to when it is a symbolic link.
std::pair<ConfigStore, std::optional<std::string>> load_config(const std::filesystem::path& folder);
// `written`, when given, receives the stamp of the file as written. `before_rename`, when given,
// runs right before the new file replaces the old one; false abandons the save (the old file
// stays) and the error is kWriteAbandoned. A config.json that is a symbolic link stays one: the
// file it leads to is written (through a temporary file in that file's folder).
Status save_config(const Config& config, const std::filesystem::path& folder, ConfigFileStamp* written = nullptr,
                   const std::function<bool()>& before_rename = {});
std::string config_to_text(const Config& config);
Config config_snapshot(const ConfigStore& store);

// Marks the configuration folder as used by this process for as long as the store lives. When
// another copy of the program uses it already, returns the warning that says so (also written to
// standard error and kept in config_warnings until that copy has ended, see config_refresh); the
// program runs on either way, and each copy's saves keep what the other saved.
std::optional<std::string> claim_config_folder(const ConfigStore& store);
// What the window shows under the configuration folder for as long as it holds: the problem with
// config.json as it is now, then the other copy of the program on the folder.
std::vector<std::string> config_warnings(const ConfigStore& store);

// Takes in a change that someone else made to config.json since this program last read or wrote
// it: a valid file replaces the Config (and counts as an outside change, see below); an invalid
// one leaves the settings in force as they are, is kept aside at once and becomes the file notice.
// A file that another program is still writing is left for the next call. Also takes the folder
// over once the other copy of the program has ended. Reads the file without holding the
// configuration mutex, so the window is never held up, and does nothing while a save is under way
// (the save reads the file itself); called about once a second.
void config_refresh(const ConfigStore& store, std::stop_token stop = {});

// Counters of the outside changes taken in (by config_refresh or before a save), which only grow:
// `any` for every change of the Config (and every late write of a change for a plugin's host, see
// ConfigShared), `obs` for the last one that changed the OBS connection.
struct ConfigOutsideMarks {
    uint64_t any = 0;
    uint64_t obs = 0;
};
ConfigOutsideMarks config_outside_marks(const ConfigStore& store);
// The value of `any` at the last outside change of this plugin's saved settings; 0 for none.
uint64_t config_plugin_outside_mark(const ConfigStore& store, const std::string& plugin_id);

Json plugin_settings(const ConfigStore& store, const std::string& plugin_id, const Json& defaults);
// Stores defaults, saved settings and `patch` laid over one another as the plugin's saved object,
// without the top-level keys named in `removed` (taken out before the patch is laid over), and
// saves the file. A removed key is gone from the file, so its default applies again; it does not
// come back from the defaults on this save.
Status update_plugin_settings(const ConfigStore& store, const std::string& plugin_id, const Json& defaults,
                              const Json& patch, const std::vector<std::string>& removed = {});
// The change that update_plugin_settings makes; it sets the keys of `patch` and `removed`.
ConfigChange config_plugin_settings_change(const std::string& plugin_id, const Json& defaults, const Json& patch,
                                           const std::vector<std::string>& removed = {});

// Makes the change in memory at once (the next config_snapshot has it) and returns its number for
// config_save_changes. Nothing is written.
uint64_t config_change(const ConfigStore& store, ConfigChange change);
// Writes config.json with the changes of these numbers in it, and with every other change made in
// memory before it. A changed file is read again first and the changes not saved yet are laid over
// it; a change that a save started later has written already needs no write. Returns success or
// "could not save config.json: {}". A change whose save failed stays in force, laid over every
// change made to the file by someone else that is taken in meanwhile, until a later save writes it;
// but a hand edit taken in that sets one of its settings wins that setting (see ConfigChange).
// Nothing is written when none of these changes is left to write.
Status config_save_changes(const ConfigStore& store, const std::vector<uint64_t>& numbers);
// The numbers of the changes whose save failed and that no save has written since, oldest first:
// config_save_changes with them tries again (see ConfigSaver, which does so about once a second).
std::vector<uint64_t> config_failed_changes(const ConfigStore& store);
// Why the last save failed, whoever made it (the text config_save_changes returned); empty once a
// save has succeeded. Whoever made that save has told it.
std::string config_last_failure(const ConfigStore& store);
// The late notes (ConfigChange::late_note) of the changes whose own save failed and that a later
// save has written since the last call, each text once, in the order written.
std::vector<std::string> config_take_late_notes(const ConfigStore& store);
inline constexpr std::size_t kMaxLateNotes = 32;

// The changes that the setters below make, for a caller that makes them now and saves them later.
ConfigChange config_port_change(uint16_t port);
ConfigChange config_obs_change(std::string url, std::string password, bool enabled);
ConfigChange config_skin_change(std::string skin);
ConfigChange config_ui_scale_change(float scale);
ConfigChange config_reduce_motion_change(bool reduce);
ConfigChange config_account_token_change(std::string token);

// Each makes its change and saves it, returning when the save has ended (which may take seconds
// while another program writes the file): never on the window's frame loop (see ConfigSaver).
Status config_set_port(const ConfigStore& store, uint16_t port);
Status config_set_obs(const ConfigStore& store, std::string url, std::string password, bool enabled);
Status config_set_skin(const ConfigStore& store, std::string skin);
Status config_set_ui_scale(const ConfigStore& store, float scale);
Status config_set_reduce_motion(const ConfigStore& store, bool reduce);
Status config_set_account_token(const ConfigStore& store, std::string token);
Status config_clear_account_token(const ConfigStore& store);

}  // namespace quorrel
