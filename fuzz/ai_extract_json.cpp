// A model's answer text, searched for the JSON object the screen reader asks for: what is found is
// an object that the writer writes and the reader reads back equal, and reading it as a screen
// answer gives valid UTF-8 labels, values and titles.
#include "fuzz_input.h"
#include "plugins/ai/ai_provider.h"
#include "plugins/ai/ai_screen.h"
#include "text/utf8.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto found = ai_extract_json(fuzz::input_text(data, size));
    if (!found) return 0;
    fuzz::require(found->is_object(), "what is found is an object");
    auto again = json_parse(json_dump(*found));
    fuzz::require(again && *again == *found, "what is found writes and reads back equal");

    auto reading = ai_parse_screen_reply(*found);
    fuzz::require(reading.has_value(), "an object is a screen answer");
    for (const auto& [label, value] : reading->stats)
        fuzz::require(!label.empty() && utf8_is_valid(label) && utf8_is_valid(value), "statistics are valid UTF-8");
    for (const auto& [type, title] : reading->events)
        fuzz::require(utf8_is_valid(type) && !title.empty() && utf8_is_valid(title), "events are valid UTF-8");
    return 0;
}
