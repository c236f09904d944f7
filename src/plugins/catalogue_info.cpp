/*
 * Holds the fixed descriptive table of the twenty plugins and a lookup by id. The table is built
 * once, on the first call to plugin_infos, and lives until the program ends. CataloguePlugin keeps
 * a reference to one entry, and every descriptive getter reads from that entry, so each text is
 * written only here. Only two entries carry consent text. Five entries carry a pattern, which
 * window_title_pattern passes to compile_pattern. Each entry that lists platforms includes
 * "linux", so every plugin in the list counts as available on the running platform.
 */
#include <stdexcept>

#include "plugins/catalogue_info.h"

namespace quorrel {

// Platform lists: the running platform is "linux"; plugins whose Linux layer carries them list it
// beside the platforms they were written for.
const std::vector<PluginInfo>& plugin_infos() {
    // A function-local static is initialised once, on the first call, and the language makes that
    // first initialisation thread-safe. Because it lives to program end, the references handed out
    // by plugin_info and kept in CataloguePlugin::m_info never dangle. Each brace entry fills
    // PluginInfo in field order: id, name, description, kind, platforms, pattern, consent_text,
    // consent_key. An empty platform list means every platform, and std::nullopt means no pattern
    // or no consent prompt. The order of entries is the catalogue order the header promises. Only
    // "valorant" uses a consent key other than "allowed".
    static const std::vector<PluginInfo> infos = {
    {"detect", "Game detection",
     "Finds the game from what OBS captures or the running programs. Add your own games in games.json in the config folder.",
     PluginKind::Core, {}, std::nullopt,
     std::nullopt, "allowed"},
    {"cs2", "Counter-Strike 2",
     "K/D/A, headshot rate, damage per round, buy, MVPs, round, bomb and match results from Game State Integration. Turning this on writes Valve's small config file into the game's cfg folder so the game sends its data to this app; restart the game once afterwards. Install writes it again.",
     PluginKind::Game, {}, std::nullopt,
     std::nullopt, "allowed"},
    {"dbd", "Dead by Daylight (window reader)",
     "Looks at the game's own window, never at the rest of your screen: your perks, each survivor's hook marks and (as killer) whether they are hurt, down, hooked or dead during a match, and the scores on the end scoreboard. It asks the X server for the window's picture, the way a window capture in OBS does, and never opens the game, its memory or its files. Play in borderless or windowed mode at 16:9. Custom perk icon packs are not recognised, and a build needs at least two perks. Behaviour has not approved window readers in writing; use it at your own risk.",
     PluginKind::Game, {"windows", "linux"}, std::nullopt,
     "This plugin asks the X server for a picture of the Dead by Daylight window, and only that window: never your screen, your other windows or your desktop. It reads your perks, the hook marks and the end scoreboard from the picture. Nothing is uploaded, no picture is saved unless you press the sample button, and it never opens the game, its memory or its files. Behaviour has not approved window readers in writing, so using it is your call.", "allowed"},
    {"dota2", "Dota 2",
     "Kills, deaths, assists, last hits, GPM, level and the result from Game State Integration. Turning this on writes Valve's small config file into the game's cfg folder; restart the game once afterwards. Install writes it again.",
     PluginKind::Game, {}, std::nullopt,
     std::nullopt, "allowed"},
    {"lol", "League of Legends",
     "Kills, deaths, assists, CS, objectives and the result from the official Live Client Data API (no setup, works while a game runs).",
     PluginKind::Game, {}, std::nullopt,
     std::nullopt, "allowed"},
    {"valorant", "VALORANT (live score)",
     "The live round score, map, mode and the result, from the Riot Client's presence data on this PC (what your friends list shows). It asks the Riot Client, never the game: no memory reading, nothing touches the game or Vanguard. With matchService on (the default) it also shows your agent and, when a match ends, your kills / deaths / assists, combat score and headshots: for that the plugin asks Riot's own match service as you, with the session your Riot Client already holds (sent only to Riot, never saved). Set matchService to false to keep only the score. Kills during a match are not available from either source. Riot documents neither interface, so using them is your call.",
     PluginKind::Game, {}, std::nullopt,
     "This plugin reads the Riot Client's connection file on this PC and asks the Riot Client (not the game) for your own presence: in menus or in a match, the map, the mode and the round score. For your agent and your own kills / deaths / assists when a match ends, it also asks Riot's match service as you, with the session your Riot Client already holds: that is sent only to Riot and never saved (set matchService to false in the plugin's settings to skip this part). It never opens the game, reads its memory or touches Vanguard, and nothing else leaves this PC except what your overlay shows. Riot has not documented or approved these interfaces, so using them is your call. Allow it?", "allowedMatchService"},
    {"rocketleague", "Rocket League",
     "Goals, saves, shots, demos and the result from the official Stats API. Press Install once (edits DefaultStatsAPI.ini), then restart the game.",
     PluginKind::Game, {}, std::nullopt,
     std::nullopt, "allowed"},
    {"f1", "EA F1 (UDP telemetry)",
     "Position, lap times, fastest lap, retirement and the result from the game's UDP telemetry. Enable UDP telemetry in the game (IP 127.0.0.1, port 20777).",
     PluginKind::Game, {}, std::nullopt,
     std::nullopt, "allowed"},
    {"osu", "osu! (tosu)",
     "Map, accuracy, combo, pp and misses plus pass/fail events, read through tosu (ws://127.0.0.1:24050). Run tosu alongside osu!.",
     PluginKind::Game, {}, std::nullopt,
     std::nullopt, "allowed"},
    {"beatsaber", "Beat Saber (HTTP Status)",
     "Song, score, combo, misses and clear/fail events through the HTTP Status mod (ws://127.0.0.1:6557/socket). Install the mod in Beat Saber.",
     PluginKind::Game, {}, std::nullopt,
     std::nullopt, "allowed"},
    {"automations", "Automations",
     "Rules that react to game events: OBS scene/clip/chapter/text, counters on the overlay, Discord-style webhooks, and stream bots on this PC: {type: firebot, list: <preset effect list id>} runs a Firebot list, {type: streamerbot, action: <action id>} runs a Streamer.bot action (turn on its HTTP server). Chat bot events work as triggers (when: chat.blood). Presets: clip-highlights, brb-on-game-end, discord-win.",
     PluginKind::Automation, {}, std::nullopt,
     std::nullopt, "allowed"},
    {"chatbot", "Chat bot (Twitch)",
     "Reads your Twitch chat on this PC and turns the commands, cheers and channel-point rewards you list into overlay pop-ups, full-screen effects (jumpscare, blood-hand, blood, crack, slash, fog; jumpscare and crack are loud unless the command says sound: false) and timed challenges. With siteRules on, the commands, cheers, rewards and challenges are the site's current list (it gets new effects without an app update); turn siteRules off to use the ones you write here. Automations can react to them too (when: chat.<command>). Read-only: no login, nothing is sent to chat, and a viewer's words are never shown, only their name. Set paused to hold everything.",
     PluginKind::Automation, {}, std::nullopt,
     std::nullopt, "allowed"},
    {"ai", "AI helper",
     "Optional. Reads the game screen with your own model (Ollama, OpenAI-compatible or Anthropic) and writes session recaps. With chat on it answers the question typed here (Ask) and, for a chat bot !command rule with challenge on, the challenge text; viewers' own words never reach it. Screenshots go only to the provider you choose.",
     PluginKind::Ai, {}, std::nullopt,
     std::nullopt, "allowed"},
    {"minecraft", "Minecraft (Java)",
     "Deaths, advancements and joins from logs/latest.log. Chat is never read out. Custom launchers: set logFile.",
     PluginKind::Game, {}, "(?i)minecraft",
     std::nullopt, "allowed"},
    {"poe", "Path of Exile 1 / 2",
     "Zone, act, level-ups and deaths from logs/Client.txt (Steam or standalone found automatically; else set logFile). Whispers are counted, never shown.",
     PluginKind::Game, {"windows", "linux"}, "(?i)path of exile",
     std::nullopt, "allowed"},
    {"elite", "Elite Dangerous",
     "Reads the official journal and Status.json: system, credits, jumps, bounties, missions, deaths, ranks. Set journalDir if Saved Games moved.",
     PluginKind::Game, {"windows", "linux"}, "(?i)elite dangerous",
     std::nullopt, "allowed"},
    {"hearthstone", "Hearthstone",
     "Game start/end, wins and losses, hero classes from Power.log. Press 'enable logs' once (writes log.config) and restart Hearthstone.",
     PluginKind::Game, {"windows", "linux"}, "(?i)hearthstone",
     std::nullopt, "allowed"},
    {"eve", "EVE Online",
     "Damage dealt and received and kills from the newest Gamelog. Set logsDir if Documents moved (OneDrive).",
     PluginKind::Game, {"windows", "macos", "linux"}, "(?i)eve online",
     std::nullopt, "allowed"},
    {"logrules", "Log rules (any game)",
     "Turn lines of any game's log file into events and counters with your own regexes. Config: file or dir + pattern, rules [{regex, type, title, stat}].",
     PluginKind::Game, {}, std::nullopt,
     std::nullopt, "allowed"},
    {"memory", "Memory reader (offline games)",
     "Reads values from single-player games described by a signature file in the memory folder. Read-only; refuses when any anti-cheat is running or installed.",
     PluginKind::Game, {"windows", "linux"}, std::nullopt,
     std::nullopt, "allowed"},
    };
    // This returns a reference to the one shared table, not a copy, so callers must not expect
    // their own vector.
    return infos;
}

// Looks the id up by a linear scan over the twenty entries. The scan costs little at this size and
// keeps the table in its written order. The ids in the table are distinct, so the first match is
// the only match.
const PluginInfo& plugin_info(std::string_view id) {
    // The comparison is std::string against std::string_view. That lets a caller pass a literal
    // such as "chatbot" without building a string first.
    for (const auto& info : plugin_infos())
        if (info.id == id) return info;
    // An id that is not in the table cannot be answered, so the lookup throws instead of returning
    // a placeholder. CataloguePlugin's constructor calls this, so constructing a plugin class with
    // a mistyped id fails at once, when the plugin list is built.
    throw std::out_of_range("unknown plugin id");
}

}  // namespace quorrel
