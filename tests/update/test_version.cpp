/*
 * Checks the update module's version handling: parse_version accepts exactly three dot-separated
 * decimal parts, is_newer_version compares the parsed parts as numbers against k_current_version,
 * and program_sibling names a file beside the program. Each test walks a table of cases and tags
 * every failure with its input text.
 */
#include <gtest/gtest.h>

#include "update/update.h"
#include "update/version.h"

using namespace quorrel;

TEST(UpdateVersion, ParsesOnlyThreeNumericParts) {
    struct Case {
        const char* text;
        bool valid;
        VersionNumber value;
    };
    // Each part must fit in 64 bits: 18446744073709551615 is the largest uint64 value and one more
    // is refused. One leading plus and leading zeros are allowed; other signs, spaces, a newline,
    // a prefix or suffix, or a non-ASCII digit are not.
    const Case cases[] = {
        {"0.4.17", true, {0, 4, 17}},
        {"1.0.0", true, {1, 0, 0}},
        {"+1.+2.+3", true, {1, 2, 3}},
        {"00.004.017", true, {0, 4, 17}},
        {"18446744073709551615.0.0", true, {18446744073709551615ull, 0, 0}},
        {"18446744073709551616.0.0", false, {}},
        {"0.5", false, {}},
        {"0.5.0.1", false, {}},
        {"0..1", false, {}},
        {".4.17", false, {}},
        {"0.4.", false, {}},
        {"", false, {}},
        {"0.5.0-beta", false, {}},
        {"v0.5.0", false, {}},
        {"0.+.1", false, {}},
        {"0.++5.1", false, {}},
        {"0.-5.1", false, {}},
        {" 0.5.1", false, {}},
        {"0.5.1 ", false, {}},
        {"0.5.1\n", false, {}},
        {"0.٥.1", false, {}},  // Arabic-Indic digit
    };
    for (const auto& c : cases) {
        auto parsed = parse_version(c.text);
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        if (parsed && c.valid) {
            EXPECT_EQ(*parsed, c.value) << c.text;
        }
    }
}

TEST(UpdateVersion, ComparesPartsAsNumbers) {
    auto current = *parse_version(k_current_version);
    EXPECT_EQ(std::string(k_current_version), "0.4.17");
    struct Case {
        const char* published;
        bool newer;
    };
    // Parts compare as numbers, not text: "0.10.0" is newer than 0.4.17 because 10 > 4. "+0.4.+17"
    // parses to the current numbers, so it is not newer.
    const Case cases[] = {
        {"0.4.18", true}, {"0.5.0", true},   {"1.0.0", true},  {"0.10.0", true}, {"0.4.100", true},
        {"0.4.17", false}, {"0.4.9", false}, {"0.3.99", false}, {"0.0.0", false}, {"+0.4.+17", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_newer_version(*parse_version(c.published), current), c.newer) << c.published;
}

TEST(UpdateVersion, SiblingNamesReplaceOrAddTheExtension) {
    struct Case {
        const char* program;
        const char* extension;
        const char* sibling;
    };
    // Only the part after the last dot of the file name is replaced, and a name without one gets
    // the extension added. A dot in a folder name such as "a.b" is left alone.
    const Case cases[] = {
        {"/opt/quorrel/quorrel-desktop", "old.exe", "/opt/quorrel/quorrel-desktop.old.exe"},
        {"/opt/quorrel/quorrel-desktop", "new.exe", "/opt/quorrel/quorrel-desktop.new.exe"},
        {"C:/Apps/Quorrel/quorrel-desktop.exe", "new.exe", "C:/Apps/Quorrel/quorrel-desktop.new.exe"},
        {"/home/a.b/quorrel-desktop", "old.exe", "/home/a.b/quorrel-desktop.old.exe"},
        {"/x/app.tar.gz", "old.exe", "/x/app.tar.old.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(program_sibling(c.program, c.extension), c.sibling) << c.program;
}
