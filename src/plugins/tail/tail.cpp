#include "plugins/tail/tail.h"

#include <algorithm>
#include <utility>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/read_only_file.h"
#include "text/utf8.h"

namespace quorrel {

namespace {

// What went wrong in a pass, in the words of "[tail] tail failed: {}"; none when nothing did.
using Failure = std::optional<std::string>;

bool same_file(const TailFile& file, const FileMeta& meta) {
    if (file.device != meta.device || file.inode != meta.inode) return false;
    // A file whose creation time was not recorded is never reopened for it.
    if (file.creation_time && file.creation_time != meta.creation_time) return false;
    return true;
}

// Keeps the last kTailFingerprintBytes of what the file held before its position.
void add_to_fingerprint(TailFile& file, std::string_view bytes) {
    if (bytes.size() >= kTailFingerprintBytes) {
        file.fingerprint.assign(bytes.substr(bytes.size() - kTailFingerprintBytes));
        return;
    }
    file.fingerprint.append(bytes);
    if (file.fingerprint.size() > kTailFingerprintBytes)
        file.fingerprint.erase(0, file.fingerprint.size() - kTailFingerprintBytes);
}

// The bytes a fingerprint of `file` at its position covers: those after the BOM, at most
// kTailFingerprintBytes of them.
uint64_t fingerprint_length(const TailFile& file) {
    return std::min<uint64_t>(file.position - file.bom_length, kTailFingerprintBytes);
}

// Keeps the file being left so that reading can resume there if the source turns back to it. Only
// files with a known creation time are kept: without one, a new file that reuses the old one's
// inode could not be told apart. It is closed: a return opens it by its name again.
void remember(TailSpec& spec, TailFile file) {
    file.opened.reset();
    if (!file.creation_time) return;
    auto& list = spec.followed;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const TailFile& f) { return f.path == file.path; }),
               list.end());
    list.push_back(std::move(file));
    if (list.size() > kTailRememberedFiles) list.erase(list.begin());
}

void drop_current(TailSpec& spec) {
    if (!spec.current) return;
    remember(spec, std::move(*spec.current));
    spec.current.reset();
}

std::optional<TailFile> take_remembered(TailSpec& spec, const std::filesystem::path& path, const FileMeta& meta) {
    auto& list = spec.followed;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->path != path) continue;
        std::optional<TailFile> found;
        if (meta.creation_time && same_file(*it, meta)) found = std::move(*it);
        list.erase(it);
        return found;
    }
    return std::nullopt;
}

// Sets the BOM length and the encoding from the first (up to) 3 bytes of the file.
void take_bom(TailFile& file, std::string_view head) {
    file.bom_length = 0;
    file.utf16 = false;
    if (head.size() >= 2 && head.compare(0, 2, "\xFF\xFE") == 0) {
        file.bom_length = 2;
        file.utf16 = true;
    } else if (head.size() == 3 && head == "\xEF\xBB\xBF") {
        file.bom_length = 3;
    }
}

// Whether the open file still holds, before the position, the bytes read there: a file that was
// cut, or emptied and written again (to any length), does not.
Result<bool> still_continues(const TailFile& file, const FileMeta& meta) {
    if (meta.size < file.position) return false;
    const uint64_t length = fingerprint_length(file);
    if (length == 0) return true;
    if (file.fingerprint.size() != length) return false;
    auto bytes = file.opened->read_at(file.position - length, static_cast<size_t>(length));
    if (!bytes) return make_error(bytes.error());
    return *bytes == file.fingerprint;
}

// A file that no longer continues what was read is read again from its first line (its BOM read
// again too: it may be another kind of text now).
Failure read_again_if_rewritten(TailFile& file, const FileMeta& meta) {
    auto continues = still_continues(file, meta);
    if (!continues) return continues.error();
    if (*continues) return std::nullopt;
    auto head = file.opened->read_at(0, 3);
    if (!head) return head.error();
    take_bom(file, *head);
    file.position = file.bom_length;
    file.partial.clear();
    file.fingerprint.clear();
    return std::nullopt;
}

