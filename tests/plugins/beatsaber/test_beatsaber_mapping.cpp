// The Beat Saber message mapping: messages shaped as the HTTP Status mod sends them, and the real
// capture of one session.
#include <gtest/gtest.h>

#include <filesystem>

#include "peers/temp_folder.h"
#include "plugins/beatsaber/beatsaber_mapping.h"
#include "plugins/official/feed_update_text.h"
#include "build_paths.h"

namespace quorrel {
namespace {

// The song name is a Json value so that a case can pass a non-text name such as false.
Json beatmap(const std::string& author, const Json& name, const std::string& difficulty = "Expert") {
    return Json{{"songAuthorName", author}, {"songName", name}, {"difficulty", difficulty}};
}

// The combo is used for both combo and maxCombo, so the statistics show them as equal.
Json performance(double combo, double score = 1000, double max_score = 1150, double missed = 0, double bombs = 0,
                 const std::string& rank = "A") {
    return Json{{"score", score},    {"currentMaxScore", max_score}, {"rank", rank},     {"combo", combo},
                {"maxCombo", combo}, {"missedNotes", missed},        {"hitBombs", bombs}};
}

// A message with a full status (the song and the performance), as songStart, finished and failed.
Json full(const std::string& kind, const Json& map, const Json& perf) {
    return Json{{"event", kind}, {"time", 1634516880875}, {"status", {{"beatmap", map}, {"performance", perf}}}};
}

// A message with the performance only, as noteCut, noteMissed and scoreChanged.
Json perf_only(const std::string& kind, const Json& perf) {
    return Json{{"event", kind}, {"status", {{"performance", perf}}}};
}

using Lines = std::vector<std::string>;

// A highlight fires when the combo reaches a multiple of 100 for the first time. From 99, 100,
// 100, 101 only the first 100 fires. A menu message clears the statistics and resets the
// remembered combo to 0, so reaching 100 fires again, and reaching 200 then fires as well.
TEST(BeatSaberMapping, ComboMilestonesOncePerHundred) {
    BeatSaberState state;
    beatsaber_apply_message(state, full("songStart", beatmap("Author", "Song"), performance(0)));
    Lines highlights;
    // Collects the title and text of each event from one noteCut message, so repeated milestones
    // would show up as repeated lines.
    auto cut = [&](double combo) {
        for (const Json& e :
             beatsaber_apply_message(state, full("noteCut", beatmap("Author", "Song"), performance(combo))).events)
            highlights.push_back(e["title"].get<std::string>() + " " + e["text"].get<std::string>());
    };
    for (double combo : {99, 100, 100, 101}) cut(combo);
    EXPECT_EQ(highlights, Lines{"100 combo Author - Song"});
    EXPECT_EQ(brief(beatsaber_apply_message(state, Json{{"event", "menu"}})), Lines{"clear"});
    EXPECT_EQ(state.combo, 0);
    cut(100);
    cut(200);
    EXPECT_EQ(highlights, (Lines{"100 combo Author - Song", "100 combo Author - Song", "200 combo Author - Song"}));
}

// Accuracy is the score divided by currentMaxScore: 734512 / 767000 is 95.8%, 956.7 / 1000 is
// 95.7%, and a maximum of 0 gives "100%". Misses add missed notes and hit bombs, so 4 + 1 gives 5.
// One bomb is enough to block the full-combo highlight. An empty author leaves only the song name.
// Values of the wrong JSON type count as 0, or as an empty rank. A message that is not an object,
// has no status or is a hello yields nothing.
TEST(BeatSaberMapping, SongResults) {
    struct Case {
        const char* name;
        Json message;
        Lines lines;
    };
    std::vector<Case> cases{
        {"full combo",
         full("finished", beatmap("Camellia", "Ghost", "ExpertPlus"), performance(500, 734512, 767000, 0, 0, "SS")),
         {"match.end Song finished [734512 (SS)]", "win Cleared [Camellia - Ghost]",
          "highlight Full combo [Camellia - Ghost]",
          R"(stats {"Song":"Camellia - Ghost","Difficulty":"ExpertPlus","Score":734512,"Rank":"SS","Combo":500,"Max combo":500,"Misses":0,"Accuracy":"95.8%"})"}},
        {"one bomb",
         full("finished", beatmap("Camellia", "Ghost"), performance(20, 1000, 0, 0, 1, "S")),
         {"match.end Song finished [1000 (S)]", "win Cleared [Camellia - Ghost]",
          R"(stats {"Song":"Camellia - Ghost","Difficulty":"Expert","Score":1000,"Rank":"S","Combo":20,"Max combo":20,"Misses":1,"Accuracy":"100%"})"}},
        {"failed",
         full("failed", beatmap("", "Ghost"), performance(3, 956.7, 1000, 4, 1, "C")),
         {"match.end Song failed", "loss Failed [Ghost]",
          R"(stats {"Song":"Ghost","Difficulty":"Expert","Score":956.7,"Rank":"C","Combo":3,"Max combo":3,"Misses":5,"Accuracy":"95.7%"})"}},
        {"hello", full("hello", beatmap("A", "B"), performance(7)), {}},
        {"song start without a name",
         full("songStart", beatmap("Author", ""), performance(0)),
         {"match.start Song started [Author]"}},
        {"song start without author or name",
         full("songStart", beatmap("", false), performance(0)),
         {"match.start Song started []"}},
        {"other kinds set the statistics",
         full("pause", beatmap("A", "B", "Hard"), Json::object()),
         {R"(stats {"Song":"A - B","Difficulty":"Hard","Score":0,"Rank":"","Combo":0,"Max combo":0,"Misses":0,"Accuracy":"100%"})"}},
        {"numbers that are not numbers",
         full("pause", beatmap("A", "B", "Hard"),
              Json{{"score", "9"},
                   {"currentMaxScore", nullptr},
                   {"combo", true},
                   {"rank", 5},
                   {"missedNotes", Json::array()}}),
         {R"(stats {"Song":"A - B","Difficulty":"Hard","Score":0,"Rank":"","Combo":0,"Max combo":0,"Misses":0,"Accuracy":"100%"})"}},
        {"not an object", Json::array({1, 2}), {}},
        {"no status", Json{{"event", "noteCut"}}, {}},
    };
    for (const auto& c : cases) {
        // Every case starts from a fresh state holding a combo of 12. None of the expected lines
        // contain that 12, so the combo shown comes from each message's performance.
        BeatSaberState state;
        state.combo = 12;
        EXPECT_EQ(brief(beatsaber_apply_message(state, c.message)), c.lines) << c.name;
    }
}

// Texts are cut by character count, not bytes. The author is cut to 50 characters and the song
// name to 80 "é" characters, which are 160 bytes. The difficulty is cut to 20 characters and the
// rank to 3.
TEST(BeatSaberMapping, TextsAreCutInCharacters) {
    BeatSaberState state;
    std::string long_name;
    for (int i = 0; i < 90; ++i) long_name += "é";
    FeedUpdate update = beatsaber_apply_message(state, full("songStart",
                                                            Json{{"songAuthorName", std::string(60, 'a')},
                                                                 {"songName", long_name},
                                                                 {"difficulty", "ExpertPlusPlusPlusPlus"}},
                                                            performance(0, 0, 0, 0, 0, "SSSS")));
    std::string cut_name;
    for (int i = 0; i < 80; ++i) cut_name += "é";
    EXPECT_EQ(update.events[0]["text"], std::string(50, 'a') + " - " + cut_name);
    EXPECT_EQ(update.stats["Difficulty"], "ExpertPlusPlusPlusPl");
    EXPECT_EQ(update.stats["Rank"], "SSS");
}

// A performance-only message uses the song, difficulty and rank of the last full status. Accuracy
// is 5000 / 5750 for 87%, and 5100 / 5865 also rounds to 87%. Once the song is forgotten, such
// messages yield nothing.
TEST(BeatSaberMapping, NoteMessagesCarryTheSongOfTheLastFullStatus) {
    BeatSaberState state;
    // Before any song is known, a performance alone leaves the statistics.
    EXPECT_EQ(brief(beatsaber_apply_message(state, perf_only("noteCut", performance(1)))), Lines{});
    beatsaber_apply_message(state, full("songStart", beatmap("Author", "Song", "Hard"), performance(0)));
    EXPECT_EQ(
        brief(beatsaber_apply_message(state, perf_only("noteCut", performance(100, 5000, 5750)))),
        (Lines{
            "highlight 100 combo [Author - Song]",
            R"(stats {"Song":"Author - Song","Difficulty":"Hard","Score":5000,"Rank":"A","Combo":100,"Max combo":100,"Misses":0,"Accuracy":"87%"})"}));
    EXPECT_EQ(
        brief(beatsaber_apply_message(state, perf_only("scoreChanged", performance(101, 5100, 5865)))),
        (Lines{
            R"(stats {"Song":"Author - Song","Difficulty":"Hard","Score":5100,"Rank":"A","Combo":101,"Max combo":101,"Misses":0,"Accuracy":"87%"})"}));
    // A note spawn carries no performance: nothing changes.
    EXPECT_EQ(brief(beatsaber_apply_message(state, Json{{"event", "noteSpawned"}, {"status", Json::object()}})),
              Lines{});
    // The end of the song forgets it.
    beatsaber_apply_message(state, full("finished", beatmap("Author", "Song", "Hard"), performance(101)));
    // After finished, a performance-only message yields nothing again.
    EXPECT_EQ(brief(beatsaber_apply_message(state, perf_only("noteCut", performance(1)))), Lines{});
    // failed and menu also forget the song, even when their beatmap is null.
    for (const char* end : {"failed", "menu"}) {
        beatsaber_apply_message(state, full("songStart", beatmap("X", "Y"), performance(0)));
        beatsaber_apply_message(state, Json{{"event", end}, {"status", {{"beatmap", nullptr}}}});
        EXPECT_EQ(brief(beatsaber_apply_message(state, perf_only("noteCut", performance(1)))), Lines{}) << end;
    }
}

// Replays a recorded session message by message. It keeps every event and the statistics of the
// last update that sets them.
TEST(BeatSaberMapping, RealSession) {
    std::string text = peers::read_whole_file(
        std::filesystem::path(quorrel::build_paths::samples_dir) / "beatsaber" /
        "protected-notehistory_http-status_events_songStart_noteSpawned_noteCut_noteFullyCut.json");
    auto messages = json_parse(text);
    ASSERT_TRUE(messages && messages->is_array());
    BeatSaberState state;
    Lines events;
    std::optional<Json> stats;
    for (const Json& message : *messages) {
        FeedUpdate update = beatsaber_apply_message(state, message);
        for (const Json& e : update.events) events.push_back(json_dump(e));
        // Only an update that sets the statistics replaces the last ones seen. Updates that change
        // nothing, or that clear the statistics, are skipped here.
        if (update.change == StatsChange::Set) stats = update.stats;
    }
    EXPECT_EQ(events, Lines{R"({"type":"match.start","title":"Song started","text":"Test - Test"})"});
    ASSERT_TRUE(stats);
    // Without the remembered song the statistics would stay at the song start's zeros.
    EXPECT_EQ(
        json_dump(*stats),
        R"({"Song":"Test - Test","Difficulty":"Hard","Score":3125,"Rank":"S","Combo":11,"Max combo":11,"Misses":0,"Accuracy":"82.3%"})");
}

}  // namespace
}  // namespace quorrel
