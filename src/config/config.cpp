#include "config/config.h"

#include <algorithm>
#include <array>
#include <utility>

#include "config/config_files.h"
#include "config/config_keys.h"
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

std::string invalid_text(const std::filesystem::path& folder, const std::string& problem) {
    return "config.json in " + folder.string() + " is not valid (" + problem + ")";
}

void set_file_notice(ConfigShared& shared, std::string notice) {
    log_line(one_line(notice));
    shared.file_notice = std::move(notice);
}

void clear_file_notice(ConfigShared& shared) {
    shared.file_notice.reset();
    shared.invalid_problem.clear();
    shared.invalid_copy.clear();
}

// config.json as read, with the work on files that taking it in needs, done before the
// configuration mutex is taken (the window must never wait for a disk): an invalid file is set
// aside, an unreadable one gets its stamp.
struct Reading {
    SettledRead read;
    // For an invalid file not set aside yet: the copy's name, or why it could not be made.
    std::optional<Result<std::string>> kept;
};

// Called with the file mutex held.
Reading prepare(ConfigShared& shared, SettledRead read) {
    Reading reading{std::move(read), std::nullopt};
    switch (reading.read.kind) {
        case SettledRead::Kind::Unreadable: reading.read.stamp = current_config_stamp(shared.folder); break;
        case SettledRead::Kind::Invalid: {
            bool set_aside = false;
            {
                std::lock_guard lock(shared.mutex);
                // The same bytes found again (the file touched): set aside once, told once.
                set_aside = reading.read.text == shared.file_text && !shared.invalid_copy.empty();
            }
            if (!set_aside) reading.kept = keep_invalid_file(shared.folder, reading.read.text);
            break;
        }
        default: break;
    }
    return reading;
}

bool save_failed(const ConfigShared& shared, uint64_t number) {
    return std::find(shared.failed.begin(), shared.failed.end(), number) != shared.failed.end();
}

// Lays a change not saved yet over `config`, leaving the settings it yielded to hand edits as
// they are.
void lay_change_over(Config& config, const UnsavedChange& unsaved) {
    if (unsaved.yielded.empty()) {
        unsaved.change.apply(config);
        return;
    }
    const Config before = config;
    unsaved.change.apply(config);
    for (const ConfigKey& key : unsaved.yielded) config_copy_setting(config, before, key);
}

// The later action wins: a hand edit (`edited`, replacing `before`) that sets a setting of a
// change whose save failed takes that setting from it, and a change left with no setting of its
// own is dropped. Returns the plugins whose host must follow what the edit did to such a change.
std::vector<std::string> yield_to_hand_edit(ConfigShared& shared, const Config& before, const Config& edited) {
    std::vector<std::string> plugins;
    std::erase_if(shared.unsaved, [&](UnsavedChange& unsaved) {
        if (!save_failed(shared, unsaved.number)) return false;
        bool yielded = false;
        for (const ConfigKey& key : unsaved.change.keys) {
            const bool known = std::find(unsaved.yielded.begin(), unsaved.yielded.end(), key) != unsaved.yielded.end();
            if (known || config_same_setting(before, edited, key)) continue;
            unsaved.yielded.push_back(key);
            yielded = true;
        }
        if (yielded && !unsaved.change.restart_plugin.empty()) plugins.push_back(unsaved.change.restart_plugin);
        const bool dropped = !unsaved.change.keys.empty() && unsaved.yielded.size() == unsaved.change.keys.size();
        if (dropped) std::erase(shared.failed, unsaved.number);
        return dropped;
    });
    return plugins;
}

