#include "pattern/extraction/ramm_extraction.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/peaks/extraction_peak_search.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

constexpr int INTERVALS_ACTION = 11;
constexpr int BACKGROUND_ACTION = 13;

/// The extraction's peak search; a search that rejected every peak (1111)
/// leaves the standard peak to the reflections, as in the extraction command.
int search_pattern_peaks() {
    std::int32_t status = 0;
    extraction_peak_search(status);
    return status == 1111 ? 0 : status;
}

/// The counts smoothed in place (the smoothing needs three times their room).
void smooth_counts(std::span<float> counts, float window) {
    std::vector<float> work(3 * counts.size(), 0.0f);
    std::copy(counts.begin(), counts.end(), work.begin());
    if (smooth_by_fft(work, static_cast<int>(counts.size()), window))
        std::copy(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(counts.size()), counts.begin());
}

}  // namespace

ramm_extraction_hooks_type& ramm_extraction_hooks() {
    static ramm_extraction_hooks_type hooks;
    return hooks;
}

int extract_intensities_for_ramm(ramm_extraction_job& job) {
    const auto& h = ramm_extraction_hooks();
    extraction_state& ex = extraction_module();
    int status = 0;
    job.in_progress = true;
    struct clear_flag {
        bool& flag;
        ~clear_flag() { flag = false; }
    } clear{job.in_progress};

    status = search_pattern_peaks();
    if (status != 0) return status;
    resize_extraction_arrays(riflessi_module().refl_count);

    int smoothing_request = 0;
    bool stopped = false;
    float initial_width = 0.0f;
    extraction_setup(job.plot_windows, 1, 0, initial_width, smoothing_request, status);
    ex.initial_width = initial_width;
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
                smooth_counts(std::span<float>(counts, rows), 4.0f);
            const std::vector<float> used(counts, counts + rows);
            estimate_interval_background(half_width, status);
            if (status >= 0) {
                std::copy(raw_2theta.begin(), raw_2theta.end(), two_theta);
                std::copy(used.begin(), used.end(), counts);
                // An overflow of the background points is reported there;
                // the intervals keep what they have.
                int fit_status = 0;
                auto_interval_background(fit_status);
            }
            std::copy(raw.begin(), raw.end(), counts);
        }
    }
    if (status >= 0 && !stopped && job.prior_information == 0 && job.gui && h.pause_for_user)
        stopped = h.pause_for_user(BACKGROUND_ACTION) == 1;

    if (status >= 0 && !stopped) {
        decomposition_cycle(1, 0, ex.initial_width, status);
        if (status >= 0) ex.intensities_extracted = true;
        if (status >= 0 && job.exit_flag != 1) job.done = true;
    }
    // A failed extraction hands nothing over: the phase keeps its reflections.
    if (status >= 0) hand_extracted_reflections_to_phase();
    return status;
}

}  // namespace zarn
