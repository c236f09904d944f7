#include "update/update.h"

#include <openssl/sha.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "net/http_client.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/program.h"
#include "platform/thread.h"
#include "update/update_site.h"
#include "update/version.h"
#include "util/hex.h"

namespace quorrel {

namespace {

// Never destroyed: detached update threads may still read it while the process ends.
struct SharedState {
    std::mutex mutex;
    UpdateState value;
};
SharedState& shared() {
    static SharedState* state = new SharedState();
    return *state;
}

void set_state(UpdateState value) {
    std::lock_guard lock(shared().mutex);
    shared().value = std::move(value);
}

UpdateState make_status(UpdateStatus status) { return UpdateState{status, {}, {}}; }
UpdateState make_failed(std::string error) { return UpdateState{UpdateStatus::Failed, {}, std::move(error)}; }

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string to_lower_hex(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is the useful part.
std::string parse_error_text(const std::string& what) {
    if (!what.empty() && what.front() == '[') {
        size_t close = what.find("] ");
        if (close != std::string::npos) return what.substr(close + 2);
    }
    return what;
}

UpdateState check_outcome(const std::string& base) {
    auto reply = http_get(base + "/api/desktop/latest", std::chrono::milliseconds(k_manifest_timeout_ms),
                          k_manifest_max_bytes, HttpRedirects::HttpsOnly);
    if (!reply) return make_failed(reply.error());
    if (reply->status < 200 || reply->status > 299)
        return make_failed("the site answered HTTP " + std::to_string(reply->status));

    Json document;
    try {
        document = Json::parse(reply->body);
    } catch (const std::exception& e) {
        return make_failed(parse_error_text(e.what()));
    }
    // An invalid manifest is not an error for the user: there is simply nothing to install.
    auto manifest = validate_manifest(document, base);
    if (!manifest) return make_status(UpdateStatus::UpToDate);
    auto published = parse_version(manifest->version);
    auto current = parse_version(k_current_version);
    if (published && current && is_newer_version(*published, *current))
        return UpdateState{UpdateStatus::Available, std::move(*manifest), {}};
    return make_status(UpdateStatus::UpToDate);
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string folder_of(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

std::string apply_with_program(const UpdateManifest& manifest, const Result<std::string>& program_path) {
    set_state(make_status(UpdateStatus::Installing));
    std::string error;
    if (!program_path) {
        error = program_path.error();
    } else if (auto arguments = self_arguments(); !arguments) {
        error = arguments.error();
    } else if (auto started = install_update(manifest, *program_path, *arguments); !started) {
        error = started.error();
    } else {
        // The new program is running; it waits for this one to end before touching the files.
        exit_process(0);
    }
    set_state(make_failed(error));
    return error;
}

}  // namespace

std::string program_sibling(const std::string& program_path, const std::string& extension) {
    std::filesystem::path p(program_path);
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
    return UpdateManifest{*version, *url, to_lower_hex(*sha256)};
}

UpdateState update_state() {
    std::lock_guard lock(shared().mutex);
    return shared().value;
}

UpdateState check_for_update_at(const std::string& base) {
    set_state(make_status(UpdateStatus::Checking));
    UpdateState outcome = check_outcome(base);
    set_state(outcome);
    return outcome;
}

UpdateState check_for_update() { return check_for_update_at(QUORREL_SITE_BASE); }

Result<long> install_update(const UpdateManifest& manifest, const std::string& program_path,
                            const std::vector<std::string>& arguments) {
    auto reply = http_get(manifest.url, std::chrono::milliseconds(k_download_timeout_ms), k_download_max_bytes,
                          HttpRedirects::HttpsOnly);
    if (!reply) return make_error(reply.error());
    if (reply->status < 200 || reply->status > 299)
        return make_error("the download answered HTTP " + std::to_string(reply->status));
    if (sha256_hex(reply->body) != manifest.sha256)
        return make_error("the download does not match the published checksum; nothing was changed");

    const std::string new_file = program_sibling(program_path, "new.exe");
    const std::string old_file = program_sibling(program_path, "old.exe");
    // The new file gets the program's own mode (it must stay executable) and reaches the disk before
    // any rename, so a crash mid-swap never leaves an empty or unrunnable program file.
    if (auto written = write_file_with_mode_of(new_file, reply->body, program_path); !written)
        return make_error("could not save the update next to the app: " + written.error());
    reply->body.clear();
    reply->body.shrink_to_fit();

    (void)remove_file(old_file);  // usually absent
    if (auto moved = rename_file(program_path, old_file); !moved) return make_error(moved.error());
    if (auto placed = rename_file(new_file, program_path); !placed) {
        (void)rename_file(old_file, program_path);
        return make_error(placed.error());
    }
    (void)sync_folder(folder_of(program_path));

    auto started = spawn_process(program_path, arguments, SpawnOptions{{{"QUORREL_UPDATED", "1"}}, {}, {}});
    if (!started) return make_error(started.error());
    return *started;
}

std::string apply_update(const UpdateManifest& manifest) { return apply_with_program(manifest, self_exe_path()); }

std::string update_mode_line_at(const std::string& base) {
    UpdateState outcome = check_for_update_at(base);
    switch (outcome.status) {
        case UpdateStatus::Available: {
            std::string error = apply_with_program(outcome.manifest, self_exe_path());
            return "update to " + outcome.manifest.version + " failed: " + error;
        }
        case UpdateStatus::Failed:
            return "update check failed: " + outcome.error;
        default:
            return std::string("version ") + k_current_version + " is the latest";
    }
}

void run_update_mode() { log_line(update_mode_line_at(QUORREL_SITE_BASE)); }

void remove_old_program_file() {
    auto program = self_exe_path();
    if (!program) return;
    (void)remove_file(program_sibling(*program, "old.exe"));
}

void startup_update_check_thread() { (void)check_for_update(); }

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

void update_check_thread(Sender<std::string> notices) { notices.send(update_check_notice(check_for_update())); }

void update_apply_thread(Sender<std::string> notices, UpdateManifest manifest) {
    std::string error = apply_update(manifest);
    notices.send("Update failed: " + error);
}

Status spawn_update_check_thread(const Sender<std::string>& notices) {
    auto thread = spawn_thread("", [notices]() { update_check_thread(notices); });
    if (!thread) return make_error(thread.error());
    thread->detach();
    return success();
}

Status spawn_update_apply_thread(const Sender<std::string>& notices, const UpdateManifest& manifest) {
    auto thread = spawn_thread("", [notices, manifest]() { update_apply_thread(notices, manifest); });
    if (!thread) return make_error(thread.error());
    thread->detach();
    return success();
}

}  // namespace quorrel
