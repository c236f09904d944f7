#include "ui/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/installed_fonts.h"
#include "platform/log.h"
#include "platform/text_sink.h"
#include "ui/glyph_demand.h"

namespace quorrel {

extern const unsigned char g_font_inter_regular[];
extern const std::size_t g_font_inter_regular_size;
extern const unsigned char g_font_inter_medium[];
extern const std::size_t g_font_inter_medium_size;
extern const unsigned char g_font_inter_semibold[];
extern const std::size_t g_font_inter_semibold_size;
extern const unsigned char g_font_rajdhani_bold[];
extern const std::size_t g_font_rajdhani_bold_size;

namespace {

struct FontFile {
    const unsigned char* data;
    std::size_t size;
    int index = 0;
};

// A built font: its family and its size in quarter points.
struct FontKey {
    UiFamily family;
    int quarters;
    auto operator<=>(const FontKey&) const = default;
};

FontKey key_of(UiFamily family, float size) { return {family, static_cast<int>(std::lround(size * 4))}; }

// Body text, the toolkit's default font, is always built.
constexpr FontKey kBody{UiFamily::Proportional, 14 * 4};
// More sizes than any page draws with: a caller computing sizes cannot grow the atlas without end.
constexpr std::size_t kMaxSizes = 64;
// The box drawn for a character no font has, and for the toolkit's own replacement character
// (which stands for characters above U+FFFF). It is a glyph of our own under a control character
// that text never draws, made each font's fallback: under U+FFFD it would stretch every font's
// lookup tables to 65,534 entries.
constexpr ImWchar kBoxChar = 0x0001;

struct Fonts {
    GlyphDemand demand;
    std::set<FontKey> wanted{kBody};
    std::map<FontKey, ImFont*> built;
    float zoom = 0.0f;
    bool watching = false;
    // Characters Inter lacks, each with the installed font that has it.
    std::map<char32_t, InstalledFont> fallback_of;
    // Cleared for good when a build with installed fonts fails: one of them is of a kind the
    // toolkit's builder cannot read, and the window goes on with its own fonts only.
    bool use_installed = true;
    bool monospace_looked_up = false;
    std::optional<InstalledFont> monospace;
};

Fonts& fonts() {
    static Fonts f;
    return f;
}

const FontFile kInter{g_font_inter_regular, g_font_inter_regular_size};
const FontFile kInterMedium{g_font_inter_medium, g_font_inter_medium_size};
const FontFile kInterSemibold{g_font_inter_semibold, g_font_inter_semibold_size};
const FontFile kRajdhani{g_font_rajdhani_bold, g_font_rajdhani_bold_size};

// Which characters Inter has, read from its character map for one pass over the wanted ones.
class InterCoverage {
public:
    InterCoverage() {
        if (FT_Init_FreeType(&m_library) != 0) m_library = nullptr;
        if (m_library != nullptr &&
            FT_New_Memory_Face(m_library, kInter.data, static_cast<FT_Long>(kInter.size), 0, &m_face) != 0)
            m_face = nullptr;
    }
    ~InterCoverage() {
        if (m_face != nullptr) FT_Done_Face(m_face);
        if (m_library != nullptr) FT_Done_FreeType(m_library);
    }
    InterCoverage(const InterCoverage&) = delete;
    InterCoverage& operator=(const InterCoverage&) = delete;

