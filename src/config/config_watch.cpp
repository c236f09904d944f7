#include "config/config_watch.h"

#include "platform/thread.h"

namespace quorrel {

Result<std::unique_ptr<ConfigWatch>> ConfigWatch::start(ConfigStore store, OnChange on_change,
                                                        std::chrono::milliseconds interval) {
    std::unique_ptr<ConfigWatch> watch(new ConfigWatch());
    ConfigWatch* self = watch.get();
    auto thread = spawn_thread("config", [self, store = std::move(store), on_change = std::move(on_change),
                                          interval]() mutable { self->run(store, std::move(on_change), interval); });
    if (!thread) return make_error(thread.error());
    watch->m_thread = std::move(*thread);
    return watch;
}

ConfigWatch::~ConfigWatch() { stop(); }

void ConfigWatch::stop() {
    // The wait below is tied to the stop token: the request wakes it.
    m_stop.request_stop();
    if (m_thread.joinable()) m_thread.join();
}

void ConfigWatch::run(ConfigStore store, OnChange on_change, std::chrono::milliseconds interval) {
    const std::stop_token stop = m_stop.get_token();
    // From 0: changes that a save took in before the thread began are followed at the first look.
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, stop, interval, [] { return false; });
        }
        if (stop.stop_requested()) return;
        config_refresh(store, stop);
        const uint64_t now = config_outside_marks(store).any;
        if (now == seen) continue;
        seen = now;
        if (stop.stop_requested()) return;
        if (on_change) on_change();
    }
}

}  // namespace quorrel
