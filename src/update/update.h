#pragma once
// The self-updater. A check asks the product website (fixed when the program is built) for its
// update manifest and compares the published version with ours; applying an update downloads the
// new program file, verifies its SHA-256, swaps it in place of the running file through two
// sibling files, and has the new program started with the same arguments once this one has shut
// down in order. Every outcome is kept in one program-wide UpdateState that the window reads each
// frame.
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "util/channel.h"
#include "util/result.h"

namespace quorrel {

// The version this program reports and compares against the website's.
inline constexpr const char* k_current_version = QUORREL_VERSION;

struct UpdateManifest {
    std::string version;
    std::string url;
    std::string sha256;  // 64 lower-case hexadecimal digits
};

enum class UpdateStatus { Idle, Checking, UpToDate, Available, Installing, Failed };

struct UpdateState {
    UpdateStatus status = UpdateStatus::Idle;
    UpdateManifest manifest;  // when Available
    std::string error;        // when Failed
};

// A copy of the program-wide state (the window calls this every frame; it never waits long).
UpdateState update_state();

class TaskPool;

// Checks the website. Returns Available (with a newer version's manifest), UpToDate or Failed (with
// the error text), and stores the same value in the program-wide state. Blocks up to 15 s, less
// when `cancel` fires.
UpdateState check_for_update(std::stop_token cancel = {});

// What start-up starts after an orderly shutdown once an update is in place: the new program file
// with this process's arguments (without the program name).
struct UpdateRestart {
    std::string program;
    std::vector<std::string> arguments;
};

// Downloads, verifies and installs the update in place of the running program file, then asks
// for the restart: the window closes, the program shuts down in order, and start-up's last step
// starts the new program (update_take_restart). Returns nothing on success, else the error text
// (also stored as Failed). `cancel` ends the download early.
std::optional<std::string> apply_update(const UpdateManifest& manifest, std::stop_token cancel = {});

// True once an installed update waits for the program to close (the window closes itself).
bool update_restart_requested();
// Takes the restart request, if any; start-up calls it after its shutdown.
std::optional<UpdateRestart> update_take_restart();
// Starts the new program with QUORREL_UPDATED=1 added to this process's environment; the working
// folder is inherited. Fails with the system's text.
Status start_updated_program(const UpdateRestart& restart);

// Body of start-up's background check: one check; its outcome lives on only in the program-wide
// state. `cancel` ends it early when the program shuts down.
void startup_update_check_thread(std::stop_token cancel = {});

// Bodies of the window's "Check now" and "Update and restart" jobs. Each sends one notice to the
// window (a send to a window that has gone is dropped); a successful install sends none, as the
// window then closes for the restart.
void update_check_thread(Sender<std::string> notices, std::stop_token cancel = {});
void update_apply_thread(Sender<std::string> notices, UpdateManifest manifest, std::stop_token cancel = {});

// Queue those jobs on the window's job pool, each with its own sender of the notice channel.
// Fails when the pool refuses the job.
Status spawn_update_check_thread(TaskPool& jobs, const Sender<std::string>& notices);
Status spawn_update_apply_thread(TaskPool& jobs, const Sender<std::string>& notices, const UpdateManifest& manifest);

// The notice "Check now" sends for a check's outcome.
std::string update_check_notice(const UpdateState& outcome);

// The "--update" command-line mode: checks, installs a newer version and starts it, and otherwise
// writes exactly one line on standard error: "update to {} failed: {}", "version 0.4.17 is the
// latest" or "update check failed: {}". The caller then ends the process with exit code 0.
void run_update_mode();

// Start-up's removal of the old program file a previous update left behind (X.old.exe next to the
// running program file). Every failure (no such file, in use, no permission) is ignored. Start-up
// calls it after its post-update wait, in every mode.
void remove_old_program_file();

// The sibling of a program file with its extension replaced by `extension` ("new.exe", "old.exe"):
// X.exe gives X.new.exe; a file without an extension gets it added (quorrel-desktop gives
// quorrel-desktop.new.exe).
std::string program_sibling(const std::string& program_path, const std::string& extension);

}  // namespace quorrel
