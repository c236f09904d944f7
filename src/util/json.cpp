#include "util/json.h"

#include <utility>

namespace quorrel {

namespace {

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is the useful part.
std::string without_exception_prefix(std::string what) {
    if (what.rfind("[json.exception.", 0) == 0) {
        if (auto close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
    }
    return what;
}

// The reader's own DOM builder, with a depth count in front of it: one pass, and a refused text
// never gets past its 129th opening bracket.
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(Json& root) : m_dom(root, /*allow_exceptions=*/false) {}

    const std::optional<std::string>& error() const { return m_error; }

    bool null() { return m_dom.null(); }
    bool boolean(bool v) { return m_dom.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return m_dom.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return m_dom.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const std::string& text) { return m_dom.number_float(v, text); }
    bool string(std::string& v) { return m_dom.string(v); }
    bool binary(Json::binary_t& v) { return m_dom.binary(v); }
    bool key(std::string& k) { return m_dom.key(k); }

    bool start_object(std::size_t n) { return enter() && m_dom.start_object(n); }
    bool start_array(std::size_t n) { return enter() && m_dom.start_array(n); }
    bool end_object() {
        --m_depth;
        return m_dom.end_object();
    }
    bool end_array() {
        --m_depth;
        return m_dom.end_array();
    }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& last_token, const Exception& ex) {
        m_error = without_exception_prefix(ex.what());
        return m_dom.parse_error(position, last_token, ex);
    }

private:
    bool enter() {
        if (m_depth >= k_json_max_depth) {
            m_error = "nesting deeper than " + std::to_string(k_json_max_depth) + " levels";
            return false;
        }
        ++m_depth;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    std::size_t m_depth = 0;
    std::optional<std::string> m_error;
};

}  // namespace

std::string json_dump(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string json_dump_pretty(const Json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Result<Json> json_parse_with_error(std::string_view text) {
    // The reader takes a NUL byte for the end of the text and would accept "{}\0anything"; JSON
    // text never holds one (inside strings it is written \u0000).
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        return make_error("parse error at byte " + std::to_string(nul + 1) + ": a NUL byte");
    Json root;
    DepthLimitedBuilder builder(root);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                             /*strict=*/true);
    } catch (const std::exception& e) {  // the builder reports instead of throwing; this is a backstop
        return make_error(without_exception_prefix(e.what()));
    }
    if (!ok) return make_error(builder.error().value_or("not a JSON value"));
    return root;
}

std::optional<Json> json_parse(std::string_view text) {
    auto parsed = json_parse_with_error(text);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

const Json* json_find(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end()) return nullptr;
    return &*it;
}

std::optional<std::string> json_get_string(const Json& object, std::string_view key) {
    const Json* v = json_find(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> json_get_bool(const Json& object, std::string_view key) {
    const Json* v = json_find(object, key);
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

}  // namespace quorrel
