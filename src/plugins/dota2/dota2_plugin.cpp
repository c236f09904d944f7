/*
 * Describes Dota 2 for the shared game-state integration code (its folder, cfg subfolder, file
 * name, requested sections, mapping functions and port 7654), and starts that integration with it.
 */
#include "plugins/dota2/dota2_plugin.h"

#include "plugins/dota2/dota2_mapping.h"

namespace quorrel {

const GsiGame& dota2_game() {
    static const GsiGame game{
        "dota 2 beta",
        "game/dota/cfg/gamestate_integration",
        "gamestate_integration_quorrel.cfg",
        {"provider", "map", "player", "hero"},
        &dota2_new_session_state,
        &dota2_apply_payload,
        7654,
    };
    return game;
}

Json Dota2Plugin::default_settings() const { return Json{{"enabled", false}, {"port", 7654}, {"cfgDir", ""}}; }

Result<StopHandle> Dota2Plugin::start(PluginContext context) const {
    return gsi_start(std::move(context), dota2_game());
}

}  // namespace quorrel
