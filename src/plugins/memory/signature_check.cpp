// Checking one signature document: every rule runs and every problem is collected, in the order
// the file format lists them, so an author sees all that is wrong in one line.
#include <re2/re2.h>

#include <cmath>
#include <set>

#include "plugins/memory/signature.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// Offsets and the module size must stay below this, so a whole number written as a JSON float
// still maps to exactly one integer.
constexpr uint64_t k_two_pow_53 = uint64_t{1} << 53;

// RE2::Quiet keeps a bad pattern from logging; each caller keeps the result in a function-local
// static, so each pattern compiles once.
const re2::RE2& compiled(const char* pattern) {
    // Leaked on purpose: shared by every thread for the life of the process.
    return *new re2::RE2(pattern, re2::RE2::Quiet);
}

// A JSON number whose value is a whole number of magnitude below 2^53 and within [low, high]
// (250, 250.0 and 2.5e2 alike).
std::optional<uint64_t> whole_number(const Json* value, uint64_t low, uint64_t high) {
    // A missing member is never a number, so a required field that is absent fails the same way as
    // a mistyped one.
    if (value == nullptr) return std::nullopt;
    uint64_t n = 0;
    if (value->is_number_unsigned()) {
        n = value->get<uint64_t>();
    } else if (value->is_number_integer()) {
        const int64_t v = value->get<int64_t>();
        // A negative integer can never fall in any range used here.
        if (v < 0) return std::nullopt;  // every range here starts at 0 or above
        n = static_cast<uint64_t>(v);
    } else if (value->is_number_float()) {
        const double v = value->get<double>();
        // The float branch rejects NaN, infinities, fractions and magnitudes of 2^53 or more
        // before the cast, since converting an out-of-range double to uint64_t is undefined; 2.5e2
        // becomes 250 and 250.5 fails.
        if (!std::isfinite(v) || std::trunc(v) != v || std::fabs(v) > static_cast<double>(k_two_pow_53 - 1))
            return std::nullopt;
        // A negative whole float such as -3.0 passes the magnitude test and stops here; -0.0 is
        // not below 0 and reads as 0.
        if (v < 0) return std::nullopt;
        n = static_cast<uint64_t>(v);
    } else {
        return std::nullopt;
    }
    // The integer branches have no magnitude limit of their own, so the 2^53 bound is applied here
    // with the caller's range; pollMs 30 fails against a low of 50.
    if (n >= k_two_pow_53 || n < low || n > high) return std::nullopt;
    return n;
}

// Blank means only Unicode whitespace; the trimmed text is used only for this test, and callers
// store the string untrimmed.
bool has_visible_text(const Json* value) {
    return value != nullptr && value->is_string() &&
           !trim_unicode_whitespace(value->get_ref<const std::string&>()).empty();
}

// PartialMatch is enough because every pattern of the format is anchored with ^ and $.
bool matches(const Json* value, const re2::RE2& pattern) {
    return value != nullptr && value->is_string() && RE2::PartialMatch(value->get_ref<const std::string&>(), pattern);
}

bool is_text(const Json* value) { return value != nullptr && value->is_string(); }

// Walks codes 0 through String, which relies on the codes being contiguous, and gives "i32, u32,
// f32, f64, u8, bool, string" for the error message.
std::string type_names_joined() {
    std::string out;
    for (uint8_t code = 0; code <= static_cast<uint8_t>(ValueType::String); ++code) {
        if (!out.empty()) out += ", ";
        out += memory_value_type_name(static_cast<ValueType>(code));
    }
    return out;
}

