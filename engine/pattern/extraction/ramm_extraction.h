// The intensity extraction that the random-model procedure runs when the
// job has not extracted its intensities yet: the pattern and background
// prepared, the extraction directives read, the pauses of a window run, the
// decomposition cycle, and the extracted reflections handed to the first
// crystal phase.
//
// The extraction's own routines are called directly; a window run's pauses
// for the user are the driver's (ramm_extraction_hooks()).
#pragma once

#include <functional>

namespace zarn {

struct ramm_extraction_hooks_type {
    /// Window runs: a pause for the user (action state, then the user's request, 1 for Stop).
    std::function<int(int action_state)> pause_for_user;
};
ramm_extraction_hooks_type& ramm_extraction_hooks();

/// The job values the extraction reads and sets.
struct ramm_extraction_job {
    bool gui = false;
    bool space_group_pass = false;
    int plot_windows = 1;
    int prior_information = 0;     // sum of the prior-information pass counters
    bool smoothing_road = false;   // background by clipping and smoothing
    bool fixed_background = false; // in/out
    float peak_width_factor = 0.0f;
    float fwhm_squared = 0.0f;     // W of the standard peak
    int exit_flag = 0;
    bool in_progress = false;      // out: false again on every return
    bool done = false;             // out: set after a successful cycle
};

/// Runs the extraction (mode 1, quiet 0). Returns the status: 0, negative
/// after a failed step, or the peak search's non-zero status. On a failure
/// nothing is handed to the phase (its earlier reflections stay); after a
/// Stop at a pause the reflections as they stand are handed over.
int extract_intensities_for_ramm(ramm_extraction_job& job);

}  // namespace zarn
