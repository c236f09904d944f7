/*
 * Turns the text of config.json into a Config in two passes. A SAX pass (ConfigSax) rejects wrong
 * types, nulls for known keys, repeated known keys, ports out of range and deep nesting. While it
 * checks, it builds the JSON tree through the library's DOM builder. The second pass walks that
 * tree and fills the typed fields, keeping unknown keys as JSON. Its conversions rely on the first
 * pass having checked each known key's type. SAX events carry no position, so TrackingIterator
 * records how far the reader has read; `fail` turns that into a line and column for the message.
 */
#include "config/config_read.h"

#include <cfloat>
#include <cstddef>
#include <iterator>
#include <vector>

#include "text/utf8.h"

namespace quorrel {

namespace {

// Walks the text for the JSON reader and remembers how far it has read, so that problems found in
// the SAX events (which carry no position) can still name a line and a column.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* p, const char** furthest) : m_p(p), m_furthest(furthest) {}
    reference operator*() const { return *m_p; }
    TrackingIterator& operator++() {
        ++m_p;
        // Copies of the iterator share one record and only move it forward, so the record always
        // holds the furthest point any copy reached.
        if (m_p > *m_furthest) *m_furthest = m_p;
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator old = *this;
        ++*this;
        return old;
    }
    // Only the position matters, so an iterator at the end of the text compares equal to `last`.
    bool operator==(const TrackingIterator& other) const { return m_p == other.m_p; }
    bool operator!=(const TrackingIterator& other) const { return m_p != other.m_p; }

private:
    const char* m_p;
    const char** m_furthest;
};

// `check_depth` runs before a container is pushed, so containers may nest 128 deep, and the 129th
// level fails.
constexpr std::size_t kMaxDepth = 128;

// Which object a key sits in: the top-level object, the object at its "obs" key, or any other.
enum class Scope { Config, Obs, Other };
enum class Kind { Null, Bool, Signed, Unsigned, Float, String, Object, Array, Binary };
enum class Want { Anything, Port, Number, Bool, String, Object, ObsObject, ConfigObject };

struct Frame {
    Scope scope;
    bool is_object;
    std::string key;
    std::vector<std::string> seen;  // known keys met so far in this object
};

// Keys a scope does not know accept any value, and `key` tracks repeats only for known keys.
Want wanted(Scope scope, const std::string& key) {
    if (scope == Scope::Config) {
        if (key == "port") return Want::Port;
        if (key == "obs") return Want::ObsObject;
        if (key == "plugins") return Want::Object;
        if (key == "skin" || key == "accountToken") return Want::String;
        if (key == "uiScale") return Want::Number;
        if (key == "reduceMotion") return Want::Bool;
    } else if (scope == Scope::Obs) {
        if (key == "enabled") return Want::Bool;
        if (key == "url" || key == "password") return Want::String;
    }
    return Want::Anything;
}

const char* want_text(Want want) {
    switch (want) {
        case Want::Port: return "an integer from 0 to 65535";
        case Want::Number: return "a number";
        case Want::Bool: return "a boolean";
        case Want::String: return "a string";
        case Want::Object: return "an object";
        case Want::ObsObject: return "struct ObsConfig";
        case Want::ConfigObject: return "struct Config";
        case Want::Anything: break;
    }
    return "a value";
}

// Both integer kinds read as "integer" to the user.
const char* kind_text(Kind kind) {
    switch (kind) {
        case Kind::Null: return "null";
        case Kind::Bool: return "boolean";
        case Kind::Signed:
        case Kind::Unsigned: return "integer";
        case Kind::Float: return "floating point";
        case Kind::String: return "string";
        case Kind::Object: return "object";
        case Kind::Array: return "array";
        case Kind::Binary: return "binary data";
    }
    return "value";
}

bool is_number(Kind kind) { return kind == Kind::Signed || kind == Kind::Unsigned || kind == Kind::Float; }

// A port accepts only integers, so `8080.0` is refused as floating point rather than rounded.
bool fits(Want want, Kind kind) {
    switch (want) {
        case Want::Anything: return true;
        case Want::Port: return kind == Kind::Signed || kind == Kind::Unsigned;  // range checked apart
        case Want::Number: return kind == Kind::Signed || kind == Kind::Unsigned || kind == Kind::Float;
        case Want::Bool: return kind == Kind::Bool;
        case Want::String: return kind == Kind::String;
        case Want::Object:
        case Want::ObsObject:
        case Want::ConfigObject: return kind == Kind::Object;
    }
    return false;
}

class ConfigSax {
public:
    ConfigSax(std::string_view text, Json& root) : m_text(text), m_furthest(text.data()), m_dom(root, false) {}

    // Both iterators made in `parse_config_text` point at this one field.
    const char** furthest() { return &m_furthest; }
    const std::optional<std::string>& error() const { return m_error; }

