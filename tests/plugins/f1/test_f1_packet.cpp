// The F1 telemetry parse: datagrams laid out as the game sends them, one rule per case.
#include <gtest/gtest.h>

#include <filesystem>

#include "peers/temp_folder.h"
#include "plugins/f1/f1_datagrams.h"
#include "plugins/f1/f1_packet.h"
#include "build_paths.h"

namespace quorrel {
namespace {

using namespace f1_test;

// Each event as "type title [text]" (the text in brackets when present), then "stats {...}".
std::vector<std::string> brief(const F1Parse& parsed) {
    std::vector<std::string> out;
    for (const Json& e : parsed.events) {
        std::string line = e["type"].get<std::string>() + " " + e["title"].get<std::string>();
        if (e.contains("text")) line += " [" + e["text"].get<std::string>() + "]";
        out.push_back(line);
    }
    // Statistics come last, and only when the parse produced them, so callers can drop them with
    // pop_back.
    if (parsed.stats) out.push_back("stats " + json_dump(*parsed.stats));
    return out;
}

// Short name for the parse under test, with the state given first.
F1Parse parse(const F1RaceState& state, const Bytes& datagram) { return f1_parse_packet(state, datagram); }

// Milliseconds become minutes, two-digit seconds and three-digit milliseconds. Minutes are not
// capped, so UINT32_MAX gives 71582 minutes.
TEST(F1LapTimeText, MinutesSecondsAndMilliseconds) {
    struct Case {
        uint32_t ms;
        const char* text;
    };
    // For example, 83456 ms gives 83456 / 60000 = 1 minute, and the remaining 23456 ms give 23 s
    // and 456 ms.
    for (auto c : std::vector<Case>{{83456, "1:23.456"},
                                    {65004, "1:05.004"},
                                    {0, "0:00.000"},
                                    {59999, "0:59.999"},
                                    {60000, "1:00.000"},
                                    {4294967295u, "71582:47.295"}})
        EXPECT_EQ(f1_lap_time_text(c.ms), c.text) << c.ms;
}

// Each of these datagrams yields no events, no statistics and an untouched state. They are: fewer
// than 29 bytes, format 2022 or 2027, packet id 1 (session), and an empty datagram.
TEST(F1ParsePacket, HeaderRulesDropWholeDatagrams) {
    const F1RaceState state{96000, 2, 6, false};
    const Lap lap{95000, 5, 3, 0};
    struct Case {
        const char* name;
        Bytes datagram;
    };
    // A full Lap Data datagram cut to 28 bytes, one short of the 29-byte header.
    Bytes short_one = lap_data(2023, 0, lap);
    short_one.resize(28);
    std::vector<Case> cases{
        {"28 bytes", short_one},
        {"format 2022", lap_data(2022, 0, lap)},
        {"format 2027", lap_data(2027, 0, lap)},
        {"session packet", header(2023, 1, 0, 644)},
        {"empty", Bytes{}},
    };
    for (const auto& c : cases) {
        F1Parse parsed = parse(state, c.datagram);
        EXPECT_TRUE(parsed.events.empty()) << c.name;
        EXPECT_FALSE(parsed.stats) << c.name;
        EXPECT_EQ(parsed.state, state) << c.name;
    }
}

// The player index must fall inside the car table: at most 21 for 2023 to 2025, and up to 23 for
// 2026. The datagram must also hold the player's whole entry.
TEST(F1ParsePacket, LapDataPlayerIndexLimitsAndWholeEntry) {
    struct Case {
        uint16_t format;
        uint8_t player;
        bool cut;  // the datagram ends one byte before the player's entry does
        bool used;
    };
    for (auto c : std::vector<Case>{{2023, 21, false, true},
                                    {2023, 22, false, false},
                                    {2024, 21, false, true},
                                    {2025, 22, false, false},
                                    {2026, 23, false, true},
                                    {2026, 24, false, false},
                                    {2023, 0, true, false},
                                    {2024, 5, true, false}}) {
        // 25 cars are written, so an index past the table still has a full entry and only the
        // index rule can reject it.
        Bytes datagram = lap_data(c.format, c.player, Lap{90000, 3, 2, 1}, 25);
        // Cut one byte before the end of the player's entry: for 2023 at index 0, that is 29 + 50
        // - 1 = 78 bytes.
        if (c.cut) datagram.resize(29 + lap_entry_size(c.format) * (c.player + 1) - 1);
        // From the default state no lap was completed before, so the best lap shows "-".
        F1Parse parsed = parse({}, datagram);
        EXPECT_EQ(parsed.stats.has_value(), c.used) << c.format << " index " << int(c.player) << " cut " << c.cut;
        if (c.used) {
            EXPECT_EQ(json_dump(*parsed.stats),
                      R"({"Position":"P3","Lap":2,"Last lap":"1:30.000","Best lap":"-","Pit stops":1})");
        }
    }
}

// From lap 2 at P6 with a best of 96000 ms, lap data for lap 3 with a 95000 ms last lap at P5
// yields, in order, the personal best, the end of lap 2, the start of lap 3 and the gained
// position. Each format gives the same result, although the fields after the lap time sit 2 bytes
// later after 2023.
TEST(F1ParsePacket, CompletedLapWithPersonalBestAndGainedPosition) {
    for (uint16_t format : {2023, 2024, 2025, 2026}) {
        F1Parse parsed = parse(F1RaceState{96000, 2, 6, false}, lap_data(format, 7, Lap{95000, 5, 3, 2}));
        EXPECT_EQ(brief(parsed),
                  (std::vector<std::string>{
                      "highlight Personal best lap [1:35.000]",
                      "round.end Lap 2 [1:35.000]",
                      "round.start Lap 3",
                      "objective P5 [Gained a position]",
                      R"(stats {"Position":"P5","Lap":3,"Last lap":"1:35.000","Best lap":"1:35.000","Pit stops":2})",
                  }))
            << format;
        // The state keeps the best lap, the current lap, the position and the race-win flag that
        // the Events test sets.
        EXPECT_EQ(parsed.state, (F1RaceState{95000, 3, 5, false}));
    }
}

// Lap data always publishes statistics, so each case drops the last line and compares only the
// events.
TEST(F1ParsePacket, LapTransitions) {
    struct Case {
        const char* name;
        F1RaceState before;
        Lap lap;
        std::vector<std::string> events;  // stats left out
        F1RaceState after;
    };
    // With lap 0 in the state, a packet only records values. A lap end needs the lap number to
    // rise, and it is skipped when the last lap time is 0. A personal best needs an earlier
    // nonzero best that is beaten. A gain needs a lower, nonzero position. The fourth field is
    // always carried through.
    std::vector<Case> cases{
        {"first packet only sets the state", {}, {91000, 4, 3, 0}, {}, {0, 3, 4, false}},
        {"first completed lap is no personal best",
         {0, 1, 3, false},
         {90000, 3, 2, 0},
         {"round.end Lap 1 [1:30.000]", "round.start Lap 2"},
         {90000, 2, 3, false}},
        {"slower lap keeps the best",
         {88000, 4, 2, false},
         {89000, 2, 5, 0},
         {"round.end Lap 4 [1:29.000]", "round.start Lap 5"},
         {88000, 5, 2, false}},
        {"lap without a time", {88000, 4, 2, false}, {0, 2, 5, 0}, {"round.start Lap 5"}, {88000, 5, 2, false}},
        {"same lap: only the position",
         {88000, 4, 3, true},
         {87000, 2, 4, 0},
         {"objective P2 [Gained a position]"},
         {88000, 4, 2, true}},
        {"lost a position: nothing", {88000, 4, 2, false}, {87000, 3, 4, 0}, {}, {88000, 4, 3, false}},
        {"position 0 gains nothing", {88000, 4, 2, false}, {87000, 0, 4, 0}, {}, {88000, 4, 0, false}},
    };
    for (const auto& c : cases) {
        // Every case uses the 2023 layout with the player at index 3.
        F1Parse parsed = parse(c.before, lap_data(2023, 3, c.lap));
        auto lines = brief(parsed);
        ASSERT_FALSE(lines.empty()) << c.name;
        lines.pop_back();  // the statistics, always present
        EXPECT_EQ(lines, c.events) << c.name;
        EXPECT_EQ(parsed.state, c.after) << c.name;
    }
}

// A zero position and a zero last lap render as "-", while lap and pit stops stay 0.
TEST(F1ParsePacket, EmptyValuesShowDashes) {
    F1Parse parsed = parse({}, lap_data(2023, 0, Lap{0, 0, 0, 0}));
    EXPECT_EQ(
        brief(parsed),
        (std::vector<std::string>{R"(stats {"Position":"-","Lap":0,"Last lap":"-","Best lap":"-","Pit stops":0})"}));
}

// SSTA resets the whole state, and CHQF counts for any car. FTLP and RTMT count only for the
// player's vehicle. RCWN counts for the player's vehicle once, then sets the flag. A datagram of
// 33 bytes has no vehicle byte, and one of 32 has no whole code.
TEST(F1ParsePacket, Events) {
    const F1RaceState racing{90000, 5, 3, false};
    const F1RaceState shown{90000, 5, 3, true};
    struct Case {
        const char* name;
        F1RaceState before;
        Bytes datagram;
        std::vector<std::string> events;
        F1RaceState after;
    };
    // A code with a byte above 0x7F matches nothing.
    Bytes non_ascii = event("SSTA", 4, 4);
    non_ascii[30] = 0xD3;
    // 83.4375 s is 83437.5 ms, which rounds half up to 83438, hence "1:23.438". Without bytes 34
    // to 37 (size 37) the fastest lap reads as 0.
    std::vector<Case> cases{
        {"session start resets", shown, event("SSTA", 4, 0), {"match.start Session start"}, {}},
        {"fastest lap of the player", racing, fastest_lap(4, 4, 95.5f), {"highlight Fastest lap [1:35.500]"}, racing},
        {"fastest lap rounded half up",
         racing,
         fastest_lap(4, 4, 83.4375f),
         {"highlight Fastest lap [1:23.438]"},
         racing},
        {"fastest lap of another car", racing, fastest_lap(4, 5, 80.0f), {}, racing},
        {"fastest lap without its time", racing, event("FTLP", 4, 4, 37), {"highlight Fastest lap [0:00.000]"}, racing},
        {"retirement of the player", racing, event("RTMT", 4, 4), {"loss Retired"}, racing},
        {"retirement of another car", racing, event("RTMT", 4, 9), {}, racing},
        {"chequered flag for any car", racing, event("CHQF", 4, 160), {"match.end Chequered flag"}, racing},
        {"race winner", racing, event("RCWN", 4, 4), {"win Race win"}, shown},
        {"race winner once", shown, event("RCWN", 4, 4), {}, shown},
        {"race winner of another car", racing, event("RCWN", 4, 1), {}, racing},
        {"33 bytes carry no vehicle", racing, event("RCWN", 0, 0, 33), {}, racing},
        {"32 bytes are too short", racing, event("CHQF", 0, 0, 32), {}, racing},
        {"other codes", racing, event("OVTK", 4, 4), {}, racing},
        {"non-ASCII code", racing, non_ascii, {}, racing},
        {"format 2026", racing, event("CHQF", 4, 4, 45, 2026), {"match.end Chequered flag"}, racing},
    };
    for (const auto& c : cases) {
        F1Parse parsed = parse(c.before, c.datagram);
        EXPECT_EQ(brief(parsed), c.events) << c.name;
        EXPECT_EQ(parsed.state, c.after) << c.name;
    }
}

// A classification publishes its result once per session start. A race win already shown silences
// it. P1 adds a win, and any other place adds a loss.
TEST(F1ParsePacket, ResultIsShownOncePerRace) {
    F1RaceState state{80000, 58, 1, false};
    // Feeds each returned state into the next parse, as the plugin does.
    auto step = [&](const Bytes& datagram) {
        F1Parse parsed = parse(state, datagram);
        state = parsed.state;
        return brief(parsed);
    };
    EXPECT_EQ(step(event("RCWN", 2, 2)), (std::vector<std::string>{"win Race win"}));
    EXPECT_EQ(step(classification(2, 20, 1, 25)), std::vector<std::string>{});
    EXPECT_EQ(step(event("SSTA", 2, 2)), (std::vector<std::string>{"match.start Session start"}));
    EXPECT_EQ(step(classification(2, 20, 1, 25)),
              (std::vector<std::string>{"match.end Finished P1 [25 pts]", "win Race win"}));
    EXPECT_EQ(step(classification(2, 20, 1, 25)), std::vector<std::string>{});
    EXPECT_EQ(step(event("SSTA", 2, 2)).size(), 1u);
    EXPECT_EQ(step(classification(2, 20, 7, 6)),
              (std::vector<std::string>{"match.end Finished P7 [6 pts]", "loss Finished P7"}));
}

// The player index must be below the car count at byte 29, and the entry must be whole: for player
// 3 the datagram needs 45 × 3 + 36 = 171 bytes, and 170 is too short.
TEST(F1ParsePacket, ClassificationNeedsThePlayersEntry) {
    struct Case {
        const char* name;
        Bytes datagram;
        bool used;
    };
    std::vector<Case> cases{
        {"player below the number of cars", classification(3, 4, 2, 18), true},
        {"player not classified", classification(3, 3, 2, 18), false},
        {"just long enough", classification(3, 4, 2, 18, 45 * 3 + 36), true},
        {"one byte short", classification(3, 4, 2, 18, 45 * 3 + 35), false},
        {"header and count only", classification(0, 1, 1, 25, 30), false},
        {"header only", classification(0, 1, 1, 25, 29), false},
    };
    for (const auto& c : cases) EXPECT_EQ(!parse({}, c.datagram).events.empty(), c.used) << c.name;
}

TEST(F1ParsePacket, RealF1Race) {
    // One session of F1 23 as its packets arrived: the session start, the player's lap data, a
    // spectator's lap data (player index 255), the flag, another car's win and the classification.
    const std::filesystem::path folder = std::filesystem::path(quorrel::build_paths::samples_dir) / "f1_23" / "packets";
    // The state carries from each packet to the next.
    F1RaceState state;
    std::vector<std::string> lines;
    for (const char* file :
         {"line15_id3_event_SSTA.bin", "line20_id2_lapData.bin", "line21_id2_lapData.bin", "line13_id3_event_CHQF.bin",
          "line14_id3_event_RCWN.bin", "line19_id8_finalClassification.bin", "line23_id4_participants.bin",
          "line24_id1_session.bin"}) {
        std::string bytes = peers::read_whole_file(folder / file);
        ASSERT_FALSE(bytes.empty()) << file;
        // std::span views the file's bytes as unsigned bytes without copying them.
        F1Parse parsed =
            f1_parse_packet(state, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        state = parsed.state;
        for (auto& line : brief(parsed)) lines.push_back(std::string(file) + ": " + line);
    }
    // The spectator's lap data, the other car's win, and the participants and session packets add
    // nothing; finishing P2 brings the loss.
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "line15_id3_event_SSTA.bin: match.start Session start",
            R"(line20_id2_lapData.bin: stats {"Position":"P2","Lap":2,"Last lap":"1:39.563","Best lap":"-","Pit stops":0})",
            "line13_id3_event_CHQF.bin: match.end Chequered flag",
            "line19_id8_finalClassification.bin: match.end Finished P2 [15 pts]",
            "line19_id8_finalClassification.bin: loss Finished P2",
        }));
}

}  // namespace
}  // namespace quorrel
