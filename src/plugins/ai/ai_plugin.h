#pragma once
// "ai": the AI helper. Start builds the shared AiState, registers "Recap" (recap on) and "Ask"
// (chat on), writes the status line and starts the thread "ai", which logs every bus event,
// starts recap and answer threads on "game.end" and "chat.command", and reads the screen once per
// interval while the screen reader is on. The stop ends provider calls and OBS waits at once and
// joins the thread, which joins the recap and answer threads it started. A restart for new settings
// hands the session (its log and its bus subscription) to the next run; turning the helper off or
// quitting ends it.
#include <chrono>
#include <string>

#include "plugins/ai/ai_state.h"
#include "plugins/catalogue_info.h"
#include "util/channel.h"

namespace quorrel {

class AiPlugin : public CataloguePlugin {
public:
    AiPlugin() : CataloguePlugin("ai") {}
    Json default_settings() const override;
    Result<StopHandle> start(PluginContext context) const override;
};

// The time between two screen readings: at least 3 s, 10 s when the setting is missing, not a
// number or not above 0; an error when no clock can hold it.
Result<std::chrono::nanoseconds> ai_interval_from_settings(const Json& settings);

struct AiWorkerSetup {
    AiStatePtr state;
    Receiver<EventPtr> events;
    std::chrono::nanoseconds interval{std::chrono::seconds(10)};
    bool recap_on = false;
    bool chat_on = false;
    bool screen_on = false;
};

// The body of the "ai" thread; returns once the state's stop is requested. The setup stays with
// its owner, so that a restart can hand the subscription on once the thread has ended.
void ai_worker_main(AiWorkerSetup& setup);

}  // namespace quorrel
