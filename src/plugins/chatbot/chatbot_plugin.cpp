/*
 * Validates the chat bot's channel setting and starts its one worker thread. The options carry the
 * compiled-in site base and, when the QUORREL_TWITCH_IRC variable is set, the chat endpoint read
 * from it. A bad channel fails start before any status or thread is created. After that, the
 * status is set to "joining" and chatbot_worker_main runs with copies of the context, settings,
 * channel and options until stopped.
 */
#include "plugins/chatbot/chatbot_plugin.h"

#include <memory>

#include "platform/folders.h"
#include "plugins/chatbot/chatbot_rules.h"
#include "plugins/workers.h"
#include "text/unicode.h"

namespace quorrel {

namespace {

constexpr const char* kChannelError = "set channel to your Twitch login (letters, digits and _)";

}  // namespace

Json ChatbotPlugin::default_settings() const { return chatbot_default_settings(); }

Result<StopHandle> ChatbotPlugin::start(PluginContext context) const {
    return chatbot_start(std::move(context), chatbot_options_from_environment());
}

ChatbotOptions chatbot_options_from_environment() {
    ChatbotOptions options;
    options.site_base = QUORREL_SITE_BASE;
    // A test hook: points the chat bot at a local stand-in for Twitch chat. Login and plain TCP stay.
    if (auto hook = env_var("QUORREL_TWITCH_IRC"); hook && !hook->empty()) {
        auto endpoint = chatbot_read_irc_endpoint(*hook);
        // An unreadable endpoint does not fail here. It is stored as an error that each session
        // reports later.
        options.chat = endpoint ? Result<IrcEndpoint>(*endpoint)
                                : Result<IrcEndpoint>(make_error("QUORREL_TWITCH_IRC is " + endpoint.error()));
    }
    return options;
}

std::optional<std::string> chatbot_channel_from_settings(const Json& settings) {
    const std::string setting = json_get_string(settings, "channel").value_or("");
    std::string_view text = trim_unicode_whitespace(setting);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    std::string channel = to_lower_full(text);
    // Length is checked after lowercasing, and only plain ASCII then passes the character loop.
    if (channel.size() < 3 || channel.size() > 25) return std::nullopt;
    for (char c : channel) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!allowed) return std::nullopt;
    }
    return channel;
}

Result<StopHandle> chatbot_start(PluginContext context, ChatbotOptions options) {
    auto channel = chatbot_channel_from_settings(context.settings);
    if (!channel) return make_error(kChannelError);
    // The status is set before the worker exists, so "joining" shows even if the worker has not
    // run yet.
    bus_set_status(context.bus, context.id, true, "joining #" + *channel);

    // Settings are copied before the lambda, so the capture never reads context after context is
    // moved into it.
    Json settings = context.settings;
    return start_one_worker("chatbot", [context = std::move(context), settings = std::move(settings),
                                        channel = *channel, options = std::move(options)](StopFlag stop) {
        chatbot_worker_main(context, settings, channel, *stop, options);
    });
}

}  // namespace quorrel
