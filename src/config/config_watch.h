#pragma once
// config.json stays the truth while the program runs: a user may write rules into it by hand, as
// the window has no editor for them. The watch looks at the file once a second (its metadata only;
// no busy polling), takes a change in (config_refresh) and then tells its owner, who restarts what
// the change concerns, as the window's own saves do.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "config/config.h"
#include "util/result.h"

namespace quorrel {

class ConfigWatch {
public:
    // Runs on the watch's thread after each look at the file that found outside changes taken in
    // since the last call (also those that a save took in, and a plugin's change whose own save
    // failed that a later save wrote: see config_outside_marks).
    using OnChange = std::function<void()>;

    // Starts the thread ("config"); fails with the system's text when it cannot be started.
    static Result<std::unique_ptr<ConfigWatch>> start(ConfigStore store, OnChange on_change,
                                                      std::chrono::milliseconds interval = std::chrono::seconds(1));
    ~ConfigWatch();  // stop()
    ConfigWatch(const ConfigWatch&) = delete;
    ConfigWatch& operator=(const ConfigWatch&) = delete;

    // Ends the thread and joins it; after it returns, `on_change` never runs again.
    void stop();

private:
    ConfigWatch() = default;
    void run(ConfigStore store, OnChange on_change, std::chrono::milliseconds interval);

    std::stop_source m_stop;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::thread m_thread;
};

}  // namespace quorrel