// The problems of one entry of "values"; `value` receives what it describes when there are none.
std::vector<std::string> check_value(const Json& entry, SignatureValue& value) {
    std::vector<std::string> problems;
    // A non-object entry yields this single problem and leaves `value` untouched.
    if (!entry.is_object()) return {"must be an object"};

    const Json* name = json_find(entry, "name");
    // A failed check never stops the later ones, so one entry can report name, type and path
    // problems together.
    if (!has_visible_text(name)) problems.push_back("name is required");

    const Json* type_json = json_find(entry, "type");
    std::optional<ValueType> type;
    // A non-string type leaves `type` empty and gets the same message as an unknown name; "I32"
    // fails because the match is case-sensitive.
    if (is_text(type_json)) type = memory_value_type_code(type_json->get_ref<const std::string&>());
    if (!type) problems.push_back("type must be one of " + type_names_joined());

    const Json* path = json_find(entry, "path");
    // The count is checked before any offset, so an empty list or 9 offsets fails without reading
    // them.
    bool path_ok = path != nullptr && path->is_array() && !path->empty() && path->size() <= k_memory_max_path;
    if (path_ok) {
        // Offsets are appended as they pass, so a failing path leaves a partial vector; it is
        // never used, because any problem rejects the whole file.
        for (const Json& offset : *path) {
            // For [16, 8.0, -4], 16 and 8 are appended and -4 marks the path bad.
            if (auto n = whole_number(&offset, 0, k_two_pow_53 - 1)) {
                value.path.push_back(*n);
            } else {
                path_ok = false;
            }
        }
    }
    if (!path_ok)
        problems.push_back("path must be 1-" + std::to_string(k_memory_max_path) + " non-negative integer offsets");

    if (const Json* len = json_find(entry, "len")) {  // a null counts as given
        auto n = whole_number(len, 1, k_memory_max_len);
        // An unknown type also counts as not a string, so len on an entry with a bad type adds
        // this problem too; len 32 on a string passes, len 300 or len on i32 fails.
        if (!n || type != ValueType::String) {
            problems.push_back("len is only for strings, 1-" + std::to_string(k_memory_max_len));
        } else {
            value.len = *n;
        }
    }

    // Without "show", stat, event and on all stay null, so only the first show message applies.
    const Json* show = json_find(entry, "show");
    const Json* stat = show ? json_find(*show, "stat") : nullptr;
    const Json* event = show ? json_find(*show, "event") : nullptr;
    const Json* on = show ? json_find(*show, "on") : nullptr;
    // At least one of stat or event must be a string; a value need not be both.
    if (show == nullptr || !show->is_object() || !(is_text(stat) || is_text(event)))
        problems.push_back("show needs a stat label and/or an event type");
    // A present stat that is blank or not a string gets its own message.
    if (stat != nullptr && !has_visible_text(stat)) problems.push_back("show.stat must be a label");
    // A present event must match the event-type pattern; null fails because matching needs a
    // string.
    if (event != nullptr && !matches(event, memory_event_type_regex()))
        problems.push_back("show.event must be an event type like kill");
    // The "on" words matter only for an event (an empty one does not count).
    const bool has_event = event != nullptr && !(event->is_string() && event->get_ref<const std::string&>().empty());
    // Only the exact text "increase" sets this, and it is worked out even without an event, so the
    // numeric check below also catches it on a stat-only value.
    const bool on_increase = is_text(on) && on->get_ref<const std::string&>() == "increase";
    // "on" is judged only when there is an event; missing or null means change, and any other text
    // such as "Increase" fails.
    if (has_event && on != nullptr && !on->is_null() &&
        !(on_increase || (is_text(on) && on->get_ref<const std::string&>() == "change")))
        problems.push_back("show.on must be \"change\" or \"increase\"");
    // An unknown type is neither Bool nor String, so it adds no problem here.
    if (on_increase && (type == ValueType::Bool || type == ValueType::String))
        problems.push_back("increase needs a numeric type");

    // With problems, `value` keeps its defaults apart from any partial path.
    if (!problems.empty()) return problems;
    // Dereferencing is sound here: no problems means name and type passed their checks.
    value.name = name->get<std::string>();
    value.type = *type;
    if (is_text(stat)) value.stat = stat->get<std::string>();
    if (is_text(event)) value.event = event->get<std::string>();
    value.on_increase = on_increase;
    // `show` is non-null here, since a missing show would have added a problem; a title that is
    // not a string is silently ignored.
    if (const Json* title = json_find(*show, "title"); is_text(title)) value.title = title->get<std::string>();
    return problems;
}

// The separator goes before every part after the first, so one problem gives that problem alone.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

}  // namespace

const re2::RE2& memory_exe_name_regex() {
    // Case-insensitive: "Game.EXE" passes, while "bin/game.exe" fails because slashes,
    // backslashes, colons and the other reserved characters are excluded.
    static const re2::RE2& re = compiled(R"re((?i)^[^\\/:*?"<>|]+\.exe$)re");
    return re;
}
const re2::RE2& memory_module_name_regex() {
    // The same character rules as exe without the extension, so a module may be a .dll or any
    // other file name.
    static const re2::RE2& re = compiled(R"re(^[^\\/:*?"<>|]+$)re");
    return re;
}
const re2::RE2& memory_sha256_regex() {
    // Hex digits of either case, exactly 64 of them.
    static const re2::RE2& re = compiled(R"re((?i)^[0-9a-f]{64}$)re");
    return re;
}
const re2::RE2& memory_event_type_regex() {
    // A letter, then up to 39 letters, digits, dots, underscores or hyphens: 1 to 40 characters,
    // such as "kill" or "boss.down"; "Kill" passes too.
    static const re2::RE2& re = compiled(R"re((?i)^[a-z][a-z0-9._-]{0,39}$)re");
    return re;
}

// Searching through memory_value_type_name keeps the switch below the one place where codes and
// names are paired.
std::optional<ValueType> memory_value_type_code(std::string_view name) {
    for (uint8_t code = 0; code <= static_cast<uint8_t>(ValueType::String); ++code)
        if (name == memory_value_type_name(static_cast<ValueType>(code))) return static_cast<ValueType>(code);
    return std::nullopt;
}

