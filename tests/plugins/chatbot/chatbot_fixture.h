#pragma once
// What the chat bot's connection tests share: a plugin context on a fresh bus, and a reader of
// the chat events that reach that bus.
#include <chrono>
#include <string>

#include "bus/bus.h"
#include "peers/temp_folder.h"
#include "plugins/chatbot/chatbot_plugin.h"
#include "util/channel.h"

namespace quorrel::testing_chatbot {

inline PluginContext chatbot_context(const peers::TempFolder& dir, Json settings) {
    Bus bus;
    ChatbotPlugin plugin;
    return PluginContext{dir.path(),
                         std::move(settings),
                         plugin.default_settings(),
                         "chatbot",
                         bus,
                         ObsClient(),
                         SettingsHandle{"chatbot", ConfigStore(dir.path(), Config{})},
                         ActionRegistry()};
}

// The default settings with a channel; "siteRules" off, so the built-in rules apply.
inline Json chatbot_settings(const std::string& channel = "mychannel") {
    Json settings = ChatbotPlugin().default_settings();
    settings["enabled"] = true;
    settings["channel"] = channel;
    settings["siteRules"] = false;
    return settings;
}

// The next event on the bus as "type|title|data", or "none" when nothing comes within the time.
inline std::string next_event(Receiver<EventPtr>& events, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    EventPtr event;
    if (events.recv_timeout(event, limit) != RecvStatus::Value) return "none";
    return event->source + "|" + event->type + "|" + event->title + "|" + (event->data ? json_dump(*event->data) : "");
}

inline std::string status_of(const Bus& bus) {
    auto statuses = bus_snapshot(bus).statuses;
    auto it = statuses.find("chatbot");
    if (it == statuses.end()) return "none";
    return std::string(it->second.ok ? "ok " : "not ok ") + it->second.message;
}

}  // namespace quorrel::testing_chatbot
