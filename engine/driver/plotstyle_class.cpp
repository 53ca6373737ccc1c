#include "driver/plotstyle_class.h"

#include "crystal/crystal_phase.h"

namespace zarn {

std::int32_t style_list_size(const STYLE_CLASS& palette) {
    return static_cast<std::int32_t>(palette.styles.size());
}

void style_list_init(STYLE_CLASS& palette, std::int32_t n) {
    if (n < 0 || n == style_list_size(palette)) return;
    palette.styles.assign(static_cast<std::size_t>(n), STYLE_TYPE{});
}

void style_list_fill(STYLE_CLASS& palette, const std::vector<STYLE_TYPE>& list) {
    palette.styles = list;
    palette.counter = 0;
}

STYLE_TYPE next_plot_style(STYLE_CLASS& palette, std::optional<std::int32_t> index) {
    const std::int32_t n = style_list_size(palette);
    if (n < 1) return default_phase_style();
    std::int32_t k = 0;
    if (index) {
        k = *index;
    } else {
        ++palette.counter;
        k = palette.counter;
    }
    // An index below 1 would leave the palette; it is taken as 1.
    if (k < 1) k = 1;
    k %= n;
    if (k == 0) k = n;
    return palette.styles[static_cast<std::size_t>(k - 1)];
}

STYLE_CLASS& phase_style_palette() {
    static STYLE_CLASS palette;
    return palette;
}

}  // namespace zarn