// A valid file read: it replaces the Config, the changes not saved yet are laid over it again, and
// what then differs from the settings in force counts as an outside change (see
// config_outside_marks).
void take_in_valid(ConfigShared& shared, SettledRead& read) {
    shared.file_stamp = read.stamp;
    shared.keep_invalid_file = false;
    clear_file_notice(shared);
    // The same bytes under a new time (a file touched, or written again unchanged) change nothing.
    if (read.text == shared.file_text) return;
    // What the edit set: against the file it replaces, or, when that was none or not valid, against
    // the settings in force (which hold the changes whose save failed).
    std::vector<std::string> followed;
    if (!shared.failed.empty()) {
        const Result<Config> replaced = parse_config_text(shared.file_text);
        followed = yield_to_hand_edit(shared, replaced ? *replaced : shared.config, read.config);
    }
    shared.file_text = std::move(read.text);
    Config old = std::exchange(shared.config, std::move(read.config));
    for (const UnsavedChange& unsaved : shared.unsaved) lay_change_over(shared.config, unsaved);
    const Config& now = shared.config;
    if (followed.empty() && config_to_text(old) == config_to_text(now)) return;
    const uint64_t mark = ++shared.outside_changes;
    for (const std::string& id : followed) shared.plugin_marks[id] = mark;
    const Json none;
    const auto saved = [&](const Config& config, const std::string& id) -> const Json& {
        const Json* found = config.plugins.is_object() ? json_find(config.plugins, id) : nullptr;
        return found != nullptr ? *found : none;
    };
    for (const Config* side : std::array<const Config*, 2>{&old, &now}) {
        if (!side->plugins.is_object()) continue;
        for (const auto& [id, value] : side->plugins.items())
            if (saved(old, id) != saved(now, id)) shared.plugin_marks[id] = mark;
    }
    if (old.obs.url != now.obs.url || old.obs.password != now.obs.password || old.obs.enabled != now.obs.enabled)
        shared.obs_mark = mark;
}

// An invalid file found while the program runs: the settings in force stay, and the file is kept
// aside at once, so that the notice can say where the edit went before any save replaces it.
void take_in_invalid(ConfigShared& shared, Reading& reading) {
    SettledRead& read = reading.read;
    shared.file_stamp = read.stamp;
    // Set aside already, and named in the notice.
    if (!reading.kept) return;
    shared.file_text = std::move(read.text);
    shared.invalid_problem = read.error;
    shared.invalid_copy.clear();
    const std::string problem = invalid_text(shared.folder, read.error) + "; the settings in force are kept";
    const Result<std::string>& kept = *reading.kept;
    if (!kept) {
        // Without the copy a save would destroy the only record of the edit: saves try again first.
        shared.keep_invalid_file = true;
        set_file_notice(shared, problem + ", and it could not be set aside (" + kept.error() + ")");
        return;
    }
    shared.keep_invalid_file = false;
    shared.invalid_copy = *kept;
    set_file_notice(shared, problem + ", and the invalid file is set aside as " + *kept);
}

// After a save replaced config.json: a notice about an invalid file now says where it went; one
// about an unreadable file no longer holds.
void after_replacing(ConfigShared& shared) {
    if (!shared.file_notice) return;
    if (shared.invalid_problem.empty() || shared.invalid_copy.empty()) {
        clear_file_notice(shared);
        return;
    }
    shared.file_notice = "config.json in " + shared.folder.string() + " was not valid (" + shared.invalid_problem +
                         "); the settings in force were saved over it, and the invalid file is set aside as " +
                         shared.invalid_copy;
}

// Deals with what reading config.json gave, under the configuration mutex; false when the file was
// still being written.
bool take_in(ConfigShared& shared, Reading& reading) {
    SettledRead& read = reading.read;
    switch (read.kind) {
        case SettledRead::Kind::Missing:
            // Removed: the next save writes it anew, and there is nothing left to keep aside.
            shared.file_stamp.reset();
            shared.file_text.clear();
            shared.keep_invalid_file = false;
            return true;
        case SettledRead::Kind::Unreadable:
            // Dealt with once: a save that fails next does not report the same file again and again.
            shared.file_stamp = read.stamp;
            clear_file_notice(shared);
            set_file_notice(shared, "cannot read config.json: " + read.error);
            return true;
        case SettledRead::Kind::Valid: take_in_valid(shared, read); return true;
        case SettledRead::Kind::Invalid: take_in_invalid(shared, reading); return true;
        case SettledRead::Kind::Unsettled: return false;
    }
    return false;
}

