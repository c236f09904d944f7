/*
 * Starts the dbd reader. It registers the sample-picture action, marks the plugin as waiting for
 * the game, then runs the reader loop on one worker. The folder is captured before the context is
 * moved into the worker. DbdPlugin::start passes default reader options.
 */
#include "plugins/dbd/dbd_plugin.h"

#include <memory>

#include "plugins/dbd/sample_picture.h"
#include "plugins/workers.h"

namespace quorrel {

Result<StopHandle> DbdPlugin::start(PluginContext context) const { return dbd_start(std::move(context), {}); }

Result<StopHandle> dbd_start(PluginContext context, DbdReaderOptions options) {
    register_action(context, kDbdSampleActionName, [folder = context.config_folder](Json argument) {
        return dbd_save_sample_picture(folder, argument);
    });
    bus_set_status(context.bus, context.id, true, "waiting for the game");
    return start_one_worker("dbd", [context = std::move(context), options](StopFlag stop) {
        dbd_reader_loop(context, std::move(stop), options);
    });
}

}  // namespace quorrel