    bool null() { return check(Kind::Null, "") && m_dom.null(); }
    bool boolean(bool v) { return check(Kind::Bool, v ? "`true`" : "`false`") && m_dom.boolean(v); }
    bool number_integer(Json::number_integer_t v) {
        const std::string shown = "`" + std::to_string(v) + "`";
        if (!check(Kind::Signed, shown)) return false;
        // The type check comes first; only an integer of the right type gets the range check. For
        // example, `-1` at "port" reads "invalid value: integer `-1`, expected an integer from 0
        // to 65535".
        if (current_want() == Want::Port && (v < 0 || v > 65535)) return fail_value(shown);
        return m_dom.number_integer(v);
    }
    bool number_unsigned(Json::number_unsigned_t v) {
        const std::string shown = "`" + std::to_string(v) + "`";
        if (!check(Kind::Unsigned, shown)) return false;
        if (current_want() == Want::Port && v > 65535) return fail_value(shown);
        return m_dom.number_unsigned(v);
    }
    bool number_float(Json::number_float_t v, const std::string& text) {
        return check(Kind::Float, "`" + text + "`") && m_dom.number_float(v, text);
    }
    // The string shown in a message is cut to 60 and JSON-quoted. It appears only when the type is
    // wrong and the value is not a secret.
    bool string(std::string& v) { return check(Kind::String, json_dump(Json(utf8_cut(v, 60)))) && m_dom.string(v); }
    bool binary(Json::binary_t& v) { return check(Kind::Binary, "") && m_dom.binary(v); }

    bool start_object(std::size_t n) {
        if (!check(Kind::Object, "") || !check_depth()) return false;
        // Only the root object and an object directly at the root's "obs" key get a known scope.
        // Objects inside "plugins" or anywhere deeper are Other, where no key is checked.
        Scope scope = Scope::Other;
        if (m_stack.empty()) {
            scope = Scope::Config;
        } else if (m_stack.back().is_object && m_stack.back().scope == Scope::Config && m_stack.back().key == "obs") {
            scope = Scope::Obs;
        }
        // The frame is pushed after `check`, so the object's own type is checked against its
        // parent's key.
        m_stack.push_back({scope, true, {}, {}});
        return m_dom.start_object(n);
    }
    bool start_array(std::size_t n) {
        if (!check(Kind::Array, "") || !check_depth()) return false;
        m_stack.push_back({Scope::Other, false, {}, {}});
        return m_dom.start_array(n);
    }
    bool end_object() {
        m_stack.pop_back();
        return m_dom.end_object();
    }
    bool end_array() {
        m_stack.pop_back();
        return m_dom.end_array();
    }
    bool key(std::string& k) {
        Frame& frame = m_stack.back();
        // `seen` lives in the frame, so one known name may appear once in each object.
        if (wanted(frame.scope, k) != Want::Anything) {
            for (const auto& seen : frame.seen) {
                if (seen == k) return fail("duplicate field `" + k + "`");
            }
            frame.seen.push_back(k);
        }
        // The key is kept so that the value after it is checked against it.
        frame.key = k;
        return m_dom.key(k);
    }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& last_token, const Exception& ex) {
        std::string what = ex.what();
        // Drops the library's "[json.exception.…] " prefix and keeps the rest of its message.
        if (auto pos = what.find("] "); what.rfind("[json.exception.", 0) == 0 && pos != std::string::npos) {
            what.erase(0, pos + 2);
        }
        // A complete value followed by more text fails here because the parse is strict. The
        // message uses this code's own position instead of the library's.
        if (what.find("; expected end of input") != std::string::npos) {
            m_error = "trailing characters at " + line_column(position);
            return false;
        }
        // The reader quotes the text it choked on; that may be part of a password or a token.
        const std::string quoted = "; last read: '" + last_token + "'";
        if (auto pos = what.find(quoted); pos != std::string::npos) what.erase(pos, quoted.size());
        m_error = what;
        return false;
    }

private:
    Want current_want() const {
        // An empty stack means the value is the whole document, which must be the Config object.
        // Values in arrays may be anything.
        if (m_stack.empty()) return Want::ConfigObject;
        const Frame& frame = m_stack.back();
        if (!frame.is_object) return Want::Anything;
        return wanted(frame.scope, frame.key);
    }

    // `shown` is how the value reads in a message (`7652.5`, "text"); empty for kinds without one.
    bool check(Kind kind, const std::string& shown) {
        const Want want = current_want();
        if (fits(want, kind)) return true;
        std::string description = kind_text(kind);
        // The value of a secret stays out of a message that the window shows.
        if (!shown.empty() && !holds_secret()) description += " " + shown;
        // Numbers pass `true` so that `fail` can move the position back onto the number.
        return fail("invalid type: " + description + ", expected " + want_text(want), is_number(kind));
    }

    // Writing the file back walks nested values recursively; a file nested thousands deep must not
    // be able to exhaust the stack on the next save.
    bool check_depth() {
        if (m_stack.size() < kMaxDepth) return true;
        return fail("recursion limit exceeded");
    }

