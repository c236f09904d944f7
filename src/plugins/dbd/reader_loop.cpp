/*
 * Runs the reader thread: each pace interval it captures the game window and hands the picture, or
 * the failed capture, to the rule functions with one DbdReaderState kept across rounds. It then
 * publishes the status, any statistics and the events on the bus.
 */
#include "platform/window_capture.h"
#include "plugins/dbd/reader.h"

namespace quorrel {

std::optional<WindowPicture> dbd_capture_game_window() {
    // Classes are tried in kDbdWindowClasses order, and the first one that yields a picture wins.
    for (const char* window_class : kDbdWindowClasses) {
        if (auto picture = capture_window_picture(kDbdTitlePrefix, window_class)) return picture;
    }
    return std::nullopt;
}

void dbd_reader_loop(PluginContext context, StopFlag stop, DbdReaderOptions options) {
    const std::vector<PerkTemplate> templates = dbd_load_perk_templates();
    DbdReaderState reader;
    const Recogniser recognise = [](const WindowPicture& picture) { return ocr_picture(picture); };
    const auto log_error = [&context](const std::string& message) { log_plugin_error(context.id, message); };
    // The sleep comes first, so the first picture is taken one pace after the thread starts.
    while (!sleep_unless_stopped(*stop, options.pace_seconds)) {
        std::optional<WindowPicture> picture = dbd_capture_game_window();
        DbdPictureOutcome outcome = picture ? dbd_reader_picture(reader, templates, *picture, recognise, log_error)
                                            : dbd_reader_failed_capture(reader, templates);
        picture.reset();
        bus_set_status(context.bus, context.id, true, std::move(outcome.status));
        if (outcome.stats) bus_set_plugin_stats(context.bus, context.id, std::move(outcome.stats));
        emit_plugin_events(context, std::move(outcome.events));
    }
}

}  // namespace quorrel
