/*
 * Reads hook marks and survivor states from a picture of the game window, four bytes per pixel
 * with blue, green and red first. Positions are given on a 1080-high reference screen, scaled on
 * both axes by the picture's height alone, then clamped into the picture. Each of four survivor
 * slots, 88.3 reference rows apart, has its hook strip sampled and its bright, narrow, grey column
 * groups counted. It also has a round area classified by its share of white and red pixels. Both
 * readers return default-initialised results when the buffer size is not width × height × 4.
 */
#include "plugins/dbd/hud_readers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorrel {

namespace {

constexpr double kReferenceHeight = 1080.0;

// Hook marks: a strip of 28 rows by 82 columns beside each survivor's portrait.
constexpr int kHookLeft = 180;
constexpr int kHookColumns = 82;
constexpr int kHookRows = 28;
constexpr int kLevelReach = 8;     // columns on each side of the local brightness level
constexpr int kBrightAbove = 31;   // a mark is this much brighter than its surroundings
constexpr int kBrightSpread = 59;  // and nearly grey
constexpr int kMarkRun = 10;       // rows a mark spans at least
constexpr int kMarkMaxWidth = 7;
struct ColumnRange {
    int first;
    int last;
};
// A mark counts only if its first column's reference x falls in the role's range.
constexpr ColumnRange kKillerMarks{184, 204};
constexpr ColumnRange kSurvivorMarks{222, 244};

// Survivor portraits on the killer's interface.
constexpr int kDiscCentreX = 129;
constexpr double kDiscCentreY = 456.0;
constexpr double kSurvivorPitch = 88.3;
constexpr int kDiscRadius = 24;

bool picture_is_whole(const WindowPicture& picture) {
    return picture.width > 0 && picture.height > 0 &&
           picture.pixels.size() == std::size_t(picture.width) * std::size_t(picture.height) * 4;
}

// Does no bounds check; callers pass points from dbd_reference_pixel, which clamps them.
const std::uint8_t* pixel_at(const WindowPicture& picture, PixelPoint p) {
    return picture.pixels.data() + (std::size_t(p.y) * std::size_t(picture.width) + std::size_t(p.x)) * 4;
}

// strip must hold kHookRows × kHookColumns points, row by row. Each column keeps its longest run
// of rows brighter than the row's local level. Adjacent columns with runs of 10 or more form one
// candidate mark.
int hook_marks_of_strip(const std::vector<StripPoint>& strip, DbdRole role) {
    std::array<int, kHookColumns> longest{};
    std::array<int, kHookColumns> run{};
    std::vector<int> window;
    for (int row = 0; row < kHookRows; ++row) {
        const StripPoint* line = &strip[std::size_t(row) * kHookColumns];
        for (int p = 0; p < kHookColumns; ++p) {
            window.clear();
            for (int q = std::max(0, p - kLevelReach); q <= std::min(kHookColumns - 1, p + kLevelReach); ++q) {
                window.push_back(line[q].min);
            }
            std::sort(window.begin(), window.end());
            // Takes the median of up to 17 values. The window is shorter at the edges, with 9
            // values at column 0, and an even count takes the upper middle.
            const int level = window[window.size() / 2];
            const bool bright = line[p].min - level >= kBrightAbove && line[p].spread <= kBrightSpread;
            run[p] = bright ? run[p] + 1 : 0;
            longest[p] = std::max(longest[p], run[p]);
        }
    }
    const ColumnRange range = role == DbdRole::Killer ? kKillerMarks : kSurvivorMarks;
    int marks = 0;
    for (int p = 0; p < kHookColumns;) {
        if (longest[p] < kMarkRun) {
            ++p;
            continue;
        }
        const int first = p;
        while (p < kHookColumns && longest[p] >= kMarkRun) ++p;
        const int width = p - first;
        const int x = kHookLeft + first;
        // Columns 4 to 8 give width 5 at reference x 184, which counts as a killer mark; a group
        // wider than 7 does not count.
        if (width <= kMarkMaxWidth && x >= range.first && x <= range.last) ++marks;
    }
    return std::min(marks, 2);
}

SurvivorState state_of_disc(const WindowPicture& picture, double centre_y) {
    std::int64_t visited = 0, white = 0, red = 0;
    std::int64_t sum_dx = 0, sum_dy = 0, sum_dx2 = 0, sum_dy2 = 0;
    int top = kDiscRadius + 1, bottom = -kDiscRadius - 1;
    for (int dy = -kDiscRadius; dy <= kDiscRadius; ++dy) {
        for (int dx = -kDiscRadius; dx <= kDiscRadius; ++dx) {
            // visited counts the cells inside the circle, and every share below is taken against
            // it.
            if (dx * dx + dy * dy > kDiscRadius * kDiscRadius) continue;
            ++visited;
            const std::uint8_t* p =
                pixel_at(picture, dbd_reference_pixel(picture.width, picture.height, kDiscCentreX + dx, centre_y + dy));
            const int b = p[0], g = p[1], r = p[2];
            const int low = std::min({r, g, b});
            const int high = std::max({r, g, b});
            if (low > 150 && high - low < 50) {
                ++white;
                sum_dx += dx;
                sum_dy += dy;
                sum_dx2 += dx * dx;
                sum_dy2 += dy * dy;
                top = std::min(top, dy);
                bottom = std::max(bottom, dy);
            }
            if (r - std::max(b, g) > 60 && r > 100) ++red;
        }
    }
    // Under 4% white, the disc is Hurt if at least 1.5% is red and Healthy otherwise. At least 15%
    // white spanning more than 37 rows is Dead. After that, at least 15% red is Hurt.
    if (white * 100 < visited * 4) return red * 1000 >= visited * 15 ? SurvivorState::Hurt : SurvivorState::Healthy;
    if (white * 100 >= visited * 15 && bottom - top + 1 > 37) return SurvivorState::Dead;
    if (red * 100 >= visited * 15) return SurvivorState::Hurt;
    // A hooked survivor's figure stands upright; a downed one lies.
    const std::int64_t vertical = white * sum_dy2 - sum_dy * sum_dy;
    const std::int64_t horizontal = white * sum_dx2 - sum_dx * sum_dx;
    return vertical * 100 >= horizontal * 144 ? SurvivorState::Hooked : SurvivorState::Down;
}

}  // namespace

