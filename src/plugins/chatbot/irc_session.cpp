/*
 * Runs one chat session from the name lookup to the disconnect. look_up resolves the server and
 * maps each lookup outcome to either an endpoint or a SessionEnd. The session then connects, sends
 * the login lines, sets the status, and loops on one-second reads. Received bytes pass through
 * IrcLineReader, and each complete line is checked for UTF-8 and handed to handle_line, which
 * answers PINGs and turns channel messages into events, with cooldowns kept in the caller's book.
 * chatbot_read_irc_endpoint parses the "host:port" text.
 */
#include "plugins/chatbot/irc_session.h"

#include <variant>
#include <vector>

#include "net/host_lookup.h"
#include "net/url.h"
#include "plugins/chatbot/irc_connection.h"
#include "plugins/chatbot/irc_lines.h"
#include "text/utf8.h"
#include "util/clock.h"

namespace quorrel {

namespace {

using namespace std::chrono_literals;

constexpr auto kLookupLimit = 10s;
constexpr auto kConnectLimit = 8s;
constexpr auto kReceiveTimeout = 1000ms;
// A write that cannot go out in this long means the connection is gone.
constexpr auto kSendTimeout = 10s;

// The end of a session: none when the stop flag ended it.
using SessionEnd = std::optional<std::string>;

// The first address of the chat server, or how the lookup ended.
std::variant<boost::asio::ip::tcp::endpoint, SessionEnd> look_up(const IrcEndpoint& endpoint,
                                                                 const std::atomic<bool>& stop) {
    // The stop flag serves as the abort callback, so a stop during the lookup gives Aborted and a
    // none result.
    HostLookup lookup = lookup_host(endpoint.host, endpoint.port, kLookupLimit, [&stop] { return stop.load(); });
    switch (lookup.outcome) {
        // Only the first address is tried.
        case HostLookup::Outcome::Found: return lookup.endpoints.front();
        case HostLookup::Outcome::NotFound: return SessionEnd("no address for Twitch chat");
        case HostLookup::Outcome::Failed: return SessionEnd(lookup.error.message());
        case HostLookup::Outcome::Aborted: return SessionEnd(std::nullopt);
        default: return SessionEnd(host_lookup_error_text(lookup));
    }
}

// Handles one complete, valid line; the error text when a reply could not be written.
SessionEnd handle_line(const std::string& line, IrcConnection& connection, const PluginContext& context,
                       const Json& settings, CooldownBook& book) {
    // A tagged line begins with "@", so it is never taken for a PING.
    if (line.size() >= 4 && line.starts_with("PING")) {
        // Twitch checks only that an answer comes; its parameter is not echoed.
        if (auto failed = connection.send(kIrcPongLine, kSendTimeout)) return failed;
        return std::nullopt;
    }
    if (line.starts_with("@")) {
        // Lines that are not PRIVMSGs of the channel give none and are ignored; the clock is read
        // once per message.
        if (auto message = chatbot_read_chat_line(line))
            emit_plugin_events(context, chatbot_match_message(*message, settings, now_unix_ms(), book));
    }
    return std::nullopt;
}

}  // namespace

Result<IrcEndpoint> chatbot_read_irc_endpoint(const std::string& text) {
    // rfind takes the last colon, so "[::1]:6667" splits into "[::1]" and "6667", and the brackets
    // are then stripped to leave "::1".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return make_error("not host:port: " + text);
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    auto port = parse_port(std::string_view(text).substr(colon + 1));
    // An empty host, as in ":6667", is refused, and so is port 0.
    if (host.empty() || !port || *port == 0) return make_error("not host:port: " + text);
    return IrcEndpoint{host, std::to_string(*port)};
}

std::string chatbot_login_text(const std::string& nick, const std::string& channel) {
    // The tags capability gives lines the "@" section that chatbot_read_chat_line requires;
    // without it, every message is dropped.
    return "CAP REQ :twitch.tv/tags twitch.tv/commands\r\nNICK " + nick + "\r\nJOIN #" + channel + "\r\n";
}

std::optional<std::string> chatbot_run_irc_session(const PluginContext& context, const Json& settings,
                                                   const std::string& channel, const std::atomic<bool>& stop,
                                                   CooldownBook& book, const IrcEndpoint& endpoint) {
    auto found = look_up(endpoint, stop);
    // A SessionEnd from the lookup is returned as it is: none after a stop, the reason text
    // otherwise.
    if (auto* end = std::get_if<SessionEnd>(&found)) return *end;
    const auto& target = std::get<boost::asio::ip::tcp::endpoint>(found);

    IrcConnection connection;
    if (auto failed = connection.connect(target, kConnectLimit, stop)) {
        // A connect that failed while stop was set counts as a stop rather than a failure.
        if (stop.load()) return std::nullopt;
        return failed;
    }
    if (auto failed = connection.send(chatbot_login_text(chatbot_anonymous_nick(now_unix_ms()), channel), kSendTimeout))
        return failed;

    // Here "paused" only changes the status text; the settings reach the rules unchanged.
    const bool paused = json_get_bool(settings, "paused") == true;
    bus_set_status(context.bus, context.id, true, "reading #" + channel + (paused ? " (paused)" : ""));

    IrcLineReader lines;
    std::vector<std::string> complete;
    while (true) {
        // Checked before each read, so a stop is noticed within about one read time-out.
        if (stop.load()) return std::nullopt;
        const IrcRead got = connection.read(kReceiveTimeout);
        switch (got.kind) {
            case IrcRead::Kind::TimedOut:
                // 600 silent reads of one second each make up the ten minutes in this message.
                if (!lines.silent_read()) return "no word from Twitch for ten minutes";
                continue;
            case IrcRead::Kind::Closed: return "closed by Twitch";
            case IrcRead::Kind::Failed: return got.error;
            case IrcRead::Kind::Data: break;
        }
        // Only complete lines are cleared here; a partial line stays inside the reader for the
        // next round.
        complete.clear();
        lines.receive(got.bytes, complete);
        for (const auto& line : complete) {
            // Checked once the line is whole: a character may be split between two reads.
            if (!utf8_is_valid(line)) return "stream did not contain valid UTF-8";
            if (auto end = handle_line(line, connection, context, settings, book)) return end;
        }
    }
}

}  // namespace quorrel
