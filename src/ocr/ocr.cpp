#include "ocr/ocr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/log.h"
#include "platform/quiet_stderr.h"

namespace quorrel {

namespace {

// Language of the recogniser: the English data ships with every installation.
constexpr const char* kLanguage = "eng";
// Tesseract refuses pictures wider or taller than this.
constexpr std::int32_t kMaxSide = 32767;

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

void silence_leptonica() {
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

bool has_language(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / (std::string(kLanguage) + ".traineddata"), ec);
}

// The folder holding the recogniser's language data: TESSDATA_PREFIX when it names one (or its
// parent), else the places the distributions install it.
std::optional<std::string> find_tessdata() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') {
        const std::filesystem::path base(prefix);
        if (has_language(base)) return base.string();
        if (has_language(base / "tessdata")) return (base / "tessdata").string();
    }
    for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                               "/usr/share/tessdata", "/usr/local/share/tessdata",
                               "/usr/share/tesseract/tessdata", "/usr/local/share/tesseract-ocr/5/tessdata"}) {
        if (has_language(folder)) return std::string(folder);
    }
    return std::nullopt;
}

Result<std::vector<OcrWord>> recognize_pix(Pix* pix) {
    silence_leptonica();
    const std::int32_t width = pixGetWidth(pix);
    const std::int32_t height = pixGetHeight(pix);
    if (width <= 0 || height <= 0) return make_error("the picture is empty");
    if (width > kMaxSide || height > kMaxSide) {
        return make_error("the picture is too large to recognise (" + std::to_string(width) + "x" +
                          std::to_string(height) + ")");
    }
    std::optional<std::string> tessdata = find_tessdata();
    if (!tessdata) {
        return make_error(std::string("no text recognition data is installed (") + kLanguage +
                          ".traineddata; set TESSDATA_PREFIX to its folder)");
    }

#ifdef _OPENMP
    // The recogniser would spread each picture over every core; beside a running game one core is
    // the considerate share, and parallel recognitions no longer starve each other.
    omp_set_max_active_levels(0);
#endif
    tesseract::TessBaseAPI api;
    // The recogniser writes its diagnostics to a debug file, standard error by default; set before
    // the language data loads so that its messages go nowhere too.
    const std::vector<std::string> names{"debug_file"};
    const std::vector<std::string> values{"/dev/null"};
    if (api.Init(tessdata->c_str(), kLanguage, tesseract::OEM_DEFAULT, nullptr, 0, &names, &values, false) != 0) {
        return make_error("the text recogniser could not load its " + std::string(kLanguage) +
                          " language data from " + *tessdata);
    }
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(pix);
    if (api.Recognize(nullptr) != 0) return make_error("the text recogniser failed on the picture");

    std::vector<OcrWord> words;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return words;  // nothing was laid out: no text
    const auto level = tesseract::RIL_WORD;
    do {
        if (it->Empty(level)) continue;
        std::unique_ptr<char[]> text(it->GetUTF8Text(level));
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!text || !it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
        std::string word(text.get());
        if (word.empty()) continue;
        words.push_back(OcrWord{std::move(word), static_cast<float>(left), static_cast<float>(top),
                                static_cast<float>(right - left), static_cast<float>(bottom - top)});
    } while (it->Next(level));
    api.End();
    return words;
}

}  // namespace

Result<std::vector<OcrWord>> ocr_picture(const WindowPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return make_error("the picture is empty");
    const std::size_t size = std::size_t(picture.width) * std::size_t(picture.height) * 4;
    if (picture.pixels.size() != size) return make_error("the picture's pixels do not match its size");
    if (picture.width > kMaxSide || picture.height > kMaxSide) {
        return make_error("the picture is too large to recognise (" + std::to_string(picture.width) + "x" +
                          std::to_string(picture.height) + ")");
    }
    silence_leptonica();
    PixPtr pix(pixCreate(picture.width, picture.height, 32));
    if (!pix) return make_error("not enough memory for the picture");
    // Leptonica keeps a pixel in one 32-bit word, red in the high byte; alpha is left out, as the
    // readers ignore it.
    l_uint32* data = pixGetData(pix.get());
    const l_int32 words_per_line = pixGetWpl(pix.get());
    const std::uint8_t* source = picture.pixels.data();
    for (std::int32_t y = 0; y < picture.height; ++y) {
        l_uint32* line = data + std::size_t(y) * std::size_t(words_per_line);
        for (std::int32_t x = 0; x < picture.width; ++x, source += 4) {
            line[x] = (l_uint32(source[2]) << 24) | (l_uint32(source[1]) << 16) | (l_uint32(source[0]) << 8) | 0xFF;
        }
    }
    return recognize_pix(pix.get());
}

Result<std::vector<OcrWord>> ocr_image_file(const std::string& path) {
    silence_leptonica();
    // The file is opened here rather than by Leptonica's pixRead, which on failure quietly tries
    // a file of the same name in the current folder.
    std::error_code ec;
    const std::filesystem::path file_path(path);
    if (std::filesystem::is_directory(file_path, ec)) return make_error(std::make_error_code(std::errc::is_a_directory).message());
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return make_error(std::error_code(errno, std::generic_category()).message());
    PixPtr pix(pixReadStream(file.get(), 0));
    if (!pix) return make_error("not a picture in a known format (PNG, JPEG, BMP, GIF, TIFF, WebP, PNM)");
    // Palette, grey and 1-bit pictures all become plain 32-bit colour, as the recogniser's own
    // reading of them varies by depth; transparent parts are laid over white, where dark text on
    // a transparent background stays readable.
    if (pixGetDepth(pix.get()) == 32 && pixGetSpp(pix.get()) == 4) {
        PixPtr opaque(pixRemoveAlpha(pix.get()));
        if (!opaque) return make_error("the picture's colours could not be converted");
        pix = std::move(opaque);
    }
    PixPtr rgb(pixConvertTo32(pix.get()));
    if (!rgb) return make_error("the picture's colours could not be converted");
    return recognize_pix(rgb.get());
}

std::string ocr_word_line(const OcrWord& word) {
    auto whole = [](float value) -> std::string {
        if (!std::isfinite(value)) return "0";
        return std::to_string(std::llround(static_cast<double>(value)));
    };
    return whole(word.x) + " " + whole(word.y) + " " + whole(word.width) + " " + whole(word.height) + " " + word.text;
}

int ocr_mode_main(const std::string& path) {
    // The image decoders under Leptonica (libpng, libjpeg, libtiff) print their own complaints on
    // standard error; this mode runs before any other thread exists, so it may mute them all.
    Result<std::vector<OcrWord>> words = make_error("");
    {
        QuietStderr quiet;
        words = ocr_image_file(path);
    }
    if (!words) {
        log_line("could not read " + path + ": " + words.error());
        return 0;
    }
    std::string out;
    for (const OcrWord& word : *words) {
        if (!out.empty()) out.push_back('\n');
        out += ocr_word_line(word);
    }
    if (!out.empty()) print_line(out);
    return 0;
}

}  // namespace quorrel