    bool fail_value(const std::string& shown) {
        return fail("invalid value: integer " + shown + ", expected " + want_text(Want::Port), true);
    }

    // Covers obs.password and the top-level accountToken, whose values must stay out of messages.
    bool holds_secret() const {
        if (m_stack.empty() || !m_stack.back().is_object) return false;
        const Frame& frame = m_stack.back();
        return (frame.scope == Scope::Obs && frame.key == "password") ||
               (frame.scope == Scope::Config && frame.key == "accountToken");
    }

    bool fail(std::string message, bool number = false) {
        // `read` counts the characters the reader has taken.
        std::size_t read = static_cast<std::size_t>(m_furthest - m_text.data());
        // A number is known to end only once the reader has taken the character after it (unless
        // the text ended); the position names the number itself.
        if (number && read > 0) {
            const char last = m_text[read - 1];
            const bool part_of_number = (last >= '0' && last <= '9') || last == '.' || last == 'e' || last == 'E' ||
                                        last == '+' || last == '-';
            // For example, with `{"port": 70000}` the reader has taken the `}` when the check
            // fails, so `read` is 15. `}` is not part of a number, so `read` becomes 14, and the
            // message names column 14, the number's last `0`.
            if (!part_of_number) --read;
        }
        m_error = std::move(message) + " at " + line_column(read);
        return false;
    }

    // Line and column (both from 1) of the last character read, given how many were read.
    std::string line_column(std::size_t read) const {
        // Points at the last character read, clamped to the text; before any read it is the first
        // character.
        const std::size_t index = read == 0 ? 0 : std::min(read, m_text.size()) - 1;
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < index && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        // The column counts bytes, not characters, so a line with multi-byte UTF-8 before the
        // point shows a larger column.
        return "line " + std::to_string(line) + ", column " + std::to_string(index - line_start + 1);
    }

    std::string_view m_text;
    const char* m_furthest;
    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    std::vector<Frame> m_stack;
    std::optional<std::string> m_error;
};

// The nearest 32-bit float; values beyond its range are held at the largest finite one, so that the
// file written back stays readable.
float to_f32(double x) {
    if (x >= static_cast<double>(FLT_MAX)) return FLT_MAX;
    if (x <= -static_cast<double>(FLT_MAX)) return -FLT_MAX;
    return static_cast<float>(x);
}

// The range was checked in the SAX pass, so the cast to 16 bits never truncates, and a signed
// value here is never negative.
uint16_t to_port(const Json& v) {
    return static_cast<uint16_t>(v.is_number_unsigned() ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<int64_t>()));
}

ObsConfig obs_from(const Json& object) {
    ObsConfig obs;
    // The SAX pass already checked the types of the known members, so these conversions cannot
    // fail. Every other member is kept as it was.
    for (const auto& [key, value] : object.items()) {
        if (key == "enabled") {
            obs.enabled = value.get<bool>();
        } else if (key == "url") {
            obs.url = value.get<std::string>();
        } else if (key == "password") {
            obs.password = value.get<std::string>();
        } else {
            obs.other[key] = value;
        }
    }
    return obs;
}

}  // namespace

Result<Config> parse_config_text(std::string_view text) {
    // The JSON reader would skip a byte-order mark silently; the file format has none.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return make_error("unexpected byte-order mark at line 1, column 1");

    Json root;
    ConfigSax sax(text, root);
    TrackingIterator first(text.data(), sax.furthest());
    TrackingIterator last(text.data() + text.size(), sax.furthest());
    bool ok = false;
    try {
        // Strict mode makes the reader require the whole text to be one value, so trailing text is
        // an error.
        ok = Json::sax_parse(first, last, &sax, nlohmann::detail::input_format_t::json, /*strict=*/true);
    } catch (const std::exception& e) {
        // Any exception that escapes the reader or the callbacks becomes the error text, instead
        // of leaving the function.
        return make_error(e.what());
    }
    // A failure with no message of its own is reported as "not a JSON object".
    if (!ok || !root.is_object()) return make_error(sax.error().value_or("not a JSON object"));

    Config config;
    // Null and wrong types for known keys were refused in the SAX pass, so each `get` here matches
    // the value. For "uiScale", integers are also read as doubles.
    for (const auto& [key, value] : root.items()) {
        if (key == "port") {
            config.port = to_port(value);
        } else if (key == "obs") {
            config.obs = obs_from(value);
        } else if (key == "plugins") {
            config.plugins = value;
        } else if (key == "skin") {
            config.skin = value.get<std::string>();
        } else if (key == "uiScale") {
            config.ui_scale = to_f32(value.get<double>());
        } else if (key == "reduceMotion") {
            config.reduce_motion = value.get<bool>();
        } else if (key == "accountToken") {
            config.account_token = value.get<std::string>();
        } else {
            // Unknown top-level keys are kept as JSON, so they can be compared and copied through
            // `config_keys`.
            config.other[key] = value;
        }
    }
    return config;
}

}  // namespace quorrel
