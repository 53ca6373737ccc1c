#include "driver/pattern_window.h"

#include "pattern/plot/pattern_plot.h"

namespace zarn {

pattern_window_view pattern_window() {
    auto& s = pattern_plot_module();
    return {s.selected_point_range[0], s.selected_point_range[1], s.flags.show_smoothing, s.profile_curves_flag};
}

}  // namespace zarn