    // Without a face to ask, every character counts as Inter's and nothing is looked up elsewhere.
    bool has(char32_t c) const { return m_face == nullptr || FT_Get_Char_Index(m_face, c) != 0; }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

std::string code_point_name(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Finds an installed font for each wanted character Inter lacks; a character none has is drawn
// as the box from now on, and said once.
void find_fallbacks(Fonts& f) {
    std::optional<InterCoverage> inter;
    for (char32_t c : f.demand.wanted()) {
        if (c < 0x80 || f.fallback_of.contains(c)) continue;
        if (!inter) inter.emplace();
        if (inter->has(c)) continue;
        std::optional<InstalledFont> font;
        if (f.use_installed) font = installed_font_for(c);
        if (font) {
            f.fallback_of.emplace(c, std::move(*font));
        } else {
            f.demand.give_up(c);
            log_line("window: no installed font has " + code_point_name(c) + "; it is drawn as a box");
        }
    }
}

// Glyph ranges in the toolkit's form: pairs of first and last, closed by a zero.
std::vector<ImWchar> ranges_of(const std::vector<char32_t>& chars) {
    std::vector<ImWchar> out;
    for (std::size_t i = 0; i < chars.size();) {
        std::size_t j = i;
        while (j + 1 < chars.size() && chars[j + 1] == chars[j] + 1) ++j;
        out.push_back(static_cast<ImWchar>(chars[i]));
        out.push_back(static_cast<ImWchar>(chars[j]));
        i = j + 1;
    }
    out.push_back(0);
    return out;
}

struct Fallback {
    FontFile file;
    std::vector<ImWchar> ranges;
};

struct BuildInput {
    std::vector<ImWchar> ranges;      // every wanted character
    std::vector<Fallback> fallbacks;  // installed fonts, each with the characters it was chosen for
    std::optional<FontFile> monospace;
};

struct BoxGlyph {
    int rect;
    int stroke;
};

ImFont* add_chain(ImFontAtlas& atlas, const BuildInput& in, std::vector<FontFile> chain, float pixels,
                  float spacing, std::vector<BoxGlyph>& boxes) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // static data, or files held until the atlas is built
    config.SizePixels = pixels;
    config.GlyphExtraSpacing.x = spacing;
    ImFont* font = nullptr;
    auto add = [&](const FontFile& file, const ImWchar* ranges) {
        ImFontConfig c = config;
        c.FontNo = file.index;
        c.MergeMode = font != nullptr;  // glyphs an earlier font of the chain has are kept
        ImFont* added = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(file.data), static_cast<int>(file.size),
                                                   pixels, &c, ranges);
        if (font == nullptr) font = added;
    };
    for (const FontFile& file : chain) add(file, in.ranges.data());
    for (const Fallback& fallback : in.fallbacks) add(fallback.file, fallback.ranges.data());
    // The box: about a capital's height, standing on the baseline.
    const int stroke = std::max(1, static_cast<int>(std::lround(pixels / 14)));
    const int width = std::max(4, static_cast<int>(std::lround(pixels * 0.55f)));
    const int height = std::max(5, static_cast<int>(std::lround(pixels * 0.7f)));
    const ImVec2 offset(std::round(pixels * 0.08f), std::round(pixels * 0.97f) - static_cast<float>(height));
    boxes.push_back(
        {atlas.AddCustomRectFontGlyph(font, kBoxChar, width, height, std::round(pixels * 0.71f) + spacing, offset),
         stroke});
    return font;
}

void draw_boxes(ImFontAtlas& atlas, const std::vector<BoxGlyph>& boxes) {
    for (const BoxGlyph& box : boxes) {
        const ImFontAtlasCustomRect* r = atlas.GetCustomRectByIndex(box.rect);
        if (!r->IsPacked()) continue;
        for (int y = 0; y < r->Height; ++y)
            for (int x = 0; x < r->Width; ++x) {
                const bool edge = x < box.stroke || y < box.stroke || x >= r->Width - box.stroke ||
                                  y >= r->Height - box.stroke;
                const int at = (r->Y + y) * atlas.TexWidth + r->X + x;
                if (atlas.TexPixelsAlpha8 != nullptr) atlas.TexPixelsAlpha8[at] = edge ? 0xFF : 0x00;
                if (atlas.TexPixelsRGBA32 != nullptr) atlas.TexPixelsRGBA32[at] = edge ? 0xFFFFFFFFu : 0x00FFFFFFu;
            }
    }
}

void use_box_as_fallback(ImFont& font) {
    const ImFontGlyph* box = font.FindGlyphNoFallback(kBoxChar);
    if (box == nullptr) return;
    font.FallbackChar = kBoxChar;
    font.FallbackGlyph = box;
    font.FallbackAdvanceX = box->AdvanceX;
    // Characters inside the lookup tables that the font lacks took the old fallback's width.
    for (int c = 0; c < font.IndexLookup.Size; ++c)
        if (font.IndexLookup[c] == static_cast<ImWchar>(-1) && c < font.IndexAdvanceX.Size) font.IndexAdvanceX[c] = box->AdvanceX;
}

std::vector<FontFile> chain_of(UiFamily family, const BuildInput& in) {
    switch (family) {
        case UiFamily::Proportional: return {kInter};
        case UiFamily::Medium: return {kInterMedium, kInter};
        case UiFamily::Semibold: return {kInterSemibold, kInter};
        case UiFamily::Display:
        case UiFamily::Heading: return {kRajdhani, kInter};
        case UiFamily::Monospace:
            if (in.monospace) return {*in.monospace, kInter};
            return {kInter};
    }
    return {kInter};
}

// The watch: the toolkit writes every text it draws to its log while logging is on; the log goes
// to a stream that notes the characters. A top-level window's end stops the log, so it is started
// again wherever a font is asked for.
void note_text(std::string_view text) {
    for (char32_t c : fonts().demand.note_text(text))
        log_line("window: " + code_point_name(c) +
                 " lies beyond the characters the toolkit draws (U+0000 to U+FFFF); it is drawn as a box");
}

void watch() {
    Fonts& f = fonts();
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!f.watching || g == nullptr || g->LogEnabled || g->CurrentWindow == nullptr) return;
    std::FILE* sink = open_text_sink(&note_text);
    if (sink == nullptr) return;
    ImGui::LogBegin(ImGuiLogType_File, 0);
    g->LogDepthToExpand = INT_MIN / 2;  // logging must never open a collapsed tree node
    g->LogFile = sink;
}

}  // namespace