// Before a save, with the file mutex held: config.json changed since this program last read or
// wrote it is read again (and with `read_again` whatever its stamp says: an edit of the same size
// within one tick of the file system's clock keeps the stamp). False when it is still being written.
bool take_in_outside_changes(ConfigShared& shared, bool read_again) {
    std::optional<ConfigFileStamp> known;
    std::string known_text;
    {
        std::lock_guard lock(shared.mutex);
        known = shared.file_stamp;
        known_text = shared.file_text;
    }
    if (!read_again && current_config_stamp(shared.folder) == known) return true;
    Reading reading =
        prepare(shared, read_config_settled(shared.folder, {}, kConfigSettleTime, kConfigSettleLimit, known_text));
    std::lock_guard lock(shared.mutex);
    return take_in(shared, reading);
}

// Whether config.json is still the file this program last read or wrote (`stamp` and `text`). Runs
// right before a save's rename: a change made after it is the one the save cannot see (a compare
// and a rename are two steps), so the stamp, the quicker look, comes last.
bool file_unchanged(const std::filesystem::path& folder, const std::optional<ConfigFileStamp>& stamp,
                    const std::string& text) {
    // The time may be too coarse to tell two quick writes of the same size apart: the bytes tell.
    // A file that cannot be read is judged by its stamp alone.
    if (stamp) {
        auto bytes = read_file_if_exists(folder / "config.json");
        if (bytes && !(bytes->has_value() && **bytes == text)) return false;
    }
    return current_config_stamp(folder) == stamp;
}

// A config.json found invalid at start-up, or one whose copy could not be made, is set aside
// before a save replaces it: without the copy the save would destroy the only record of the
// user's settings, so there is no save. The copy is of the file as it is now; one that cannot be
// read cannot be kept. Called with the file mutex held.
Status keep_before_replacing(ConfigShared& shared) {
    {
        std::lock_guard lock(shared.mutex);
        if (!shared.keep_invalid_file) return success();
    }
    auto bytes = read_file_if_exists(shared.folder / "config.json");
    if (!bytes) return make_error(bytes.error());
    std::string copy;
    if (bytes->has_value()) {
        auto kept = keep_invalid_file(shared.folder, **bytes);
        if (!kept) return make_error(kept.error());
        log_line("kept the invalid config.json as " + *kept);
        copy = *kept;
    }
    std::lock_guard lock(shared.mutex);
    if (!copy.empty()) shared.invalid_copy = copy;
    shared.keep_invalid_file = false;
    return success();
}

bool is_unsaved(const ConfigShared& shared, uint64_t number) {
    return std::any_of(shared.unsaved.begin(), shared.unsaved.end(),
                       [&](const UnsavedChange& unsaved) { return unsaved.number == number; });
}

// A save wrote every change up to `through`: those whose own save failed are followed now, their
// plugin by its host (as an outside change of its settings) and their note by whoever shows them.
void written_late(ConfigShared& shared, uint64_t through) {
    std::vector<std::string> plugins;
    for (const UnsavedChange& unsaved : shared.unsaved) {
        if (unsaved.number > through || !save_failed(shared, unsaved.number)) continue;
        const ConfigChange& change = unsaved.change;
        if (!change.restart_plugin.empty()) plugins.push_back(change.restart_plugin);
        if (change.late_note.empty()) continue;
        std::erase(shared.late_notes, change.late_note);
        shared.late_notes.push_back(change.late_note);
        if (shared.late_notes.size() > kMaxLateNotes) shared.late_notes.erase(shared.late_notes.begin());
    }
    if (plugins.empty()) return;
    const uint64_t mark = ++shared.outside_changes;
    for (const std::string& id : plugins) shared.plugin_marks[id] = mark;
}

