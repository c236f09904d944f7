/*
 * Starts named threads whose body exceptions are logged instead of ending the program, and reports
 * a failure to create a thread as an error.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "platform/log.h"

namespace quorrel {

void set_current_thread_name(const std::string& name) {
    if (name.empty()) return;
    // Linux limits thread names to 16 bytes including the terminating zero, so longer names are
    // cut to 15.
    std::string cut = name.substr(0, 15);
    pthread_setname_np(pthread_self(), cut.c_str());
}

Result<std::thread> spawn_thread(std::string name, std::function<void()> body) {
    try {
        std::thread t([name, body = std::move(body)]() mutable {
            set_current_thread_name(name);
            try {
                body();
            } catch (const std::exception& e) {
                log_line("[" + (name.empty() ? std::string("thread") : name) + "] ERROR thread failed: " + e.what());
            } catch (...) {
                log_line("[" + (name.empty() ? std::string("thread") : name) + "] ERROR thread failed: unknown exception");
            }
        });
        return t;
    } catch (const std::system_error& e) {
        // std::thread throws system_error when the system cannot create a thread.
        return make_error(e.what());
    }
}

}  // namespace quorrel
