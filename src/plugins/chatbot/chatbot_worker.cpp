// The chat bot's worker thread: the website's list once, the buttons, then chat sessions until the
// plugin stops.
#include <chrono>
#include <memory>

#include "net/http_client.h"
#include "plugins/chatbot/chatbot_actions.h"
#include "plugins/chatbot/chatbot_plugin.h"
#include "plugins/chatbot/chatbot_rules.h"
#include "plugins/workers.h"

namespace quorrel {

namespace {

using namespace std::chrono_literals;

constexpr auto kSiteTimeout = 5s;
// The list is a few kilobytes; anything far larger is not the list.
constexpr std::size_t kSiteMaxBytes = 1024 * 1024;
constexpr uint64_t kReconnectWaitS = 10;

// The buttons hold their own copies: they run on other threads, any number of times, while the
// worker goes on.
void register_buttons(const PluginContext& context, const Json& effective, const Json& site) {
    auto settings = std::make_shared<const Json>(effective);
    for (auto& entry : chatbot_build_test_actions(effective)) {
        auto rule = std::make_shared<const Json>(std::move(entry.rule));
        register_action(context, entry.label,
                        [rule, settings, id = context.id, bus = context.bus](Json) -> Result<Json> {
                            return Json(chatbot_test_rule_action(*rule, *settings, id, bus));
                        });
    }
    for (const auto& effect : chatbot_effect_names(site)) {
        register_action(context, chatbot_play_action_name(effect),
                        [effect, settings, id = context.id, bus = context.bus](Json) -> Result<Json> {
                            return Json(chatbot_play_effect_action(effect, *settings, id, bus));
                        });
    }
}

}  // namespace

Json chatbot_fetch_site_effects(const std::string& base, const std::atomic<bool>* stop) {
    HttpRequest request;
    request.url = base + "/overlay/fx/effects.json";
    request.timeout = kSiteTimeout;
    request.max_body_bytes = kSiteMaxBytes;
    HttpSendOptions options;
    if (stop != nullptr) options.abort = [stop] { return stop->load(); };
    auto reply = http_request(request, options);
    if (!reply || reply->status < 200 || reply->status > 299) return nullptr;
    return json_parse(reply->body).value_or(nullptr);
}

void chatbot_worker_main(const PluginContext& context, const Json& settings, const std::string& channel,
                         const std::atomic<bool>& stop, const ChatbotOptions& options) {
    const Json site = chatbot_fetch_site_effects(options.site_base, &stop);
    const Json effective = chatbot_apply_site_rules(settings, site);
    register_buttons(context, effective, site);

    CooldownBook book;  // shared by every session of this start, so a reconnect does not reset it
    while (!stop.load()) {
        std::optional<std::string> failure;
        if (options.chat) {
            failure = chatbot_run_irc_session(context, effective, channel, stop, book, *options.chat);
        } else {
            failure = options.chat.error();
        }
        if (!failure) return;
        bus_set_status(context.bus, context.id, false, "chat connection lost (" + *failure + "); trying again");
        if (sleep_unless_stopped(stop, kReconnectWaitS)) return;
    }
}

}  // namespace quorrel
