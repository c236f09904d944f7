// The perk table: its record reader, the templates made from it, and the placeholder table that
// ships with the program.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "peers/temp_folder.h"
#include "plugins/dbd/gen/perk_names.h"
#include "plugins/dbd/gen/placeholder_table.h"
#include "plugins/dbd/perk_templates.h"
#include "build_paths.h"

namespace quorrel {
namespace {

// Lays out one record as the reader expects it: a role byte, a one-byte name length, the name's
// bytes, then kPerkIconBytes icon bytes that cycle through grey, grey + 1 … grey + 6. For example,
// with grey 20, byte 783 is 20 + 783 % 7 = 26.
std::string record_bytes(char role, const std::string& name, std::uint8_t grey = 0) {
    std::string bytes{role, static_cast<char>(name.size())};
    bytes += name;
    for (std::size_t i = 0; i < kPerkIconBytes; ++i) bytes.push_back(static_cast<char>(grey + i % 7));
    return bytes;
}

// Cells are numbered row * 28 + column in the 28 x 28 icon. The diamond's rows widen by two, from
// 2 cells in row 1 to 26 in row 13, then narrow again through row 26. That gives 2 × (2 + 4 + … +
// 26) = 2 × 182 = 364.
TEST(PerkTable, DiamondHas364CellsInAscendingOrder) {
    const auto& cells = dbd_diamond_cells();
    ASSERT_EQ(cells.size(), 364u);
    EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));
    // The outer rows and columns lie outside; the second row holds the two middle cells, the two
    // middle rows all but their ends.
    EXPECT_EQ(cells[0], 1 * 28 + 13);
    EXPECT_EQ(cells[1], 1 * 28 + 14);
    // Row 13 is the widest: columns 1 to 26, which is 26 cells.
    EXPECT_EQ(std::count_if(cells.begin(), cells.end(), [](std::uint16_t c) { return c / 28 == 13; }), 26);
    // No cell touches row 0 or column 0, so the icon's border never takes part.
    EXPECT_EQ(std::count_if(cells.begin(), cells.end(), [](std::uint16_t c) { return c / 28 == 0 || c % 28 == 0; }), 0);
    EXPECT_EQ(cells.back(), 26 * 28 + 14);
}

// Reading stops at the first record that is not whole, and the records before it are kept. A lone
// role byte, a cut icon or a stray trailing byte adds nothing.
TEST(PerkTable, RecordsAreReadWhileWholeRecordsRemain) {
    const std::string first = record_bytes('k', "Hex: Ruin", 10);
    const std::string second = record_bytes('s', "D\xC3\xA9j\xC3\xA0 Vu", 20);
    struct Case {
        const char* name;
        std::string table;
        std::vector<std::string> names;
    } cases[] = {
        {"empty", "", {}},
        {"one byte", "k", {}},
        {"one record", first, {"Hex: Ruin"}},
        {"two records", first + second, {"Hex: Ruin", "D\xC3\xA9j\xC3\xA0 Vu"}},
        {"second cut by one byte", first + second.substr(0, second.size() - 1), {"Hex: Ruin"}},
        {"one stray byte after", first + "s", {"Hex: Ruin"}},
        {"name length beyond the end", first + std::string{'s', '\xFF'} + std::string(900, 'x'), {"Hex: Ruin"}},
        {"empty name", record_bytes('s', ""), {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto records = dbd_read_perk_records(c.table);
        ASSERT_EQ(records.size(), c.names.size());
        for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].name, c.names[i]);
    }
    // The role byte 'k' gives a killer record; 's' does not.
    const auto records = dbd_read_perk_records(first + second);
    EXPECT_TRUE(records[0].killer);
    EXPECT_FALSE(records[1].killer);
    EXPECT_EQ(records[1].icon[0], 20);
    // 783 % 7 is 6, so the last icon byte is 26. This shows that the icon bytes are copied in
    // order.
    EXPECT_EQ(records[1].icon[783], 20 + 783 % 7);
}

TEST(PerkTable, TemplatesAreNormalisedAndSurviveBadRecords) {
    // Brace-initialising with {'x', 4} gives two chars: a role byte 'x' and a length byte 4, which
    // matches "Flat".
    std::string flat{'x', 4};
    flat += "Flat";
    flat.append(kPerkIconBytes, '\x80');
    const auto templates = dbd_perk_templates_from_table(record_bytes('s', "Bad \xFF name") + flat);
    ASSERT_EQ(templates.size(), 2u);
    // The invalid byte 0xFF in the name comes back as the UTF-8 replacement character EF BF BD,
    // and the rest of the name is kept.
    EXPECT_EQ(templates[0].name, "Bad \xEF\xBF\xBD name");
    // Every byte is 0x80, so the icon has no spread to normalise by. The features come out all
    // zero instead of failing.
    for (float f : templates[1].features) EXPECT_EQ(f, 0.0f) << "a flat icon has no features";
    EXPECT_FALSE(templates[1].killer) << "any role byte but k is a survivor perk";
}