Status save_changes(ConfigShared& shared, const std::vector<uint64_t>& numbers) {
    // A file changed between the last read and the rename is read again and the changes laid over
    // it anew; a writer faster than that is given up on after a few rounds.
    constexpr int kRounds = 20;
    std::lock_guard file_lock(shared.file_mutex);
    // The changes stay in force and laid over what is taken in (dropping them would let the next
    // outside edit undo them in memory, and nothing would write them): a later save writes them.
    const auto failed = [&](const std::string& why) {
        std::lock_guard lock(shared.mutex);
        for (uint64_t number : numbers) {
            if (is_unsaved(shared, number) && !save_failed(shared, number)) shared.failed.push_back(number);
        }
        std::sort(shared.failed.begin(), shared.failed.end());
        shared.last_failure = "could not save config.json: " + why;
        return Status(make_error(shared.last_failure));
    };
    // Nothing to write once a save started later has written these changes, or hand edits have set
    // all that the failed ones among them set.
    const auto nothing_left = [&] {
        std::lock_guard lock(shared.mutex);
        return std::none_of(numbers.begin(), numbers.end(),
                            [&](uint64_t number) { return is_unsaved(shared, number); });
    };
    if (nothing_left()) return success();
    bool read_again = false;
    for (int round = 0;; ++round) {
        if (!take_in_outside_changes(shared, read_again)) return failed("another program is still writing it");
        if (nothing_left()) return success();
        if (Status kept = keep_before_replacing(shared); !kept) return failed(kept.error());
        // The settings in force with every change made so far, and the file they replace.
        std::string text;
        uint64_t through = 0;
        std::optional<ConfigFileStamp> stamp;
        std::string old_text;
        {
            std::lock_guard lock(shared.mutex);
            text = config_to_text(shared.config);
            through = shared.last_change;
            stamp = shared.file_stamp;
            old_text = shared.file_text;
        }
        bool changed = false;
        ConfigFileStamp written;
        Status saved = write_config_text(text, shared.folder, &written, [&] {
            changed = !file_unchanged(shared.folder, stamp, old_text);
            return !changed;
        });
        if (changed) {
            if (round + 1 == kRounds) return failed("another program keeps changing it");
            read_again = true;
            continue;
        }
        if (!saved) return failed(saved.error());
        std::lock_guard lock(shared.mutex);
        shared.file_stamp = written;
        shared.file_text = std::move(text);
        shared.saved_through = std::max(shared.saved_through, through);
        shared.last_failure.clear();
        // Every change made before the text was taken is in the file now, these numbers among them.
        written_late(shared, through);
        std::erase_if(shared.unsaved, [&](const UnsavedChange& unsaved) { return unsaved.number <= through; });
        std::erase_if(shared.failed, [&](uint64_t number) { return number <= through; });
        after_replacing(shared);
        return success();
    }
}

Status change_and_save(const ConfigStore& store, ConfigChange change) {
    return config_save_changes(store, {config_change(store, std::move(change))});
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
    SettledRead read = read_config_settled(folder);
    std::optional<std::string> warning;
    Config config;
    bool invalid = false;
    switch (read.kind) {
        case SettledRead::Kind::Missing: break;
        case SettledRead::Kind::Unreadable:
            warning = "cannot read config.json: " + read.error;
            read.stamp = current_config_stamp(folder);
            break;
        case SettledRead::Kind::Valid: config = std::move(read.config); break;
        case SettledRead::Kind::Invalid:
        case SettledRead::Kind::Unsettled:
            // Still being written after a while: the defaults for now, and the first look at the
            // file (the first save, or config_refresh) reads it again, as its stamp is unknown.
            invalid = true;
            warning = invalid_text(folder, read.error) + "; using defaults";
            break;
    }
    // The window may never be seen (no display, a crash): whoever started the program reads it here.
    if (warning) log_line(one_line(*warning));
    ConfigStore store(folder, std::move(config));
    ConfigShared& shared = store.shared();
    shared.keep_invalid_file = invalid;
    shared.file_stamp = read.stamp;
    shared.file_text = std::move(read.text);
    shared.file_notice = warning;
    if (invalid) shared.invalid_problem = read.error;
#ifdef QUORREL_TEST_HOOKS
    if (env_var("QUORREL_TEST_SAVE_LOOP")) {
        // As start-up does right after loading.
        (void)claim_config_folder(store);
        config_save_loop(store);
    }
#endif
    return {std::move(store), std::move(warning)};
}

