/*
 * Builds the game descriptor once and returns that same object on every call. The descriptor pairs
 * cs2_new_session_state and cs2_apply_payload with the game's cfg location and the data sections
 * it asks for. start hands the descriptor to gsi_start, and port 7653 is also the default setting.
 */
#include "plugins/cs2/cs2_plugin.h"

#include "plugins/cs2/cs2_mapping.h"

namespace quorrel {

const GsiGame& cs2_game() {
    static const GsiGame game{
        "Counter-Strike Global Offensive",
        "game/csgo/cfg",
        "gamestate_integration_quorrel.cfg",
        {"provider", "map", "round", "player_id", "player_state", "player_match_stats", "player_weapons"},
        &cs2_new_session_state,
        &cs2_apply_payload,
        7653,
    };
    return game;
}

Json Cs2Plugin::default_settings() const { return Json{{"enabled", false}, {"port", 7653}, {"cfgDir", ""}}; }

Result<StopHandle> Cs2Plugin::start(PluginContext context) const { return gsi_start(std::move(context), cs2_game()); }

}  // namespace quorrel
