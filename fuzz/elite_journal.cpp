// Elite Dangerous's journal through the plugin's real line handler, on a real bus. Whatever the
// lines hold, a line's update names a non-empty system, a rank of the table and an event of the
// four kinds, and everything it publishes is sound.
#include <algorithm>
#include <memory>
#include <string_view>

#include "log_lines.h"
#include "plugins/elite/elite_plugin.h"

using namespace quorrel;

namespace {

void check_update(const EliteJournalUpdate& update) {
    if (update.system) fuzz::require(!update.system->empty(), "a system is never empty");
    if (update.combat_rank) {
        const bool known = std::any_of(elite_combat_ranks.begin(), elite_combat_ranks.end(),
                                       [&](const char* rank) { return *update.combat_rank == rank; });
        fuzz::require(known, "a combat rank is one of the table");
    }
    if (update.event) {
        const std::string& type = update.event->type;
        fuzz::require(type == "death" || type == "kill" || type == "objective" || type == "level.up",
                      "events are of the four kinds");
    }
    if (update.credits) (void)elite_format_credits(*update.credits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The tail worker hands on valid UTF-8 lines; the journal has no setting, so the whole input is log.
    const std::string text = utf8_sanitize(fuzz::input_text(data, size));
    // The handler only publishes on the bus; nothing saves settings, so the store's folder stays unused.
    PluginContext context{{}, Json::object(), Json::object(), "elite", bus_new(), ObsClient(),
                          SettingsHandle{"elite", ConfigStore({}, Config{})}, ActionRegistry()};
    auto shared = std::make_shared<EliteShared>();
    const LineHandler handler = elite_journal_handler(context, shared);
    tail_collect_lines(text, "fuzz.log", [&](const std::string& line, const std::filesystem::path& path) {
        if (auto update = elite_parse_journal_line(line)) check_update(*update);
        handler(line, path);
    });
    const BusSnapshot snapshot = bus_snapshot(context.bus);
    for (const Event& event : snapshot.history) (void)serialize_event(event);
    const Json feed = bus_feed_json(context.bus);
    fuzz::require_valid_texts(feed);
    (void)json_dump(feed);
    return 0;
}
