// Dota 2 game-state posts, one after another, through the Dota 2 mapping.
#include "gsi_sequence.h"
#include "plugins/dota2/dota2_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorrel::fuzz::map_gsi_sequence(quorrel::dota2_game(), data, size);
    return 0;
}