namespace {

// One build of the atlas; false when the toolkit's builder failed.
bool build(Fonts& f, ImFontAtlas& atlas, float zoom) {
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    f.built.clear();
    f.zoom = zoom;
    find_fallbacks(f);

    BuildInput in;
    const std::vector<char32_t> wanted = f.demand.wanted();
    in.ranges = ranges_of(wanted);
    // The installed fonts' files, each read once and held until the atlas is built.
    std::map<std::pair<std::string, int>, std::vector<char32_t>> by_file;
    for (char32_t c : wanted)
        if (auto it = f.fallback_of.find(c); it != f.fallback_of.end())
            by_file[{it->second.path, it->second.index}].push_back(c);
    std::vector<std::string> held;
    held.reserve(by_file.size() + 1);
    for (auto& [file, chars] : by_file) {
        Result<std::string> bytes = read_file(file.first);
        if (!bytes) {
            log_line("window: could not read the font " + file.first + ": " + bytes.error());
            continue;
        }
        held.push_back(std::move(*bytes));
        in.fallbacks.push_back({{reinterpret_cast<const unsigned char*>(held.back().data()), held.back().size(), file.second},
                                ranges_of(chars)});
    }
    const bool wants_monospace =
        std::any_of(f.wanted.begin(), f.wanted.end(), [](const FontKey& k) { return k.family == UiFamily::Monospace; });
    if (wants_monospace && f.use_installed && !f.monospace_looked_up) {
        f.monospace_looked_up = true;
        f.monospace = installed_monospace_font();
    }
    if (wants_monospace && f.use_installed && f.monospace) {
        if (Result<std::string> bytes = read_file(f.monospace->path)) {
            held.push_back(std::move(*bytes));
            in.monospace = FontFile{reinterpret_cast<const unsigned char*>(held.back().data()), held.back().size(),
                                    f.monospace->index};
        }
    }

    std::vector<BoxGlyph> boxes;
    // Body text first: the toolkit's default font is the first one added.
    std::vector<FontKey> order{kBody};
    for (const FontKey& k : f.wanted)
        if (k != kBody) order.push_back(k);
    for (const FontKey& k : order) {
        const float points = static_cast<float>(k.quarters) / 4;
        const float pixels = points * zoom;
        const float spacing = k.family == UiFamily::Display ? 0.08f * pixels : 0.0f;
        f.built[k] = add_chain(atlas, in, chain_of(k.family, in), pixels, spacing, boxes);
    }
    if (!atlas.Build()) return false;
    draw_boxes(atlas, boxes);
    for (const auto& [key, font] : f.built) use_box_as_fallback(*font);
    return true;
}

}  // namespace

void ui_install_fonts(ImFontAtlas& atlas, float zoom) {
    Fonts& f = fonts();
    if (!build(f, atlas, zoom) && f.use_installed) {
        log_line("window: the installed fonts could not be built; other scripts are drawn as boxes");
        f.use_installed = false;
        f.monospace.reset();
        for (const auto& [c, font] : f.fallback_of) f.demand.give_up(c);
        f.fallback_of.clear();
        build(f, atlas, zoom);
    }
    f.demand.built(std::chrono::steady_clock::now());
}



bool ui_fonts_refresh(ImFontAtlas& atlas, float zoom, std::chrono::steady_clock::time_point now) {
    Fonts& f = fonts();
    if (zoom == f.zoom && !f.demand.may_rebuild(now)) return false;
    ui_install_fonts(atlas, zoom);
    return true;
}

std::optional<std::chrono::steady_clock::duration> ui_fonts_rebuild_wait(std::chrono::steady_clock::time_point now) {
    Fonts& f = fonts();
    if (!f.demand.pending()) return std::nullopt;
    return f.demand.wait(now);
}

ImFont* ui_font(UiFamily family, float size) {
    Fonts& f = fonts();
    watch();
    const FontKey key = key_of(family, size);
    if (auto it = f.built.find(key); it != f.built.end()) return it->second;
    if (f.wanted.size() < kMaxSizes && f.wanted.insert(key).second) f.demand.ask_rebuild();
    // Meanwhile the nearest size of the family, or body text.
    ImFont* best = nullptr;
    int distance = INT_MAX;
    for (const auto& [k, font] : f.built)
        if (k.family == family && std::abs(k.quarters - key.quarters) < distance) {
            distance = std::abs(k.quarters - key.quarters);
            best = font;
        }
    if (best != nullptr) return best;
    auto body = f.built.find(kBody);
    return body != f.built.end() ? body->second : nullptr;
}

void ui_fonts_watch_begin() {
    fonts().watching = true;
    watch();
}

void ui_fonts_watch_end() {
    Fonts& f = fonts();
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (g != nullptr && g->LogEnabled && g->LogType == ImGuiLogType_File) ImGui::LogFinish();
    f.watching = false;
}

void ui_fonts_note_text(std::string_view text) { note_text(text); }

}  // namespace quorrel
