// Where a log plugin's tail worker finds its file: a fixed path, or the newest match of a folder.
#include <re2/re2.h>

#include "plugins/tail/tail.h"
#include "text/utf8.h"

namespace quorrel {

LogSource tail_source_fixed(std::filesystem::path path) {
    return [path = std::move(path)]() -> LogLook { return path; };
}

LogSource tail_source_newest(std::filesystem::path folder, Pattern regex) {
    return [folder = std::move(folder), regex = std::move(regex)]() -> LogLook {
        if (!regex) return std::nullopt;
        const re2::RE2& compiled = *regex;
        return newest_folder_entry_look(folder, TailEntryKind::File, [&compiled](const std::string& name) {
            return re2::RE2::PartialMatch(name, compiled);
        });
    };
}

std::optional<std::filesystem::path> newest_matching_file(const std::filesystem::path& folder, const re2::RE2& regex) {
    return newest_folder_entry(folder, TailEntryKind::File,
                               [&regex](const std::string& name) { return re2::RE2::PartialMatch(name, regex); });
}

std::optional<std::filesystem::path> newest_folder_entry(const std::filesystem::path& folder, TailEntryKind kind,
                                                         const std::function<bool(const std::string& name)>& accept) {
    return newest_folder_entry_look(folder, kind, accept).file;
}

namespace {

LogLook cannot_list(const std::filesystem::path& folder, const std::error_code& ec) {
    return LogLook::blind_look("cannot list " + utf8_sanitize(folder.native()) + ": " + ec.message());
}

}  // namespace

LogLook newest_folder_entry_look(const std::filesystem::path& folder, TailEntryKind kind,
                                 const std::function<bool(const std::string& name)>& accept) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        // Missing, or a file where the folder should be: no log yet. Anything else (no permission,
        // a loop of links) may hide a log that is there.
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return std::nullopt;
        return cannot_list(folder, ec);
    }
    std::optional<fs::path> best;
    fs::file_time_type best_time;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return cannot_list(folder, ec);
        const fs::directory_entry& entry = *it;
        // Links are never followed (they could lead anywhere), nor are special files (FIFOs,
        // sockets, devices).
        std::error_code entry_ec;
        fs::file_status status = entry.symlink_status(entry_ec);
        if (entry_ec) continue;
        if (kind == TailEntryKind::File ? !fs::is_regular_file(status) : !fs::is_directory(status)) continue;
        if (accept && !accept(utf8_sanitize(entry.path().filename().native()))) continue;
        fs::file_time_type written = entry.last_write_time(entry_ec);
        if (entry_ec) continue;
        if (!best || written >= best_time) {
            best = entry.path();
            best_time = written;
        }
    }
    return best;
}

}  // namespace quorrel
