// The words text recognition found on Dead by Daylight's end scoreboard, through the score word
// parser, the scoreboard finder, the merge of several pictures and the summary text.
//
// Input: pieces between NUL bytes. The first piece holds the picture width (2 bytes, little
// endian) and the role (1 byte). Every other piece is one word: x, y, width and height (2 bytes
// each, signed, little endian), then the word's text; an empty piece starts the next picture.
#include <cstring>

#include "fuzz_input.h"
#include "plugins/dbd/scoreboard.h"
#include "text/utf8.h"

using namespace quorrel;

namespace {

template <typename Number>
Number two_bytes(std::string_view bytes, size_t at) {
    Number value = 0;
    if (bytes.size() >= at + 2) std::memcpy(&value, bytes.data() + at, 2);
    return value;
}

float coordinate(std::string_view bytes, size_t at) { return static_cast<float>(two_bytes<int16_t>(bytes, at)); }

void check_scores(const std::vector<OcrWord>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
        if (auto score = dbd_parse_score_word(words, i))
            fuzz::require(score->score >= 1000 && score->score <= 40000, "scores are 1,000 to 40,000");
    }
    for (const ScoreWord& score : dbd_collect_score_words(words))
        fuzz::require(score.score >= 1000 && score.score <= 40000, "collected scores are 1,000 to 40,000");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pieces = fuzz::split_pieces(fuzz::input_text(data, size));
    const std::string_view header = pieces[0];
    const int width = two_bytes<uint16_t>(header, 0);
    const DbdRole role = header.size() > 2 && (header[2] & 1) ? DbdRole::Killer : DbdRole::Survivor;

    std::vector<std::vector<OcrWord>> pictures(1);
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        if (piece.empty()) {
            pictures.emplace_back();
            continue;
        }
        OcrWord word;
        word.x = coordinate(piece, 0);
        word.y = coordinate(piece, 2);
        word.width = coordinate(piece, 4);
        word.height = coordinate(piece, 6);
        word.text = utf8_sanitize(piece.size() > 8 ? piece.substr(8) : std::string_view());
        pictures.back().push_back(std::move(word));
    }

    MergedScoreboard merged;
    uint32_t reads = 0;
    for (const auto& words : pictures) {
        check_scores(words);
        const std::optional<Scoreboard> board = dbd_scoreboard_from_words(words, width);
        if (board) {
            for (const ScoreRow& row : *board)
                if (row.present) fuzz::require(row.score >= 1000 && row.score <= 40000, "rows hold scores");
        }
        merged = dbd_merge_scoreboard(merged.rows, reads, board);
        fuzz::require(merged.rows.empty() || merged.rows.size() == 5, "merged rows are none or five");
        if (!merged.rows.empty()) ++reads;
        if (merged.rows.size() == 5) {
            const std::string summary = dbd_match_summary_text(merged.rows, role);
            fuzz::require(utf8_is_valid(summary), "the summary is valid UTF-8");
        }
        if (merged.complete) {
            merged = MergedScoreboard{};
            reads = 0;
        }
    }
    return 0;
}
