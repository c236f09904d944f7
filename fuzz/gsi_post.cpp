// POST bodies as the game-state receiver's HTTP handler takes them (the input's pieces, one per
// post; an empty piece stands for the receiver thread taking everything queued). Each is answered
// 200 or, only while the queue is full, 503; what reaches the receiver is an object carrying the
// right token, and never more than the queue's capacity waits.
#include "fuzz_input.h"
#include "plugins/official/gsi.h"
#include "plugins/official/gsi_listener.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string token = "0123456789abcdef0123456789abcdef";
    auto channel = make_bounded_channel<Json>(kGsiQueuedPosts);
    const Sender<Json>& sender = channel.first;
    Receiver<Json>& receiver = channel.second;
    size_t queued = 0;
    auto drain = [&] {
        Json payload;
        while (receiver.try_recv(payload) == RecvStatus::Value) {
            fuzz::require(payload.is_object() && gsi_token_matches(payload, token), "only the game's posts are queued");
            fuzz::require(queued > 0, "nothing is queued twice");
            --queued;
        }
    };
    for (std::string_view body : fuzz::split_pieces(fuzz::input_text(data, size))) {
        if (body.empty()) {
            drain();
            continue;
        }
        const unsigned status = gsi_take_post(body, token, sender);
        fuzz::require(status == 200 || status == 503, "posts are answered 200 or 503");
        if (status == 503) {
            fuzz::require(queued == kGsiQueuedPosts, "503 only while the queue is full");
            continue;
        }
        auto payload = json_parse(body);
        if (payload && gsi_token_matches(*payload, token)) ++queued;
        fuzz::require(queued <= kGsiQueuedPosts, "the queue keeps its capacity");
    }
    drain();
    fuzz::require(queued == 0, "every queued post reaches the receiver");
    return 0;
}
