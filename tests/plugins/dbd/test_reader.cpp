// What the reader thread does with each picture: when it reads hooks and the scoreboard, how a
// match ends, what it publishes, and the reset after a long time without the game.
#include <gtest/gtest.h>

#include "plugins/dbd/dbd_pictures.h"
#include "plugins/dbd/reader.h"

namespace quorrel {
namespace {

using namespace dbd_test;

const std::vector<std::string> kKillerBuild{"Barbecue & Chilli", "Hex: Ruin", "Pop Goes the Weasel", "Nowhere to Hide"};

// Draws the killer build at the given scale, and the given hook marks, on a dark 1280 x 720
// picture.
WindowPicture build_picture(float scale = 1.0f, HookCounts hooks = {}) {
    WindowPicture picture = plain_picture(1280, 720, {25, 25, 25});
    draw_perks(picture, kKillerBuild, scale);
    draw_hook_marks(picture, DbdRole::Killer, hooks);
    return picture;
}

const WindowPicture& empty_picture() {
    // The picture is built once on first use and shared by every test that shows no perks.
    static const WindowPicture picture = plain_picture(1280, 720, {25, 25, 25});
    return picture;
}

// Words of a scoreboard whose rows hold the given scores (absent rows left out).
std::vector<OcrWord> scoreboard_words(std::vector<std::optional<std::uint32_t>> scores) {
    // The heading word comes first. Each present row sits 80 pixels below the last, starting at
    // 200, with a name and its score on the same third value. An absent row is skipped but keeps
    // its place, so row 4 stays at 440.
    std::vector<OcrWord> words{{"SCOREBOARD", 100, 50, 300, 40}};
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (!scores[i]) continue;
        const float y = 200 + 80 * float(i);
        words.push_back({"Player", 100, y, 120, 36});
        words.push_back({dbd_score_text({true, *scores[i]}), 700, y, 130, 36});
    }
    return words;
}

// Runs pictures through the reader with a recogniser that answers from a script, and keeps what
// it was asked and what it published.
class ReaderRun {
public:
    // By default every recognition answers with no words.
    std::function<Result<std::vector<OcrWord>>(int picture)> script = [](int) { return std::vector<OcrWord>{}; };
    std::vector<int> recognised;  // numbers of the pictures sent to the recogniser
    // Each message the reader passes to its error callback.
    std::vector<std::string> errors;
    // This persists across every picture in the run, so match state builds up the way it does in
    // the reader thread.
    DbdReaderState reader;
    int pictures = 0;

    DbdPictureOutcome picture(const WindowPicture& picture) {
        // Pictures are numbered from 1. The lambda captures the number by value, so each
        // recognition is logged under the picture that asked for it.
        const int number = ++pictures;
        // The script is run, and the number logged, only when the reader actually calls for
        // recognition. This makes `recognised` a record of the schedule.
        const Recogniser recognise = [&, number](const WindowPicture&) {
            recognised.push_back(number);
            return script(number);
        };
        return dbd_reader_picture(reader, templates(), picture, recognise,
                                  [&](const std::string& message) { errors.push_back(message); });
    }
};

// Gives "title", or "title: text" when the event has text.
std::vector<std::string> titles(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const Json& e : events)
        out.push_back(e["title"].get<std::string>() + (e.contains("text") ? ": " + e["text"].get<std::string>() : ""));
    return out;
}

// The first picture starts a match and publishes the build. Nineteen pictures without perks change
// nothing visible, and the twentieth ends the match.
TEST(ReaderSchedule, RecognitionAfterThePerksVanishAndNeverOnTheTwentieth) {
    ReaderRun run;
    DbdPictureOutcome first = run.picture(build_picture());
    EXPECT_EQ(titles(first.events),
              (std::vector<std::string>{
                  "Match started", "Build: Barbecue & Chilli · Hex: Ruin · Pop Goes the Weasel · Nowhere to Hide"}));
    EXPECT_EQ(first.status, "in a match, 4 of 4 perks read");
    for (int without = 1; without <= 20; ++without) {
        DbdPictureOutcome outcome = run.picture(empty_picture());
        if (without < 20) {
            EXPECT_TRUE(outcome.events.empty()) << without;
            EXPECT_EQ(outcome.status, "in a match, 4 of 4 perks read");
        } else {
            EXPECT_EQ(titles(outcome.events), std::vector<std::string>{"Match over"});
            EXPECT_EQ(outcome.status, "watching for a match");
            EXPECT_EQ(run.reader.state.matches, 1u);
        }
    }
    // Pictures are numbered from the build picture (1): the perks are gone from picture 2 on.
    std::vector<int> without;
    // Turns picture numbers into how many pictures had gone without perks. Recognition runs on the
    // 2nd to 6th such pictures, then on every second one up to the 18th, and is skipped on the
    // 19th and 20th.
    for (int number : run.recognised) without.push_back(number - 1);
    EXPECT_EQ(without, (std::vector<int>{2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 18}));
    EXPECT_TRUE(run.errors.empty());
}

