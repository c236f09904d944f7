#pragma once
// What one message of a local WebSocket feed (osu!, Beat Saber) did, in text form, so that the
// mapping tests compare whole lines and show every difference at once.
#include <string>
#include <vector>

#include "plugins/official/ws_feed.h"
#include "util/json.h"

namespace quorrel {

// Each event as "type title [text]", then "stats {...}", "clear" or nothing.
inline std::vector<std::string> brief(const FeedUpdate& update) {
    std::vector<std::string> out;
    for (const Json& e : update.events) {
        std::string line = e["type"].get<std::string>() + " " + e["title"].get<std::string>();
        if (e.contains("text")) line += " [" + e["text"].get<std::string>() + "]";
        out.push_back(line);
    }
    if (update.change == StatsChange::Set) out.push_back("stats " + json_dump(update.stats));
    if (update.change == StatsChange::Clear) out.push_back("clear");
    return out;
}

}  // namespace quorrel
