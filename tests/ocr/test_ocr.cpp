// Text recognition of image files and pictures, and the `--ocr` output. The fixtures were drawn
// with ImageMagick, for example:
//   convert -size 600x120 xc:white -font DejaVu-Sans -pointsize 48 -fill black -annotate +20+80 'Kills 27' kills.png
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ocr/ocr.h"
#include "peers/picture_file.h"
#include "peers/temp_folder.h"
#include "build_paths.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using peers::read_whole_file;
using peers::TempFolder;
using peers::write_file;

// Folder of the fixture pictures; every file test below joins a file name onto it with '/'.
const std::string kFixtures = quorrel::build_paths::ocr_fixtures;

// What one recognised word must match: its exact text, a range for its left edge, and the baseline
// against which the bottom of its box is checked.
struct ExpectedWord {
    std::string text;
    float left_min, left_max;  // where the drawing put it
    float baseline;            // bottom of letters without descenders (a descender adds up to 12)
};

// One fixture file with its pixel size, which bounds every box, and its words in the order the
// reader must return them: line by line from the top, left to right within a line.
struct FileCase {
    std::string file;
    int width, height;
    std::vector<ExpectedWord> words;
};

// Lets gtest name a failing parameter by its file name instead of printing the struct's raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.file; }

class OcrFiles : public ::testing::TestWithParam<FileCase> {};

// The word count is asserted first, so the index loop below never reads past the end of either
// vector.
TEST_P(OcrFiles, WordsComeLineByLineWithTheirBoxes) {
    const FileCase& c = GetParam();
    auto words = ocr_image_file(kFixtures + "/" + c.file);
    ASSERT_TRUE(words.ok()) << words.error();
    ASSERT_EQ(words->size(), c.words.size());
    for (std::size_t i = 0; i < c.words.size(); ++i) {
        const OcrWord& got = (*words)[i];
        const ExpectedWord& want = c.words[i];
        SCOPED_TRACE(want.text);
        EXPECT_EQ(got.text, want.text);
        EXPECT_GE(got.x, want.left_min);
        EXPECT_LE(got.x, want.left_max);
        // The box bottom may lie from 3 pixels above the baseline to 12 below it, which leaves
        // room for descenders: for 'Kills' at baseline 80 that is 77 to 92.
        EXPECT_GE(got.y + got.height, want.baseline - 3.0f);
        EXPECT_LE(got.y + got.height, want.baseline + 12.0f);
        // Letters of 40 to 48 points are 25 to 45 pixels tall.
        EXPECT_GT(got.height, 20.0f);
        EXPECT_LT(got.height, 50.0f);
        EXPECT_GT(got.width, 10.0f);
        EXPECT_LE(got.x + got.width, static_cast<float>(c.width));
        EXPECT_LE(got.y + got.height, static_cast<float>(c.height));
        // Words with the same baseline form one line, and each must start to the right of where
        // the previous one ends, so overlapping or reordered words fail.
        if (i > 0 && want.baseline == c.words[i - 1].baseline) {
            const OcrWord& before = (*words)[i - 1];
            EXPECT_GT(got.x, before.x + before.width) << "words of a line run left to right";
        }
    }
}