// A new file at its start, or at its end for a log that was there when the reader first looked.
Failure start_new_file(TailFile& file, const FileMeta& meta, bool at_end) {
    auto head = file.opened->read_at(0, 3);
    if (!head) return head.error();
    take_bom(file, *head);
    file.position = file.bom_length;
    if (!at_end) return std::nullopt;
    file.position = std::max<uint64_t>(meta.size, file.bom_length);
    // Enter a UTF-16 file on a code unit boundary even if the game is mid-write.
    if (file.utf16 && (file.position - file.bom_length) % 2 != 0) --file.position;
    const uint64_t length = fingerprint_length(file);
    if (length > 0) {
        auto before = file.opened->read_at(file.position - length, static_cast<size_t>(length));
        if (!before) return before.error();
        // A file cut meanwhile gives fewer bytes: the fingerprint then matches nothing, and the
        // file is read from its start.
        file.fingerprint = std::move(*before);
    }
    return std::nullopt;
}

// Opens `path` as the current file: a file followed before, where it was left (the pass then reads
// it again from its start if it no longer continues), else a new file from its start (or its end,
// for a log that was there when the reader first looked). The file's identity is that of the file
// opened, which may already be another than the one the source's look found. Fails with the
// current file unchanged.
Failure open_file(TailSpec& spec, const std::filesystem::path& path) {
    auto opened = ReadOnlyFile::open(path);
    if (!opened) return opened.error();
    auto meta = opened->metadata();
    if (!meta) return meta.error();
    auto handle = std::make_shared<ReadOnlyFile>(std::move(opened).value());
    std::optional<TailFile> earlier = take_remembered(spec, path, *meta);
    TailFile file;
    if (earlier) {
        file = std::move(*earlier);
        file.opened = std::move(handle);
    } else {
        file.path = path;
        file.opened = std::move(handle);
        if (Failure failure = start_new_file(file, *meta, spec.start_at_end)) return failure;
        file.creation_time = meta->creation_time;
        file.device = meta->device;
        file.inode = meta->inode;
    }
    drop_current(spec);
    spec.current = std::move(file);
    spec.start_at_end = false;
    if (spec.on_open) spec.on_open(path);
    return std::nullopt;
}

// Offset of the last UTF-16LE line feed code unit in `data`, or npos.
size_t last_utf16_line_feed(std::string_view data) {
    for (size_t i = data.size() & ~size_t{1}; i >= 2; i -= 2) {
        if (data[i - 2] == '\n' && data[i - 1] == '\0') return i - 2;
    }
    return std::string_view::npos;
}

// Cuts `data` (the carried partial line followed by the new bytes) into its complete lines, which
// go to the handler as decoded text, and the raw bytes after the last line break, which stay as the
// partial line. The raw bytes are kept as they are, never decoded and encoded again, so a character
// split across two reads arrives whole. Valid UTF-8, the usual case, is handed on without a copy.
void deliver_complete_lines(TailFile& file, std::string data, const std::filesystem::path& path,
                            const LineHandler& on_line) {
    size_t line_feed;
    size_t break_length;
    if (file.utf16) {
        line_feed = last_utf16_line_feed(data);
        break_length = 2;
    } else {
        line_feed = data.rfind('\n');
        break_length = 1;
    }
    std::string decoded;
    std::string_view text;
    if (line_feed == std::string::npos) {
        file.partial = std::move(data);
    } else {
        std::string_view complete(data.data(), line_feed);
        if (file.utf16) {
            decoded = utf16le_decode(complete);
            text = decoded;
        } else if (!utf8_is_valid(complete)) {
            decoded = utf8_sanitize(complete);
            text = decoded;
        } else {
            text = complete;
        }
        file.partial.assign(data, line_feed + break_length, std::string::npos);
    }
    if (file.partial.size() > kTailMaxPartialBytes) {
        // An over-long line is dropped. A UTF-16 file keeps an odd last byte so that the bytes read
        // later still start on a code unit boundary.
        size_t keep = file.utf16 ? file.partial.size() % 2 : 0;
        file.partial.erase(0, file.partial.size() - keep);
    }
    tail_collect_lines(text, path, on_line);
}

}  // namespace

TailSpec tail_spec_new(LogSource source, LineHandler on_line) {
    TailSpec spec;
    spec.source = std::move(source);
    spec.on_line = std::move(on_line);
    return spec;
}

TailSpec tail_spec_with_status(TailSpec spec, TailStatusHook on_open) {
    spec.on_open = std::move(on_open);
    return spec;
}

void tail_collect_lines(std::string_view text, const std::filesystem::path& path, const LineHandler& on_line) {
    size_t start = 0;
    std::string line;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(start, end - start);
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        if (!piece.empty() && on_line) {
            line.assign(piece);
            on_line(line, path);
        }
        start = end + 1;
    }
}

