/*
 * Turns journal updates and Status.json balances into changes of EliteState, and renders that
 * state as the statistics object. elite_apply_balance takes the lock itself, while elite_publish
 * expects the caller to hold it.
 */
#include "plugins/elite/elite_state.h"

#include "plugins/tail/line_update.h"

namespace quorrel {

Json elite_stats(const EliteState& state) {
    Json stats = Json::object();
    if (!state.system.empty()) stats["System"] = state.system;
    if (state.credits) stats["Credits"] = elite_format_credits(*state.credits);
    stats["Jumps"] = state.jumps;
    if (!state.combat_rank.empty()) stats["Combat rank"] = state.combat_rank;
    return stats;
}

void elite_publish(EliteState& state, const EliteJournalUpdate& update, const PluginContext* context) {
    if (update.system) state.system = *update.system;
    // Credits are replaced only when the update carries them, so a line without a balance keeps
    // the last known one.
    if (update.credits) state.credits = update.credits;
    if (update.combat_rank) state.combat_rank = *update.combat_rank;
    if (context == nullptr) return;
    // The count stops at UINT32_MAX instead of wrapping to 0.
    if (update.jumped && state.jumps < UINT32_MAX) ++state.jumps;
    if (update.event)
        bus_publish(context->bus, log_event(update.event->type, "elite", update.event->title, update.event->text));
}

std::optional<double> elite_status_balance(std::string_view text) {
    std::optional<Json> status = elite_parse_json_text(text);
    if (!status) return std::nullopt;
    const Json* balance = json_find(*status, "Balance");
    if (balance == nullptr || !balance->is_number()) return std::nullopt;
    return balance->get<double>();
}

bool elite_apply_balance(EliteShared& shared, double balance, const Bus& bus, const std::string& plugin_id) {
    std::lock_guard lock(shared.mutex);
    // The comparison is exact: after 1500.0, a second poll reading 1500.0 returns false and sends
    // nothing.
    if (shared.state.credits && *shared.state.credits == balance) return false;
    shared.state.credits = balance;
    bus_set_plugin_stats(bus, plugin_id, elite_stats(shared.state));
    return true;
}

}  // namespace quorrel
