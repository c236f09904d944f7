// Status.json texts as the poller reads them (raw bytes, one text per piece between NUL bytes),
// through the balance reading and into the state and statistics on a real bus. A balance taken
// once is not taken again, and the statistics show it.
#include "fuzz_input.h"
#include "plugins/elite/elite_state.h"
#include "text/utf8.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bus bus = bus_new();
    EliteShared shared;
    for (std::string_view text : fuzz::split_pieces(fuzz::input_text(data, size), 16)) {
        const std::optional<double> balance = elite_status_balance(text);
        if (!balance) continue;
        elite_apply_balance(shared, *balance, bus, "elite");
        if (*balance == *balance)  // NaN never equals itself, so it is always taken again
            fuzz::require(!elite_apply_balance(shared, *balance, bus, "elite"), "an unchanged balance is kept");
        const Json stats = elite_stats(shared.state);
        const Json* credits = json_find(stats, "Credits");
        fuzz::require(credits != nullptr && credits->is_string() &&
                          utf8_is_valid(credits->get_ref<const std::string&>()),
                      "the statistics show the balance as text");
    }
    (void)json_dump(bus_feed_json(bus));
    return 0;
}
