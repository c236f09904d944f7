// Linked into the program only by test builds (see load_config).
#include <chrono>
#include <thread>

#include "config/config_files.h"
#include "platform/log.h"

namespace quorrel {

void config_save_loop(const ConfigStore& store) {
    // The same save the window makes when a plugin is turned on or off, with a counter so that a
    // test can tell the states apart and see that saves went on.
    const std::string id = "save-loop";
    const Json defaults = Json{{"enabled", false}, {"saves", 0}};
    const Json saved = plugin_settings(store, id, defaults)["saves"];
    uint64_t saves = saved.is_number_unsigned() ? saved.get<uint64_t>() : 0;
    for (;;) {
        ++saves;
        Status status =
            update_plugin_settings(store, id, defaults, Json{{"enabled", saves % 2 == 1}, {"saves", saves}});
        if (!status) {
            log_line(status.error());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

}  // namespace quorrel
