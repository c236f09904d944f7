// The counters file: numeric entries loaded in file order, and whole-file saves that the statistics
// follow.
#include <gtest/gtest.h>

#include <filesystem>

#include "peers/temp_folder.h"
#include "plugins/automations/counters.h"

using namespace quorrel;

namespace {

using peers::read_whole_file;
using peers::TempFolder;
using peers::write_file;


}  // namespace

// Loading keeps numeric entries in file order. Strings and null are dropped, and a missing file
// gives an empty object.
TEST(AutomationsCounters, LoadKeepsNumbersInFileOrder) {
    TempFolder dir;
    auto file = dir.path() / kCountersFileName;
    EXPECT_EQ(json_dump(automations_load_counters(file)), "{}");
    write_file(file, R"({"kills":4,"note":"x","ratio":2.5,"gone":null,"deaths":-1})");
    EXPECT_EQ(json_dump(automations_load_counters(file)), R"({"kills":4,"ratio":2.5,"deaths":-1})");
    // Each bad file gives "{}": one that is not JSON, an array, trailing text after the object,
    // and a string that is not valid UTF-8.
    for (const char* bad : {"not json", "[1,2]", "{\"a\":1}x", "{\"a\":\"\xFF\"}"}) {
        write_file(file, bad);
        EXPECT_EQ(json_dump(automations_load_counters(file)), "{}") << bad;
    }
}

TEST(AutomationsCounters, SaveWritesFileAndStats) {
    TempFolder dir;
    auto file = dir.path() / kCountersFileName;
    write_file(file, "not json");
    Bus bus;
    // The save replaces the unreadable file outright. It also publishes the same object as the
    // stats under the given name.
    automations_save_counters(file, bus, "automations", Json::parse(R"({"kills":1,"deaths":2.5})"));
    EXPECT_EQ(read_whole_file(file), R"({"kills":1,"deaths":2.5})");
    auto snapshot = bus_snapshot(bus);
    ASSERT_EQ(snapshot.stats.size(), 1u);
    EXPECT_EQ(snapshot.stats[0].first, "automations");
    EXPECT_EQ(json_dump(snapshot.stats[0].second), R"({"kills":1,"deaths":2.5})");
    // No temporary file is left behind.
    size_t entries = 0;
    // A leftover temporary file would make this count 2.
    for (auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u);

    // Each save writes the whole file, so "deaths" disappears from both the file and the stats.
    automations_save_counters(file, bus, "automations", Json::parse(R"({"kills":99})"));
    EXPECT_EQ(read_whole_file(file), R"({"kills":99})");
    EXPECT_EQ(json_dump(bus_snapshot(bus).stats[0].second), R"({"kills":99})");
}

// What a restarted run hands on goes through the same filter as the file.
TEST(AutomationsCounters, CounterValuesKeepNumbersInOrder) {
    // Null and string entries are dropped and the numbers keep their order. A non-object gives
    // "{}".
    EXPECT_EQ(json_dump(automations_counter_values(Json::parse(R"({"b":2,"gone":null,"a":-1.5,"t":"x"})"))),
              R"({"b":2,"a":-1.5})");
    EXPECT_EQ(json_dump(automations_counter_values(Json::array())), "{}");
}

TEST(AutomationsCounters, UnwritableFileIsReported) {
    TempFolder dir;
    auto file = dir.path() / "missing-folder" / kCountersFileName;
    Bus bus;
    ::testing::internal::CaptureStderr();
    automations_save_counters(file, bus, "automations", Json::parse(R"({"kills":1})"));
    std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 works as a prefix check, since the path in the message varies.
    EXPECT_EQ(err.rfind("[automations] ERROR counters not saved: ", 0), 0u) << err;
    // The stats are published even though the file could not be written.
    EXPECT_EQ(json_dump(bus_snapshot(bus).stats[0].second), R"({"kills":1})");
}
