/*
 * Keeps each plugin's named actions in a mutex-guarded map keyed by plugin id. Lookups return the
 * handler's shared pointer, so the caller runs it outside the lock, and it outlives a later
 * removal of its plugin.
 */
#include "plugins/actions.h"

#include <algorithm>

namespace quorrel {

// Removes every action with that name, not only the first.
void remove_actions_named(std::vector<PluginAction>& actions, const std::string& name) {
    actions.erase(std::remove_if(actions.begin(), actions.end(), [&](const PluginAction& a) { return a.name == name; }),
                  actions.end());
}

ActionRegistry::ActionRegistry() : m_shared(std::make_shared<Shared>()) {}

void ActionRegistry::register_action(const std::string& plugin_id, const std::string& name,
                                     ActionHandler handler) const {
    // Wrapped before locking, so the handler is moved without holding the mutex.
    auto shared_handler = std::make_shared<const ActionHandler>(std::move(handler));
    std::lock_guard lock(m_shared->mutex);
    // A new plugin id gets an empty list here.
    auto& list = m_shared->actions[plugin_id];
    remove_actions_named(list, name);
    list.push_back(PluginAction{name, std::move(shared_handler)});
}

void ActionRegistry::remove_plugin(const std::string& plugin_id) const {
    std::vector<PluginAction> removed;  // handlers are destroyed outside the lock
    {
        std::lock_guard lock(m_shared->mutex);
        auto it = m_shared->actions.find(plugin_id);
        if (it == m_shared->actions.end()) return;
        // Moving the list out lets its handlers be destroyed when `removed` goes out of scope,
        // after the lock is released.
        removed = std::move(it->second);
        m_shared->actions.erase(it);
    }
}

std::vector<std::string> ActionRegistry::names(const std::string& plugin_id) const {
    std::lock_guard lock(m_shared->mutex);
    std::vector<std::string> out;
    auto it = m_shared->actions.find(plugin_id);
    if (it == m_shared->actions.end()) return out;
    for (const auto& a : it->second) out.push_back(a.name);
    return out;
}

std::shared_ptr<const ActionHandler> ActionRegistry::find(const std::string& plugin_id, const std::string& name) const {
    std::lock_guard lock(m_shared->mutex);
    auto it = m_shared->actions.find(plugin_id);
    if (it == m_shared->actions.end()) return nullptr;
    for (const auto& a : it->second)
        if (a.name == name) return a.handler;
    return nullptr;
}

}  // namespace quorrel
