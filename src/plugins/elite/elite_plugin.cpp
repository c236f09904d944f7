/*
 * Starts the "elite" plugin. It picks the journal folder and replays the newest journal into a
 * fresh shared state without publishing anything, then sets the statistics and the status. It then
 * starts a tail worker on the newest journal and a Status.json poller thread. The replay and both
 * workers reach the same EliteShared, each under its mutex. The tail handler publishes events and
 * statistics for every line, while the poller only replaces the balance.
 */
#include "plugins/elite/elite_plugin.h"

#include "platform/files.h"
#include "platform/game_folders.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// Status.json is a few hundred bytes; anything far larger is not the game's and is not parsed.
constexpr size_t kStatusFileLimit = 1024 * 1024;

// The lock is held while the statistics are built and sent, so they come from a state that no
// other thread is changing at that moment.
void set_stats(EliteShared& shared, const Bus& bus, const std::string& plugin_id) {
    std::lock_guard lock(shared.mutex);
    bus_set_plugin_stats(bus, plugin_id, elite_stats(shared.state));
}

// A file that read_file cannot return, or a text with no numeric balance, changes nothing. An
// unchanged balance also leaves the statistics alone, because elite_apply_balance returns early.
void poll_status_file(const std::filesystem::path& status_file, EliteShared& shared, const Bus& bus,
                      const std::string& plugin_id) {
    auto text = read_file(status_file, kStatusFileLimit);
    if (!text) return;
    if (auto balance = elite_status_balance(*text)) elite_apply_balance(shared, *balance, bus, plugin_id);
}

// The poller's thread, or, when none can be started, a control channel whose receiver is gone, so
// that the stop only drops it.
ChannelWorker spawn_status_poller(const std::filesystem::path& folder, std::shared_ptr<EliteShared> shared,
                                  const PluginContext& context) {
    // The lambda owns copies of the path, the shared pointer, the bus and the id, so the thread
    // does not depend on the locals of start.
    auto worker = spawn_channel_worker("elite-status", [status_file = folder / "Status.json", shared, bus = context.bus,
                                                        id = context.id](ControlReceiver control) {
        elite_status_thread(std::move(control), status_file, shared, bus, id, kEliteStatusInterval);
    });
    if (worker) return std::move(worker).value();
    auto [sender, receiver] = make_channel<StopMessage>();
    ChannelWorker none;
    none.control = std::move(sender);
    return none;
}

}  // namespace

Json ElitePlugin::default_settings() const {
    Json settings = Json::object();
    settings["enabled"] = false;
    settings["journalDir"] = "";
    return settings;
}

std::filesystem::path elite_journal_folder(const Json& settings) {
    if (auto folder = json_get_string(settings, "journalDir"); folder && !folder->empty()) return *folder;
    return elite_default_journal_folder();
}

Status elite_replay_journal(const std::filesystem::path& journal, EliteShared& shared) {
    auto bytes = read_file(journal);
    if (!bytes) return make_error(bytes.error());
    const std::string text = utf8_sanitize(*bytes);
    size_t start = 0;
    // The test uses <= so that the piece after the last newline is also parsed. For "a\nb" the
    // pieces are "a" and "b". A text ending in a newline gives one last empty piece.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (auto update = elite_parse_journal_line(std::string_view(text).substr(start, end - start))) {
            // A null context makes elite_publish apply the fields only, with no jump count and no
            // event, so the replay publishes nothing.
            std::lock_guard lock(shared.mutex);
            elite_publish(shared.state, *update, nullptr);
        }
        start = end + 1;
    }
    return success();
}

LineHandler elite_journal_handler(PluginContext context, std::shared_ptr<EliteShared> shared) {
    // Every copy of the returned handler refers to this one context through the shared pointer.
    auto owned = std::make_shared<PluginContext>(std::move(context));
    return [owned, shared](const std::string& line, const std::filesystem::path&) {
        std::optional<EliteJournalUpdate> update = elite_parse_journal_line(line);
        // One lock covers both the update and the statistics call, so the poller cannot change the
        // balance between them.
        std::lock_guard lock(shared->mutex);
        if (update) elite_publish(shared->state, *update, owned.get());
        bus_set_plugin_stats(owned->bus, owned->id, elite_stats(shared->state));
    };
}

TailStatusHook elite_status_hook(PluginContext context) {
    auto owned = std::make_shared<PluginContext>(std::move(context));
    return [owned](const std::filesystem::path&) { bus_set_status(owned->bus, owned->id, true, "reading journal"); };
}

void elite_status_thread(ControlReceiver control, std::filesystem::path status_file,
                         std::shared_ptr<EliteShared> shared, Bus bus, std::string plugin_id,
                         std::chrono::milliseconds interval) {
    while (true) {
        poll_status_file(status_file, *shared, bus, plugin_id);
        StopMessage message;
        // Any result other than a time-out ends the thread.
        if (control.recv_timeout(message, interval) != RecvStatus::Timeout) return;
    }
}

Result<StopHandle> ElitePlugin::start(PluginContext context) const {
    const std::filesystem::path folder = elite_journal_folder(context.settings);
    Pattern pattern = compile_pattern(kEliteJournalPattern);
    auto shared = std::make_shared<EliteShared>();

    std::optional<std::filesystem::path> newest;
    // A pattern that fails to compile leaves newest empty, so the plugin starts in the waiting
    // state.
    if (pattern) newest = newest_matching_file(folder, *pattern);
    if (newest) {
        // A failed replay is only logged; start goes on with whatever state the replay left.
        if (Status replayed = elite_replay_journal(*newest, *shared); !replayed)
            log_plugin_error(context.id, "journal catch-up failed: " + replayed.error());
    }
    // Always, so that the overlay shows at least "Jumps" 0.
    set_stats(*shared, context.bus, context.id);
    if (newest) {
        bus_set_status(context.bus, context.id, true, "reading journal");
    } else {
        bus_set_status(context.bus, context.id, false, "waiting for journals in " + utf8_sanitize(folder.native()));
    }

    // The worker enters a journal that is there as it starts (the one just replayed) at its end, so
    // the replayed lines are not handled a second time; when there was none, the game's first
    // journal is handled from its first line.
    TailSpec spec = tail_spec_with_status(tail_spec_new(tail_source_newest(folder, pattern),
                                                        elite_journal_handler(plugin_context_clone(context), shared)),
                                          elite_status_hook(plugin_context_clone(context)));
    ChannelWorker journal = spawn_tail(std::move(spec), context.id);
    ChannelWorker poller = spawn_status_poller(folder, shared, context);
    // Stopping the returned handle stops both workers. When the poller never started, stopping it
    // only drops its sender.
    return stop_two_channel_workers(std::move(journal), std::move(poller));
}

}  // namespace quorrel
