// Beat Saber HTTP Status messages, one after another through the mapping, which remembers the song
// and the combo between them.
#include "feed_messages.h"
#include "plugins/beatsaber/beatsaber_mapping.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BeatSaberState state;
    fuzz::map_feed_messages("beatsaber", data, size, [&](const Json& message) {
        FeedUpdate update = beatsaber_apply_message(state, message);
        if (state.song) {
            fuzz::require(utf8_is_valid(state.song->text) && utf8_is_valid(state.song->difficulty),
                          "the song is valid UTF-8");
        }
        return update;
    });
    return 0;
}
