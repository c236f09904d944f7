/*
 * Fills "{name}" placeholders in JSON values from an event and the current game.
 * automations_template_regex finds the placeholders, and placeholder_value maps each name to the
 * event's fields. "data." names walk the event's data along a dotted path.
 * automations_expand_template rebuilds arrays and objects recursively and expands only the strings
 * inside them.
 */
#include "plugins/automations/templates.h"

#include <re2/re2.h>

#include <cmath>

namespace quorrel {
namespace {

// Unknown names give "". "data.a.b" looks up key a and then key b in the event's data.
std::string placeholder_value(const std::string& name, const Event& event, const std::string& game) {
    if (name == "game") return game;
    if (name == "type") return event.type;
    if (name == "source") return event.source;
    if (name == "title") return event.title;
    if (name == "text") return event.text.value_or("");
    if (name == "icon") return event.icon.value_or("");
    if (name == "id") return std::to_string(event.id);
    if (name == "at") return std::to_string(event.at);
    // rfind at position 0 is a prefix test, and substr(5) drops the "data." prefix.
    if (name.rfind("data.", 0) == 0) {
        if (!event.data) return "";
        const Json* found = automations_walk_path(&*event.data, name.substr(5));
        return found ? automations_value_to_text(*found) : "";
    }
    return "";
}

std::string expand_text(const std::string& text, const Event& event, const std::string& game) {
    const RE2& pattern = automations_template_regex();
    re2::StringPiece input(text);
    re2::StringPiece whole, name;
    std::string out;
    size_t copied = 0;
    // The regex's one group captures the placeholder name into `name`.
    while (RE2::FindAndConsume(&input, pattern, &name)) {
        // FindAndConsume leaves `input` just after the match; the match itself ends there too.
        size_t match_end = size_t(input.data() - text.data());
        // The pattern matches exactly "{" + name + "}", so the match is two longer than the name.
        // Example: "{game}" has a name length of 4 and a match length of 6.
        size_t match_start = match_end - (name.size() + 2);
        // Copies the literal text between the previous match and this one. Replacements are
        // appended to `out` and never to `input`, so they are never scanned again.
        out.append(text, copied, match_start - copied);
        out += placeholder_value(std::string(name), event, game);
        copied = match_end;
    }
    // Appends the tail after the last match, which is the whole text when nothing matched.
    out.append(text, copied, std::string::npos);
    return out;
}

void expand_template_entry(Json& target, const std::string& key, const Json& value, const Event& event,
                           const std::string& game) {
    // The key is stored unexpanded; only the value goes through expansion.
    target[key] = automations_expand_template(value, event, game);
}

}  // namespace

const re2::RE2& automations_template_regex() {
    // The pattern is built once on first use, and static initialisation is thread-safe. Quiet
    // keeps RE2 from logging errors.
    static const RE2 pattern("\\{([A-Za-z0-9_.]+)\\}", RE2::Quiet);
    return pattern;
}

// Splits the path on dots, so an empty segment, as in "a..b", looks up the key "".
const Json* automations_walk_path(const Json* data, const std::string& path) {
    const Json* current = data;
    size_t start = 0;
    while (true) {
        size_t dot = path.find('.', start);
        std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Testing before each lookup covers a null start and a non-object met partway along the
        // path.
        if (!current || !current->is_object()) return nullptr;
        auto it = current->find(key);
        if (it == current->end()) return nullptr;
        current = &*it;
        if (dot == std::string::npos) return current;
        start = dot + 1;
    }
}

std::string automations_value_to_text(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) {
        double d = value.get<double>();
        // Whole numbers print without a decimal point: 3.0 gives "3", while 2.5 and 1e15 go
        // through json_dump. Booleans, arrays and objects are dumped as compact JSON.
        if (std::fabs(d) < 1e15 && std::trunc(d) == d) return std::to_string(static_cast<int64_t>(d));
        return json_dump(value);
    }
    return json_dump(value);
}

Json automations_expand_template(const Json& value, const Event& event, const std::string& game) {
    if (value.is_string()) return expand_text(value.get_ref<const std::string&>(), event, game);
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& element : value) out.push_back(automations_expand_template(element, event, game));
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, element] : value.items()) expand_template_entry(out, key, element, event, game);
        return out;
    }
    // Numbers, booleans and null are returned unchanged.
    return value;
}

std::string automations_template_field(const Json& action, const char* key, const Event& event,
                                       const std::string& game) {
    if (!action.is_object()) return "";
    auto it = action.find(key);
    if (it == action.end()) return "";
    Json expanded = automations_expand_template(*it, event, game);
    // A field that expands to anything other than a string, such as a number, gives "".
    return expanded.is_string() ? expanded.get<std::string>() : "";
}

}  // namespace quorrel
