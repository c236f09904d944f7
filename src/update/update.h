#pragma once
// The self-updater. A check asks the product website (fixed when the program is built) for its
// update manifest and compares the published version with ours; applying an update downloads the
// new program file, verifies its SHA-256, swaps it in place of the running file through two
// sibling files, starts it with the same arguments and ends this process. Every outcome is kept in
// one program-wide UpdateState that the window reads each frame.
#include <string>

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

// Checks the website. Returns Available (with a newer version's manifest), UpToDate or Failed (with
// the error text), and stores the same value in the program-wide state. Blocks up to 15 s.
UpdateState check_for_update();

// Downloads, verifies and installs the update, then starts the new program and ends this process
// with exit code 0. Returns only on failure, with the error text (also stored as Failed).
std::string apply_update(const UpdateManifest& manifest);

// Body of start-up's unnamed background check thread: one check; its outcome lives on only in the
// program-wide state.
void startup_update_check_thread();

// Bodies of the window's "Check now" and "Update and restart" threads. Each sends one notice to
// the window (a send to a window that has gone is dropped).
void update_check_thread(Sender<std::string> notices);
void update_apply_thread(Sender<std::string> notices, UpdateManifest manifest);

// Start those threads detached, each with its own sender of the notice channel. Fails with the
// system's text when no thread can be started.
Status spawn_update_check_thread(const Sender<std::string>& notices);
Status spawn_update_apply_thread(const Sender<std::string>& notices, const UpdateManifest& manifest);

// The notice "Check now" sends for a check's outcome.
std::string update_check_notice(const UpdateState& outcome);

// The "--update" command-line mode: checks, installs a newer version (which starts it and ends
// this process) and otherwise writes exactly one line on standard error:
// "update to {} failed: {}", "version 0.4.17 is the latest" or "update check failed: {}".
// The caller then ends the process with exit code 0.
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
