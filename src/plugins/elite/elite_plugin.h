#pragma once
// "elite": reads Elite Dangerous's journal folder. At start the newest journal is read once to
// restore where the commander is, the balance and the combat rank (publishing nothing); then the
// "elite" tail worker follows the newest journal for live events and jumps, and the
// "elite-status" thread reads Status.json every 2 s for the current balance.
#include <chrono>
#include <filesystem>
#include <memory>

#include "plugins/catalogue_info.h"
#include "plugins/elite/elite_state.h"
#include "plugins/tail/tail.h"

namespace quorrel {

class ElitePlugin : public CataloguePlugin {
public:
    ElitePlugin() : CataloguePlugin("elite") {}
    Json default_settings() const override;
    // Never fails: a folder without journals only leaves "waiting for journals in {folder}".
    Result<StopHandle> start(PluginContext context) const override;
};

// The names the game gives its journals: "Journal.2024-04-02T153158.01.log".
inline constexpr const char* kEliteJournalPattern = R"(^Journal\..*\.log$)";

inline constexpr std::chrono::milliseconds kEliteStatusInterval{2000};

// The "journalDir" setting when it is a non-empty text (as it stands), else the usual folder.
std::filesystem::path elite_journal_folder(const Json& settings);

// Reads `journal` whole and applies each line to the state without publishing anything. A file
// that cannot be read leaves the state as it was and gives the error.
Status elite_replay_journal(const std::filesystem::path& journal, EliteShared& shared);

// The handler the tail worker calls per line: applies and publishes the line, then sets the
// statistics (for every line, also one that changes nothing).
LineHandler elite_journal_handler(PluginContext context, std::shared_ptr<EliteShared> shared);

// Sets "reading journal" (ok) each time the worker opens a journal; its name is not shown.
TailStatusHook elite_status_hook(PluginContext context);

// The "elite-status" thread body: polls Status.json at once and then every `interval` until the
// control channel delivers a message or loses its sender.
void elite_status_thread(ControlReceiver control, std::filesystem::path status_file,
                         std::shared_ptr<EliteShared> shared, Bus bus, std::string plugin_id,
                         std::chrono::milliseconds interval);

}  // namespace quorrel
