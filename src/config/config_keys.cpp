/*
 * Compares or copies one setting of two Configs, the setting named by its path of keys. Known
 * top-level keys and the three known `obs` members map onto typed fields. Any other path,
 * including a known name followed by more keys, such as ["port", "x"], goes to the JSON kept for
 * `obs`, `plugins` or the unknown top-level keys, where `value_at` walks the rest of the path.
 * Both functions pick the storage in the same order, so a key names the same place in each.
 */
#include "config/config_keys.h"

namespace quorrel {

namespace {

// The JSON value at `key` of an object member (the plugins, or the unknown keys kept), or of one
// of its objects one level down; none when absent.
const Json* value_at(const Json& root, const ConfigKey& key, std::size_t from) {
    const Json* at = &root;
    for (std::size_t i = from; i < key.size(); ++i) {
        if (!at->is_object()) return nullptr;
        at = json_find(*at, key[i]);
        if (at == nullptr) return nullptr;
    }
    return at;
}

// Two absent values count as the same; an absent value and a present one never do.
bool same_value(const Json* a, const Json* b) { return a == nullptr ? b == nullptr : b != nullptr && *a == *b; }

void copy_value(Json& to, const Json& from, const ConfigKey& key, std::size_t at) {
    // No path is left to name a value inside the member, so nothing is copied.
    if (at >= key.size()) return;
    const Json* source = value_at(from, key, at);
    Json* parent = &to;
    // Walks every key but the last, reaching the object that holds the setting in `to`.
    for (std::size_t i = at; i + 1 < key.size(); ++i) {
        // A path that runs through a non-object in `to` leaves `to` unchanged rather than
        // replacing that value.
        if (!parent->is_object()) return;
        auto found = parent->find(key[i]);
        if (found == parent->end()) {
            // Nothing to take out; a value to put in needs the objects that lead to it.
            if (source == nullptr) return;
            (*parent)[key[i]] = Json::object();
            found = parent->find(key[i]);
        }
        parent = &*found;
    }
    // The last key may land on a non-object in `to`; that value stays untouched as well.
    if (!parent->is_object()) return;
    if (source == nullptr) {
        // A missing source copies the absence: the key is removed, and removing a key the object
        // lacks changes nothing.
        parent->erase(key.back());
    } else {
        (*parent)[key.back()] = *source;
    }
}

}  // namespace

bool config_same_setting(const Config& a, const Config& b, const ConfigKey& key) {
    // An empty path names no setting, so every pair of Configs agrees on it.
    if (key.empty()) return true;
    const std::string& top = key[0];
    if (key.size() == 1) {
        if (top == "port") return a.port == b.port;
        if (top == "skin") return a.skin == b.skin;
        if (top == "uiScale") return a.ui_scale == b.ui_scale;
        if (top == "reduceMotion") return a.reduce_motion == b.reduce_motion;
        if (top == "accountToken") return a.account_token == b.account_token;
    }
    if (top == "obs") {
        // The bare "obs" key covers all four of its parts, the kept unknown members included.
        if (key.size() == 1)
            return a.obs.enabled == b.obs.enabled && a.obs.url == b.obs.url && a.obs.password == b.obs.password &&
                   a.obs.other == b.obs.other;
        const std::string& member = key[1];
        if (member == "enabled") return a.obs.enabled == b.obs.enabled;
        if (member == "url") return a.obs.url == b.obs.url;
        if (member == "password") return a.obs.password == b.obs.password;
        return same_value(value_at(a.obs.other, key, 1), value_at(b.obs.other, key, 1));
    }
    // For the bare "plugins" key, `value_at` returns the whole plugins value, so the entire value
    // is compared.
    if (top == "plugins") return same_value(value_at(a.plugins, key, 1), value_at(b.plugins, key, 1));
    return same_value(value_at(a.other, key, 0), value_at(b.other, key, 0));
}

void config_copy_setting(Config& to, const Config& from, const ConfigKey& key) {
    if (key.empty()) return;
    const std::string& top = key[0];
    const std::string member = key.size() > 1 ? key[1] : std::string();
    // Each typed field matches only a one-key path; longer paths under these names fall through to
    // the unknown keys.
    if (key.size() == 1 && top == "port") {
        to.port = from.port;
    } else if (key.size() == 1 && top == "skin") {
        to.skin = from.skin;
    } else if (key.size() == 1 && top == "uiScale") {
        to.ui_scale = from.ui_scale;
    } else if (key.size() == 1 && top == "reduceMotion") {
        to.reduce_motion = from.reduce_motion;
    } else if (key.size() == 1 && top == "accountToken") {
        to.account_token = from.account_token;
    } else if (top == "obs" && key.size() == 1) {
        to.obs = from.obs;
    } else if (top == "obs" && member == "enabled") {
        to.obs.enabled = from.obs.enabled;
    } else if (top == "obs" && member == "url") {
        to.obs.url = from.obs.url;
    } else if (top == "obs" && member == "password") {
        to.obs.password = from.obs.password;
    } else if (top == "obs") {
        copy_value(to.obs.other, from.obs.other, key, 1);
    } else if (top == "plugins" && key.size() == 1) {
        to.plugins = from.plugins;
    } else if (top == "plugins") {
        copy_value(to.plugins, from.plugins, key, 1);
    } else {
        copy_value(to.other, from.other, key, 0);
    }
}

}  // namespace quorrel