namespace {

// What one look at the source finds: the source's answer, and the metadata of the file it names
// (nothing in `meta` when it names none).
struct SourceLook {
    LogLook look;
    std::optional<Result<std::optional<FileMeta>>> meta;
};

SourceLook look_at_source(const TailSpec& spec) {
    SourceLook look;
    if (spec.source) look.look = spec.source();
    if (look.look.file && !look.look.blind) look.meta = file_metadata_if_exists(*look.look.file);
    return look;
}

// No log to follow yet: the source names none, or its path names nothing. A log that comes later is
// new, read from its first line. A source that could not look (a folder that may not be listed), a
// loop of links or a folder that may not be entered is a failure, and may hide a log that is there:
// it does not count as a look that found none.
bool finds_no_log(const SourceLook& look) {
    if (look.look.blind) return false;
    return !look.look.file || (*look.meta && !**look.meta);
}

// Reads what `file` holds after its position, at most `limit` bytes, and hands its complete lines
// to the handler. Returns the number of bytes read.
Result<uint64_t> read_some(TailFile& file, uint64_t limit, const LineHandler& on_line) {
    auto bytes = file.opened->read_at(file.position, static_cast<size_t>(limit));
    if (!bytes) return make_error(bytes.error());
    const uint64_t count = bytes->size();
    file.position += count;
    add_to_fingerprint(file, *bytes);
    std::string data = std::move(*bytes);
    if (!file.partial.empty()) data.insert(0, file.partial);
    file.partial.clear();
    deliver_complete_lines(file, std::move(data), file.path, on_line);
    return count;
}

// Leaves the current file. What it gained since the last pass is read first, to the end it has now,
// through the open file, which its name may no longer lead to: the lines a game wrote just before
// it renamed its log away, renamed a new one over it or began a newer one come before the new
// file's, once. Its partial line stays with it, for a return to it.
Failure leave_current(TailSpec& spec) {
    if (!spec.current) return std::nullopt;
    TailFile& file = *spec.current;
    Failure failure;
    if (file.opened) {
        auto meta = file.opened->metadata();
        if (!meta) {
            failure = meta.error();
        } else {
            failure = read_again_if_rewritten(file, *meta);
            while (!failure && file.position < meta->size) {
                auto count =
                    read_some(file, std::min<uint64_t>(meta->size - file.position, kTailMaxReadBytes), spec.on_line);
                if (!count) failure = count.error();
                if (!count || *count == 0) break;
            }
        }
    }
    drop_current(spec);
    return failure;
}

// The first pass of a run that a restart handed a file to: that file, still open, is the current
// file. Whether it is left, read on or read again from its start, the pass then decides as for any
// current file; `announce` is set when the status hook is still to hear of it.
void take_handed_file(TailSpec& spec, bool& announce) {
    if (!spec.resume) return;
    TailFile handed = std::move(*spec.resume);
    spec.resume.reset();
    if (spec.current || !handed.opened) {
        // Without its open file it can only be found again by its name, as a file followed before.
        remember(spec, std::move(handed));
        return;
    }
    spec.current = std::move(handed);
    announce = true;
}

Failure run_pass(TailSpec& spec) {
    SourceLook look = look_at_source(spec);
    if (look.look.blind) return look.look.blind;
    bool announce = false;
    take_handed_file(spec, announce);
    if (finds_no_log(look)) {
        Failure failure = leave_current(spec);
        spec.start_at_end = false;
        return failure;
    }
    const std::filesystem::path& path = *look.look.file;
    const auto& meta = *look.meta;
    if (!meta) {
        Failure left = leave_current(spec);
        return left ? left : meta.error();
    }
    const FileMeta& found = **meta;
    if (!spec.current || spec.current->path != path || !same_file(*spec.current, found)) {
        if (Failure failure = leave_current(spec)) return failure;
        if (Failure failure = open_file(spec, path)) return failure;
    } else if (announce) {
        spec.start_at_end = false;
        if (spec.on_open) spec.on_open(path);
    }
    TailFile& file = *spec.current;
    // The size comes from the open file itself: a name that now leads elsewhere cannot mix the
    // size of one file with the bytes of another.
    auto now = file.opened->metadata();
    if (!now) return now.error();
    if (Failure failure = read_again_if_rewritten(file, *now)) return failure;
    if (now->size <= file.position) return std::nullopt;
    auto count = read_some(file, std::min<uint64_t>(now->size - file.position, kTailMaxReadBytes), spec.on_line);
    if (!count) return count.error();
    return std::nullopt;
}

}  // namespace

