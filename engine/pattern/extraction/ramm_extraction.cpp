#include "pattern/extraction/ramm_extraction.h"

#include <cmath>
#include <vector>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "pattern/extraction/extraction_state.h"
#include "store/data_modules.h"

namespace zarn {

namespace {

template <typename F>
F& service(F& f, const char* what) {
    if (!f) throw EngineStop(std::string(what) + " is not available in this build", -1);
    return f;
}

constexpr int INTERVALS_ACTION = 11;
constexpr int BACKGROUND_ACTION = 13;

}  // namespace

ramm_extraction_hooks_type& ramm_extraction_hooks() {
    static ramm_extraction_hooks_type hooks;
    return hooks;
}

int extract_intensities_for_ramm(ramm_extraction_job& job) {
    auto& h = ramm_extraction_hooks();
    int status = 0;
    job.in_progress = true;
    struct clear_flag {
        bool& flag;
        ~clear_flag() { flag = false; }
    } clear{job.in_progress};

    service(h.search_pattern_peaks, "The peak search of the extraction")(status);
    if (status != 0) return status;
    service(h.resize_reflection_work_arrays, "The extraction's reflection arrays")();

    int intervals = 0, smoothing_request = 0;
    bool stopped = false;
    service(h.read_extraction_directives, "The extraction directives")(job.plot_windows, 1, 0, intervals,
                                                                       smoothing_request, status);
    if (status >= 0 && job.prior_information == 0 && job.gui && !job.space_group_pass && h.pause_for_user)
        stopped = h.pause_for_user(INTERVALS_ACTION) == 1;

    if (status >= 0 && !stopped && job.prior_information == 0) {
        auto& dm = data_modules();
        const int n = dm.pattern_point_count;
        const bool table_ok = n > 0 && dm.pattern_count_table.size() >= static_cast<std::size_t>(n) * 7;
        const float half_width = 0.5f * job.peak_width_factor * std::sqrt(std::max(0.0f, job.fwhm_squared));
        if (job.smoothing_road) {
            estimate_background_by_clipping(half_width);
            alloc_profileapp_arrays(2);
            job.fixed_background = true;
        } else if (!job.fixed_background && table_ok) {
            const std::size_t rows = static_cast<std::size_t>(n);
            float* two_theta = dm.pattern_count_table.data();
            float* counts = two_theta + rows;
            // The measured counts survive the road whatever the services do.
            const std::vector<float> raw(counts, counts + rows);
            const std::vector<float> raw_2theta(two_theta, two_theta + rows);
            if (smoothing_request == 1)
                service(h.smooth_by_fft, "The FFT smoothing")(std::span<float>(counts, rows), 4.0f);
            const std::vector<float> used(counts, counts + rows);
            service(h.estimate_interval_backgrounds, "The interval backgrounds")(half_width, status);
            if (status >= 0) {
                std::copy(raw_2theta.begin(), raw_2theta.end(), two_theta);
                std::copy(used.begin(), used.end(), counts);
                service(h.fit_interval_profiles, "The profile fit")();
            }
            std::copy(raw.begin(), raw.end(), counts);
        }
    }
    if (status >= 0 && !stopped && job.prior_information == 0 && job.gui && h.pause_for_user)
        stopped = h.pause_for_user(BACKGROUND_ACTION) == 1;

    if (status >= 0 && !stopped) {
        service(h.run_decomposition_cycle, "The decomposition cycle")(1, 0, intervals, status);
        if (status >= 0 && job.exit_flag != 1) job.done = true;
    }
    // A failed extraction hands nothing over: the phase keeps its reflections.
    if (status >= 0) service(h.hand_reflections_to_phase, "The reflection hand-over")();
    return status;
}

}  // namespace zarn