const char* memory_value_type_name(ValueType type) {
    switch (type) {
        case ValueType::I32: return "i32";
        case ValueType::U32: return "u32";
        case ValueType::F32: return "f32";
        case ValueType::F64: return "f64";
        case ValueType::U8: return "u8";
        case ValueType::Bool: return "bool";
        case ValueType::String: return "string";
    }
    // Reached only for a value outside the enum.
    return "";
}

Result<Signature> memory_signature_from_json(const Json& document) {
    // A non-object document gives only this problem; no field is checked.
    if (!document.is_object()) return make_error("signature must be a JSON object");
    std::vector<std::string> problems;
    Signature signature;

    const Json* safe = json_find(document, "safe");
    // Only the boolean true passes; "true" as text, 1 or false all fail.
    if (safe == nullptr || !safe->is_boolean() || !safe->get<bool>())
        problems.push_back("\"safe\": true is required (the author asserts the game is single-player/offline)");

    const Json* name = json_find(document, "name");
    if (has_visible_text(name)) {
        signature.name = name->get<std::string>();
    } else {
        problems.push_back("name is required");
    }

    const Json* exe = json_find(document, "exe");
    if (matches(exe, memory_exe_name_regex())) {
        signature.exe = exe->get<std::string>();
    } else {
        problems.push_back("exe must be a file name like \"game.exe\"");
    }

    const Json* module = json_find(document, "module");
    // A missing or null module takes the exe; if the exe failed, this is the empty string, but the
    // file is rejected anyway.
    if (module == nullptr || module->is_null()) {
        signature.module = signature.exe;
    } else if (matches(module, memory_module_name_regex())) {
        signature.module = module->get<std::string>();
    } else {
        problems.push_back("module must be a module file name");
    }

    const Json* version = json_find(document, "version");
    const Json* module_size = version ? json_find(*version, "moduleSize") : nullptr;
    const Json* sha256 = version ? json_find(*version, "sha256") : nullptr;
    // Either field alone is enough, but a present one that is invalid fails even when the other is
    // fine.
    if (module_size == nullptr && sha256 == nullptr) problems.push_back("version needs moduleSize and/or sha256");
    if (module_size != nullptr) {
        // The lower bound of 1 rejects a module size of 0.
        signature.version.module_size = whole_number(module_size, 1, k_two_pow_53 - 1);
        if (!signature.version.module_size) problems.push_back("version.moduleSize must be a positive integer");
    }
    if (sha256 != nullptr) {
        if (matches(sha256, memory_sha256_regex())) {
            signature.version.sha256 = sha256->get<std::string>();
        } else {
            problems.push_back("version.sha256 must be 64 hex characters");
        }
    }

    const Json* poll = json_find(document, "pollMs");
    // A missing or null pollMs keeps the default of 250.
    if (poll != nullptr && !poll->is_null()) {
        if (auto n = whole_number(poll, k_memory_min_poll_ms, k_memory_max_poll_ms)) {
            signature.poll_ms = *n;
        } else {
            problems.push_back("pollMs must be an integer " + std::to_string(k_memory_min_poll_ms) + "-" +
                               std::to_string(k_memory_max_poll_ms));
        }
    }

    const Json* values = json_find(document, "values");
    // No entries or more than 64 give this one problem and no entry is checked.
    if (values == nullptr || !values->is_array() || values->empty() || values->size() > k_memory_max_values) {
        problems.push_back("values must be a list of 1-" + std::to_string(k_memory_max_values));
    } else {
        // Entries without a name (non-objects too) all count as the same name.
        std::set<std::string> seen;
        // Set when any name is repeated, so three copies of one name still give a single problem.
        bool duplicate = false;
        for (size_t i = 0; i < values->size(); ++i) {
            const Json& entry = (*values)[i];
            SignatureValue value;
            for (const auto& problem : check_value(entry, value))
                problems.push_back("values[" + std::to_string(i) + "]: " + problem);
            const Json* entry_name = json_find(entry, "name");
            // Names are compared as written, so "HP" and "HP " count as different.
            if (!seen.insert(is_text(entry_name) ? entry_name->get<std::string>() : std::string()).second)
                duplicate = true;
            // Failed entries are kept too, which is harmless since any problem rejects the
            // signature.
            signature.values.push_back(std::move(value));
        }
        if (duplicate) problems.push_back("value names must be unique");
    }

    // For example "name is required; values[2]: type must be one of i32, u32, f32, f64, u8, bool,
    // string".
    if (!problems.empty()) return make_error(join(problems, "; "));
    return signature;
}

Result<Signature> memory_parse_signature(std::string_view text) {
    // The reader's own text names the line and column, so the author can find the mistake. It
    // quotes what it last read, which may end inside a character.
    auto document = json_parse_with_error(text);
    // The parser's message goes through utf8_sanitize before it becomes the error.
    if (!document) return make_error(utf8_sanitize(document.error()));
    return memory_signature_from_json(*document);
}

}  // namespace quorrel
