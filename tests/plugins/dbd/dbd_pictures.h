#pragma once
// Window pictures composed for the Dead by Daylight tests: perk icons of the built-in table drawn
// into the perk diamond at any interface scale, hook marks and survivor portraits drawn at the
// interface's reference positions, and files of such pictures for a window on the test display.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/window_picture.h"
#include "plugins/dbd/match_state.h"
#include "plugins/dbd/perk_bar.h"
#include "plugins/dbd/perk_templates.h"

namespace quorrel::dbd_test {

struct Bgr {
    std::uint8_t blue = 0, green = 0, red = 0;
};

inline constexpr Bgr kWhite{235, 235, 235};
inline constexpr Bgr kRed{30, 30, 200};

// An opaque picture of one colour (black by default).
WindowPicture plain_picture(int width, int height, Bgr colour = {});

void set_pixel(WindowPicture& picture, int x, int y, Bgr colour);
Bgr pixel(const WindowPicture& picture, int x, int y);

// The records of the built-in table (names and raw icons).
const std::vector<PerkRecord>& table_records();
// The built-in table's templates, loaded once for all tests of the binary.
const std::vector<PerkTemplate>& templates();
// The table position of a perk by name; fails the test when there is none.
std::uint32_t perk_index(const std::string& name);

// Draws the icon of record `index` into perk slot `slot` (1 to 4) as the grid at `scale` reads it,
// so that the patch at the slot's anchor holds the icon exactly.
void draw_perk(WindowPicture& picture, std::uint32_t index, int slot, float scale);
void draw_perks(WindowPicture& picture, const std::vector<std::string>& names, float scale);

// Fills the reference rectangle [left, right] x [top, bottom] (1080-high coordinates).
void fill_reference(WindowPicture& picture, double left, double top, double right, double bottom, Bgr colour);

// A hook mark of survivor `survivor` (0 to 3) whose first column is reference x `x`: `width`
// columns wide and `rows` rows tall inside the survivor's hook strip.
void draw_hook_mark(WindowPicture& picture, int survivor, int x, int width = 3, int rows = 16);
// Marks where the role's interface shows them: `counts[i]` marks for survivor i.
void draw_hook_marks(WindowPicture& picture, DbdRole role, const HookCounts& counts);

// A survivor portrait as the killer's interface shows it in that state.
void draw_survivor_state(WindowPicture& picture, int survivor, SurvivorState state);

// Binary PPM (P6) of the picture, written through a temporary file and a rename, so a program
// reloading it never reads half a file.
void write_ppm(const WindowPicture& picture, const std::filesystem::path& path);

}  // namespace quorrel::dbd_test
