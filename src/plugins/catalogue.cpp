// The catalogue: one line per plugin, in catalogue order. The plugin starter starts them in this
// order and the window lists them in it.
#include <memory>

#include "plugins/ai/ai_plugin.h"
#include "plugins/automations/automations_plugin.h"
#include "plugins/beatsaber/beatsaber_plugin.h"
#include "plugins/catalogue_info.h"
#include "plugins/chatbot/chatbot_plugin.h"
#include "plugins/cs2/cs2_plugin.h"
#include "plugins/dbd/dbd_plugin.h"
#include "plugins/detect/detect_plugin.h"
#include "plugins/dota2/dota2_plugin.h"
#include "plugins/elite/elite_plugin.h"
#include "plugins/eve/eve_plugin.h"
#include "plugins/f1/f1_plugin.h"
#include "plugins/hearthstone/hearthstone_plugin.h"
#include "plugins/logrules/logrules_plugin.h"
#include "plugins/lol/lol_plugin.h"
#include "plugins/memory/memory_plugin.h"
#include "plugins/minecraft/minecraft_plugin.h"
#include "plugins/osu/osu_plugin.h"
#include "plugins/poe/poe_plugin.h"
#include "plugins/rocketleague/rocketleague_plugin.h"
#include "plugins/valorant/valorant_plugin.h"

namespace quorrel {

// Builds a new set of plugin objects on each call, one for each of the twenty plugins. Each call
// returns a fresh vector that holds its own objects, so two calls never share a plugin. Detection
// comes first, followed by the game plugins; automations, chatbot and AI sit in the middle, and
// the log rules and memory plugins come last.
std::vector<PluginPtr> build_plugin_list() {
    // Each plugin is created with its default constructor, which gives it its catalogue name.
    return {
        std::make_shared<DetectPlugin>(),
        std::make_shared<Cs2Plugin>(),
        std::make_shared<DbdPlugin>(),
        std::make_shared<Dota2Plugin>(),
        std::make_shared<LolPlugin>(),
        std::make_shared<ValorantPlugin>(),
        std::make_shared<RocketLeaguePlugin>(),
        std::make_shared<F1Plugin>(),
        std::make_shared<OsuPlugin>(),
        std::make_shared<BeatSaberPlugin>(),
        std::make_shared<AutomationsPlugin>(),
        std::make_shared<ChatbotPlugin>(),
        std::make_shared<AiPlugin>(),
        std::make_shared<MinecraftPlugin>(),
        std::make_shared<PoePlugin>(),
        std::make_shared<ElitePlugin>(),
        std::make_shared<HearthstonePlugin>(),
        std::make_shared<EvePlugin>(),
        std::make_shared<LogRulesPlugin>(),
        std::make_shared<MemoryPlugin>(),
    };
}

}  // namespace quorrel
