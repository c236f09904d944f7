// Counter-Strike 2 game-state posts, one after another, through the CS2 mapping.
#include "gsi_sequence.h"
#include "plugins/cs2/cs2_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorrel::fuzz::map_gsi_sequence(quorrel::cs2_game(), data, size);
    return 0;
}
