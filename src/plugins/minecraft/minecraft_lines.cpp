/*
 * Recognises lines of a Minecraft log in two stages: the line pattern keeps only INFO lines and
 * extracts the message after the bracketed prefix, then the message is tried against the sign-in,
 * advancement, join and death patterns, and the first match wins. minecraft_apply_line feeds that
 * result into a MinecraftCounts kept by the caller: a sign-in only changes whose lines count,
 * lines of any other player are dropped, and deaths and advancements raise counters and give
 * events. Every pattern is compiled once, on first use, into one static shared by all calls.
 */
#include "plugins/minecraft/minecraft_lines.h"

#include <re2/re2.h>

namespace quorrel {

namespace {

// The player-name part of the three player patterns is [A-Za-z0-9_]{1,16}.
struct MinecraftPatterns {
    // Matches "[time] [thread/INFO]", an optional third bracket before the colon, then ": " and
    // captures the rest; "[12:00:01] [Render thread/INFO]: Steve joined the game" yields "Steve
    // joined the game".
    re2::RE2 line{R"(^\[[^\]]*\] \[[^\]]*/INFO\](?: \[[^\]]*\])?: (.*)$)", re2::RE2::Quiet};
    re2::RE2 user{R"(^Setting user: (\S+)$)", re2::RE2::Quiet};
    re2::RE2 advancement{
        R"(^([A-Za-z0-9_]{1,16}) has (?:made the advancement|reached the goal|completed the challenge) \[(.{1,80})\]$)",
        re2::RE2::Quiet};
    re2::RE2 join{R"(^([A-Za-z0-9_]{1,16}) (joined|left) the game$)", re2::RE2::Quiet};
    // A name followed by one of a fixed list of death phrases; the whole message becomes the
    // detail.
    re2::RE2 death{
        R"(^([A-Za-z0-9_]{1,16}) (?:was (?:slain|shot|killed|blown up|fireballed|pummeled|impaled|squashed|squished|)"
        R"(pricked|stung|skewered|struck|doomed|burned|obliterated|roasted|poked)\b.*|drowned\b.*|died\b.*|)"
        R"(suffocated\b.*|starved to death.*|withered away.*|burned to death.*|fell .*|hit the ground too hard.*|)"
        R"(blew up.*|tried to swim in lava.*|went up in flames.*|walked into .*|froze to death.*|)"
        R"(discovered the floor was lava.*|experienced kinetic energy.*|didn't want to live.*|left the confines.*)$)",
        re2::RE2::Quiet};
};

const MinecraftPatterns& patterns() {
    // A function-local static, so compilation happens once and its initialisation is thread-safe
    // by the language's rules.
    static const MinecraftPatterns compiled;
    return compiled;
}

}  // namespace

std::optional<MinecraftLine> minecraft_parse_line(std::string_view line) {
    const MinecraftPatterns& p = patterns();
    std::string message;
    if (!re2::RE2::FullMatch(line, p.line, &message)) return std::nullopt;
    // A chat marker sits after the colon, so it stays in the message and is dropped here before
    // any player pattern runs.
    if (message.starts_with("[CHAT]")) return std::nullopt;

    std::string player;
    std::string second;
    if (re2::RE2::FullMatch(message, p.user, &player))
        return MinecraftLine{player, std::nullopt, MinecraftLineKind::SettingUser};
    if (re2::RE2::FullMatch(message, p.advancement, &player, &second))
        return MinecraftLine{player, second, MinecraftLineKind::Advancement};
    if (re2::RE2::FullMatch(message, p.join, &player, &second))
        return MinecraftLine{player, std::nullopt,
                             second == "joined" ? MinecraftLineKind::Joined : MinecraftLineKind::Left};
    // The detail is the full message, such as "Steve fell from a high place".
    if (re2::RE2::FullMatch(message, p.death, &player)) return MinecraftLine{player, message, MinecraftLineKind::Death};
    return std::nullopt;
}

MinecraftCounts minecraft_counts_new(std::string configured_player) {
    MinecraftCounts counts;
    // Copied before the move below, because that move consumes the argument.
    counts.current_player = configured_player;
    counts.configured_player = std::move(configured_player);
    return counts;
}

Json minecraft_stats(const MinecraftCounts& counts) {
    Json stats = Json::object();
    stats["Deaths"] = counts.deaths;
    stats["Advancements"] = counts.advancements;
    return stats;
}

LogLineUpdate minecraft_apply_line(MinecraftCounts& counts, std::string_view line) {
    LogLineUpdate update;
    auto parsed = minecraft_parse_line(line);
    if (!parsed) return update;
    if (parsed->kind == MinecraftLineKind::SettingUser) {
        // A configured player is never replaced; otherwise every sign-in (an account switch too)
        // names whose lines count from now on.
        if (counts.configured_player.empty()) counts.current_player = parsed->player;
        return update;
    }
    // An empty current player, with no setting and no sign-in seen yet, lets every player's lines
    // count.
    if (!counts.current_player.empty() && counts.current_player != parsed->player) return update;

    switch (parsed->kind) {
        case MinecraftLineKind::Death:
            ++counts.deaths;
            update.events.push_back(log_event("death", "minecraft", parsed->detail.value_or("")));
            break;
        case MinecraftLineKind::Advancement:
            ++counts.advancements;
            // The advancement name is the detail; the text built here goes in the event's fourth
            // field.
            update.events.push_back(log_event("achievement", "minecraft", parsed->detail.value_or(""),
                                              parsed->player + " made the advancement"));
            break;
        case MinecraftLineKind::Joined:
            update.events.push_back(log_event("objective", "minecraft", parsed->player + " joined the game"));
            break;
        // A leave gives no count and no event but still republishes the statistics below.
        case MinecraftLineKind::Left:
        case MinecraftLineKind::SettingUser: break;
    }
    update.stats = minecraft_stats(counts);
    return update;
}

}  // namespace quorrel
