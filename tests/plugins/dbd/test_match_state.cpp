// The match state from picture to picture: start and end, best slots, hook and state agreement,
// and the events in their order.
#include <gtest/gtest.h>

#include "plugins/dbd/dbd_pictures.h"
#include "plugins/dbd/match_state.h"

namespace quorrel {
namespace {

using namespace dbd_test;

// A matched slot for the named perk with the given score. perk_index fails the test if the name is
// not in the table.
PerkSlotMatch match_of(const std::string& name, float score) { return PerkSlotMatch{true, perk_index(name), score}; }

// Entry i fills slot i. An empty name leaves that slot default and unmatched, which lets a case
// leave gaps between slots.
PerkSlots slots_of(std::vector<std::pair<std::string, float>> seen) {
    PerkSlots slots{};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (!seen[i].first.empty()) slots[i] = match_of(seen[i].first, seen[i].second);
    }
    return slots;
}

const PerkSlots kNothing{};
const PerkSlots kSurvivorBuild =
    slots_of({{"Dead Hard", 0.9f}, {"Adrenaline", 0.9f}, {"Borrowed Time", 0.9f}, {"Sprint Burst", 0.9f}});
const PerkSlots kKillerBuild = slots_of(
    {{"Barbecue & Chilli", 0.9f}, {"Hex: Ruin", 0.9f}, {"Pop Goes the Weasel", 0.9f}, {"Nowhere to Hide", 0.9f}});

std::vector<std::string> types_of(const std::vector<Json>& events) {
    std::vector<std::string> types;
    for (const Json& e : events) types.push_back(e["type"].get<std::string>());
    return types;
}

// Starts from an empty state, so a build with at least two confident slots yields a match in
// progress.
DbdMatchState in_match_with(const PerkSlots& build) { return dbd_update_match_state(DbdMatchState{}, build).state; }

// A match starts on two slots scoring at least 0.75, and they need not be adjacent; 0.749 is not
// enough. Starting keeps the match count, and the started best slots copy the picture's slots. A
// picture that starts nothing leaves the state exactly as it was and emits no event.
TEST(MatchState, TwoConfidentSlotsStartAMatch) {
    struct Case {
        const char* name;
        PerkSlots slots;
        bool starts;
    } cases[] = {
        {"nothing", kNothing, false},
        {"one confident slot", slots_of({{"Dead Hard", 0.95f}}), false},
        {"two, one below 0.75", slots_of({{"Dead Hard", 0.95f}, {"Adrenaline", 0.749f}}), false},
        {"two at 0.75", slots_of({{"Dead Hard", 0.75f}, {"", 0}, {"Adrenaline", 0.75f}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbdMatchState before;
        before.matches = 3;
        const MatchUpdate update = dbd_update_match_state(before, c.slots);
        EXPECT_EQ(update.state.in_match, c.starts);
        EXPECT_FALSE(update.perks_gone);
        EXPECT_EQ(update.state.matches, 3u);
        if (!c.starts) {
            EXPECT_TRUE(update.events.empty());
            EXPECT_EQ(update.state, before);
            continue;
        }
        ASSERT_EQ(update.events.size(), 1u);
        EXPECT_EQ(json_dump(update.events[0]), R"({"type":"match.start","title":"Match started"})");
        EXPECT_EQ(update.state.best_slots[0], c.slots[0]);
        EXPECT_FALSE(update.state.best_slots[1].matched);
        EXPECT_EQ(update.state.best_slots[2], c.slots[2]);
    }
}

// A new start resets hook counts, the pending hook reading, survivor states, the missing count and
// best slots left over from earlier. It keeps the number of matches ended: slot 2 is unmatched
// because the new picture filled only slots 0 and 1.
TEST(MatchState, StartClearsWhatAnEarlierMatchLeft) {
    DbdMatchState stale;
    stale.hook_counts = {2, 1, 0, 0};
    stale.pending_hook_reading = HookCounts{1, 1, 1, 1};
    stale.survivor_states = SurvivorStates{};
    stale.best_slots = kKillerBuild;
    stale.missing_count = 7;
    stale.matches = 2;
    const DbdMatchState started =
        dbd_update_match_state(stale, slots_of({{"Dead Hard", 0.8f}, {"Adrenaline", 0.8f}})).state;
    EXPECT_TRUE(started.in_match);
    EXPECT_EQ(started.hook_counts, (HookCounts{0, 0, 0, 0}));
    EXPECT_FALSE(started.pending_hook_reading);
    EXPECT_FALSE(started.survivor_states);
    EXPECT_EQ(started.missing_count, 0u);
    EXPECT_EQ(started.matches, 2u);
    EXPECT_FALSE(started.best_slots[2].matched);
}

TEST(MatchState, BestSlotsKeepTheHighestScore) {
    DbdMatchState state = in_match_with(slots_of({{"Dead Hard", 0.8f}, {"Adrenaline", 0.8f}}));
    state =
        dbd_update_match_state(state, slots_of({{"Lithe", 0.8f}, {"Adrenaline", 0.7f}, {"Sprint Burst", 0.9f}})).state;
    EXPECT_EQ(state.best_slots[0].template_index, perk_index("Dead Hard")) << "equal score keeps the first";
    EXPECT_EQ(state.best_slots[1].score, 0.8f) << "an unconfident slot changes nothing";
    EXPECT_EQ(state.best_slots[2].template_index, perk_index("Sprint Burst"));
    state = dbd_update_match_state(state, slots_of({{"Lithe", 0.81f}})).state;
    EXPECT_EQ(state.best_slots[0].template_index, perk_index("Lithe"));
}

// Pictures 1 to 19 without perks keep the match and count up, and perks_gone is true from the
// second of them. The twentieth emits match.end and resets the state to its defaults, with only
// matches raised to 1.
TEST(MatchState, TwentiethPictureWithoutPerksEndsTheMatch) {
    DbdMatchState state = in_match_with(kSurvivorBuild);
    state.hook_counts = {1, 0, 0, 0};
    for (int picture = 1; picture <= 19; ++picture) {
        const MatchUpdate update = dbd_update_match_state(state, kNothing);
        EXPECT_TRUE(update.events.empty()) << picture;
        EXPECT_TRUE(update.state.in_match) << picture;
        EXPECT_EQ(update.state.missing_count, std::uint32_t(picture));
        EXPECT_EQ(update.perks_gone, picture >= 2) << picture;
        state = update.state;
    }
    const MatchUpdate end = dbd_update_match_state(state, kNothing);
    ASSERT_EQ(end.events.size(), 1u);
    EXPECT_EQ(json_dump(end.events[0]), R"({"type":"match.end","title":"Match over"})");
    EXPECT_FALSE(end.perks_gone);
    DbdMatchState expected;
    expected.matches = 1;
    EXPECT_EQ(end.state, expected);

    // A confident slot in between starts the count again.
    state = in_match_with(kSurvivorBuild);
    for (int i = 0; i < 10; ++i) state = dbd_update_match_state(state, kNothing).state;
    state = dbd_update_match_state(state, slots_of({{"Dead Hard", 0.9f}})).state;
    EXPECT_EQ(state.missing_count, 0u);
}

// A reading is accepted only when it equals the pending one, and each reading becomes the new
// pending one. {1,0,0,0} twice gives 1. Two zero readings that agree still leave 1. {2,2,0,1}
// followed by {2,1,0,1} disagree, and a second {2,1,0,1} is accepted.
TEST(HookCounts, AcceptedWhenTwoReadingsAgreeAndNeverLowered) {
    struct Step {
        HookCounts reading;
        HookCounts counts;
    };
    const std::vector<Step> steps = {
        {{1, 0, 0, 0}, {0, 0, 0, 0}}, {{1, 0, 0, 0}, {1, 0, 0, 0}}, {{0, 0, 0, 0}, {1, 0, 0, 0}},
        {{0, 0, 0, 0}, {1, 0, 0, 0}}, {{2, 2, 0, 1}, {1, 0, 0, 0}}, {{2, 1, 0, 1}, {1, 0, 0, 0}},
        {{2, 1, 0, 1}, {2, 1, 0, 1}},
    };
    DbdMatchState state = in_match_with(kSurvivorBuild);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        dbd_apply_hook_reading(state, steps[i].reading);
        EXPECT_EQ(state.hook_counts, steps[i].counts) << "step " << i;
        EXPECT_EQ(state.pending_hook_reading, steps[i].reading);
    }
}

// The wording follows the build's role: "Survivor N hooked" for a survivor build, "Hooked survivor
// N" for a killer build. A jump from 0 to 2 is a single "Second hook" event. "k of 8" is the total
// after the change, e.g. 1 + 2 = 3. Two survivors changing at once give one event each, in
// survivor order.
TEST(HookEvents, WordingFollowsTheRoleAndCountsGrow) {
    struct Case {
        const char* name;
        PerkSlots build;
        HookCounts before, after;
        std::vector<std::string> json;
    } cases[] = {
        {"first hook, survivor",
         kSurvivorBuild,
         {0, 0, 0, 0},
         {1, 0, 0, 0},
         {R"({"type":"objective","title":"Survivor 1 hooked","text":"First hook · 1 of 8 this match"})"}},
        {"first hook, killer",
         kKillerBuild,
         {0, 0, 0, 0},
         {1, 0, 0, 0},
         {R"({"type":"objective","title":"Hooked survivor 1","text":"First hook · 1 of 8 this match"})"}},
        {"0 to 2 is one event",
         kKillerBuild,
         {1, 0, 0, 0},
         {1, 0, 2, 0},
         {R"({"type":"objective","title":"Hooked survivor 3","text":"Second hook · 3 of 8 this match"})"}},
        {"two survivors at once, by survivor",
         kSurvivorBuild,
         {0, 1, 0, 0},
         {0, 2, 0, 1},
         {R"({"type":"objective","title":"Survivor 2 hooked","text":"Second hook · 3 of 8 this match"})",
          R"({"type":"objective","title":"Survivor 4 hooked","text":"First hook · 3 of 8 this match"})"}},
        {"no change", kSurvivorBuild, {1, 1, 0, 0}, {1, 1, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbdMatchState before = in_match_with(c.build);
        before.hook_counts = c.before;
        DbdMatchState after = before;
        after.hook_counts = c.after;
        std::vector<std::string> got;
        for (const Json& e : dbd_diff_events(templates(), before, after)) got.push_back(json_dump(e));
        EXPECT_EQ(got, c.json);
    }
}

// Only a move into Down or Dead makes an event, and each such event has a title but no text.
// Becoming hurt or hooked makes none, and nor do the first accepted states, when nothing was
// accepted before.
TEST(StateEvents, OnlyDownAndDeadBetweenAcceptedStates) {
    using S = SurvivorState;
    struct Case {
        const char* name;
        std::optional<SurvivorStates> before, after;
        std::vector<std::string> titles;
    } cases[] = {
        {"hooked to dead",
         SurvivorStates{S::Hooked, S::Healthy, S::Healthy, S::Healthy},
         SurvivorStates{S::Dead, S::Healthy, S::Healthy, S::Healthy},
         {"Survivor 1 is dead"}},
        {"healthy to hurt", SurvivorStates{}, SurvivorStates{S::Healthy, S::Hurt, S::Healthy, S::Healthy}, {}},
        {"hurt to down, and hooked",
         SurvivorStates{S::Healthy, S::Hurt, S::Down, S::Healthy},
         SurvivorStates{S::Healthy, S::Down, S::Hooked, S::Healthy},
         {"Survivor 2 is down"}},
        {"first accepted states", std::nullopt, SurvivorStates{S::Down, S::Dead, S::Healthy, S::Healthy}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DbdMatchState before = in_match_with(kKillerBuild);
        before.survivor_states = c.before;
        DbdMatchState after = before;
        after.survivor_states = c.after;
        std::vector<std::string> titles;
        for (const Json& e : dbd_diff_events(templates(), before, after)) {
            EXPECT_EQ(e["type"], "objective");
            EXPECT_FALSE(e.contains("text"));
            titles.push_back(e["title"].get<std::string>());
        }
        EXPECT_EQ(titles, c.titles);
    }
}

// States are accepted only when a reading equals the pending one. Hurt followed by Down disagree,
// and a second Down is accepted.
TEST(StateReadings, AcceptedWhenTwoAgree) {
    using S = SurvivorState;
    DbdMatchState state = in_match_with(kKillerBuild);
    const SurvivorStates one{S::Healthy, S::Hurt, S::Healthy, S::Healthy};
    const SurvivorStates two{S::Healthy, S::Down, S::Healthy, S::Healthy};
    dbd_apply_state_reading(state, one);
    EXPECT_FALSE(state.survivor_states);
    dbd_apply_state_reading(state, two);
    EXPECT_FALSE(state.survivor_states);
    dbd_apply_state_reading(state, two);
    EXPECT_EQ(state.survivor_states, two);
    EXPECT_EQ(state.pending_survivor_states, two);
}

// Picture 1 starts a match with two slots, and picture 3 completes all four, which emits the
// build. Picture 4 repeats it, and picture 5 replaces slot 0 with Lithe at 0.99, yet neither emits
// a second build.
TEST(BuildEvent, OncePerMatchWhenAllFourAreKnown) {
    DbdMatchState state;
    std::vector<std::string> builds;
    const std::vector<PerkSlots> pictures = {
        slots_of({{"Dead Hard", 0.9f}, {"Adrenaline", 0.9f}}),
        kNothing,
        kSurvivorBuild,
        kSurvivorBuild,
        slots_of({{"Lithe", 0.99f}, {"Adrenaline", 0.9f}, {"Borrowed Time", 0.9f}, {"Sprint Burst", 0.9f}}),
    };
    for (const PerkSlots& slots : pictures) {
        MatchUpdate update = dbd_update_match_state(state, slots);
        for (const Json& e : dbd_diff_events(templates(), state, update.state)) {
            if (e["type"] == "build") builds.push_back(e["text"].get<std::string>());
        }
        state = update.state;
    }
    EXPECT_EQ(builds, std::vector<std::string>{"Dead Hard · Adrenaline · Borrowed Time · Sprint Burst"});

    // A whole build on the first picture of a match: the start, then the build.
    MatchUpdate update = dbd_update_match_state(DbdMatchState{}, kKillerBuild);
    std::vector<Json> events = update.events;
    for (Json& e : dbd_diff_events(templates(), DbdMatchState{}, update.state)) events.push_back(e);
    EXPECT_EQ(types_of(events), (std::vector<std::string>{"match.start", "build"}));
    EXPECT_EQ(events[1]["text"], "Barbecue & Chilli · Hex: Ruin · Pop Goes the Weasel · Nowhere to Hide");
}

// In one diff, hook events come before state events, and the build comes last. A state that is not
// in a match produces no events at all.
TEST(DiffEvents, HooksThenStatesThenBuildAndNothingOutsideAMatch) {
    using S = SurvivorState;
    DbdMatchState before = in_match_with(slots_of({{"Barbecue & Chilli", 0.9f}, {"Hex: Ruin", 0.9f}}));
    before.survivor_states = SurvivorStates{};
    DbdMatchState after = before;
    after.best_slots = kKillerBuild;
    after.hook_counts = {0, 1, 0, 0};
    after.survivor_states = SurvivorStates{S::Dead, S::Hooked, S::Healthy, S::Healthy};
    std::vector<std::string> titles;
    for (const Json& e : dbd_diff_events(templates(), before, after)) titles.push_back(e["title"].get<std::string>());
    EXPECT_EQ(titles, (std::vector<std::string>{"Hooked survivor 2", "Survivor 1 is dead", "Build"}));

    DbdMatchState out = after;
    out.in_match = false;
    EXPECT_TRUE(dbd_diff_events(templates(), DbdMatchState{}, out).empty());
}

}  // namespace
}  // namespace quorrel