// Picture 3 returns a board with row 4 absent. Pictures 4 to 8 fail, which gives the five errors.
// Picture 9 returns row 4 but lacks row 2.
TEST(ReaderSchedule, EveryPictureWhileRowsAreHeldUntilTheBoardIsWhole) {
    ReaderRun run;
    run.script = [](int picture) -> Result<std::vector<OcrWord>> {
        if (picture == 3) return scoreboard_words({12000, 9870, 21455, std::nullopt, 32104});
        if (picture < 9) return make_error("the recogniser is busy");
        return scoreboard_words({12000, std::nullopt, 21455, 7002, 32104});
    };
    run.picture(build_picture());
    std::vector<std::string> ended;
    for (int i = 0; i < 8; ++i) {
        for (const std::string& t : titles(run.picture(empty_picture()).events)) ended.push_back(t);
    }
    // With rows held, every picture from 3 to 9 is sent to recognition, including 7, which the
    // plain schedule skips.
    EXPECT_EQ(run.recognised, (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(run.errors.size(), 5u);
    EXPECT_EQ(run.errors.front(), "text recognition failed: the recogniser is busy");
    // Rows 1, 2, 3 and 5 come from picture 3, and row 4 from picture 9. Row 5 is the player's own
    // score.
    EXPECT_EQ(ended, std::vector<std::string>{"Match over: You 32,104 · Survivors 12,000 / 9,870 / 21,455 / 7,002"});
    EXPECT_FALSE(run.reader.state.in_match);
    EXPECT_EQ(run.reader.state.matches, 1u);
    EXPECT_TRUE(run.reader.held_rows.empty());
    // Completing the board ends the match at once and clears the held rows and the read count.
    EXPECT_EQ(run.reader.reads, 0u);
    EXPECT_EQ(run.reader.last_summary, "You 32,104 · Survivors 12,000 / 9,870 / 21,455 / 7,002");
}

TEST(ReaderSchedule, RowsOfAMatchWithoutItsScoreboardAreDroppedWhenTheNextStarts) {
    ReaderRun run;
    int match = 1;
    // While `match` is 1, only picture 3 answers, and it lacks row 5. In the second match, every
    // read returns a board that lacks row 4.
    run.script = [&](int picture) -> Result<std::vector<OcrWord>> {
        if (match == 1) {
            if (picture == 3) return scoreboard_words({1111, 2222, 3333, 4444, std::nullopt});
            return make_error("the recogniser is busy");
        }
        return scoreboard_words({6000, 7000, 8000, std::nullopt, 9000});
    };
    run.picture(build_picture());
    // Twenty pictures without perks end the first match with its rows still held.
    for (int i = 0; i < 20; ++i) run.picture(empty_picture());
    ASSERT_FALSE(run.reader.state.in_match);
    ASSERT_FALSE(run.reader.held_rows.empty()) << "the first match ended by the twenty-picture rule";

    match = 2;
    run.picture(build_picture());
    // A new match starting drops the rows held from the previous one.
    EXPECT_TRUE(run.reader.held_rows.empty());
    std::vector<std::string> ended;
    for (int i = 0; i < 4; ++i) {
        for (const std::string& t : titles(run.picture(empty_picture()).events)) ended.push_back(t);
    }
    // This match never shows row 3: the third read completes it without, instead of taking the
    // first match's row 3 at once.
    EXPECT_EQ(ended, std::vector<std::string>{"Match over: You 9,000 · Survivors 6,000 / 7,000 / 8,000 / ?"});
    // Both the twenty-picture ending and the scoreboard ending count as a match.
    EXPECT_EQ(run.reader.state.matches, 2u);
}

TEST(ReaderHooks, ReadOnlyAtTheFullScaleWithThePerksSeen) {
    ReaderRun full;
    full.picture(build_picture());
    full.picture(build_picture(1.0f, {1, 0, 0, 0}));
    DbdPictureOutcome hooked = full.picture(build_picture(1.0f, {1, 0, 0, 0}));
    // By the second picture showing the mark, the hook is published. The total hook count appears
    // in parentheses in the stats.
    EXPECT_EQ(titles(hooked.events), std::vector<std::string>{"Hooked survivor 1: First hook · 1 of 8 this match"});
    ASSERT_TRUE(hooked.stats);
    EXPECT_EQ((*hooked.stats)["Hooks"], "1 · 0 · 0 · 0 (1)");
    EXPECT_EQ((*hooked.stats)["Survivors"], "Healthy · Healthy · Healthy · Healthy");

    // The same interface at scale 0.8: the search finds the perks, hooks are never read.
    ReaderRun small;
    small.picture(build_picture(dbd_perk_scale(4)));
    // The search moves the reader to scale index 4, and hook reading stays off there.
    EXPECT_EQ(small.reader.scale_index, 4);
    for (int i = 0; i < 3; ++i) {
        DbdPictureOutcome outcome = small.picture(build_picture(dbd_perk_scale(4), {1, 0, 0, 0}));
        EXPECT_TRUE(outcome.events.empty());
    }
    // No hook is counted or left pending, and the match itself carries on.
    EXPECT_EQ(small.reader.state.hook_counts, (HookCounts{0, 0, 0, 0}));
    EXPECT_FALSE(small.reader.state.pending_hook_reading);
    EXPECT_TRUE(small.reader.state.in_match);
}

TEST(ReaderStats, UntouchedWhenNothingChanged) {
    ReaderRun run;
    for (int i = 0; i < 6; ++i) {
        DbdPictureOutcome outcome = run.picture(empty_picture());
        EXPECT_EQ(outcome.status, "watching for a match");
        // With nothing changed, no stats are published.
        EXPECT_FALSE(outcome.stats);
        EXPECT_TRUE(outcome.events.empty());
    }
    WindowPicture two = plain_picture(1280, 720, {25, 25, 25});
    draw_perk(two, perk_index("Dead Hard"), 1, 1.0f);
    draw_perk(two, perk_index("Adrenaline"), 4, 1.0f);
    // Two survivor perks start a match in the survivor role. The perks drawn in slots 1 and 4 are
    // listed as Perk 1 and Perk 2, and no survivor states are listed.
    DbdPictureOutcome started = run.picture(two);
    EXPECT_EQ(started.status, "in a match, 2 of 4 perks read");
    ASSERT_TRUE(started.stats);
    EXPECT_EQ(
        json_dump(*started.stats),
        R"j({"Role":"Survivor","Perk 1":"Dead Hard","Perk 2":"Adrenaline","Hooks":"0 · 0 · 0 · 0 (0)","Matches":0})j");
    // The same picture again: no event, the same state.
    EXPECT_FALSE(run.picture(two).stats);
}

// Runs the check with and without an earlier scoreboard, 150 failed captures per round, over two
// rounds.
TEST(ReaderFailures, TheHundredthFailureInARowResetsTheMatchOnce) {
    for (bool with_summary : {false, true}) {
        SCOPED_TRACE(with_summary ? "after a scoreboard" : "no scoreboard yet");
        ReaderRun run;
        if (with_summary) {
            // Seeds the state that a finished scoreboard would leave.
            run.reader.last_summary = "You 1,000 · Survivors ? / ? / ? / ?";
            run.reader.state.matches = 1;
        }
        run.picture(build_picture());
        for (int round = 0; round < 2; ++round) {
            for (std::uint64_t failure = 1; failure <= 150; ++failure) {
                DbdPictureOutcome outcome = dbd_reader_failed_capture(run.reader, templates());
                EXPECT_EQ(outcome.status, "waiting for the game");
                EXPECT_TRUE(outcome.events.empty());
                // Stats are published only on the 100th failure in a row, when the match is reset.
                // Failures 101 to 150 publish nothing more.
                if (failure != 100) {
                    EXPECT_FALSE(outcome.stats) << failure;
                    continue;
                }
                ASSERT_TRUE(outcome.stats);
                EXPECT_EQ(
                    json_dump(*outcome.stats),
                    with_summary ? R"j({"Last match":"You 1,000 · Survivors ? / ? / ? / ?","Matches":1})j" : "{}");
                EXPECT_FALSE(run.reader.state.in_match);
                EXPECT_FALSE(run.reader.state.best_slots[0].matched);
            }
            // A picture starts the count again.
            run.picture(build_picture());
        }
    }
}

TEST(ReaderStats, EntriesInTheirOrderUnderTheirConditions) {
    using S = SurvivorState;
    // In a killer match with slot 2 cleared, the remaining perks are renumbered 1 to 3. The hook
    // total is 1 + 0 + 2 + 0 = 3.
    DbdMatchState killer;
    killer.in_match = true;
    for (std::size_t i = 0; i < 4; ++i) killer.best_slots[i] = {true, perk_index(kKillerBuild[i]), 0.9f};
    killer.best_slots[1] = {};
    killer.hook_counts = {1, 0, 2, 0};
    killer.survivor_states = SurvivorStates{S::Hooked, S::Healthy, S::Dead, S::Down};
    killer.matches = 2;
    DbdMatchState idle;
    struct Case {
        const char* name;
        DbdMatchState state;
        std::string summary;
        bool scale_zero;
        std::string json;
    } cases[] = {
        {"killer in a match", killer, "", true,
         R"j({"Role":"Killer","Perk 1":"Barbecue & Chilli","Perk 2":"Pop Goes the Weasel","Perk 3":"Nowhere to Hide","Hooks":"1 · 0 · 2 · 0 (3)","Survivors":"Hooked · Healthy · Dead · Down","Matches":2})j"},
        {"not read at scale 0", killer, "You 1,000 · Survivors ? / ? / ? / ?", false,
         R"j({"Role":"Killer","Perk 1":"Barbecue & Chilli","Perk 2":"Pop Goes the Weasel","Perk 3":"Nowhere to Hide","Last match":"You 1,000 · Survivors ? / ? / ? / ?","Matches":2})j"},
        {"nothing", idle, "", true, "{}"},
        {"only a summary", idle, "Killer ? · Survivors ? / ? / ? / ?", false,
         R"j({"Last match":"Killer ? · Survivors ? / ? / ? / ?","Matches":0})j"},
    };
    // Hooks and Survivors appear only when the fourth argument is true. Otherwise a non-empty
    // summary adds Last match. An idle state with no summary and no matches gives an empty object.
    for (const auto& c : cases) {
        EXPECT_EQ(json_dump(dbd_stat_values_to_json(dbd_build_stats(templates(), c.state, c.summary, c.scale_zero))),
                  c.json)
            << c.name;
    }
    idle.matches = 3;
    // A nonzero match count is enough to publish Matches on its own.
    EXPECT_EQ(json_dump(dbd_stat_values_to_json(dbd_build_stats(templates(), idle, "", true))), R"j({"Matches":3})j");
}

// The cases show that reading is allowed only in a match: at missing counts 1 to 5, then at odd
// counts such as 7 and 19, but not 6 or 18. Held rows allow a read at any count.
TEST(ReaderSchedule, ScoreboardAllowedTable) {
    struct Case {
        bool in_match;
        std::uint32_t missing;
        bool held;
        bool allowed;
    } cases[] = {
        {false, 3, false, false}, {true, 0, false, false},  {true, 1, false, true},
        {true, 5, false, true},   {true, 6, false, false},  {true, 7, false, true},
        {true, 6, true, true},    {true, 18, false, false}, {true, 19, false, true},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh state with only these two fields set.
        DbdMatchState state;
        state.in_match = c.in_match;
        state.missing_count = c.missing;
        EXPECT_EQ(dbd_scoreboard_read_allowed(state, c.held), c.allowed) << c.missing << (c.held ? " held" : "");
    }
}

}  // namespace
}  // namespace quorrel
