#pragma once
// Every data source and stream feature is a plugin behind this interface. Plugins hold no state:
// the host builds a PluginContext for `start`, and everything that runs afterwards is owned by what
// `start` builds and by the StopHandle it returns.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "config/config.h"
#include "obs/obs_client.h"
#include "plugins/actions.h"
#include "util/json.h"
#include "util/result.h"

namespace quorrel {

enum class PluginKind { Game = 0, Automation = 1, Ai = 2, Core = 3 };

// A one-shot stop: runs its body at most once (later calls do nothing).
class StopHandle {
public:
    StopHandle() = default;
    explicit StopHandle(std::function<void()> body) : m_body(std::move(body)) {}
    void operator()() {
        auto body = std::move(m_body);
        m_body = nullptr;
        if (body) body();
    }

private:
    std::function<void()> m_body;
};

// The plugin's own way to save its settings (defaults, saved settings and patch laid over one
// another, then config.json saved).
struct SettingsHandle {
    std::string plugin_id;
    ConfigStore store;
    Status update(const Json& defaults, const Json& patch) const {
        return update_plugin_settings(store, plugin_id, defaults, patch);
    }
};

struct PluginContext {
    std::filesystem::path config_folder;
    Json settings;  // effective settings: defaults with the saved object laid over them
    Json defaults;
    std::string id;
    Bus bus;
    ObsClient obs;
    SettingsHandle settings_handle;
    ActionRegistry actions;
};

// A full copy for a worker thread: JSON values copied, handles shared.
inline PluginContext plugin_context_clone(const PluginContext& context) { return context; }

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string id() const = 0;
    virtual std::string name() const = 0;
    virtual std::string description() const = 0;
    virtual PluginKind kind() const { return PluginKind::Game; }
    virtual std::vector<std::string> platforms() const { return {}; }
    virtual Json default_settings() const = 0;
    // The regular expression the current game's name must match for this plugin's statistics to
    // reach the feed; none when the plugin has none (or it does not compile).
    virtual Pattern window_title_pattern() const { return nullptr; }
    virtual std::optional<std::string> consent_text() const { return std::nullopt; }
    virtual std::string consent_key() const { return "allowed"; }
    virtual Result<StopHandle> start(PluginContext context) const = 0;
};

using PluginPtr = std::shared_ptr<const Plugin>;

// Compiles a pattern text ("(?i)minecraft"); none when it does not compile.
Pattern compile_pattern(const std::string& text);

// Publishes each object with "source" set to the context's plugin id.
void emit_plugin_events(const PluginContext& context, std::vector<Json> events);

// "[{id}] ERROR {message}" on standard error, one line.
void log_plugin_error(const std::string& plugin_id, const std::string& message);

}  // namespace quorrel

namespace quorrel {
// Registers an action under the context's plugin id (replacing one of the same name).
inline void register_action(const PluginContext& context, const std::string& name, ActionHandler handler) {
    context.actions.register_action(context.id, name, std::move(handler));
}
}  // namespace quorrel
