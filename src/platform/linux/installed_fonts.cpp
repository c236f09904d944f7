/*
 * Finds installed font files through fontconfig: one that can draw a given code point (asking for
 * sans-serif first) and one monospace font. A process-wide Fonts record, guarded by its mutex,
 * loads the fontconfig configuration on first use. It also remembers each code-point font already
 * returned, with its character set, so later code points it covers are answered without a new
 * fontconfig search. Both public functions hold the mutex for their whole run.
 */
#include "platform/installed_fonts.h"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <vector>

namespace quorrel {

namespace {

// A remembered answer and the character set that decides whether it covers a later code point. The
// set is never destroyed here, so it lasts for the life of the process.
struct Known {
    InstalledFont font;
    FcCharSet* chars;  // owned copy
};

struct Fonts {
    std::mutex mutex;
    FcConfig* config = nullptr;
    // This is set even when loading fails, so a failed load is not retried and every later call
    // finds no font.
    bool loaded = false;
    std::vector<Known> known;  // fonts already returned, asked first
};

Fonts& fonts() {
    static Fonts f;
    return f;
}

// Callers must already hold f.mutex.
FcConfig* config_locked(Fonts& f) {
    if (!f.loaded) {
        f.loaded = true;
        f.config = FcInitLoadConfigAndFonts();
    }
    return f.config;
}

bool has_outlines(FcPattern* font) {
    FcBool outline = FcFalse;
    // Only outline fonts count; a pattern without an FC_OUTLINE value is treated as not having
    // outlines.
    return FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && outline == FcTrue;
}

std::optional<InstalledFont> file_of(FcPattern* font) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || file == nullptr) return std::nullopt;
    int index = 0;
    // A missing face index means the first face of the file.
    if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    return InstalledFont{reinterpret_cast<const char*>(file), index};
}

// The desktop's fonts for `family` in its order of preference, each with its character set.
FcFontSet* sorted_fonts(FcConfig* config, const char* family, FcCharSet* wanted) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    if (wanted != nullptr) FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // With trimming off, FcFontSort returns every font in preference order, not just the best
    // match. The caller owns the set and must destroy it.
    FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    return set;
}

}  // namespace

std::optional<InstalledFont> installed_font_for(char32_t code_point) {
    Fonts& f = fonts();
    std::lock_guard lock(f.mutex);
    // The remembered fonts are searched first, in the order they were added. A font already
    // returned therefore wins over a better-ranked one for the same code point.
    for (const Known& k : f.known)
        if (FcCharSetHasChar(k.chars, code_point)) return k.font;
    FcConfig* config = config_locked(f);
    if (config == nullptr) return std::nullopt;
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, code_point);
    FcFontSet* set = sorted_fonts(config, "sans-serif", wanted);
    FcCharSetDestroy(wanted);
    if (set == nullptr) return std::nullopt;
    std::optional<InstalledFont> found;
    // The search stops at the first sorted font that has outlines and whose own character set
    // holds the code point. If that font has no file, found stays empty and the search goes on.
    for (int i = 0; i < set->nfont && !found; ++i) {
        FcPattern* font = set->fonts[i];
        FcCharSet* chars = nullptr;
        if (!has_outlines(font) || FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch ||
            !FcCharSetHasChar(chars, code_point))
            continue;
        found = file_of(font);
        // FcCharSetCopy takes its own reference, because the pattern's set is freed with the font
        // set below.
        if (found) f.known.push_back({*found, FcCharSetCopy(chars)});
    }
    FcFontSetDestroy(set);
    return found;
}

std::optional<InstalledFont> installed_monospace_font() {
    Fonts& f = fonts();
    std::lock_guard lock(f.mutex);
    FcConfig* config = config_locked(f);
    if (config == nullptr) return std::nullopt;
    FcFontSet* set = sorted_fonts(config, "monospace", nullptr);
    if (set == nullptr) return std::nullopt;
    std::optional<InstalledFont> found;
    for (int i = 0; i < set->nfont && !found; ++i) {
        int spacing = 0;
        FcPattern* font = set->fonts[i];
        // Takes the first outline font whose spacing is exactly FC_MONO; fonts with no spacing
        // value are skipped. Unlike installed_font_for, nothing is remembered here.
        if (has_outlines(font) && FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch &&
            spacing == FC_MONO)
            found = file_of(font);
    }
    FcFontSetDestroy(set);
    return found;
}

}  // namespace quorrel