PixelPoint dbd_reference_pixel(int width, int height, double x, double y) {
    const double factor = static_cast<double>(height) / kReferenceHeight;
    auto place = [factor](double v, int size) {
        // Samples the pixel under the reference pixel's centre. At height 1440 the factor is 4/3,
        // so x 129 gives floor(129.5 · 4/3) = 172.
        const double p = std::floor((v + 0.5) * factor);
        // A NaN fails this test and maps to 0. A value past the edge takes the last index, or 0
        // when size is 0.
        if (!(p >= 0)) return 0;
        if (p > static_cast<double>(size - 1)) return std::max(0, size - 1);
        return static_cast<int>(p);
    };
    return {place(x, width), place(y, height)};
}

std::vector<StripPoint> dbd_sample_reference_strip(const WindowPicture& picture, int left, int top, int columns,
                                                   int rows) {
    std::vector<StripPoint> points;
    // Each point holds the pixel's lowest channel and its spread.
    if (!picture_is_whole(picture) || columns <= 0 || rows <= 0) return points;
    points.reserve(std::size_t(columns) * std::size_t(rows));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::uint8_t* p =
                pixel_at(picture, dbd_reference_pixel(picture.width, picture.height, left + column, top + row));
            const int low = std::min({p[0], p[1], p[2]});
            const int high = std::max({p[0], p[1], p[2]});
            points.push_back({low, high - low});
        }
    }
    return points;
}

HookCounts dbd_read_hook_marks(const WindowPicture& picture, DbdRole role) {
    HookCounts counts{};
    if (!picture_is_whole(picture)) return counts;
    for (int i = 0; i < 4; ++i) {
        // Slot 0's strip starts at 426; slot 1's starts at floor(548.3) − 34 = 514.
        const int top = static_cast<int>(std::floor(460.0 + kSurvivorPitch * i)) - 34;
        const std::vector<StripPoint> strip =
            dbd_sample_reference_strip(picture, kHookLeft, top, kHookColumns, kHookRows);
        counts[std::size_t(i)] = static_cast<std::uint8_t>(hook_marks_of_strip(strip, role));
    }
    return counts;
}

SurvivorStates dbd_read_survivor_states(const WindowPicture& picture) {
    SurvivorStates states{};
    if (!picture_is_whole(picture)) return states;
    // The centres are 456, 544.3, 632.6 and 720.9 on the reference screen.
    for (int i = 0; i < 4; ++i) states[std::size_t(i)] = state_of_disc(picture, kDiscCentreY + kSurvivorPitch * i);
    return states;
}

}  // namespace quorrel
