#pragma once
// The fixed descriptive data of the twenty plugins, in catalogue order. Plugin classes take their
// id, name, description, kind, platforms, pattern and consent from here, so the texts exist once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/plugin.h"

namespace quorrel {

struct PluginInfo {
    std::string id;
    std::string name;
    std::string description;
    PluginKind kind;
    std::vector<std::string> platforms;  // empty: every platform
    std::optional<std::string> pattern;  // game-name pattern text
    std::optional<std::string> consent_text;
    std::string consent_key;
};

const std::vector<PluginInfo>& plugin_infos();
// The entry for `id`; throws std::out_of_range for an unknown id (a programming error).
const PluginInfo& plugin_info(std::string_view id);

// Base class answering the descriptive operations from the table; a plugin class adds
// default_settings and start.
class CataloguePlugin : public Plugin {
public:
    explicit CataloguePlugin(std::string_view id) : m_info(plugin_info(id)) {}
    std::string id() const override { return m_info.id; }
    std::string name() const override { return m_info.name; }
    std::string description() const override { return m_info.description; }
    PluginKind kind() const override { return m_info.kind; }
    std::vector<std::string> platforms() const override { return m_info.platforms; }
    Pattern window_title_pattern() const override {
        return m_info.pattern ? compile_pattern(*m_info.pattern) : nullptr;
    }
    std::optional<std::string> consent_text() const override { return m_info.consent_text; }
    std::string consent_key() const override { return m_info.consent_key; }

private:
    const PluginInfo& m_info;
};

// {"enabled": false}: the default settings of a plugin with no setting of its own.
inline Json plugin_settings_disabled() { return Json{{"enabled", false}}; }

// Stands in for a plugin whose code has not landed yet: complete descriptor, start fails with
// "not built yet".
class NotBuiltPlugin : public CataloguePlugin {
public:
    NotBuiltPlugin(std::string_view id, bool enabled_by_default = false)
        : CataloguePlugin(id), m_enabled(enabled_by_default) {}
    Json default_settings() const override { return Json{{"enabled", m_enabled}}; }
    Result<StopHandle> start(PluginContext) const override { return make_error("not built yet"); }

private:
    bool m_enabled;
};

// The running platform's name, as platform lists spell it.
inline constexpr const char* kRunningPlatform = "linux";

// The catalogue: twenty shared plugin instances in catalogue order.
std::vector<PluginPtr> build_plugin_list();

}  // namespace quorrel