// Each built-in template's features must have a mean of zero over the diamond cells and a
// Euclidean length of 1. The sums are taken in double.
TEST(PerkTable, BuiltInTableLoadsAllPerksNormalised) {
    const auto templates = dbd_load_perk_templates();
    ASSERT_EQ(templates.size(), 327u);
    EXPECT_EQ(std::count_if(templates.begin(), templates.end(), [](const PerkTemplate& t) { return t.killer; }), 148);
    for (const PerkTemplate& t : templates) {
        double sum = 0, squares = 0;
        for (float f : t.features) {
            sum += f;
            squares += double(f) * f;
        }
        EXPECT_NEAR(sum / kDiamondCells, 0.0, 1e-6) << t.name;
        EXPECT_NEAR(std::sqrt(squares), 1.0, 1e-4) << t.name;
    }
}

TEST(PlaceholderTable, CommittedFileIsWhatTheGeneratorWrites) {
    const std::string generated = dbd_placeholder_perk_table();
    // The generator's output must match the committed asset byte for byte, including its size of
    // 261378.
    EXPECT_EQ(generated.size(), 261378u);
    EXPECT_TRUE(generated == peers::read_whole_file(quorrel::build_paths::dbd_committed_table))
        << "regenerate assets/dbd/perk_templates.bin with the dbd-perk-table program";
}

// Each record's role must agree with the generated name lists, where 148 killer and 179 survivor
// names make the 327 records. The sort keys must rise strictly, so no name appears twice.
TEST(PlaceholderTable, NamesRolesAndOrder) {
    const auto records = dbd_read_perk_records(dbd_placeholder_perk_table());
    ASSERT_EQ(records.size(), 327u);
    std::set<std::string> killers(dbd_killer_perk_names().begin(), dbd_killer_perk_names().end());
    std::set<std::string> survivors(dbd_survivor_perk_names().begin(), dbd_survivor_perk_names().end());
    EXPECT_EQ(killers.size(), 148u);
    EXPECT_EQ(survivors.size(), 179u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const PerkRecord& r = records[i];
        EXPECT_EQ(r.killer, killers.count(r.name) == 1) << r.name;
        EXPECT_EQ(!r.killer, survivors.count(r.name) == 1) << r.name;
        if (i > 0) {
            EXPECT_LT(dbd_perk_sort_key(records[i - 1].name), dbd_perk_sort_key(r.name)) << r.name;
        }
    }
    // Ordered without regard to case or accents; names are stored precomposed.
    struct Neighbours {
        const char* before;
        const char* after;
    } pairs[] = {
        {"A Nurse's Calling", "A Place For Us"},
        {"Deerstalker", "D\xC3\xA9j\xC3\xA0 Vu"},
        {"D\xC3\xA9j\xC3\xA0 Vu", "Deliverance"},
        {"Counterforce",
         "Coup de Gr\xC3\xA2"
         "ce"},
        {"Coup de Gr\xC3\xA2"
         "ce",
         "Cross-Examination"},
        {"Thrilling Tremors", "THWACK!"},
        {"Windows of Opportunity", "Wiretap"},
    };
    // A missing name is reported and returns 0, so the comparison below still runs.
    auto position = [&](const std::string& name) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].name == name) return i;
        }
        ADD_FAILURE() << "missing " << name;
        return std::size_t{0};
    };
    // Each pair must sit in adjacent records. The pairs show that case and accents are ignored:
    // "deja vu" falls between "deerstalker" and "deliverance", and "thw" comes after "thr".
    for (const auto& p : pairs) EXPECT_EQ(position(p.before) + 1, position(p.after)) << p.before;
    EXPECT_EQ(records.front().name, "A Nurse's Calling");
    EXPECT_EQ(records.back().name, "Zanshin Tactics");
}

TEST(PlaceholderTable, IconsAreSmoothDistinctAndNeverFlat) {
    std::vector<PerkIcon> icons;
    for (const PerkRecord& r : dbd_read_perk_records(dbd_placeholder_perk_table())) icons.push_back(r.icon);
    double worst = -1;
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const auto [low, high] = std::minmax_element(icons[i].begin(), icons[i].end());
        // Each icon must span at least 200 grey levels.
        EXPECT_GE(*high - *low, 200) << i;
        // Smooth: neighbouring cells differ by little next to the icon's whole range.
        long steps = 0, count = 0;
        for (int y = 0; y < 28; ++y) {
            // This sums the 27 horizontal steps in each of the 28 rows, 756 steps in all.
            for (int x = 1; x < 28; ++x, ++count) steps += std::abs(icons[i][y * 28 + x] - icons[i][y * 28 + x - 1]);
        }
        EXPECT_LT(double(steps) / double(count), 0.15 * (*high - *low)) << i;
        // Each icon is compared with every earlier one, about 53,000 pairs. The highest
        // correlation found must stay below 0.6.
        for (std::size_t j = 0; j < i; ++j) worst = std::max(worst, dbd_icon_correlation(icons[i], icons[j]));
    }
    EXPECT_LT(worst, 0.6);
}

}  // namespace
}  // namespace quorrel
