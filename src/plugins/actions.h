#pragma once
// Named actions of plugins (the buttons on a plugin's card), shared by the host and every plugin
// context. Handlers may be called from any thread, more than once at a time, and may block.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace quorrel {

using ActionHandler = std::function<Result<Json>(Json argument)>;

struct PluginAction {
    std::string name;
    std::shared_ptr<const ActionHandler> handler;
};

void remove_actions_named(std::vector<PluginAction>& actions, const std::string& name);

class ActionRegistry {
public:
    ActionRegistry();
    // Registering a name again replaces the old action and moves it to the end of the list.
    void register_action(const std::string& plugin_id, const std::string& name, ActionHandler handler) const;
    void remove_plugin(const std::string& plugin_id) const;
    std::vector<std::string> names(const std::string& plugin_id) const;
    // The first action of that name, or none.
    std::shared_ptr<const ActionHandler> find(const std::string& plugin_id, const std::string& name) const;

private:
    struct Shared {
        std::mutex mutex;
        std::map<std::string, std::vector<PluginAction>> actions;
    };
    std::shared_ptr<Shared> m_shared;
};

}  // namespace quorrel
