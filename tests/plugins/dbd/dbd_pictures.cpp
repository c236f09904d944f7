/*
 * Builds synthetic window pictures for the dbd HUD tests: a BGRA buffer filled with one colour,
 * then perk icons, hook marks and survivor state marks painted in. Perk icons are placed through
 * dbd_grid_cell_rect's grid geometry. The marks are drawn in reference coordinates that
 * dbd_reference_pixel maps to pixels for the picture's size. The perk table and templates are
 * loaded once per process and shared by every caller, and write_ppm saves a picture as a PPM file.
 */
#include "plugins/dbd/dbd_pictures.h"

#include <gtest/gtest.h>

#include <cmath>

#include "peers/temp_folder.h"
#include "plugins/dbd/hud_readers.h"

namespace quorrel::dbd_test {

// Each pixel takes four bytes in blue, green, red, alpha order, with alpha 0xFF. The size is
// multiplied as size_t so large pictures do not overflow int.
WindowPicture plain_picture(int width, int height, Bgr colour) {
    WindowPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        picture.pixels[i] = colour.blue;
        picture.pixels[i + 1] = colour.green;
        picture.pixels[i + 2] = colour.red;
        picture.pixels[i + 3] = 0xFF;
    }
    return picture;
}

void set_pixel(WindowPicture& picture, int x, int y, Bgr colour) {
    // x and y must lie inside the picture, as the index is not checked. Alpha is left as it was.
    std::uint8_t* p = &picture.pixels[(std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4];
    p[0] = colour.blue;
    p[1] = colour.green;
    p[2] = colour.red;
}

Bgr pixel(const WindowPicture& picture, int x, int y) {
    const std::uint8_t* p = &picture.pixels[(std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 4];
    return {p[0], p[1], p[2]};
}

const std::vector<PerkRecord>& table_records() {
    // A function-local static, built on the first call and shared afterwards.
    static const std::vector<PerkRecord> records = dbd_read_perk_records(dbd_builtin_perk_table());
    return records;
}

const std::vector<PerkTemplate>& templates() {
    static const std::vector<PerkTemplate> loaded = dbd_load_perk_templates();
    return loaded;
}

std::uint32_t perk_index(const std::string& name) {
    const auto& records = table_records();
    for (std::uint32_t i = 0; i < records.size(); ++i) {
        // Searches by name in a straight line. An unknown name records a non-fatal failure and
        // gives index 0, so the first record is drawn.
        if (records[i].name == name) return i;
    }
    ADD_FAILURE() << "no perk named " << name;
    return 0;
}

void draw_perk(WindowPicture& picture, std::uint32_t index, int slot, float scale) {
    const PerkRecord& record = table_records().at(index);
    // slot counts from 1.
    const int anchor_column = kPerkSlotAnchors[std::size_t(slot - 1)][0];
    const int anchor_row = kPerkSlotAnchors[std::size_t(slot - 1)][1];
    for (std::uint16_t cell : dbd_diamond_cells()) {
        const std::uint8_t grey = record.icon[cell];
        // Each diamond cell is painted in its icon grey. The cell number is row * kPerkIconSide +
        // column, offset by the slot's anchor.
        const PixelRect rect =
            dbd_grid_cell_rect(picture.width, picture.height, scale, anchor_row + cell / kPerkIconSide,
                               anchor_column + cell % kPerkIconSide);
        for (int y = rect.top; y < rect.bottom; ++y) {
            for (int x = rect.left; x < rect.right; ++x) set_pixel(picture, x, y, {grey, grey, grey});
        }
    }
}

void draw_perks(WindowPicture& picture, const std::vector<std::string>& names, float scale) {
    for (std::size_t i = 0; i < names.size(); ++i) draw_perk(picture, perk_index(names[i]), int(i) + 1, scale);
}

void fill_reference(WindowPicture& picture, double left, double top, double right, double bottom, Bgr colour) {
    // Both ends are inclusive in steps of 1.0, so left 10 and right 12 paint three reference
    // columns.
    for (double y = top; y <= bottom; y += 1.0) {
        for (double x = left; x <= right; x += 1.0) {
            const PixelPoint p = dbd_reference_pixel(picture.width, picture.height, x, y);
            set_pixel(picture, p.x, p.y, colour);
        }
    }
}

void draw_hook_mark(WindowPicture& picture, int survivor, int x, int width, int rows) {
    // Survivor rows are 88.3 apart: survivor 0 gives 460 - 34 + 6 = 432, and survivor 1 gives
    // floor(548.3) - 28 = 520.
    const int top = static_cast<int>(std::floor(460.0 + 88.3 * survivor)) - 34 + 6;
    fill_reference(picture, x, top, x + width - 1, top + rows - 1, kWhite);
}

void draw_hook_marks(WindowPicture& picture, DbdRole role, const HookCounts& counts) {
    // Killer marks start at column 186 and others at 224, each mark 10 further right. counts[i]
    // marks go to survivor i.
    const int first = role == DbdRole::Killer ? 186 : 224;
    for (int i = 0; i < 4; ++i) {
        for (int mark = 0; mark < counts[std::size_t(i)]; ++mark) draw_hook_mark(picture, i, first + 10 * mark);
    }
}

void draw_survivor_state(WindowPicture& picture, int survivor, SurvivorState state) {
    const double cx = 129;
    const double cy = 456.0 + 88.3 * survivor;
    // Paints every reference point whose distance from the centre is at most radius.
    auto disc = [&](int radius, Bgr colour) {
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                if (dx * dx + dy * dy > radius * radius) continue;
                const PixelPoint p = dbd_reference_pixel(picture.width, picture.height, cx + dx, cy + dy);
                set_pixel(picture, p.x, p.y, colour);
            }
        }
    };
    switch (state) {
        case SurvivorState::Healthy: break;
        case SurvivorState::Hurt: disc(20, kRed); break;
        // Down is a 33 by 9 white bar and Hooked the same bar upright. Healthy leaves the picture
        // unchanged.
        case SurvivorState::Down: fill_reference(picture, cx - 16, cy - 4, cx + 16, cy + 4, kWhite); break;
        case SurvivorState::Hooked: fill_reference(picture, cx - 4, cy - 16, cx + 4, cy + 16, kWhite); break;
        case SurvivorState::Dead: disc(22, kWhite); break;
    }
}

void write_ppm(const WindowPicture& picture, const std::filesystem::path& path) {
    // Binary PPM: a header with width, height and maximum 255, then three bytes per pixel in red,
    // green, blue order with alpha dropped.
    std::string bytes = "P6\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n255\n";
    bytes.reserve(bytes.size() + picture.pixels.size() / 4 * 3);
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        bytes.push_back(static_cast<char>(picture.pixels[i + 2]));
        bytes.push_back(static_cast<char>(picture.pixels[i + 1]));
        bytes.push_back(static_cast<char>(picture.pixels[i]));
    }
    // Written to a .part file and then renamed, so the picture appears under path only once fully
    // written.
    const std::filesystem::path temporary = path.string() + ".part";
    peers::write_file(temporary, bytes);
    std::filesystem::rename(temporary, path);
}

}  // namespace quorrel::dbd_test
