// The status hook most log plugins use: "reading {file name}" once a file is opened.
#include <memory>

#include "plugins/plugin.h"
#include "plugins/tail/tail.h"
#include "text/utf8.h"

namespace quorrel {

TailStatusHook tail_status_reading_path(const PluginContext& context) {
    auto owned = std::make_shared<PluginContext>(plugin_context_clone(context));
    return [owned](const std::filesystem::path& path) {
        std::string name = utf8_sanitize(path.filename().native());
        bus_set_status(owned->bus, owned->id, true, "reading " + name);
    };
}

}  // namespace quorrel
