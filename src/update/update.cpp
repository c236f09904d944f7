/*
 * Checks for and installs program updates. A check fetches the site's manifest, validates it and
 * compares its version with this build's. Applying an update downloads the program, verifies its
 * SHA-256 and swaps it in through sibling files. One mutex-guarded record holds the latest
 * UpdateState and an optional pending restart; the window polls the state, and start-up takes the
 * restart after its shutdown. The --update mode instead installs and starts the new program at
 * once, and the job wrappers turn outcomes into notices on a channel.
 */
#include "update/update.h"

#include <openssl/sha.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "net/http_client.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/program.h"
#include "platform/task_pool.h"
#include "update/update_site.h"
#include "update/version.h"
#include "util/hex.h"

namespace quorrel {

namespace {

// The one mutex guards both the status and the pending restart. Every reader and writer locks it,
// because check, apply and window calls run on different threads.
struct SharedState {
    std::mutex mutex;
    UpdateState value;
    std::optional<UpdateRestart> restart;
};
SharedState& shared() {
    static SharedState state;
    return state;
}

void set_state(UpdateState value) {
    std::lock_guard lock(shared().mutex);
    shared().value = std::move(value);
}

UpdateState make_status(UpdateStatus status) { return UpdateState{status, {}, {}}; }
UpdateState make_failed(std::string error) { return UpdateState{UpdateStatus::Failed, {}, std::move(error)}; }

// Both letter cases are accepted here; to_lower_hex then folds them so the stored checksum
// compares equal to the lower-case digest from sha256_hex.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string to_lower_hex(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A GET of the manifest or the download; a shutdown ends it early.
Result<HttpResponse> fetch(const std::string& url, long timeout_ms, size_t max_bytes, const std::stop_token& cancel) {
    HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::milliseconds(timeout_ms);
    request.max_body_bytes = max_bytes;
    // The manifest and the download come from the site itself; a redirect may move them on it,
    // never to another server.
    request.redirects = HttpRedirects::HttpsSameHost;
    HttpSendOptions options;
    // The abort callback is installed only when the token can be stopped; a default token has no
    // stop state, so the request then runs to its timeout.
    if (cancel.stop_possible()) options.abort = [cancel] { return cancel.stop_requested(); };
    return http_request(request, options);
}

UpdateState check_outcome(const std::string& base, const std::stop_token& cancel) {
    auto reply = fetch(base + "/api/desktop/latest", k_manifest_timeout_ms, k_manifest_max_bytes, cancel);
    if (!reply) return make_failed(reply.error());
    // Any status outside 2xx becomes Failed, with the numeric code in the text.
    if (reply->status < 200 || reply->status > 299)
        return make_failed("the site answered HTTP " + std::to_string(reply->status));

    auto document = json_parse_with_error(reply->body);
    // A body that is not JSON is reported as Failed, unlike a well-formed but invalid manifest.
    if (!document) return make_failed(document.error());
    // An invalid manifest is not an error for the user: there is simply nothing to install.
    auto manifest = validate_manifest(*document, base);
    if (!manifest) return make_status(UpdateStatus::UpToDate);
    auto published = parse_version(manifest->version);
    auto current = parse_version(k_current_version);
    // If either version string fails to parse, no update is offered and the result is UpToDate.
    if (published && current && is_newer_version(*published, *current))
        return UpdateState{UpdateStatus::Available, std::move(*manifest), {}};
    return make_status(UpdateStatus::UpToDate);
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    // SHA256_DIGEST_LENGTH is 32 bytes, so this gives 64 lower-case hex digits, the same form
    // validate_manifest stores.
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string folder_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// Steps before the swap that need this process: its own file and its arguments. The error text, or
// the restart that the installed update will need.
Result<UpdateRestart> restart_of_this_process() {
    // The program path is looked up before the arguments; the first failure's text is returned.
    auto program = self_exe_path();
    if (!program) return make_error(program.error());
    auto arguments = self_arguments();
    if (!arguments) return make_error(arguments.error());
    return UpdateRestart{*program, *arguments};
}

}  // namespace

std::string program_sibling(const std::string& program_path, const std::string& extension) {
    std::filesystem::path p(program_path);
    // replace_extension adds a dot when the replacement lacks one, so "X.exe" with "new.exe" gives
    // "X.new.exe".
    p.replace_extension(extension);
    return p.string();
}

std::optional<UpdateManifest> validate_manifest(const Json& document, const std::string& base) {
    auto version = json_get_string(document, "version");
    if (!version) return std::nullopt;
    auto url = json_get_string(document, "url");
    if (!url) return std::nullopt;
    auto sha256 = json_get_string(document, "sha256");
    if (!sha256) return std::nullopt;
    if (!parse_version(*version)) return std::nullopt;
    // The download must come from the same website's download path, never from elsewhere.
    if (!url->starts_with(base + "/download/")) return std::nullopt;
    if (url->size() < 4 || !url->ends_with(".exe")) return std::nullopt;
    if (sha256->size() != 64) return std::nullopt;
    for (char c : *sha256)
        if (!is_hex_digit(c)) return std::nullopt;
    // The checksum is stored in lower case so swap_in_update can compare it with a plain string
    // equality.
    return UpdateManifest{*version, *url, to_lower_hex(*sha256)};
}

UpdateState update_state() {
    std::lock_guard lock(shared().mutex);
    // The caller gets a copy, so the lock is held only for the copy itself.
    return shared().value;
}

UpdateState check_for_update_at(const std::string& base, std::stop_token cancel) {
    // Checking stays visible for the whole request; the final outcome then replaces it.
    set_state(make_status(UpdateStatus::Checking));
    UpdateState outcome = check_outcome(base, cancel);
    set_state(outcome);
    return outcome;
}

UpdateState check_for_update(std::stop_token cancel) { return check_for_update_at(QUORREL_SITE_BASE, cancel); }

Status swap_in_update(const UpdateManifest& manifest, const std::string& program_path, std::stop_token cancel) {
    auto reply = fetch(manifest.url, k_download_timeout_ms, k_download_max_bytes, cancel);
    if (!reply) return make_error(reply.error());
    if (reply->status < 200 || reply->status > 299)
        return make_error("the download answered HTTP " + std::to_string(reply->status));
    if (sha256_hex(reply->body) != manifest.sha256)
        return make_error("the download does not match the published checksum; nothing was changed");
    // The site may publish a build for another system; swapping it in would leave an install that
    // cannot start.
    if (!is_program_for_this_system(reply->body)) return make_error("the update is not built for this system");

    // Both sibling names come from the program path, so they live in the same folder and the
    // renames stay within it.
    const std::string new_file = program_sibling(program_path, "new.exe");
    const std::string old_file = program_sibling(program_path, "old.exe");
    // The new file gets the program's own mode (it must stay executable) and reaches the disk before
    // any rename, so a crash mid-swap never leaves an empty or unrunnable program file.
    if (auto written = write_file_with_mode_of(new_file, reply->body, program_path); !written)
        return make_error("could not save the update next to the app: " + written.error());
    // The body can be up to k_download_max_bytes; once it is on disk it is dropped, so that memory
    // is not held through the renames.
    reply->body.clear();
    reply->body.shrink_to_fit();

    (void)remove_file(old_file);  // usually absent
    if (auto moved = rename_file(program_path, old_file); !moved) return make_error(moved.error());
    // The program is moved aside before the new file takes its name. If that second rename fails,
    // the old file is moved back so the program path is not left empty.
    if (auto placed = rename_file(new_file, program_path); !placed) {
        (void)rename_file(old_file, program_path);
        return make_error(placed.error());
    }
    (void)sync_folder(folder_of(program_path));
    return success();
}

Status start_updated_program(const UpdateRestart& restart) {
    auto started = spawn_process(restart.program, restart.arguments, SpawnOptions{{{"QUORREL_UPDATED", "1"}}, {}, {}});
    if (!started) return make_error(started.error());
    return success();
}

Result<long> install_update(const UpdateManifest& manifest, const std::string& program_path,
                            const std::vector<std::string>& arguments) {
    // No cancel token is passed, so this download can only end on its timeout or completion.
    if (auto swapped = swap_in_update(manifest, program_path); !swapped) return make_error(swapped.error());
    auto started = spawn_process(program_path, arguments, SpawnOptions{{{"QUORREL_UPDATED", "1"}}, {}, {}});
    if (!started) return make_error(started.error());
    return *started;
}

std::optional<std::string> apply_update(const UpdateManifest& manifest, std::stop_token cancel) {
    set_state(make_status(UpdateStatus::Installing));
    // The program path is found before any download, so a failure here leaves the files untouched
    // and is stored as Failed like a swap error.
    auto restart = restart_of_this_process();
    Status swapped = restart ? swap_in_update(manifest, restart->program, cancel) : Status(make_error(restart.error()));
    if (!swapped) {
        set_state(make_failed(swapped.error()));
        return swapped.error();
    }
    // The new program starts once this one has shut down (and freed the feed server's port).
    std::lock_guard lock(shared().mutex);
    shared().restart = std::move(*restart);
    return std::nullopt;
}

bool update_restart_requested() {
    std::lock_guard lock(shared().mutex);
    return shared().restart.has_value();
}

std::optional<UpdateRestart> update_take_restart() {
    std::lock_guard lock(shared().mutex);
    // Moving from an optional leaves it engaged, so the reset is what makes a second call return
    // nothing.
    std::optional<UpdateRestart> restart = std::move(shared().restart);
    shared().restart.reset();
    return restart;
}

std::optional<std::string> update_mode_line_at(const std::string& base) {
    // This check runs without a cancel token and also updates the program-wide state.
    UpdateState outcome = check_for_update_at(base);
    switch (outcome.status) {
        case UpdateStatus::Available: {
            // Nothing else runs in this mode: the new program is started at once, and this process
            // ends as soon as the caller returns.
            set_state(make_status(UpdateStatus::Installing));
            auto restart = restart_of_this_process();
            std::string error;
            if (!restart) {
                error = restart.error();
            } else if (auto started = install_update(outcome.manifest, restart->program, restart->arguments);
                       !started) {
                error = started.error();
            } else {
                return std::nullopt;
            }
            // Both failure paths (no restart details, or a failed install) end here with the state
            // set to Failed.
            set_state(make_failed(error));
            return "update to " + outcome.manifest.version + " failed: " + error;
        }
        case UpdateStatus::Failed:
            return "update check failed: " + outcome.error;
        // UpToDate lands here, as would any other status.
        default:
            return std::string("version ") + k_current_version + " is the latest";
    }
}

void run_update_mode() {
    if (auto line = update_mode_line_at(QUORREL_SITE_BASE)) log_line(*line);
}

void remove_old_program_file() {
    auto program = self_exe_path();
    // Without the program's own path, there is no sibling name to remove.
    if (!program) return;
    (void)remove_file(program_sibling(*program, "old.exe"));
}

// The outcome is discarded here; check_for_update has already stored it in the shared state.
void startup_update_check_thread(std::stop_token cancel) { (void)check_for_update(cancel); }

std::string update_check_notice(const UpdateState& outcome) {
    switch (outcome.status) {
        case UpdateStatus::Available:
            return "Version " + outcome.manifest.version + " is available";
        case UpdateStatus::Failed:
            return "Update check failed: " + outcome.error;
        default:
            return "You have the latest version";
    }
}

void update_check_thread(Sender<std::string> notices, std::stop_token cancel) {
    notices.send(update_check_notice(check_for_update(cancel)));
}

void update_apply_thread(Sender<std::string> notices, UpdateManifest manifest, std::stop_token cancel) {
    // A successful apply sends nothing; only the error text becomes a notice.
    if (auto error = apply_update(manifest, cancel)) notices.send("Update failed: " + *error);
}

Status spawn_update_check_thread(TaskPool& jobs, const Sender<std::string>& notices) {
    // The sender and the manifest are captured by value, so each job holds its own copies after
    // the caller returns.
    return jobs.submit([notices](std::stop_token cancel) { update_check_thread(notices, cancel); });
}

Status spawn_update_apply_thread(TaskPool& jobs, const Sender<std::string>& notices, const UpdateManifest& manifest) {
    return jobs.submit([notices, manifest](std::stop_token cancel) { update_apply_thread(notices, manifest, cancel); });
}

}  // namespace quorrel
