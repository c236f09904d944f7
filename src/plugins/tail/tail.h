#pragma once
// The shared log tail worker. Every log plugin (the user's log rules, Minecraft, Path of Exile, EVE
// Online, Elite Dangerous, Hearthstone) follows its game's text log through it: one thread per
// plugin that reads what the file gained since the last pass, survives the game rotating,
// recreating or truncating the file, and hands each complete new line to the plugin's handler.
//
// The plugin decides which file to follow (`LogSource`), what a line means (`LineHandler`) and what
// status to show when a file is opened (`TailStatusHook`); this module decides everything about
// reading. All three callables run on the worker thread only, one at a time, so their own captured
// state needs no lock; the source is also asked once by the thread that starts the worker, before
// the worker exists, to see whether the log is there yet.
//
// A log that is there when the reader starts is entered at its end: what it held before is not
// replayed. A log that is not there yet (the game has not written it, the folder holds no match) is
// read from its first line when it appears, as is every later file, since all of it is new.
//
// The file followed is held open between passes. When the source turns to another file (the game
// renamed a new log over the old one, renamed the old one away, or started a newer log in the
// folder), what the old file gained since the last pass is read to its end first, then the new
// file from its first line: every line once, in order. A log rewritten in place (emptied and
// written again, to any length) no longer holds the bytes read before the position, and is read
// again from its first line; lines written into a log cut in place before the pass came are gone
// with the cut.
//
//     auto spec = tail_spec_with_status(tail_spec_new(tail_source_fixed(path), handler), hook);
//     TailHandle handle = spawn_tail(std::move(spec), context.id);
//     return stop_one_channel_worker(std::move(handle));
//
// or, for a plugin whose restart for new settings carries on reading where the old run stopped
// (lines written just before the restart are then read by the new run, with its new handler):
//
//     return start_tail(std::move(spec), context.id, context.handover);
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus.h"
#include "plugins/workers.h"

namespace re2 {
class RE2;
}

namespace quorrel {

struct PluginContext;
class ReadOnlyFile;

// What one look of a source finds: the file to follow now, or none when there is nothing to follow.
// A source that cannot tell (its folder is there but cannot be listed) says why in `blind`: such a
// look is no sign that the log is missing, so a log found later is not taken for a new one.
struct LogLook {
    LogLook() = default;
    LogLook(std::nullopt_t) {}
    LogLook(std::filesystem::path path) : file(std::move(path)) {}
    LogLook(std::optional<std::filesystem::path> path) : file(std::move(path)) {}
    static LogLook blind_look(std::string why) {
        LogLook look;
        look.blind = std::move(why);
        return look;
    }
    friend bool operator==(const LogLook&, const LogLook&) = default;

