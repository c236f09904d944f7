/*
 * Parses the embedded perk table into records and turns each icon into a centred, unit-length
 * feature vector over the diamond cells. dbd_diamond_cells fixes the cell order that these
 * features and the picture patches both follow. dbd_load_perk_templates runs the parse over the
 * built-in bytes.
 */
#include "plugins/dbd/perk_templates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "text/utf8.h"

namespace quorrel {

// The table's bytes, embedded by the build.
extern const unsigned char g_dbd_perk_table[];
extern const std::size_t g_dbd_perk_table_size;

namespace {

// A flat icon has no shape to compare; its features stay near zero instead of dividing by zero.
constexpr float kMinLength = 0.000001f;

std::array<std::uint16_t, kDiamondCells> make_diamond_cells() {
    std::array<std::uint16_t, kDiamondCells> cells{};
    std::size_t k = 0;
    // Rows 0 and 27 hold no cell, since the odd number 2 * column - 27 is never 0. Row 1 holds
    // columns 13 and 14, and each row towards the middle adds two, so rows 1 to 13 hold 2 + 4 +
    // ... + 26 = 182 cells; the lower half holds the same, 364 in all.
    for (int row = 0; row < kPerkIconSide; ++row) {
        for (int column = 0; column < kPerkIconSide; ++column) {
            // |row - 13.5| + |column - 13.5| <= 13.5, in halves to stay in whole numbers.
            if (std::abs(2 * row - 27) + std::abs(2 * column - 27) <= 27) {
                cells[k++] = static_cast<std::uint16_t>(row * kPerkIconSide + column);
            }
        }
    }
    return cells;
}

}  // namespace

const std::array<std::uint16_t, kDiamondCells>& dbd_diamond_cells() {
    // Built on the first call and shared by every later caller.
    static const std::array<std::uint16_t, kDiamondCells> cells = make_diamond_cells();
    return cells;
}

std::vector<PerkRecord> dbd_read_perk_records(std::string_view table) {
    std::vector<PerkRecord> records;
    std::size_t at = 0;
    // Two bytes are needed to read the role and the length; the check below then uses the length.
    // Example: a 5-byte name needs 2 + 5 + 784 = 791 bytes from at.
    while (table.size() - at > 1) {
        const std::size_t name_length = static_cast<unsigned char>(table[at + 1]);
        if (table.size() - at < name_length + 2 + kPerkIconBytes) break;
        PerkRecord record;
        // Any role byte other than 'k' makes a survivor perk.
        record.killer = table[at] == 'k';
        record.name.assign(table.substr(at + 2, name_length));
        std::memcpy(record.icon.data(), table.data() + at + 2 + name_length, kPerkIconBytes);
        records.push_back(std::move(record));
        at += 2 + name_length + kPerkIconBytes;
    }
    return records;
}

std::vector<PerkTemplate> dbd_perk_templates_from_table(std::string_view table) {
    const auto& cells = dbd_diamond_cells();
    std::vector<PerkTemplate> templates;
    for (PerkRecord& record : dbd_read_perk_records(table)) {
        PerkTemplate t;
        t.name = utf8_sanitize(record.name);
        t.killer = record.killer;
        float sum = 0;
        for (std::size_t k = 0; k < kDiamondCells; ++k) {
            // Feature k starts as the grey level at diamond cell k; it is centred and scaled
            // below.
            t.features[k] = static_cast<float>(record.icon[cells[k]]);
            sum += t.features[k];
        }
        const float mean = sum / static_cast<float>(kDiamondCells);
        float squares = 0;
        for (float& f : t.features) {
            f -= mean;
            squares += f * f;
        }
        // Afterwards the features sum to about zero and have length one, so a dot product with a
        // likewise normalised patch is a correlation. A flat icon centres to zeros, which stay
        // zero after the division.
        const float length = std::max(std::sqrt(squares), kMinLength);
        for (float& f : t.features) f /= length;
        templates.push_back(std::move(t));
    }
    return templates;
}

std::string_view dbd_builtin_perk_table() {
    return std::string_view(reinterpret_cast<const char*>(g_dbd_perk_table), g_dbd_perk_table_size);
}

std::vector<PerkTemplate> dbd_load_perk_templates() { return dbd_perk_templates_from_table(dbd_builtin_perk_table()); }

}  // namespace quorrel
