// The selected window of the working pattern, its cut, and the pattern
// view's smoothing-preview flag: the pattern-side state that the pattern
// dialogs' entries work on.
#pragma once

#include <cstdint>

namespace zarn {

struct pattern_window_state {
    std::int32_t selected_first_point = 1;  // 1-based rows of the working pattern
    std::int32_t selected_last_point = 0;
    std::int32_t show_smoothing = 0;        // 1: the plot draws data set 1's smoothed counts
    std::int32_t profile_curves_shown = 0;  // 1: the plot adds each reflection's profile
};
pattern_window_state& pattern_window();

/// When the selected window is not the whole working pattern: keeps only its
/// rows (all seven columns), sets the job's 2θ limits from column 1 of the
/// first and last kept rows and the point count to the rows kept, writes the
/// "Two-theta range has been modified" box to the listing, regenerates the
/// reflection list when reflections exist and selects the whole pattern again.
void cut_pattern_to_range();

}  // namespace zarn
