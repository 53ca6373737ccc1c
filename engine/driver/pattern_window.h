// The pattern view's state that the pattern dialogs' entries work on: the
// selected window of the working pattern, the smoothing preview and the
// profile curves. The state itself is the plot's (pattern/plot/pattern_plot.h);
// this is the dialogs' view of it. The cut of the pattern to the selected
// window is cut_pattern_to_range (pattern/peaks/pattern_operations.h).
#pragma once

#include <cstdint>

namespace zarn {

struct pattern_window_view {
    std::int32_t& selected_first_point;  // 1-based rows of the working pattern
    std::int32_t& selected_last_point;
    std::int32_t& show_smoothing;        // 1: the plot draws data set 1's smoothed counts
    std::int32_t& profile_curves_shown;  // 1: the plot adds each reflection's profile
};
pattern_window_view pattern_window();

}  // namespace zarn