// Three fixtures: a PNG with one line, a PNG with two lines whose second line has three words, and
// a JPEG.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, OcrFiles,
    ::testing::Values(FileCase{"kills.png", 600, 120, {{"Kills", 20, 30, 80}, {"27", 120, 150, 80}}},
                      FileCase{"two_lines.png",
                               640,
                               240,
                               {{"Bloodpoints", 28, 40, 70},
                                {"31250", 260, 300, 70},
                                {"Survivors", 28, 40, 170},
                                {"escaped", 215, 245, 170},
                                {"2", 390, 430, 170}}},
                      FileCase{"light_on_dark.jpg", 500, 200, {{"Hooks", 38, 50, 110}, {"4", 195, 225, 110}}}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character becomes '_': 'two_lines.png' turns into 'two_lines_png'.
        std::string name = info.param.file;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// A picture as the capture delivers it; an alpha of 0 must not hide it: the readers ignore alpha.
WindowPicture picture_of_file(const std::string& path) { return peers::picture_from_file(path, 0); }

// The same kills.png, handed over as a picture in memory instead of a file, must give the same two
// words, with the left edge of the first within 5 pixels of 25, that is from 20 to 30.
TEST(OcrPicture, ReadsACapturedPicture) {
    auto words = ocr_picture(picture_of_file(kFixtures + "/kills.png"));
    ASSERT_TRUE(words.ok()) << words.error();
    ASSERT_EQ(words->size(), 2u);
    EXPECT_EQ((*words)[0].text, "Kills");
    EXPECT_EQ((*words)[1].text, "27");
    EXPECT_NEAR((*words)[0].x, 25, 5);
}

// A 400x400 picture whose bytes are all 0xFF must give a success with an empty list, not an error.
TEST(OcrPicture, PictureWithoutTextGivesNoWords) {
    WindowPicture blank;
    blank.width = 400;
    blank.height = 400;
    blank.pixels.assign(400 * 400 * 4, 0xFF);
    auto words = ocr_picture(blank);
    ASSERT_TRUE(words.ok()) << words.error();
    EXPECT_TRUE(words->empty());
}

// Three pictures that do not fit together, each an error rather than a crash: a buffer one row
// short (400*399*4 bytes for 400x400), a default picture with nothing set, and negative sizes with
// 64 bytes, which is 4*4*4, so only the sign is wrong.
TEST(OcrPicture, InconsistentPicturesAreErrors) {
    WindowPicture short_buffer;
    short_buffer.width = 400;
    short_buffer.height = 400;
    short_buffer.pixels.assign(400 * 399 * 4, 0);
    EXPECT_FALSE(ocr_picture(short_buffer).ok());
    WindowPicture empty;
    EXPECT_FALSE(ocr_picture(empty).ok());
    WindowPicture negative;
    negative.width = -4;
    negative.height = -4;
    negative.pixels.assign(64, 0);
    EXPECT_FALSE(ocr_picture(negative).ok());
}

// The error is the system's own message for the failed open, so a missing path and a folder passed
// in as a file give different texts.
TEST(OcrImageFile, MissingFileAndFolderGiveTheSystemsMessage) {
    TempFolder folder;
    auto missing = ocr_image_file((folder.path() / "nothing.png").string());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
    auto dir = ocr_image_file(folder.path().string());
    ASSERT_FALSE(dir.ok());
    EXPECT_EQ(dir.error(), "Is a directory");
}

// The fixture is copied into a temporary folder that is made current, so a fallback to the bare
// file name would find a readable kills.png and return words instead of the error.
TEST(OcrImageFile, MissingFileNeverReadsOneOfTheSameNameHere) {
    // Leptonica's own file opening falls back to the file name in the current folder.
    TempFolder folder;
    fs::copy_file(kFixtures + "/kills.png", folder.path() / "kills.png");
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    auto words = ocr_image_file("/no/such/folder/kills.png");
    // The working folder is put back before any assertion runs, because a failed ASSERT returns
    // early and would leave every later test inside the temporary folder.
    fs::current_path(before);
    ASSERT_FALSE(words.ok());
    EXPECT_EQ(words.error(), "No such file or directory");
}

// None of these files can be decoded: an empty file, plain text, the start of the PNG cut after 33
// bytes, and short BMP-, GIF- and TIFF-named headers followed by filler bytes. Each must fail with
// a message that is not empty.
TEST(OcrImageFile, FilesThatAreNotPicturesAreErrors) {
    TempFolder folder;
    const std::string png = read_whole_file(kFixtures + "/kills.png");
    const std::vector<std::pair<std::string, std::string>> cases{
        {"empty.png", ""},
        {"text.png", "Kills 27\n"},
        {"header_only.png", png.substr(0, 33)},
        {"bmp_header.bmp", std::string("BM") + std::string(60, '\xff')},
        {"gif_header.gif", "GIF89a" + std::string(20, '\x7f')},
        {"tiff_header.tif", std::string("II*\0", 4) + std::string(20, '\xee')},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        write_file(folder.path() / name, bytes);
        auto words = ocr_image_file((folder.path() / name).string());
        EXPECT_FALSE(words.ok());
        // Guarded so that a result which wrongly succeeds is reported once, by the check above,
        // without its error also being read.
        if (!words.ok()) {
            EXPECT_FALSE(words.error().empty());
        }
    }
}

// Each line reads x, y, width, height and then the text, each number rounded to the nearest whole
// number: 39.5 gives 40, 18.49 gives 18, -0.6 gives -1 and 1e6 gives 1000000. NaN and infinity
// become 0, and the text passes through byte for byte, UTF-8 included.
TEST(OcrWordLine, RoundsTheBoxToWholeNumbers) {
    struct Case {
        OcrWord word;
        std::string line;
    };
    const std::vector<Case> cases{
        {{"Kills", 12.0f, 40.0f, 57.0f, 18.0f}, "12 40 57 18 Kills"},
        {{"27", 12.4f, 39.5f, 56.6f, 18.49f}, "12 40 57 18 27"},
        {{"x", -0.6f, 0.49f, 0.0f, 1e6f}, "-1 0 0 1000000 x"},
        {{"bad", std::nanf(""), INFINITY, 3.0f, 4.0f}, "0 0 3 4 bad"},
        {{"Überlebende", 1, 2, 3, 4}, "1 2 3 4 Überlebende"},
    };
    for (const Case& c : cases) EXPECT_EQ(ocr_word_line(c.word), c.line);
}

// The --ocr entry point, run with both streams captured, must exit with 0, write nothing to
// standard error, and print exactly two lines of four whole numbers, each line ending in its word.
TEST(OcrMode, PrintsOneLinePerWordAndNothingElse) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int code = ocr_mode_main(kFixtures + "/kills.png");
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(std::regex_match(out, std::regex("[0-9]+ [0-9]+ [0-9]+ [0-9]+ Kills\n[0-9]+ [0-9]+ [0-9]+ [0-9]+ 27\n")))
        << out;
}

