// The website's answer to an account call, read into the overlay look: whatever the body holds,
// the look carries values of the tables and a size that is a multiple of 5 from 50 to 250. The
// first piece is the body of a 200 answer; a second piece, when present, is read as a "size" text.
#include <span>

#include "fuzz_input.h"
#include "ui/site/look.h"

using namespace quorrel;

namespace {

bool in_table(const std::string& value, std::span<const LookChoice> table) {
    for (const LookChoice& choice : table)
        if (value == choice.value) return true;
    return false;
}

void require_sound(const OverlayLook& look) {
    fuzz::require(look.size >= 50 && look.size <= 250 && look.size % 5 == 0, "the size is 50..250 in steps of 5");
    fuzz::require(in_table(look.style, site_style_choices()), "the style is one of the table");
    fuzz::require(in_table(look.layout, site_layout_choices()), "the layout is one of the table");
    fuzz::require(in_table(look.pos, site_pos_choices()), "the corner is one of the table");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto pieces = fuzz::split_pieces(fuzz::input_text(data, size), 2);
    Result<OverlayLook> read = site_read_answer(200, pieces[0]);
    if (read) {
        require_sound(*read);
        // What a save would send reads back as the same look.
        Json answer = Json::object();
        answer["params"] = site_look_params_json(*read);
        Result<OverlayLook> again = site_read_answer(200, json_dump(answer));
        fuzz::require(again && *again == *read, "a saved look reads back unchanged");
    } else {
        fuzz::require(!read.error().empty(), "a failure has a text");
    }
    if (pieces.size() > 1) {
        int32_t from_text = site_size_from_text(pieces[1]);
        fuzz::require((from_text >= 50 && from_text <= 250 && from_text % 5 == 0), "a size text gives 50..250");
    }
    return 0;
}
