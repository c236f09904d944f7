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
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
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

// Body text, the toolkit's default font, is always built (font number 0).
constexpr FontKey kBody{UiFamily::Proportional, 14 * 4};
// More sizes than any page draws with: a caller computing sizes cannot grow the atlas without end.
constexpr std::size_t kMaxSizes = GlyphDemand::kMaxFonts;
// The box drawn for a character no font has, and for the toolkit's own replacement character
// (which stands for characters above U+FFFF). It is a glyph of our own under a control character
// that text never draws, made each font's fallback: under U+FFFD it would stretch every font's
// lookup tables to 65,534 entries.
constexpr ImWchar kBoxChar = 0x0001;

struct Fonts {
    GlyphDemand demand;
    // The sizes asked for, each with its number in the demand, given once for good.
    std::map<FontKey, int> wanted{{kBody, 0}};
    std::map<FontKey, ImFont*> built;
    std::unordered_map<const ImFont*, int> number_of;  // of the built fonts
    // A font given this frame as a stand-in for a size not built yet, with the number of the size
    // it was last given for: text drawn in it may belong to that size, which the next build makes.
    std::unordered_map<const ImFont*, int> standing_in_for;
    float zoom = 0.0f;
    bool watching = false;
    bool overflow_said = false;
    // Characters Inter lacks, each with the installed font that has it.
    std::map<char32_t, InstalledFont> fallback_of;
    // Cleared for good when a build with installed fonts fails: one of them is of a kind the
    // toolkit's builder cannot read, and the window goes on with its own fonts only.
    bool use_installed = true;
    bool monospace_looked_up = false;
    std::optional<InstalledFont> monospace;
    std::function<void()> before_build;
    UiFontCounts counts;
    // The focused text field whose characters were favoured, and in which frame (counts.frames).
    std::uint64_t favoured_frame = UINT64_MAX;
    ImGuiID favoured_field = 0;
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
    for (char32_t c : f.demand.wanted_anywhere()) {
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

// One installed font file, mapped until the atlas is built: a build touches the few pages of the
// characters it makes, and a file of many MiB is neither read nor counted as the window's memory.
struct HeldFile {
    MappedFile mapped;
    int index = 0;
    bool empty() const { return mapped.bytes().empty(); }
    FontFile file() const {
        return {reinterpret_cast<const unsigned char*>(mapped.bytes().data()), mapped.bytes().size(), index};
    }
};

// What one font of the atlas is built from: the characters drawn in it, and the installed fonts
// that have those of them Inter lacks. The toolkit keeps pointers to the ranges until the build.
struct FontInput {
    const ImWchar* ranges = nullptr;
    std::vector<std::pair<FontFile, const ImWchar*>> fallbacks;
};

struct BoxGlyph {
    int rect;
    int stroke;
};

// Adds one font to the atlas as ImFontAtlas::AddFont does, but without the copy of the font file
// that it makes for every font: with a dozen sizes of three families, and an installed font of
// several MiB behind some of them, the copies made each build cost tens of MiB and most of its
// time. The files stay ours: static data, or files held until the atlas is built, after which
// the atlas's input data is cleared.
static_assert(IMGUI_VERSION_NUM >= 18600 && IMGUI_VERSION_NUM < 19000, "written for the font atlas of Dear ImGui 1.8x");
ImFont* add_font_uncopied(ImFontAtlas& atlas, const FontFile& file, const ImFontConfig& config, const ImWchar* ranges) {
    if (!config.MergeMode) atlas.Fonts.push_back(IM_NEW(ImFont));
    atlas.ConfigData.push_back(config);
    ImFontConfig& added = atlas.ConfigData.back();
    added.FontData = const_cast<unsigned char*>(file.data);
    added.FontDataSize = static_cast<int>(file.size);
    added.FontDataOwnedByAtlas = false;
    added.FontNo = file.index;
    added.GlyphRanges = ranges;
    added.DstFont = atlas.Fonts.back();
    if (added.DstFont->EllipsisChar == static_cast<ImWchar>(-1)) added.DstFont->EllipsisChar = config.EllipsisChar;
    atlas.ClearTexData();
    return added.DstFont;
}

ImFont* add_chain(ImFontAtlas& atlas, const FontInput& in, const std::vector<FontFile>& chain, float pixels,
                  float spacing, std::vector<BoxGlyph>& boxes) {
    ImFontConfig config;
    config.SizePixels = pixels;
    config.GlyphExtraSpacing.x = spacing;
    ImFont* font = nullptr;
    auto add = [&](const FontFile& file, const ImWchar* ranges) {
        ImFontConfig c = config;
        c.MergeMode = font != nullptr;  // glyphs an earlier font of the chain has are kept
        ImFont* added = add_font_uncopied(atlas, file, c, ranges);
        if (font == nullptr) font = added;
    };
    for (const FontFile& file : chain) add(file, in.ranges);
    for (const auto& [file, ranges] : in.fallbacks) add(file, ranges);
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

std::vector<FontFile> chain_of(UiFamily family, const std::optional<FontFile>& monospace) {
    switch (family) {
        case UiFamily::Proportional: return {kInter};
        case UiFamily::Medium: return {kInterMedium, kInter};
        case UiFamily::Semibold: return {kInterSemibold, kInter};
        case UiFamily::Display:
        case UiFamily::Heading: return {kRajdhani, kInter};
        case UiFamily::Monospace:
            if (monospace) return {*monospace, kInter};
            return {kInter};
    }
    return {kInter};
}

// The watch: the toolkit writes every text it draws to its log while logging is on; the log goes
// to a stream that notes the characters, for the font the text is drawn in. A top-level window's
// end stops the log, so it is started again wherever a font is asked for.
void note_text_in(const ImFont* font, std::string_view text) {
    Fonts& f = fonts();
    // Text in a font that is not ours (none is built yet) asks for nothing.
    auto built = f.number_of.find(font);
    const int number = built != f.number_of.end() ? built->second : -1;
    for (char32_t c : f.demand.note_text(number, text))
        log_line("window: " + code_point_name(c) +
                 " lies beyond the characters the toolkit draws (U+0000 to U+FFFF); it is drawn as a box");
    // Text in a stand-in is taken for the stand-in's own (the toolkit draws its widgets in the
    // current font without asking) and for the size it stands in for, so that the build that makes
    // the size makes its characters too. Only until that build.
    if (auto it = f.standing_in_for.find(font); it != f.standing_in_for.end()) f.demand.note_text(it->second, text);
}

// The focused text field's characters around its cursor, favoured in the font it is drawn in.
// A field shows a part of its text that holds the cursor; with as many characters on either side
// as the field is wide in its narrowest ones (a fifth of the font size), that part is among them
// wherever the field is scrolled, whichever glyphs the atlas holds. Found while the toolkit logs
// the field's text: the field is then the last item, and its font the current one.
void favour_focused_field(Fonts& f, const ImGuiContext& g) {
    const ImGuiInputTextState& state = g.InputTextState;
    if (g.ActiveId == 0 || state.ID != g.ActiveId || g.LastItemData.ID != g.ActiveId) return;
    // A password field draws its characters hidden.
    if ((state.Flags & ImGuiInputTextFlags_Password) != 0) return;
    // Its text and its label are logged apart: once a frame is enough.
    if (f.favoured_frame == f.counts.frames && f.favoured_field == state.ID) return;
    f.favoured_frame = f.counts.frames;
    f.favoured_field = state.ID;
    auto built = f.number_of.find(g.Font);
    if (built == f.number_of.end()) return;
    const float narrowest = std::max(1.0f, g.FontSize * 0.2f);
    const int reach = static_cast<int>(
        std::min(std::ceil(g.LastItemData.NavRect.GetWidth() / narrowest), float(GlyphDemand::kMaxGlyphs / 4)));
    const int length = std::min(state.CurLenW, state.TextW.Size);
    const int cursor = std::clamp(state.Stb.cursor, 0, length);
    auto stand_in = f.standing_in_for.find(g.Font);
    for (int i = std::max(0, cursor - reach); i < std::min(length, cursor + reach); ++i) {
        f.demand.favour(built->second, state.TextW[i]);
        if (stand_in != f.standing_in_for.end()) f.demand.favour(stand_in->second, state.TextW[i]);
    }
}

void note_logged_text(std::string_view text) {
    ImGuiContext* g = ImGui::GetCurrentContext();
    note_text_in(g != nullptr ? g->Font : nullptr, text);
    if (g != nullptr) favour_focused_field(fonts(), *g);
}

void watch() {
    Fonts& f = fonts();
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!f.watching || g == nullptr || g->LogEnabled || g->CurrentWindow == nullptr) return;
    std::FILE* sink = open_text_sink(&note_logged_text);
    if (sink == nullptr) return;
    ImGui::LogBegin(ImGuiLogType_File, 0);
    g->LogDepthToExpand = INT_MIN / 2;  // logging must never open a collapsed tree node
    g->LogFile = sink;
}

// The installed fonts' files the build needs, each mapped once and held until the atlas is built.
std::map<std::pair<std::string, int>, HeldFile> map_fallback_files(const Fonts& f,
                                                                   const std::vector<char32_t>& wanted) {
    std::map<std::pair<std::string, int>, HeldFile> files;
    for (char32_t c : wanted) {
        auto it = f.fallback_of.find(c);
        if (it == f.fallback_of.end()) continue;
        const std::pair<std::string, int> name{it->second.path, it->second.index};
        if (files.contains(name)) continue;
        Result<MappedFile> mapped = map_file(name.first);
        if (!mapped) {
            log_line("window: could not read the font " + name.first + ": " + mapped.error());
            files[name];  // asked once per build; its characters are drawn as boxes
            continue;
        }
        files[name] = HeldFile{std::move(*mapped), name.second};
    }
    return files;
}

// One build of the atlas; false when the toolkit's builder failed.
bool build(Fonts& f, ImFontAtlas& atlas, float zoom) {
    if (f.before_build) f.before_build();
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    f.built.clear();
    f.number_of.clear();
    f.standing_in_for.clear();
    f.zoom = zoom;
    find_fallbacks(f);

    std::map<std::pair<std::string, int>, HeldFile> files = map_fallback_files(f, f.demand.wanted_anywhere());
    const bool wants_monospace = std::any_of(
        f.wanted.begin(), f.wanted.end(), [](const auto& entry) { return entry.first.family == UiFamily::Monospace; });
    if (wants_monospace && f.use_installed && !f.monospace_looked_up) {
        f.monospace_looked_up = true;
        f.monospace = installed_monospace_font();
    }
    std::optional<HeldFile> monospace_file;
    if (wants_monospace && f.use_installed && f.monospace) {
        if (Result<MappedFile> mapped = map_file(f.monospace->path))
            monospace_file = HeldFile{std::move(*mapped), f.monospace->index};
    }
    std::optional<FontFile> monospace;
    if (monospace_file) monospace = monospace_file->file();

    // Each font holds the characters drawn in it, and takes an installed font only for those.
    std::deque<std::vector<ImWchar>> ranges;
    std::map<FontKey, FontInput> inputs;
    for (const auto& [key, number] : f.wanted) {
        const std::vector<char32_t> wanted = f.demand.wanted(number);
        FontInput& in = inputs[key];
        in.ranges = ranges.emplace_back(ranges_of(wanted)).data();
        std::map<std::pair<std::string, int>, std::vector<char32_t>> by_file;
        for (char32_t c : wanted)
            if (auto it = f.fallback_of.find(c); it != f.fallback_of.end())
                by_file[{it->second.path, it->second.index}].push_back(c);
        for (const auto& [name, chars] : by_file) {
            const HeldFile& held = files[name];
            if (held.empty()) continue;
            in.fallbacks.emplace_back(held.file(), ranges.emplace_back(ranges_of(chars)).data());
        }
    }

    std::vector<BoxGlyph> boxes;
    // Body text first: the toolkit's default font is the first one added.
    std::vector<FontKey> order{kBody};
    for (const auto& [key, number] : f.wanted)
        if (key != kBody) order.push_back(key);
    for (const FontKey& k : order) {
        const float points = static_cast<float>(k.quarters) / 4;
        const float pixels = points * zoom;
        const float spacing = k.family == UiFamily::Display ? 0.08f * pixels : 0.0f;
        ImFont* font = add_chain(atlas, inputs[k], chain_of(k.family, monospace), pixels, spacing, boxes);
        f.built[k] = font;
        f.number_of[font] = f.wanted[k];
    }
    const bool ok = atlas.Build();
    if (ok) {
        draw_boxes(atlas, boxes);
        for (const auto& [key, font] : f.built) use_box_as_fallback(*font);
    }
    // The input points into files that are let go now; the built fonts and pixels stay.
    atlas.ClearInputData();
    return ok;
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
    ++f.counts.builds;
    f.counts.last_build_frame = f.counts.frames + 1;
}

void ui_fonts_before_build(std::function<void()> release) { fonts().before_build = std::move(release); }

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

namespace {

// Meanwhile the nearest built size of the family, or body text.
ImFont* stand_in(const Fonts& f, const FontKey& key) {
    ImFont* best = nullptr;
    int distance = INT_MAX;
    for (const auto& [k, font] : f.built)
        if (k.family == key.family && std::abs(k.quarters - key.quarters) < distance) {
            distance = std::abs(k.quarters - key.quarters);
            best = font;
        }
    if (best != nullptr) return best;
    auto body = f.built.find(kBody);
    return body != f.built.end() ? body->second : nullptr;
}

}  // namespace

ImFont* ui_font(UiFamily family, float size) {
    Fonts& f = fonts();
    watch();
    const FontKey key = key_of(family, size);
    if (auto it = f.built.find(key); it != f.built.end()) {
        // Given for its own size again: what is drawn in it from now on is its own.
        if (!f.standing_in_for.empty()) f.standing_in_for.erase(it->second);
        return it->second;
    }
    if (!f.wanted.contains(key) && f.wanted.size() < kMaxSizes) {
        f.wanted.emplace(key, static_cast<int>(f.wanted.size()));
        f.demand.ask_rebuild();
    }
    ImFont* font = stand_in(f, key);
    // Text drawn in the stand-in goes to the size asked for too (as far as the order of the
    // asking tells). A size the atlas has no room for keeps its stand-in, whose own text that is.
    if (auto wanted = f.wanted.find(key); wanted != f.wanted.end() && font != nullptr)
        f.standing_in_for[font] = wanted->second;
    return font;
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
    f.demand.end_frame();
    f.standing_in_for.clear();
    ++f.counts.frames;
    if (f.demand.overflowed() && !f.overflow_said) {
        f.overflow_said = true;
        log_line("window: more characters are on screen than the font atlas holds (" +
                 std::to_string(GlyphDemand::kMaxGlyphs) + " beyond ASCII); the rest are drawn as boxes");
    }
}

void ui_fonts_note_text(const ImFont* font, std::string_view text) { note_text_in(font, text); }

UiFontCounts ui_fonts_counts() { return fonts().counts; }

void ui_fonts_shutdown() { fonts() = Fonts{}; }

}  // namespace quorrel