// A PNG cut in half, a JPEG cut to a third and a text file are prepared; the missing path contains
// a space, which checks that the path is printed exactly as given.
TEST(OcrMode, ErrorIsOneLineOnStandardError) {
    TempFolder folder;
    const std::string png = read_whole_file(kFixtures + "/kills.png");
    const std::string jpg = read_whole_file(kFixtures + "/light_on_dark.jpg");
    write_file(folder.path() / "cut.png", png.substr(0, png.size() / 2));
    write_file(folder.path() / "cut.jpg", jpg.substr(0, jpg.size() / 3));
    write_file(folder.path() / "notes.txt", "not a picture\n");

    const std::string missing = (folder.path() / "missing file.png").string();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Even an unreadable file gives exit code 0; the failure shows only as the one line on
    // standard error.
    EXPECT_EQ(ocr_mode_main(missing), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "could not read " + missing + ": No such file or directory\n");

    // Broken files: whatever the decoders make of them, nothing but the result or the one error
    // line may appear.
    for (const char* name : {"cut.png", "cut.jpg", "notes.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = (folder.path() / name).string();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ocr_mode_main(path), 0);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        // A broken file may give either outcome, but never both: word lines alone, whose x and y
        // may be negative, or one error line alone with nothing on standard output.
        if (err.empty()) {
            EXPECT_TRUE(std::regex_match(out, std::regex("([-0-9]+ [-0-9]+ [0-9]+ [0-9]+ [^\n]+\n)*"))) << out;
        } else {
            EXPECT_EQ(out, "");
            // Each regex special character in the temporary path is put after a backslash through
            // '\$&', so the path matches itself literally inside the expected line.
            EXPECT_TRUE(std::regex_match(err, std::regex("could not read " + std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + ": [^\n]+\n")))
                << err;
        }
    }
}

}  // namespace
}  // namespace quorrel
