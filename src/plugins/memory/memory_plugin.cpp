/*
 * Loads the signature files of the config folder's "memory" subfolder once, logs any load errors,
 * and starts a scan when at least one signature loaded. The scan also gets the errors. With no
 * valid signature it only sets the status and returns a default StopHandle, so start succeeds with
 * no worker running.
 */
#include "plugins/memory/memory_plugin.h"

#include "plugins/memory/scanner.h"
#include "plugins/memory/signature.h"
#include "plugins/workers.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// The separator goes only between lines; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += separator;
        out += line;
    }
    return out;
}

}  // namespace

Json MemoryPlugin::default_settings() const { return Json{{"enabled", false}}; }

Result<StopHandle> MemoryPlugin::start(PluginContext context) const {
    const std::filesystem::path folder = context.config_folder / "memory";
    SignatureLoad load = memory_load_signatures(folder);
    if (!load.errors.empty()) log_plugin_error(context.id, "bad signatures: " + joined(load.errors, " | "));
    // Valid signatures start the scan even when other files were refused.
    if (!load.signatures.empty()) {
        auto worker =
            memory_start_scan(plugin_context_clone(context), std::move(load.signatures), std::move(load.errors));
        if (!worker) return make_error(worker.error());
        return stop_one_channel_worker(std::move(worker).value());
    }
    // The status is false when files were refused and none loaded, true when the folder simply
    // holds no signatures.
    if (!load.errors.empty()) {
        bus_set_status(context.bus, context.id, false, "bad signatures: " + joined(load.errors, " | "));
    } else {
        bus_set_status(context.bus, context.id, true, "no signatures in " + utf8_sanitize(folder.native()));
    }
    return StopHandle();
}

}  // namespace quorrel