std::optional<std::string> claim_config_folder(const ConfigStore& store) {
    ConfigShared& shared = store.shared();
    auto lock = try_lock_folder(shared.folder);
    // A folder that cannot be locked at all (a file system without locks) tells nothing either way.
    if (!lock) return std::nullopt;
    std::lock_guard guard(shared.mutex);
    if (*lock) {
        shared.folder_lock = std::move(*lock);
        shared.second_copy_notice.reset();
        return std::nullopt;
    }
    const std::string warning = "another copy of Quorrel Desktop already uses the configuration folder " +
                                shared.folder.string() + "; quit one of them so that their settings do not mix";
    log_line(one_line(warning));
    shared.second_copy_notice = warning;
    return warning;
}

void config_refresh(const ConfigStore& store, std::stop_token stop) {
    ConfigShared& shared = store.shared();
    std::optional<ConfigFileStamp> known;
    bool other_copy = false;
    {
        std::lock_guard lock(shared.mutex);
        other_copy = shared.second_copy_notice.has_value();
    }
    // The other copy has ended once its lock can be taken; this copy holds the folder from then on.
    if (other_copy) {
        auto lock = try_lock_folder(shared.folder);
        if (lock && *lock) {
            std::lock_guard guard(shared.mutex);
            shared.folder_lock = std::move(*lock);
            shared.second_copy_notice.reset();
        }
    }
    // A save under way reads the file itself; the next look comes soon enough.
    std::unique_lock file_lock(shared.file_mutex, std::try_to_lock);
    if (!file_lock.owns_lock()) return;
    std::string known_text;
    {
        std::lock_guard lock(shared.mutex);
        known = shared.file_stamp;
        known_text = shared.file_text;
    }
    if (current_config_stamp(shared.folder) == known) return;
    // Read without the configuration mutex: a file that is being written may take a while to settle.
    Reading reading =
        prepare(shared, read_config_settled(shared.folder, stop, kConfigSettleTime, kConfigSettleLimit, known_text));
    std::lock_guard lock(shared.mutex);
    (void)take_in(shared, reading);
}

ConfigOutsideMarks config_outside_marks(const ConfigStore& store) {
    ConfigShared& shared = store.shared();
    std::lock_guard lock(shared.mutex);
    return ConfigOutsideMarks{shared.outside_changes, shared.obs_mark};
}

uint64_t config_plugin_outside_mark(const ConfigStore& store, const std::string& plugin_id) {
    ConfigShared& shared = store.shared();
    std::lock_guard lock(shared.mutex);
    auto found = shared.plugin_marks.find(plugin_id);
    return found != shared.plugin_marks.end() ? found->second : 0;
}

std::vector<std::string> config_warnings(const ConfigStore& store) {
    ConfigShared& shared = store.shared();
    std::lock_guard lock(shared.mutex);
    std::vector<std::string> warnings;
    if (shared.file_notice) warnings.push_back(*shared.file_notice);
    if (shared.second_copy_notice) warnings.push_back(*shared.second_copy_notice);
    return warnings;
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
                              const Json& patch, const std::vector<std::string>& removed) {
    return change_and_save(store, config_plugin_settings_change(plugin_id, defaults, patch, removed));
}

