#pragma once
// One anonymous connection to Twitch chat: connect, log in under a throw-away "justinfan" nick,
// join the channel, answer PINGs, and hand every chat message of the channel to the rules, whose
// events go to the bus. Nothing is ever said in chat, and no password or token exists to send:
// reading a public channel anonymously needs none, which is why plain TCP serves.
//
// Every wait is bounded: the name lookup, the connect (8 s), each read (1 s, after which the stop
// flag is looked at again) and each write.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "plugins/chatbot/chatbot_matching.h"
#include "plugins/plugin.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

// Where chat is read from.
struct IrcEndpoint {
    std::string host = "irc.chat.twitch.tv";
    std::string port = "6667";
};

// The endpoint a test hook names ("host:port", "[::1]:port"), or why it cannot be used.
Result<IrcEndpoint> chatbot_read_irc_endpoint(const std::string& text);

// The three login lines: tags and commands capabilities, the nick, the channel.
std::string chatbot_login_text(const std::string& nick, const std::string& channel);

// The reply to every PING, whatever its parameter.
inline constexpr const char* kIrcPongLine = "PONG :tmi.twitch.tv\r\n";

// Runs one IRC session until the stop flag is set (the result is then none) or the connection
// fails or ends (the result is the reason: "closed by Twitch", "no word from Twitch for ten
// minutes", "stream did not contain valid UTF-8", or the system's text). Sets the status
// "reading #{channel}" once logged in; cooldowns are kept in `book`, which outlives the session.
std::optional<std::string> chatbot_run_irc_session(const PluginContext& context, const Json& settings,
                                                   const std::string& channel, const std::atomic<bool>& stop,
                                                   CooldownBook& book, const IrcEndpoint& endpoint);

}  // namespace quorrel
