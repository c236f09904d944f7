#pragma once
// The fonts installed on the user's desktop, as the desktop's own font matching sees them. The
// window carries only Latin, Greek and Cyrillic fonts of its own; every other script, symbol and
// emoji comes from whatever the user has installed. Only fonts with outlines are offered: the
// window's glyph builder cannot scale bitmap-only faces (colour emoji bitmaps among them).
#include <optional>
#include <string>

namespace quorrel {

struct InstalledFont {
    std::string path;
    int index = 0;  // the face inside a font collection file
    bool operator==(const InstalledFont&) const = default;
};

// The installed font the desktop would draw `code_point` with in sans-serif text; nothing when
// no installed outline font has it. The first call loads the desktop's font list (tens of
// milliseconds); later calls for a code point of a font already returned are cheap.
std::optional<InstalledFont> installed_font_for(char32_t code_point);

// The desktop's monospace face; nothing when no outline monospace font is installed.
std::optional<InstalledFont> installed_monospace_font();

}  // namespace quorrel