    std::optional<std::filesystem::path> file;
    std::optional<std::string> blind;
};

// Called once per pass (and once as the worker starts).
using LogSource = std::function<LogLook()>;
// Called once per complete non-empty line: the line as UTF-8 (without its line break and without one
// trailing carriage return) and the path of its file.
using LineHandler = std::function<void(const std::string& line, const std::filesystem::path& path)>;
// Called with the path each time the worker opens a file (the first and every later one).
using TailStatusHook = std::function<void(const std::filesystem::path& path)>;

inline constexpr size_t kTailMaxReadBytes = 4 * 1024 * 1024;     // read per pass
inline constexpr size_t kTailMaxPartialBytes = 1024 * 1024;      // carried-over partial line
inline constexpr size_t kTailRememberedFiles = 32;               // folder mode: files to resume
inline constexpr size_t kTailFingerprintBytes = 256;             // bytes before the position kept

// The state of one followed file.
struct TailFile {
    std::filesystem::path path;
    // Raw bytes of the file after the last line break seen (UTF-8 or UTF-16LE as the file is).
    std::string partial;
    uint64_t position = 0;  // offset of the next byte to read
    uint32_t bom_length = 0;  // 0, 2 (UTF-16LE) or 3 (UTF-8)
    std::optional<uint64_t> creation_time;  // file time; none never causes a reopen
    uint64_t device = 0;
    uint64_t inode = 0;
    bool utf16 = false;
    // The last bytes of the file before `position` (all of them after the BOM when fewer than
    // kTailFingerprintBytes), as they were read: reading goes on at the position only while these
    // bytes are still there, not once the file was emptied and written again.
    std::string fingerprint;
    // The file itself, held open while it is the one followed (and handed to the next run by a
    // restart), whatever its name leads to by now; none for the files followed before.
    std::shared_ptr<ReadOnlyFile> opened;
};

struct TailSpec {
    std::optional<TailFile> current;
    LogSource source;
    LineHandler on_line;
    TailStatusHook on_open;
    // The next file this worker opens is entered at its end, so that what a log held when the reader
    // first looked is not replayed. Cleared by the first open, and by a look that finds no file (the
    // source names none, or its path names nothing): a log that appears later is new, read whole.
    bool start_at_end = true;
    // What the source follows, in words (a path, or a folder and a pattern). A restart carries the
    // old run's first look over only to a new run that follows the same log: a reader pointed at
    // another log meets it as a new reader does.
    std::string source_key;
    // Files followed before the current one, most recent last: when the source turns back to one of
    // them (games that write several logs in turn), reading resumes where it stopped.
    std::vector<TailFile> followed;
    // The failure the last pass wrote or would have written ("[tail] tail failed: ..."): the same
    // failure pass after pass is written once, and again only after something else happened.
    std::optional<std::string> failure;
    // Where the previous run of the plugin stopped reading, handed over by a restart, with the file
    // still open: the first pass reads on there (partial line included) when the source still names
    // that file, and otherwise reads it to its end before it turns to the file named now (a log
    // replaced or renamed away during the restart). Rewritten in place meanwhile, it is read again
    // from its first line.
    std::optional<TailFile> resume;
};

// What a tail leaves for the next run of its plugin when the host restarts the plugin: the file it
// was following, where it stopped, the files it followed before, and whether it had looked for its
// log yet (and which log that was).
struct TailHandover {
    std::optional<TailFile> current;
    std::vector<TailFile> followed;
    bool start_at_end = true;
    std::string source_key;
};

TailSpec tail_spec_new(LogSource source, LineHandler on_line);
TailSpec tail_spec_with_status(TailSpec spec, TailStatusHook on_open);

// One pass of the worker (source, metadata, open, truncation, read, lines). Exposed for tests and
// benchmarks; the worker thread calls it once per interval. A failure to read the file's metadata
// (other than a missing file), to open it or to read it is written to standard error when it
// differs from the previous pass's outcome, so a bad path is reported once, not every second.
void tail_pass(TailSpec& spec);

// Splits decoded text at every "\n", removes one trailing "\r" from each piece, drops empty pieces
// and hands the rest to the handler in order.
void tail_collect_lines(std::string_view text, const std::filesystem::path& path, const LineHandler& on_line);

// The worker body: passes until the control channel delivers a message or loses its sender. It then
// drops the spec's callables (and what they hold) and leaves the files' state in `spec`.
void tail_thread_main(ControlReceiver control, TailSpec& spec, std::chrono::milliseconds interval);

// Holds the control channel's only sender and the thread (none when it could not be started).
using TailHandle = ChannelWorker;

// Starts the worker on a thread named `thread_name` (the plugin id) with a 1 s interval. Never fails:
// when no thread can be started the handle holds none. Stop it with stop_one_channel_worker. Before
// the thread starts, the source is asked for the log once: a log not there yet, when it appears, is
// read from its first line, however soon.
TailHandle spawn_tail(TailSpec spec, const std::string& thread_name);
TailHandle spawn_tail(TailSpec spec, const std::string& thread_name, std::chrono::milliseconds interval);

// Lays what a restarted run of the plugin left over a new spec when the new spec follows the same log
// (`source_key`): where to resume, the files followed before, and the old run's first look. The new
// run then reads as the old one would have: what the old file gained, to its end, and a file
// replaced or cut during the restart, or one that appeared meanwhile, from its first line. A new
// run following another log takes nothing over: it meets its log as a new start does (a file that
// is there is entered at its end), also a log an earlier run followed.
void tail_spec_resume(TailSpec& spec, TailHandover handover);

// Starts the worker as spawn_tail does, first taking from `handover` what the plugin's previous run
// left (tail_spec_resume), and returns the plugin's stop: a real stop ends the worker as
// stop_one_channel_worker does; the stop of a restart also leaves where it stopped reading in the
// restart's handover.
StopHandle start_tail(TailSpec spec, const std::string& thread_name, PluginHandover& handover,
                      std::chrono::milliseconds interval = std::chrono::seconds(1));

// A source that names `path` every pass, whether or not the file exists.
LogSource tail_source_fixed(std::filesystem::path path);
// A source that names the newest file of `folder` whose name `regex` matches, every pass; a folder
// that is there but cannot be listed gives a blind look.
LogSource tail_source_newest(std::filesystem::path folder, Pattern regex);

// The regular file of `folder` (not recursive; no directories, links or other special files) whose
// name `regex` finds a match in, with the latest last-write time; on equal times the one listed
// later. None when the folder cannot be listed or nothing matches.
std::optional<std::filesystem::path> newest_matching_file(const std::filesystem::path& folder, const re2::RE2& regex);

// The same walk for either regular files or folders (`TailEntryKind`), links never followed, whose
// name (as UTF-8, bad bytes replaced) `accept` takes; every name when `accept` is empty.
enum class TailEntryKind { File, Folder };
std::optional<std::filesystem::path> newest_folder_entry(const std::filesystem::path& folder, TailEntryKind kind,
                                                         const std::function<bool(const std::string& name)>& accept);
// The same, as a source's look: a folder that is missing (or is no folder) holds no log yet, but
// one that is there and cannot be listed gives a blind look that says why.
LogLook newest_folder_entry_look(const std::filesystem::path& folder, TailEntryKind kind,
                                 const std::function<bool(const std::string& name)>& accept);

// A hook that sets the plugin's status (ok) to "reading {file name}".
TailStatusHook tail_status_reading_path(const PluginContext& context);

}  // namespace quorrel
