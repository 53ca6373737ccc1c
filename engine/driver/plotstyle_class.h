// The palette of plot styles from which new crystal phases take their
// styles in turn (STYLE_CLASS), and the engine's palette of phase styles.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "crystal/plotstyle.h"

namespace zarn {

struct STYLE_CLASS {
    std::vector<STYLE_TYPE> styles;  // the palette, 1-based positions
    std::int32_t counter = 0;        // styles handed out without an index
};

/// Number of records in the palette; 0 when it is empty.
std::int32_t style_list_size(const STYLE_CLASS& palette);
/// n < 0 or n equal to the present size: nothing; otherwise n all-zero
/// records (n = 0 empties the palette). The counter is not touched.
void style_list_init(STYLE_CLASS& palette, std::int32_t n);
/// The palette becomes a copy of `list` and the counter restarts at 0.
void style_list_fill(STYLE_CLASS& palette, const std::vector<STYLE_TYPE>& list);
/// The palette's next style: record k mod n (1..n) for the given index k,
/// or for the counter after adding 1 to it; the phase default 1, 7, 0, 1, 1,
/// 1, 3, 8, 1 when the palette is empty. An index below 1 counts as 1.
STYLE_TYPE next_plot_style(STYLE_CLASS& palette, std::optional<std::int32_t> index = std::nullopt);

/// The engine's palette of phase styles (empty unless filled).
STYLE_CLASS& phase_style_palette();

}  // namespace zarn