ConfigChange config_plugin_settings_change(const std::string& plugin_id, const Json& defaults, const Json& patch,
                                           const std::vector<std::string>& removed) {
    ConfigChange change;
    change.apply = [plugin_id, defaults, patch, removed](Config& config) {
        Json result = effective_settings(config, plugin_id, defaults);
        for (const auto& key : removed) result.erase(key);
        if (patch.is_object()) lay_over(result, patch);
        if (!config.plugins.is_object()) config.plugins = Json::object();
        config.plugins[plugin_id] = std::move(result);
    };
    for (const auto& key : removed) change.keys.push_back({"plugins", plugin_id, key});
    if (patch.is_object())
        for (const auto& [key, value] : patch.items()) change.keys.push_back({"plugins", plugin_id, key});
    return change;
}

uint64_t config_change(const ConfigStore& store, ConfigChange change) {
    ConfigShared& shared = store.shared();
    std::lock_guard lock(shared.mutex);
    change.apply(shared.config);
    const uint64_t number = ++shared.last_change;
    shared.unsaved.push_back(UnsavedChange{number, std::move(change), {}});
    return number;
}

Status config_save_changes(const ConfigStore& store, const std::vector<uint64_t>& numbers) {
    return save_changes(store.shared(), numbers);
}

std::vector<uint64_t> config_failed_changes(const ConfigStore& store) {
    ConfigShared& shared = store.shared();
    std::lock_guard lock(shared.mutex);
    return shared.failed;
}

std::string config_last_failure(const ConfigStore& store) {
    ConfigShared& shared = store.shared();
    std::lock_guard lock(shared.mutex);
    return shared.last_failure;
}

std::vector<std::string> config_take_late_notes(const ConfigStore& store) {
    ConfigShared& shared = store.shared();
    std::lock_guard lock(shared.mutex);
    return std::exchange(shared.late_notes, {});
}

ConfigChange config_port_change(uint16_t port) {
    return {[port](Config& c) { c.port = port; }, {{"port"}}};
}

ConfigChange config_obs_change(std::string url, std::string password, bool enabled) {
    return {[url = std::move(url), password = std::move(password), enabled](Config& c) {
                c.obs.url = url;
                c.obs.password = password;
                c.obs.enabled = enabled;
            },
            {{"obs", "url"}, {"obs", "password"}, {"obs", "enabled"}}};
}

ConfigChange config_skin_change(std::string skin) {
    return {[skin = std::move(skin)](Config& c) { c.skin = skin; }, {{"skin"}}};
}

ConfigChange config_ui_scale_change(float scale) {
    return {[scale](Config& c) { c.ui_scale = scale; }, {{"uiScale"}}};
}

ConfigChange config_reduce_motion_change(bool reduce) {
    return {[reduce](Config& c) { c.reduce_motion = reduce; }, {{"reduceMotion"}}};
}

ConfigChange config_account_token_change(std::string token) {
    return {[token = std::move(token)](Config& c) { c.account_token = token; }, {{"accountToken"}}};
}

Status config_set_port(const ConfigStore& store, uint16_t port) {
    return change_and_save(store, config_port_change(port));
}

Status config_set_obs(const ConfigStore& store, std::string url, std::string password, bool enabled) {
    return change_and_save(store, config_obs_change(std::move(url), std::move(password), enabled));
}

Status config_set_skin(const ConfigStore& store, std::string skin) {
    return change_and_save(store, config_skin_change(std::move(skin)));
}

Status config_set_ui_scale(const ConfigStore& store, float scale) {
    return change_and_save(store, config_ui_scale_change(scale));
}

Status config_set_reduce_motion(const ConfigStore& store, bool reduce) {
    return change_and_save(store, config_reduce_motion_change(reduce));
}

Status config_set_account_token(const ConfigStore& store, std::string token) {
    return change_and_save(store, config_account_token_change(std::move(token)));
}

Status config_clear_account_token(const ConfigStore& store) {
    return change_and_save(store, config_account_token_change(std::string()));
}

}  // namespace quorrel
