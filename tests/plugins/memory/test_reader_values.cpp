// Reading and showing values, without a process: pointer paths over a memory image, decoding by
// type, and which polls publish events.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "plugins/memory/fake_game.h"
#include "plugins/memory/reader.h"
#include "plugins/memory/scanner.h"

namespace quorrel {
namespace {

// A sparse memory image: regions of bytes at addresses; a read must fall inside one region.
class MemoryImage {
public:
    // put replaces any region that already starts at the same address. Regions with different
    // starts may overlap, and the reader then uses the lowest start whose region holds the whole
    // read, because std::map iterates in ascending key order.
    void put(uint64_t address, std::vector<uint8_t> bytes) { m_regions[address] = std::move(bytes); }
    // Stores the value little-endian, with byte i holding bits 8i to 8i+7. For example, 0x200000
    // is stored as 00 00 20 00 00 00 00 00, the order in which the reader is expected to take an
    // 8-byte pointer.
    void put_u64(uint64_t address, uint64_t value) {
        std::vector<uint8_t> bytes(8);
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        put(address, bytes);
    }
    // The returned callable captures this, so the image must outlive every call made through it;
    // each test here passes it straight into the read call.
    MemoryRead reader() const {
        return [this](uint64_t address, std::span<uint8_t> into) {
            for (const auto& [start, bytes] : m_regions) {
                // A read succeeds only when the whole span lies inside one region, and address -
                // start is computed only after address >= start, so it cannot wrap. For example,
                // an 8-byte read at base+0x10 fails against that 4-byte region because 0 + 8 > 4,
                // which is the "short region" case.
                if (address >= start && address - start + into.size() <= bytes.size()) {
                    std::memcpy(into.data(), bytes.data() + (address - start), into.size());
                    return true;
                }
            }
            // A read that falls in no region, or that straddles two adjacent regions, reports
            // failure in the same way.
            return false;
        };
    }

private:
    std::map<uint64_t, std::vector<uint8_t>> m_regions;
};

// Gives every entry the name "v" and leaves all other fields at their defaults, so each test sets
// only the fields it checks.
SignatureValue value_of(ValueType type, std::vector<uint64_t> path) {
    SignatureValue v;
    v.name = "v";
    v.type = type;
    v.path = std::move(path);
    return v;
}

// Each case decodes one byte buffer as one type. Some buffers are longer than the type needs (u8
// of eight FF bytes gives 255), so a fixed-width type reads only its leading bytes.
TEST(MemoryReaderValues, DecodingByType) {
    // The same leading four FF bytes give -1 as i32 and 4294967295 as u32, which pins signed
    // against unsigned decoding.
    const std::vector<uint8_t> ff = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<uint8_t> two = {2, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> half = {0x00, 0x00, 0xC0, 0x3F};  // 1.5f
    const std::vector<uint8_t> infinity = {0x00, 0x00, 0x80, 0x7F};
    const std::vector<uint8_t> pi = {0x18, 0x2D, 0x44, 0x54, 0xFB, 0x21, 0x09, 0x40};
    const std::vector<uint8_t> text = {'A', 'n', 'n', 0, 'x'};
    const std::vector<uint8_t> bad = {'a', 0xC3, 'b'};
    struct Case {
        const char* what;
        ValueType type;
        std::vector<uint8_t> bytes;
        Json expected;
    };
    // Non-finite floats (NaN from FF bytes, and infinity) must decode to JSON null rather than a
    // number. A bool is true for any non-zero byte such as 2. A string stops at the first zero
    // byte; with no zero it takes every byte, and the stray 0xC3 is replaced by U+FFFD, written EF
    // BF BD.
    const Case cases[] = {
        {"i32 of FF bytes", ValueType::I32, ff, -1},
        {"u32 of FF bytes", ValueType::U32, ff, 4294967295u},
        {"f32 of FF bytes (NaN)", ValueType::F32, ff, nullptr},
        {"f64 of FF bytes (NaN)", ValueType::F64, ff, nullptr},
        {"u8", ValueType::U8, ff, 255u},
        {"bool byte 2", ValueType::Bool, two, true},
        {"bool byte 0", ValueType::Bool, {0}, false},
        {"i32 2", ValueType::I32, two, 2},
        {"f32 1.5", ValueType::F32, half, 1.5},
        {"f32 infinity", ValueType::F32, infinity, nullptr},
        {"f64 pi", ValueType::F64, pi, 3.141592653589793},
        {"string up to the zero", ValueType::String, text, "Ann"},
        {"string without zero, bad UTF-8", ValueType::String, bad,
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        Json got = memory_decode_value(c.type, c.bytes);
        EXPECT_EQ(got, c.expected) << c.what << ": " << got.dump();
        // Checking type() as well means a number must come back as the same JSON number kind
        // (signed, unsigned or float) as expected, not merely as an equal value.
        EXPECT_EQ(got.type(), c.expected.type()) << c.what;
    }
}

// The first offset is added to base. Each further offset first reads an 8-byte pointer at the
// current address and adds itself to that pointer, and the value is read at the final address. For
// example, {0x100, 0x8} reads 0x200000 at base+0x100 and then the i32 at 0x200008, which is 42.
TEST(MemoryReaderValues, PointerPaths) {
    const uint64_t base = 0x140000000;
    MemoryImage image;
    image.put(base + 0x10, {7, 0, 0, 0});                // one offset: base + 0x10
    image.put_u64(base + 0x100, 0x200000);               // a pointer
    image.put(0x200000 + 0x8, {42, 0, 0, 0});            // ... and its field
    image.put_u64(base + 0x110, 0xFFFF);                 // a pointer below 0x10000
    image.put_u64(base + 0x120, 0x8000000000000000ull);  // a pointer with the top bit set
    image.put_u64(base + 0x130, 0x10000);                // the lowest valid pointer
    image.put(0x10000, {9, 0, 0, 0});
    // Two hops: base+0x140 holds 0x300000, 0x300018 holds 0x400000, and 0x400004 holds the 5 the
    // "two pointers" case expects.
    image.put_u64(base + 0x140, 0x300000);  // pointer to pointer
    image.put_u64(0x300000 + 0x18, 0x400000);
    image.put(0x400000 + 0x4, {5, 0, 0, 0});
    // Thirty-two bytes with no terminating zero. Read without len they come back whole, while len
    // 4 limits the read to "zzzz".
    std::vector<uint8_t> long_text(32, 'z');
    image.put(base + 0x200, long_text);
    struct Case {
        const char* what;
        SignatureValue value;
        Json expected;
    };
    SignatureValue text = value_of(ValueType::String, {0x200});
    SignatureValue short_text = value_of(ValueType::String, {0x200});
    short_text.len = 4;
    // Every failure stays at the level of one value: the entry still yields one result, null. "sum
    // past 2^64" uses offset 0xFFFFFFFFFFFFF000, which plus base 0x140000000 exceeds 64 bits, so
    // null is expected instead of a read at a wrapped address. Pointers below 0x10000 or with the
    // top bit set are not followed, while 0x10000 itself is.
    const Case cases[] = {
        {"one offset", value_of(ValueType::I32, {0x10}), 7},
        {"through a pointer", value_of(ValueType::I32, {0x100, 0x8}), 42},
        {"two pointers", value_of(ValueType::I32, {0x140, 0x18, 0x4}), 5},
        {"pointer 0xFFFF", value_of(ValueType::I32, {0x110, 0}), nullptr},
        {"pointer with the top bit", value_of(ValueType::I32, {0x120, 0}), nullptr},
        {"pointer 0x10000", value_of(ValueType::I32, {0x130, 0}), 9},
        {"unreadable", value_of(ValueType::I32, {0x5000}), nullptr},
        {"short region", value_of(ValueType::F64, {0x10}), nullptr},
        {"sum past 2^64", value_of(ValueType::I32, {0xFFFFFFFFFFFFFull * 0x1000}), nullptr},
        {"32 bytes without zero", text, std::string(32, 'z')},
        {"len 4", short_text, "zzzz"},
    };
    for (const auto& c : cases) {
        // One Json comes back per entry, in entry order; here each call passes a single entry, so
        // exactly one.
        auto values = memory_read_values({c.value}, base, image.reader());
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0], c.expected) << c.what;
    }
    // Near zero: the base plus a small offset lies in the first 64 KiB, which is never read.
    EXPECT_EQ(memory_read_values({value_of(ValueType::U8, {0x10})}, 0, image.reader())[0], nullptr);
}

// One poll's events (type, value, previous) in a compact form.
std::vector<std::string> poll(PreviousValues& previous, const std::vector<SignatureValue>& values,
                              std::vector<Json> read, Json* stats = nullptr) {
    // previous is taken by reference and carries the last values from one poll to the next, so the
    // tests feed a sequence of polls against one PreviousValues and each result depends on the
    // earlier calls.
    MemoryUpdate update = memory_publish_values(previous, values, read, "memory");
    if (stats) *stats = update.stats;
    std::vector<std::string> out;
    // Events are compared as their compact JSON text, so a test pins every field and the key order
    // json_dump produces.
    for (const auto& e : update.events) out.push_back(json_dump(e));
    return out;
}

// With on_increase, an event fires only when the read value is greater than the one before. The
// first poll (3) only sets a baseline, 3→5 fires, and 5→4 is silent but still makes 4 the previous
// value, so 4→6 fires with previous 4. The equal 6→6 fires nothing.
TEST(MemoryReaderValues, EventsOnIncrease) {
    SignatureValue kills = value_of(ValueType::I32, {0});
    kills.name = "kills";
    kills.event = "kill";
    kills.on_increase = true;
    kills.title = "Kill!";
    PreviousValues previous;
    EXPECT_TRUE(poll(previous, {kills}, {3}).empty());  // first poll
    EXPECT_EQ(
        poll(previous, {kills}, {5}),
        (std::vector<std::string>{
            R"({"type":"kill","source":"memory","title":"Kill!","data":{"name":"kills","value":5,"previous":3}})"}));
    EXPECT_TRUE(poll(previous, {kills}, {4}).empty());
    EXPECT_EQ(
        poll(previous, {kills}, {6}),
        (std::vector<std::string>{
            R"({"type":"kill","source":"memory","title":"Kill!","data":{"name":"kills","value":6,"previous":4}})"}));
    EXPECT_TRUE(poll(previous, {kills}, {6}).empty());
}

// Without on_increase, any change fires, but never to or from null. A null read clears the
// baseline, so 3→null→5 is silent and 5 becomes the new first value, after which 5→4 fires with
// previous 5. With no title set, the event's title is "hp".
TEST(MemoryReaderValues, EventsOnChangeNeverToOrFromNull) {
    SignatureValue hp = value_of(ValueType::I32, {0});
    hp.name = "hp";
    hp.event = "hp";
    PreviousValues previous;
    EXPECT_TRUE(poll(previous, {hp}, {3}).empty());
    EXPECT_TRUE(poll(previous, {hp}, {nullptr}).empty());
    EXPECT_TRUE(poll(previous, {hp}, {5}).empty());
    EXPECT_EQ(poll(previous, {hp}, {4}),
              (std::vector<std::string>{
                  R"({"type":"hp","source":"memory","title":"hp","data":{"name":"hp","value":4,"previous":5}})"}));

    // The change rule holds for bools and strings too: a repeated true is silent, true→false fires
    // once, and "ann"→"bob" fires once.
    SignatureValue up = value_of(ValueType::Bool, {0});
    up.name = "up";
    up.event = "up";
    PreviousValues flags;
    EXPECT_TRUE(poll(flags, {up}, {true}).empty());
    EXPECT_TRUE(poll(flags, {up}, {true}).empty());
    EXPECT_EQ(poll(flags, {up}, {false}).size(), 1u);

    SignatureValue name = value_of(ValueType::String, {0});
    name.name = "who";
    name.event = "who";
    PreviousValues texts;
    EXPECT_TRUE(poll(texts, {name}, {"ann"}).empty());
    EXPECT_EQ(poll(texts, {name}, {"bob"}).size(), 1u);
}

// stats maps each stat label to a value in entry order. A later entry with the same label
// overwrites the earlier one, so "Shared" holds d's 4, not a's 1, yet keeps the position where it
// was first added. A null read is kept as null, and an entry without a stat adds nothing.
TEST(MemoryReaderValues, StatisticsInValueOrder) {
    std::vector<SignatureValue> values(4, value_of(ValueType::I32, {0}));
    values[0].name = "a";
    values[0].stat = "Shared";
    values[1].name = "b";
    values[1].stat = "B";
    values[2].name = "c";  // no label: events only
    values[2].event = "c";
    values[3].name = "d";
    values[3].stat = "Shared";
    PreviousValues previous;
    Json stats;
    poll(previous, values, {1, nullptr, 3, 4}, &stats);
    EXPECT_EQ(json_dump(stats), R"({"Shared":4,"B":null})");
    // Only c has an event, and its 3→5 is the one change, so exactly one event; b gaining 2 only
    // updates its stat.
    auto events = poll(previous, values, {1, 2, 5, 4}, &stats);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(json_dump(stats), R"({"Shared":4,"B":2})");

    SignatureValue silent = value_of(ValueType::I32, {0});
    silent.event = "e";
    PreviousValues other;
    poll(other, {silent}, {1}, &stats);
    // An entry with only an event contributes nothing to stats, so stats comes out empty.
    EXPECT_TRUE(stats.empty());
}

// Errors come first, each prefixed "bad signature ", followed by the state texts in the given
// order, all joined by " | ". With neither, the message is "waiting for a game". Across these
// cases ok is false when there is an error or a refused state, and true otherwise.
TEST(MemoryStatusLines, LinesAndOkFlag) {
    using States = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* what;
        std::vector<std::string> errors;
        States states;
        std::string message;
        bool ok;
    };
    const Case cases[] = {
        {"nothing", {}, {}, "waiting for a game", true},
        {"bad file while waiting", {"x.json: name is required"}, {}, "bad signature x.json: name is required", false},
        {"reading", {}, {{"a.exe", "reading A"}}, "reading A", true},
        {"reading and refused",
         {},
         {{"a.exe", "reading A"}, {"b.exe", "refused B: no"}},
         "reading A | refused B: no",
         false},
        {"errors first",
         {"x.json: e1", "y.json: e2"},
         {{"a.exe", "reading A"}},
         "bad signature x.json: e1 | bad signature y.json: e2 | reading A",
         false},
    };
    for (const auto& c : cases) {
        MemoryStatus status = memory_status_lines(c.errors, c.states);
        EXPECT_EQ(status.message, c.message) << c.what;
        EXPECT_EQ(status.ok, c.ok) << c.what;
    }
}

TEST(MemoryStatusLines, ASetStateMovesToTheEnd) {
    // The scanner is built on a folder path that holds nothing and a new bus, only to exercise its
    // list of states.
    MemoryScanner scanner(memory_test::memory_context("/nowhere", bus_new()), {}, {});
    // The list keeps one entry per exe. Setting an exe again, even with the same text, moves it to
    // the end, and nullopt removes it.
    scanner.set_signature_state("a.exe", "refused A: x");
    scanner.set_signature_state("b.exe", "reading B");
    scanner.set_signature_state("a.exe", "refused A: x");
    using States = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(scanner.states(), (States{{"b.exe", "reading B"}, {"a.exe", "refused A: x"}}));
    scanner.set_signature_state("b.exe", std::nullopt);
    EXPECT_EQ(scanner.states(), (States{{"a.exe", "refused A: x"}}));
}

}  // namespace
}  // namespace quorrel
