// Log file bytes as a game writes them, UTF-8 or UTF-16LE (with its FF FE mark), read by the real
// tail worker pass from a real file. The input's first byte chooses how many bytes the game adds
// between two passes; the rest is the file. Whatever the reads look like, every line comes out as
// valid UTF-8 without a line feed, and the lines are the same as when the whole file is read in
// one pass: a character or a line break cut by a read never changes the text.
#include <algorithm>

#include "fuzz_input.h"
#include "peers/temp_folder.h"
#include "plugins/tail/tail.h"
#include "text/utf8.h"

using namespace quorrel;

namespace {

struct Reader {
    TailSpec spec;
    std::vector<std::string> lines;
    explicit Reader(const std::filesystem::path& path) {
        spec = tail_spec_new(tail_source_fixed(path), [this](const std::string& line, const std::filesystem::path&) {
            lines.push_back(line);
        });
        spec.start_at_end = false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static peers::TempFolder folder("fuzz-tail");
    if (size == 0) return 0;
    const size_t step = 1 + data[0] % 64;
    const std::string bytes(fuzz::input_text(data + 1, size - 1));

    const auto whole_path = folder / "whole.log";
    peers::write_file(whole_path, bytes);
    Reader whole(whole_path);
    tail_pass(whole.spec);

    const auto pieces_path = folder / "pieces.log";
    // The byte-order mark is looked for when the file is opened: the first write holds it whole.
    size_t written = std::min(bytes.size(), std::max<size_t>(step, 3));
    peers::write_file(pieces_path, bytes.substr(0, written));
    Reader pieces(pieces_path);
    tail_pass(pieces.spec);
    while (written < bytes.size()) {
        const size_t n = std::min(step, bytes.size() - written);
        peers::append_file(pieces_path, bytes.substr(written, n));
        written += n;
        tail_pass(pieces.spec);
    }

    for (const std::string& line : whole.lines) {
        fuzz::require(!line.empty() && utf8_is_valid(line), "lines are non-empty valid UTF-8");
        fuzz::require(line.find('\n') == std::string::npos, "lines hold no line feed");
    }
    fuzz::require(pieces.lines == whole.lines, "the lines do not depend on how the file was read");
    return 0;
}
