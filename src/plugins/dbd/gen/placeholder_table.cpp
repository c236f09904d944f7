/*
 * Builds the placeholder perk table from fixed seeds. Perks of both roles are ordered by sort key,
 * and each perk's seed is a hash of its name. Patterns are drawn from that seed and the seeds
 * after it until the icon correlates below the threshold with every icon already chosen. Each
 * record is a role byte ('k' or 's'), one byte with the name's length, the name, and the icon's
 * bytes.
 */
#include "plugins/dbd/gen/placeholder_table.h"

#include <algorithm>
#include <cmath>

#include "plugins/dbd/gen/perk_names.h"
#include "text/unicode.h"

namespace quorrel {

namespace {

constexpr int kLattice = 8;                        // control points per side
constexpr std::int64_t kSpan = kPerkIconSide - 1;  // 27: the icon's extent in cells
// Full weight is 27³ = 19683. smooth_weight(27) equals it, so r at the far end puts all weight on
// the farther control point.
constexpr std::int64_t kWeightOne = kSpan * kSpan * kSpan;
constexpr std::int64_t kLowGrey = 16;
// Grey levels run from 16 to 16 + 224 = 240.
constexpr std::int64_t kGreyRange = 224;

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Each call advances the caller's state, so repeated calls on one seed give that seed's own
// sequence.
std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Smoothstep weight of the farther control point, r in 0..27, scaled to kWeightOne.
std::int64_t smooth_weight(std::int64_t r) { return r * r * (3 * kSpan - 2 * r); }

// Lattice cell and weight along one axis for icon cell `at` (0..27).
std::pair<int, std::int64_t> lattice_position(int at) {
    // For at 10: 70 gives cell 2 and r 16, a weight of 16·16·49 = 12544. The last cell, 27, gives
    // 189 / 27 = 7, which moves to cell 6 with full weight, so cx + 1 stays inside the lattice.
    const std::int64_t scaled = std::int64_t(at) * (kLattice - 1);
    std::int64_t cell = scaled / kSpan;
    std::int64_t r = scaled % kSpan;
    if (cell == kLattice - 1) {
        cell = kLattice - 2;
        r = kSpan;
    }
    return {static_cast<int>(cell), smooth_weight(r)};
}

}  // namespace

std::string dbd_perk_sort_key(std::string_view name) { return strip_accents(to_lower_full(name)); }

std::vector<PerkTableEntry> dbd_perk_table_order() {
    std::vector<PerkTableEntry> entries;
    // Killers go in first, and the stable sort keeps them ahead of a survivor perk with an equal
    // key.
    for (const std::string& name : dbd_killer_perk_names()) entries.push_back({true, name});
    for (const std::string& name : dbd_survivor_perk_names()) entries.push_back({false, name});
    // UTF-8 bytes compare in code point order.
    std::stable_sort(entries.begin(), entries.end(), [](const PerkTableEntry& a, const PerkTableEntry& b) {
        return dbd_perk_sort_key(a.name) < dbd_perk_sort_key(b.name);
    });
    return entries;
}

PerkIcon dbd_placeholder_pattern(std::uint64_t seed) {
    std::array<std::array<std::int64_t, kLattice>, kLattice> control{};
    for (auto& row : control) {
        // The 64 levels, each 0 to 255, come row by row from the seed's sequence.
        for (auto& level : row) level = static_cast<std::int64_t>(splitmix(seed) % 256);
    }
    std::array<std::int64_t, kPerkIconBytes> raw{};
    for (int y = 0; y < kPerkIconSide; ++y) {
        const auto [cy, wy] = lattice_position(y);
        for (int x = 0; x < kPerkIconSide; ++x) {
            const auto [cx, wx] = lattice_position(x);
            const std::int64_t top = control[cy][cx] * (kWeightOne - wx) + control[cy][cx + 1] * wx;
            const std::int64_t bottom = control[cy + 1][cx] * (kWeightOne - wx) + control[cy + 1][cx + 1] * wx;
            // Weights multiply twice, so a raw value is at most 255 · 19683² and fits in 64 bits.
            raw[std::size_t(y * kPerkIconSide + x)] = top * (kWeightOne - wy) + bottom * wy;
        }
    }
    const auto [low, high] = std::minmax_element(raw.begin(), raw.end());
    // A flat pattern has range 0; using 1 avoids dividing by zero and paints every cell 16.
    const std::int64_t range = std::max<std::int64_t>(1, *high - *low);
    PerkIcon icon{};
    for (std::size_t i = 0; i < icon.size(); ++i) {
        // Adding half the range rounds to the nearest level: the lowest raw value becomes 16 and
        // the highest 240.
        const std::int64_t grey = kLowGrey + ((raw[i] - *low) * kGreyRange + range / 2) / range;
        icon[i] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(grey, 0, 255));
    }
    return icon;
}

double dbd_icon_correlation(const PerkIcon& a, const PerkIcon& b) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (std::uint16_t cell : dbd_diamond_cells()) {
        const double x = a[cell], y = b[cell];
        sa += x;
        sb += y;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
    }
    const double n = static_cast<double>(kDiamondCells);
    const double cov = n * sab - sa * sb;
    const double va = n * saa - sa * sa;
    const double vb = n * sbb - sb * sb;
    if (va <= 0 || vb <= 0) return 1.0;  // a flat icon is as bad as a copy
    return cov / std::sqrt(va * vb);
}

std::string dbd_placeholder_perk_table() {
    std::string table;
    std::vector<PerkIcon> icons;
    for (const PerkTableEntry& entry : dbd_perk_table_order()) {
        const std::uint64_t base = fnv1a(entry.name);
        PerkIcon icon{};
        for (std::uint64_t attempt = 0;; ++attempt) {
            icon = dbd_placeholder_pattern(base + attempt * 0x9E3779B97F4A7C15ULL);
            // The first perk's first pattern is always kept, since there is nothing yet to compare
            // it with.
            const bool distinct = std::all_of(icons.begin(), icons.end(), [&](const PerkIcon& other) {
                return dbd_icon_correlation(icon, other) < kPlaceholderMaxCorrelation;
            });
            if (distinct) break;
        }
        icons.push_back(icon);
        table.push_back(entry.killer ? 'k' : 's');
        table.push_back(static_cast<char>(entry.name.size()));
        table += entry.name;
        table.append(reinterpret_cast<const char*>(icon.data()), icon.size());
    }
    return table;
}

}  // namespace quorrel
