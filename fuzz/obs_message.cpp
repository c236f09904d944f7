// Messages from OBS (or from whatever listens on the OBS address), one after another as they
// arrive on one connection, through the session's message handling: Hello with its
// authentication challenge, Identified, events to their listeners, replies to waiting requests.
#include "fuzz_input.h"
#include "obs/obs_shared.h"

using namespace quorrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto shared = std::make_shared<ObsShared>();
    const ObsClient client(shared);
    std::vector<ObsListener> listeners;
    for (const char* event : {"connected", "CurrentProgramSceneChanged", "ReplayBufferSaved", "StreamStateChanged"})
        listeners.push_back(obs_on_event(client, event, [](Json data) { (void)json_dump(data); }));
    std::vector<Receiver<std::optional<ObsRequestReply>>> replies;
    for (const char* id : {"1", "2", "3"}) {
        auto [sender, receiver] = make_channel<std::optional<ObsRequestReply>>();
        shared->pending.emplace(id, std::move(sender));
        replies.push_back(std::move(receiver));
    }
    const ObsSettings settings{"ws://127.0.0.1:4455", "pass\xC3\xA9word", true};
    for (std::string_view message : fuzz::split_pieces(fuzz::input_text(data, size))) {
        ObsMessageOutcome outcome = obs_handle_message(*shared, settings, message);
        if (!outcome.reply) continue;
        fuzz::require(json_parse(*outcome.reply).has_value(), "what goes back to OBS is JSON");
        fuzz::require(outcome.reply->find(settings.password) == std::string::npos, "the password never goes out");
    }
    return 0;
}
