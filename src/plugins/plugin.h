#pragma once
// Every data source and stream feature is a plugin behind this interface. Plugins hold no state:
// the host builds a PluginContext for `start`, and everything that runs afterwards is owned by what
// `start` builds and by the StopHandle it returns.
#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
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

// What one run of a plugin leaves for the next run of the same plugin when the host restarts it
// for new settings (a save from the window, a hand edit of config.json): the stop puts it in, the
// next start takes it out, so that a restart carries on where the old run stopped instead of
// losing what it had not done yet. A real stop (the plugin turned off, the program shutting down)
// leaves nothing, and a start that does not happen drops what was left.
class PluginHandover {
public:
    PluginHandover() = default;
    // `shutdown` fires when the program begins to shut down while the restart is under way: a
    // stop that lets the work in hand finish then cuts it short, as a real stop does.
    explicit PluginHandover(std::stop_token shutdown) : m_shutdown(std::move(shutdown)) {}

    template <class T>
    void put(std::shared_ptr<T> value) {
        m_value = std::move(value);
    }
    // What the previous run put in, when it was of this type; null otherwise. Taking empties it.
    template <class T>
    std::shared_ptr<T> take() {
        auto* held = std::any_cast<std::shared_ptr<T>>(&m_value);
        std::shared_ptr<T> value = held ? std::move(*held) : nullptr;
        m_value.reset();
        return value;
    }
    bool empty() const { return !m_value.has_value(); }
    const std::stop_token& shutdown() const { return m_shutdown; }

private:
    std::any m_value;  // a std::shared_ptr of the plugin's own type
    std::stop_token m_shutdown;
};

// A one-shot stop: runs its body at most once (later calls do nothing). Calling it is a real stop;
// hand_over is the stop of a restart, which a plugin whose stop was made with_handover may use to
// leave its state for the next start. Any other stop is a real stop either way.
class StopHandle {
public:
    StopHandle() = default;
    explicit StopHandle(std::function<void()> body) {
        if (body) m_body = [body = std::move(body)](PluginHandover*) { body(); };
    }
    // The body gets the handover slot of a restart, or null for a real stop.
    static StopHandle with_handover(std::function<void(PluginHandover*)> body) {
        StopHandle handle;
        handle.m_body = std::move(body);
        return handle;
    }
    void operator()() { run(nullptr); }
    void hand_over(PluginHandover& handover) { run(&handover); }

private:
    void run(PluginHandover* handover) {
        auto body = std::move(m_body);
        m_body = nullptr;
        if (body) body(handover);
    }
    std::function<void(PluginHandover*)> m_body;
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
    // What the previous run of this plugin left when the host restarts it; empty on a plain start.
    PluginHandover handover{};
    // Fires as the program begins to shut down, before the host stops anything: a plugin whose
    // work acts on the outside world (the automations' OBS requests and calls to peers) starts
    // nothing more from then on, even while OBS and the other plugins are still being stopped.
    std::stop_token shutdown{};
};

// A full copy for a worker thread: JSON values copied, handles shared. The handover stays with the
// start that received it.
inline PluginContext plugin_context_clone(const PluginContext& context) {
    PluginContext copy = context;
    copy.handover = PluginHandover();
    return copy;
}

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
