/*
 * Checks one automation rule against the rule format. All of a rule's fields are checked in a
 * fixed order, and every failure is collected rather than stopping at the first. An action's type
 * must be one of known_type's names before action_problem checks that type's own fields. Webhook
 * actions also go through the URL policy. A rule is kept unchanged only when no check failed.
 */
#include "plugins/automations/rules.h"

#include <cmath>
#include <string_view>

#include "plugins/automations/url_policy.h"
#include "text/utf8.h"

namespace quorrel {
namespace {

// The most actions one rule may list.
constexpr size_t kMaxActions = 10;
// One day in milliseconds, the largest allowed cooldown.
constexpr double kMaxCooldownMs = 86400000.0;
// The largest counter step allowed either way.
constexpr double kMaxCounterAdd = 1000000.0;

// Match values may be booleans, numbers or strings; null, arrays and objects are refused.
bool is_plain(const Json& v) { return v.is_boolean() || v.is_number() || v.is_string(); }

// Gives null both for a missing key and for a value that is not an object, so callers can test
// either case with one check.
const Json* field(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The message of a failed check of one action of a known type; nothing when it passes.
std::optional<std::string> action_problem(const std::string& type, const Json& action) {
    if (type == "obs.scene") {
        if (!automations_is_text(field(action, "scene"))) return automations_message("scene is required");
    } else if (type == "obs.source") {
        const Json* visible = field(action, "visible");
        if (!automations_is_text(field(action, "scene")) || !automations_is_text(field(action, "source")) ||
            !visible || !visible->is_boolean())
            return automations_message("scene, source and visible (true/false) are required");
    } else if (type == "obs.text") {
        const Json* text = field(action, "text");
        if (!automations_is_text(field(action, "input")) || !text || !text->is_string())
            return automations_message("input and text are required");
    } else if (type == "obs.record.chapter") {
        const Json* name = field(action, "name");
        // The chapter name is optional but must be valid text when it is given.
        if (name && !automations_is_text(name)) return automations_message("name must be text");
    } else if (type == "counter") {
        const Json* add = field(action, "add");
        // "add" may be left out; when present it must be a number within ±1,000,000.
        bool add_ok = !add || (add->is_number() && std::fabs(add->get<double>()) <= kMaxCounterAdd);
        if (!automations_is_text(field(action, "name")) || !add_ok)
            return automations_message("name is required, add must be a number");
    } else if (type == "webhook") {
        const Json* url = field(action, "url");
        if (!automations_is_text(url)) return automations_message("url is required");
        // The body is looked at only when the URL passes, so at most one webhook message is given.
        return automations_check_webhook_body(automations_check_webhook_url(url->get_ref<const std::string&>()),
                                              action);
    } else if (type == "firebot") {
        if (!automations_is_id(field(action, "list")))
            return automations_message("list is the preset effect list's id (letters, digits and -), from Firebot");
    } else if (type == "streamerbot") {
        if (!automations_is_id(field(action, "action")))
            return automations_message("action is the action's id (letters, digits and -), from Streamer.bot");
    }
    return std::nullopt;
}

// Linear search over the nine type names; a name must match exactly, case included.
bool known_type(const std::string& type) {
    static const char* const kTypes[] = {"obs.scene", "obs.source", "obs.text",    "obs.replay", "obs.record.chapter",
                                         "counter",   "webhook",    "firebot",     "streamerbot"};
    for (const char* t : kTypes)
        if (type == t) return true;
    return false;
}

}  // namespace

std::string automations_message(const char* text) { return std::string(text); }

bool automations_is_text(const Json* value) {
    if (!value || !value->is_string()) return false;
    // The length is counted in code points rather than bytes, so a two-byte "é" counts as 1 toward
    // the 1999 limit.
    size_t n = utf8_length(value->get_ref<const std::string&>());
    return n >= 1 && n <= 1999;
}

bool automations_is_id(const Json* value) {
    if (!value || !value->is_string()) return false;
    const auto& s = value->get_ref<const std::string&>();
    // Bytes equal characters here, because any byte outside the ASCII set below fails.
    if (s.empty() || s.size() > 64) return false;
    // Reading bytes as unsigned char keeps UTF-8 bytes at 0x80 and above out of every range tested
    // below, so they fail.
    for (unsigned char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> automations_check_webhook_body(const std::optional<std::string>& url_outcome,
                                                          const Json& action) {
    // A URL message is passed on unchanged.
    if (url_outcome) return url_outcome;
    const Json* body = field(action, "body");
    // A missing body passes; only a body that is present but neither an object nor a string fails.
    if (body && !body->is_object() && !body->is_string()) return automations_message("body must be an object or text");
    return std::nullopt;
}

RuleCheck automations_validate_rule(const Json& rule, uint64_t position) {
    // Positions are 0-based, and messages number them from 1.
    const std::string prefix = "rule " + std::to_string(position + 1);
    RuleCheck out;
    // A non-object can be checked no further, so it gets this one message only.
    if (!rule.is_object()) {
        out.messages.push_back(prefix + ": must be an object");
        return out;
    }
    auto& messages = out.messages;
    // Checks go on after a failure, so one rule can produce several messages, in the order the
    // checks run.
    if (!automations_is_text(field(rule, "when"))) messages.push_back(prefix + ": when (event type) is required");
    for (const char* key : {"game", "source"}) {
        const Json* v = field(rule, key);
        if (v && !automations_is_text(v)) messages.push_back(prefix + ": " + key + " must be text");
    }
    if (const Json* match = field(rule, "match")) {
        bool ok = match->is_object();
        if (ok)
            for (const auto& [key, value] : match->items()) ok = ok && is_plain(value);
        if (!ok) messages.push_back(prefix + ": match must be an object of plain values");
    }
    if (const Json* cooldown = field(rule, "cooldownMs")) {
        // Both ends are inclusive, and fractional milliseconds are accepted.
        bool ok = cooldown->is_number() && cooldown->get<double>() >= 0 && cooldown->get<double>() <= kMaxCooldownMs;
        if (!ok) messages.push_back(prefix + ": cooldownMs must be 0-86400000");
    }
    const Json* actions = field(rule, "do");
    // A missing, non-list, empty or over-long "do" gives one message, and its actions are not
    // inspected.
    if (!actions || !actions->is_array() || actions->empty() || actions->size() > kMaxActions) {
        messages.push_back(prefix + ": do must list 1-" + std::to_string(kMaxActions) + " actions");
    } else {
        size_t number = 0;
        for (const Json& action : *actions) {
            ++number;
            const Json* type = field(action, "type");
            if (!type || !type->is_string() || !known_type(type->get_ref<const std::string&>())) {
                messages.push_back(prefix + ": action " + std::to_string(number) + " has an unknown type");
                // An unknown type skips the per-type check, so each action gets at most one
                // message.
                continue;
            }
            const auto& name = type->get_ref<const std::string&>();
            if (auto problem = action_problem(name, action))
                messages.push_back(prefix + ": action " + std::to_string(number) + " (" + name + "): " + *problem);
        }
    }
    // The rule is copied whole, unchanged, only when every check passed.
    if (messages.empty()) out.rule = rule;
    return out;
}

}  // namespace quorrel
