// The desktop's fonts as fontconfig lists them on this machine (scripts/setup.sh installs a CJK
// and a symbol font), and the stream that hands writes to a function.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/installed_fonts.h"
#include "platform/text_sink.h"

using namespace quorrel;

TEST(InstalledFonts, ACharacterOfAnotherScriptIsFoundInAnInstalledFontFile) {
    for (char32_t c : {U'漢', U'☕', U'✓'}) {
        std::optional<InstalledFont> font = installed_font_for(c);
        ASSERT_TRUE(font.has_value()) << "no installed font for U+" << std::hex << unsigned(c)
                                      << " (scripts/setup.sh installs them)";
        EXPECT_TRUE(std::filesystem::is_regular_file(font->path)) << font->path;
        EXPECT_GE(font->index, 0);
    }
    // Asked again, the answer is the same (from the fonts already found).
    EXPECT_EQ(installed_font_for(U'漢'), installed_font_for(U'漢'));
    EXPECT_EQ(installed_font_for(U'字'), installed_font_for(U'漢')) << "one CJK font covers both";
}

TEST(InstalledFonts, AnUnassignedCodePointHasNoFont) {
    EXPECT_FALSE(installed_font_for(0x0378).has_value());
    EXPECT_FALSE(installed_font_for(0x10FFFE).has_value());
}

TEST(InstalledFonts, TheMonospaceFaceIsAnOutlineFontFile) {
    std::optional<InstalledFont> mono = installed_monospace_font();
    ASSERT_TRUE(mono.has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(mono->path)) << mono->path;
    EXPECT_EQ(mono->path.find(".pcf"), std::string::npos) << "a bitmap font: " << mono->path;
}

TEST(TextSink, EveryWriteArrivesWholeAtOnceAndCloseReleasesIt) {
    std::vector<std::string> writes;
    std::FILE* sink = open_text_sink([&](std::string_view text) { writes.emplace_back(text); });
    ASSERT_NE(sink, nullptr);
    const std::string long_text(10000, 'x');
    std::fputs("Перерыв ", sink);
    EXPECT_EQ(writes, std::vector<std::string>{"Перерыв "}) << "no buffer holds it back";
    std::fwrite(long_text.data(), 1, long_text.size(), sink);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], long_text) << "never cut, so never inside a character";
    EXPECT_EQ(std::fclose(sink), 0);
}
