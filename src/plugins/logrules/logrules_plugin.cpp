#include "plugins/logrules/logrules_plugin.h"

#include <re2/re2.h>

#include "plugins/plugin.h"
#include "text/utf8.h"
#include "util/json.h"
#include "util/strings.h"

namespace quorrel {

namespace {

struct LineHandlerState {
    explicit LineHandlerState(std::vector<LogRule> rules) : matcher(std::move(rules)) {}
    LogRuleMatcher matcher;
    Json counters = Json::object();
    std::string plugin_id;
    Bus bus;
};

void count(Json& counters, const std::string& name) {
    auto it = counters.find(name);
    if (it != counters.end() && it->is_number_unsigned()) {
        *it = it->get<uint64_t>() + 1;
    } else if (it != counters.end() && it->is_number_integer() && it->get<int64_t>() >= 0) {
        *it = static_cast<uint64_t>(it->get<int64_t>()) + 1;
    } else {
        counters[name] = uint64_t{1};
    }
}

void handle_line(LineHandlerState& state, const std::string& raw_line) {
    // Lines are already valid UTF-8, so a line no longer than the limit in bytes needs no cut.
    std::string cut;
    std::string_view line = raw_line;
    if (raw_line.size() > kLogLineMaxChars) {
        cut = utf8_cut(raw_line, kLogLineMaxChars);
        line = cut;
    }
    std::vector<LogRuleHit> hits = state.matcher.collect_hits(line);
    for (auto& hit : hits) {
        if (!hit.stat.empty()) count(state.counters, hit.stat);
        if (!hit.type.empty()) {
            std::string title = hit.title.empty() ? hit.type : hit.title;
            Json event = Json::object();
            event["type"] = std::move(hit.type);
            event["source"] = state.plugin_id;
            event["title"] = std::move(title);
            bus_publish(state.bus, std::move(event));
        }
    }
    if (!state.counters.empty()) bus_set_plugin_stats(state.bus, state.plugin_id, state.counters);
}


}  // namespace

Json LogRulesPlugin::default_settings() const {
    Json settings = Json::object();
    settings["enabled"] = false;
    settings["file"] = "";
    settings["dir"] = "";
    settings["pattern"] = R"(.*\.log$)";
    settings["rules"] = Json::array();
    return settings;
}

Result<StopHandle> LogRulesPlugin::start(PluginContext context) const {
    return logrules_start(context.settings, context.id, context.bus, &context.handover);
}

LineHandler logrules_line_handler(std::vector<LogRule> rules, std::string plugin_id, Bus bus) {
    auto state = std::make_shared<LineHandlerState>(std::move(rules));
    state->plugin_id = std::move(plugin_id);
    state->bus = std::move(bus);
    return [state](const std::string& line, const std::filesystem::path&) { handle_line(*state, line); };
}

TailStatusHook logrules_status_hook(std::string plugin_id, Bus bus, std::string suffix) {
    return [plugin_id = std::move(plugin_id), bus = std::move(bus), suffix = std::move(suffix)](
               const std::filesystem::path& path) {
        bus_set_status(bus, plugin_id, true, "reading " + utf8_sanitize(path.native()) + suffix);
    };
}

StopHandle logrules_start(const Json& settings, const std::string& plugin_id, const Bus& bus,
                          PluginHandover* handover) {
    LogRuleCheck check = logrules_check_rules(settings);
    for (const auto& error : check.errors) log_plugin_error(plugin_id, error);
    for (const auto& note : check.notes) log_plugin_error(plugin_id, note);

    std::string file = json_get_string(settings, "file").value_or("");
    std::string dir = json_get_string(settings, "dir").value_or("");
    if (file.empty() && dir.empty()) {
        bus_set_status(bus, plugin_id, false, "set file, or dir and pattern");
        return StopHandle();
    }
    if (check.rules.empty()) {
        bus_set_status(bus, plugin_id, false, check.errors.empty() ? "no rules" : check.errors.front());
        return StopHandle();
    }
    std::string pattern = json_get_string(settings, "pattern").value_or("");
    if (pattern.empty()) pattern = ".*";
    auto compiled = logrules_compile(pattern);
    if (!compiled) {
        std::string why = compiled.error().empty() ? "invalid" : compiled.error();
        bus_set_status(bus, plugin_id, false, "pattern: " + why);
        return StopHandle();
    }
    std::string suffix = logrules_status_suffix(check);

    LogSource source = !file.empty() ? tail_source_fixed(file) : tail_source_newest(dir, std::move(compiled).value());
    TailSpec spec = tail_spec_with_status(
        tail_spec_new(std::move(source), logrules_line_handler(std::move(check.rules), plugin_id, bus)),
        logrules_status_hook(plugin_id, bus, suffix));
    // A restart that only changes the rules reads on as the same reader; one that names another
    // file, folder or pattern meets that log as a new start does (at its end when it is there), even
    // a log an earlier run followed.
    spec.source_key = json_dump(!file.empty() ? Json::array({"file", file}) : Json::array({"dir", dir, pattern}));

    // The rules refused and the keys not known are named while the log is awaited too, not only
    // once it is read: the user can mend them before the game starts.
    bus_set_status(bus, plugin_id, false,
                   (!file.empty() ? "waiting for " + file : "waiting for " + dir + " (" + pattern + ")") + suffix);
    PluginHandover none;
    return start_tail(std::move(spec), plugin_id, handover ? *handover : none);
}

}  // namespace quorrel
