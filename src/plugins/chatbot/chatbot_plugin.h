#pragma once
// "chatbot": reads a Twitch channel's chat anonymously and turns viewers' commands, cheers and
// channel-point redemptions into overlay events. Start checks the channel and starts one worker
// thread; the worker takes the website's current list of rules and effects once, registers the
// test and play buttons, then keeps a chat connection open, trying again 10 s after each failure,
// until the plugin stops.
#include <atomic>
#include <optional>
#include <string>

#include "plugins/catalogue_info.h"
#include "plugins/chatbot/irc_session.h"

namespace quorrel {

class ChatbotPlugin : public CataloguePlugin {
public:
    ChatbotPlugin() : CataloguePlugin("chatbot") {}
    Json default_settings() const override;
    Result<StopHandle> start(PluginContext context) const override;
};

// Where the worker reaches out to. The program uses the built-in website and Twitch chat, or the
// chat server that QUORREL_TWITCH_IRC names; tests hand in their fakes.
struct ChatbotOptions {
    std::string site_base;                     // the website's base address, without a trailing "/"
    Result<IrcEndpoint> chat = IrcEndpoint{};  // an error here becomes every session's failure
};

// The built-in website, and the chat server of QUORREL_TWITCH_IRC when it is set and not empty.
ChatbotOptions chatbot_options_from_environment();

// The channel setting as a Twitch login: trimmed, leading "#" removed, lower-cased; none when it is
// not 3 to 25 of "a" to "z", "0" to "9" and "_".
std::optional<std::string> chatbot_channel_from_settings(const Json& settings);

// What start does, with the endpoints given.
Result<StopHandle> chatbot_start(PluginContext context, ChatbotOptions options);

// The worker's body: runs until `stop` is set.
void chatbot_worker_main(const PluginContext& context, const Json& settings, const std::string& channel,
                         const std::atomic<bool>& stop, const ChatbotOptions& options);

// The website's effects list ("{base}/overlay/fx/effects.json"), or null when it cannot be had
// (no connection, 5 s passed, an HTTP error status, a body over 1 MiB or not JSON). `stop`, when
// given, ends the request early.
Json chatbot_fetch_site_effects(const std::string& base, const std::atomic<bool>* stop = nullptr);

}  // namespace quorrel