void tail_pass(TailSpec& spec) {
    Failure failure = run_pass(spec);
    if (failure && failure != spec.failure) log_line("[tail] tail failed: " + *failure);
    spec.failure = std::move(failure);
}

void tail_thread_main(ControlReceiver control, TailSpec& spec, std::chrono::milliseconds interval) {
    while (true) {
        tail_pass(spec);
        StopMessage message;
        if (control.recv_timeout(message, interval) != RecvStatus::Timeout) break;
    }
    // What the callables hold (the bus, a plugin context) is let go on this thread, as it ends.
    spec.source = nullptr;
    spec.on_line = nullptr;
    spec.on_open = nullptr;
}

namespace {

// The worker on its thread, and the spec it works on, which holds where it stopped once the thread
// has been joined.
struct TailRun {
    TailHandle worker;
    std::shared_ptr<TailSpec> spec;
};

// The reader's look as it starts, on the starting thread, before the worker's first pass: a log that
// is not there yet is read from its first line, even when it appears before that pass.
void look_before_start(TailSpec& spec) {
    if (spec.start_at_end && finds_no_log(look_at_source(spec))) spec.start_at_end = false;
}

TailRun run_tail(TailSpec spec, const std::string& thread_name, std::chrono::milliseconds interval) {
    look_before_start(spec);
    auto shared = std::make_shared<TailSpec>(std::move(spec));
    auto worker = spawn_channel_worker(thread_name, [shared, interval](ControlReceiver control) {
        tail_thread_main(std::move(control), *shared, interval);
    });
    if (worker) return TailRun{std::move(worker).value(), shared};
    // No thread: the handle keeps a sender whose receiver is gone, so a stop only drops it.
    auto [sender, receiver] = make_channel<StopMessage>();
    TailRun run;
    run.worker.control = std::move(sender);
    run.spec = std::move(shared);
    return run;
}

}  // namespace

TailHandle spawn_tail(TailSpec spec, const std::string& thread_name) {
    return spawn_tail(std::move(spec), thread_name, std::chrono::seconds(1));
}

TailHandle spawn_tail(TailSpec spec, const std::string& thread_name, std::chrono::milliseconds interval) {
    return std::move(run_tail(std::move(spec), thread_name, interval).worker);
}

void tail_spec_resume(TailSpec& spec, TailHandover handover) {
    // Another log (the settings named another file or folder): what the old run held is let go with
    // the handover, and the new run meets its log as a new start does. A log that an earlier run
    // followed is no exception: resuming it would replay what it gained while another was followed.
    if (handover.source_key != spec.source_key) return;
    // The same log: the new run reads on as the old reader, which enters no file at its end once it
    // has looked. A file replaced or cut during the restart, or one that appeared meanwhile, is then
    // read from its first line, as the old run would have read it.
    spec.resume = std::move(handover.current);
    spec.followed = std::move(handover.followed);
    spec.start_at_end = spec.start_at_end && handover.start_at_end;
}

StopHandle start_tail(TailSpec spec, const std::string& thread_name, PluginHandover& handover,
                      std::chrono::milliseconds interval) {
    if (auto left = handover.take<TailHandover>()) tail_spec_resume(spec, std::move(*left));
    auto run = std::make_shared<TailRun>(run_tail(std::move(spec), thread_name, interval));
    return StopHandle::with_handover([run](PluginHandover* restart) {
        stop_channel_worker(run->worker);
        // Joined: the spec is the worker's no more.
        TailSpec& stopped = *run->spec;
        if (!restart) {
            // A real stop lets the followed file go now, not when the last copy of the stop goes.
            stopped.current.reset();
            stopped.resume.reset();
            return;
        }
        auto left = std::make_shared<TailHandover>();
        // A handed-over file the worker never came to open is still where to resume.
        left->current = stopped.current ? std::move(stopped.current) : std::move(stopped.resume);
        left->followed = std::move(stopped.followed);
        left->start_at_end = stopped.start_at_end;
        left->source_key = std::move(stopped.source_key);
        restart->put(std::move(left));
    });
}

}  // namespace quorrel
