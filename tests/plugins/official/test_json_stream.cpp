/*
 * Drives split_json_objects, which appends a chunk to a caller-held buffer and returns the
 * complete JSON objects it now holds, leaving an unfinished object's text in the buffer for the
 * next call. Text outside objects, arrays and malformed objects yield nothing. Braces inside
 * strings do not count. A buffer grown too large is emptied so that reading picks up again at a
 * later object.
 */
#include <gtest/gtest.h>

#include "plugins/official/json_stream.h"

namespace quorrel {
namespace {

TEST(SplitJsonObjects, Table) {
    struct Case {
        std::vector<std::string> chunks;  // fed one call each
        std::vector<std::string> last_objects;  // compact JSON of the objects of the last call
        std::string buffer_after;
    };
    const Case cases[] = {
        {{"{\"a\":1}{\"b\":2}"}, {"{\"a\":1}", "{\"b\":2}"}, ""},
        {{"{\"a\":", "1}"}, {"{\"a\":1}"}, ""},
        {{"{\"s\":\"}\"}"}, {"{\"s\":\"}\"}"}, ""},
        {{"{\"s\":\"\\\"}\"}"}, {"{\"s\":\"\\\"}\"}"}, ""},
        {{"} {\"a\":1}"}, {"{\"a\":1}"}, ""},
        {{"[1,2,3]"}, {}, ""},
        {{"{\"a\":}"}, {}, ""},
        {{"junk {\"a\":{\"b\":{}}} {\"c\":"}, {"{\"a\":{\"b\":{}}}"}, "{\"c\":"},
        {{"\"{\" {\"a\":1}"}, {"{\"a\":1}"}, ""},  // a brace inside a string between objects
    };
    for (const auto& c : cases) {
        std::string buffer;
        std::vector<Json> objects;
        // Each call replaces objects, so only what the last chunk completed is compared, while the
        // buffer carries over between calls.
        for (const auto& chunk : c.chunks) objects = split_json_objects(buffer, chunk);
        std::vector<std::string> dumped;
        for (const auto& o : objects) dumped.push_back(json_dump(o));
        EXPECT_EQ(dumped, c.last_objects) << c.chunks.front();
        EXPECT_EQ(buffer, c.buffer_after) << c.chunks.front();
    }
}

TEST(SplitJsonObjects, FirstHalfGivesNothing) {
    std::string buffer;
    EXPECT_TRUE(split_json_objects(buffer, "{\"Event\":\"Goal\",\"Da").empty());
    EXPECT_EQ(buffer, "{\"Event\":\"Goal\",\"Da");
    auto objects = split_json_objects(buffer, "ta\":\"x\"}");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]["Data"], "x");
}

TEST(SplitJsonObjects, OverflowEmptiesBufferAndResynchronises) {
    std::string buffer;
    // The 8-character prefix plus 999,992 x's makes exactly 1,000,000 bytes, which is still kept;
    // the 100,000 y's after it make the buffer be emptied.
    std::string start = "{\"big\":\"" + std::string(1'000'000 - 8, 'x');
    EXPECT_TRUE(split_json_objects(buffer, start).empty());
    EXPECT_EQ(buffer.size(), 1'000'000u);
    EXPECT_TRUE(split_json_objects(buffer, std::string(100'000, 'y')).empty());
    EXPECT_TRUE(buffer.empty());
    // The leftover yy} is the tail of the discarded object and is skipped before the next object.
    auto objects = split_json_objects(buffer, "yy} {\"next\":1}");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(json_dump(objects[0]), "{\"next\":1}");
}

}  // namespace
}  // namespace quorrel
