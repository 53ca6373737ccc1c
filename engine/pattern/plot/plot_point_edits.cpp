// Point edits and queries that come back from the pattern plot, and the
// reflection list of the front end's reflection dialog.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/bragg.h"
#include "base/fortran_io.h"
#include "crystal/crystal_phase.h"
#include "crystal/structure_factors.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/pattern_job.h"
#include "pattern/peaks/pattern_operations.h"
#include "pattern/peaks/peak_search.h"
#include "pattern/plot/pattern_plot.h"
#include "pattern/refinement/profile_refinement.h"
#include "store/data_modules.h"

namespace zarn {

namespace {

std::size_t at(std::int32_t p) {
    return static_cast<std::size_t>(p - 1);
}

std::vector<float> table_column(int c) {
    const auto& dm = data_modules();
    const std::size_t rows = static_cast<std::size_t>(std::max(dm.pattern_point_count, 0));
    if (dm.pattern_count_table.size() < rows * 7) return {};
    const auto first = dm.pattern_count_table.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(c - 1) * rows);
    return std::vector<float>(first, first + static_cast<std::ptrdiff_t>(rows));
}

/// The first data set's background curve aligned with the points 1..n (zero outside its range).
std::vector<float> background_by_point(std::size_t n) {
    std::vector<float> bg(n, 0.0f);
    if (engine_datasets().empty()) return bg;
    const DATASET_TYPE& ds = engine_datasets().front();
    const std::size_t offset = static_cast<std::size_t>(std::max(ds.first, 1) - 1);
    for (std::size_t i = 0; i < ds.background_curve.size() && offset + i < n; ++i) bg[offset + i] = ds.background_curve[i];
    return bg;
}

/// Interval of a 2θ value among the extraction's intervals 2..m-1 (else the saved one).
std::int32_t interval_of(float z, std::int32_t saved) {
    const auto& ex = extraction_module();
    const std::int32_t m = ex.interval_entries;
    const auto c7 = table_column(7);
    std::int32_t found = saved;
    if (m < 3) return saved;
    for (std::int32_t j = 2; j <= m - 1 && j <= EXTRACTION_ENTRIES; ++j) {
        const std::int32_t f = ex.interval_first_point[at(j)], l = ex.interval_last_point[at(j)];
        if (f < 1 || l < 1 || at(l) >= c7.size() || at(f) >= c7.size()) continue;
        if (c7[at(f)] <= z && z <= c7[at(l)]) found = j;
    }
    return found;
}

void refit_entry(std::int32_t entry, std::int32_t saved) {
    auto& ex = extraction_module();
    ex.current_entry = entry;
    fit_background_polynomials(1);
    ex.current_entry = saved;
}

void republish_keeping_zoom() {
    publish_request r;
    r.rescale = 0;
    publish_pattern(r);
}

}  // namespace

void peak_candidate_at(const peak_array& list, float x, float& position, float& height, std::int32_t& allowed) {
    const auto theta = table_column(1);
    const auto counts = table_column(2);
    allowed = 0;
    if (theta.empty()) return;
    const std::int32_t n = static_cast<std::int32_t>(theta.size());
    const std::int32_t t = find_nearest_index(theta, x);
    if (list.empty()) {
        position = x;
        height = counts[at(t)];
        allowed = 1;
        return;
    }
    const std::vector<float> listed = peak_positions(list);
    auto taken = [&](std::int32_t i) { return contains_2theta(listed, theta[at(i)]); };
    if (t >= 1 && taken(t)) return;
    const std::int32_t hi = std::min(t + 3, n);
    float best = counts[at(t)];
    std::int32_t up = 0;
    for (std::int32_t i = t + 1; i <= hi; ++i) {
        if (counts[at(i)] > best) {
            up = i;
            best = counts[at(i)];
        } else if (counts[at(i)] < best && up >= 1) {
            break;
        }
    }
    if (up == hi)
        up = 0;
    else if (up >= 1 && taken(up))
        up = -1;
    const std::int32_t lo = std::min(std::max(t - 3, 1), hi);
    best = counts[at(t)];
    std::int32_t down = 0;
    for (std::int32_t i = t - 1; i >= lo; --i) {
        if (counts[at(i)] > best) {
            down = i;
            best = counts[at(i)];
        } else if (counts[at(i)] < best && down >= 1) {
            break;
        }
    }
    if (down == lo)
        down = 0;
    else if (down >= 1 && taken(down))
        down = -1;
    std::int32_t chosen = 0;
    if (up == -1 && down == -1) return;
    if (up + down == 0 || up + down == -1)
        chosen = t;
    else if (up >= 1 && down >= 1)
        chosen = t - down < up - t ? down : up;
    else
        chosen = up >= 1 ? up : down;
    position = theta[at(chosen)];
    height = counts[at(chosen)];
    allowed = 1;
}

void add_extraction_background_point(std::int32_t, float x, float y) {
    auto& ex = extraction_module();
    const std::int32_t saved = ex.current_entry;
    if (ex.n_background_points >= EXTRACTION_BACKGROUND_POINTS) return;
    // The table is kept in ascending 2θ, so that the nearest-point search of a
    // deletion (by bisection) finds the true nearest point.
    const auto first = ex.background_point_2theta.begin();
    const auto last = first + ex.n_background_points;
    const std::size_t k = static_cast<std::size_t>(std::upper_bound(first, last, x) - first);
    const std::size_t n = static_cast<std::size_t>(ex.n_background_points);
    for (std::size_t i = n; i > k; --i) {
        ex.background_point_2theta[i] = ex.background_point_2theta[i - 1];
        ex.background_point_counts[i] = ex.background_point_counts[i - 1];
        ex.background_point_entry[i] = ex.background_point_entry[i - 1];
        ex.background_point_weight[i] = ex.background_point_weight[i - 1];
    }
    const std::int32_t entry = interval_of(x, saved);
    ex.background_point_2theta[k] = x;
    ex.background_point_counts[k] = y;
    ex.background_point_entry[k] = entry;
    // A new point weighs as its neighbours of the same interval do (weight 0
    // would leave it out of the fit).
    float wsum = 0.0f;
    int wn = 0;
    if (k > 0 && ex.background_point_entry[k - 1] == entry) wsum += ex.background_point_weight[k - 1], ++wn;
    if (k < n && ex.background_point_entry[k + 1] == entry) wsum += ex.background_point_weight[k + 1], ++wn;
    ex.background_point_weight[k] = wn > 0 && wsum > 0.0f ? wsum / static_cast<float>(wn) : 1.0f;
    ++ex.n_background_points;
    refit_entry(entry, saved);
    republish_keeping_zoom();
}

void delete_extraction_background_point(std::int32_t, float x, float y) {
    auto& ex = extraction_module();
    const std::int32_t saved = ex.current_entry;
    const std::int32_t n = ex.n_background_points;
    if (n == 0) return;
    const std::int32_t d =
        find_nearest_index(std::span<const float>(ex.background_point_2theta.data(), static_cast<std::size_t>(n)), x);
    fio::write_line(0, fio::list_directed({"DELETE: ", x, y, d, n}));
    const float z = ex.background_point_2theta[at(d)];
    for (std::int32_t i = d; i < n; ++i) {
        ex.background_point_2theta[at(i)] = ex.background_point_2theta[at(i + 1)];
        ex.background_point_counts[at(i)] = ex.background_point_counts[at(i + 1)];
        ex.background_point_entry[at(i)] = ex.background_point_entry[at(i + 1)];
        ex.background_point_weight[at(i)] = ex.background_point_weight[at(i + 1)];
    }
    ex.n_background_points = n - 1;
    refit_entry(interval_of(z, saved), saved);
    republish_keeping_zoom();
}

void edit_extraction_background_point(std::int32_t code, float x, float y) {
    if (code == 1)
        add_extraction_background_point(code, x, y);
    else if (code == 2)
        delete_extraction_background_point(code, x, y);
    else
        republish_keeping_zoom();
}

void pattern_point_action(int action, double x, double y, int& status) {
    status = 0;
    const bool extraction = extraction_module().background_point_mode;
    fio::write_line(0, fio::list_directed({"ACTION:", extraction, x, y}));
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    auto& lists = peak_util_module();
    if (action == 4) {
        if (extraction)
            add_extraction_background_point(1, fx, fy);
        else
            edit_dataset_background_point(1, fx, fy);
    } else if (action == 5) {
        if (extraction)
            delete_extraction_background_point(2, fx, fy);
        else
            edit_dataset_background_point(2, fx, fy);
    } else if (action == 6) {
        float place = 0.0f, height = 0.0f;
        std::int32_t allowed = 0;
        peak_candidate_at(lists.peak_list, fx, place, height, allowed);
        if (allowed == 0) return;
        if (!engine_datasets().empty() && engine_datasets().front().background_curve.empty()) {
            set_pattern_2theta_limits_hook();
            refresh_background(false);
        }
        const auto theta = table_column(1), counts = table_column(2);
        const auto bg = background_by_point(theta.size());
        const std::int32_t k = find_nearest_index(theta, place);
        float centre = 0.0f, h = 0.0f, w = 0.0f;
        std::int32_t failed = 0;
        fit_gaussian_peak(theta, counts, k, 4, centre, h, w, failed);
        if (failed != 0) w = fwhm_at(lists.peak_list, place);
        PEAK_TYPE peak;
        peak.fwhm = w;
        peak.refine_flag = 1;
        const float lambda = engine_datasets().empty() || engine_datasets().front().wavelengths.empty()
                                 ? DEFAULT_WAVELENGTH_1
                                 : engine_datasets().front().wavelengths[0];
        set_peak_2theta(peak, place, lambda);
        peak_take_from_pattern(peak, theta, counts, bg);
        peak_integrate(peak, theta, counts, bg);
        add_peak(lists.peak_list, peak, 2);
        if (!(lists.found_peak_list.size() >= 1 && contains_2theta(peak_positions(lists.found_peak_list), place)))
            add_peak(lists.found_peak_list, peak, 2);
        pattern_plot_module().flags.show_peaks = 1;
        refresh_peak_views();
    } else if (action == 7) {
        if (lists.peak_list.empty()) return;
        const std::int32_t k = find_nearest_index(peak_positions(lists.peak_list), fx);
        const float place = lists.peak_list(k).two_theta;
        remove_peak_at_2theta(lists.found_peak_list, place);
        remove_peak_at(lists.peak_list, k);
        refresh_peak_views();
    }
}

int plot_marker_count(int type) {
    if (type == 7) return peak_list_size(peak_util_module().peak_list);
    if (type == 3 && !engine_datasets().empty()) return dataset_background_point_count(engine_datasets().front());
    return 0;
}

void plot_marker_points(float* x, float* y, float& wavelength, int type) {
    wavelength = DEFAULT_WAVELENGTH_1;
    if (engine_datasets().empty()) return;
    const DATASET_TYPE& ds = engine_datasets().front();
    if (!ds.wavelengths.empty()) wavelength = ds.wavelengths[0];
    if (type == 7) {
        std::size_t i = 0;
        for (const PEAK_TYPE& p : peak_util_module().peak_list) {
            x[i] = p.two_theta;
            y[i] = pattern_value_at(p.two_theta, ds.corrected_two_theta, ds.counts);
            ++i;
        }
    } else if (type == 3) {
        std::size_t i = 0;
        for (const POINT_TYPE& p : ds.background_points) {
            x[i] = p.x;
            y[i] = p.y;
            ++i;
        }
    }
}

void reflection_info(int p, int r, std::array<int, 3>& hkl, float& two_theta, float& d, int& status) {
    const auto& phases = crystal_phase_module().phases;
    status = 1;
    if (p < 1 || p > phase_count(phases) || r < 1 || r > phases(p).phase_reflection_count()) return;
    const REFLECTION_TYPE& refl = phases(p).reflections(r);
    hkl = {refl.h, refl.k, refl.l};
    two_theta = refl.two_theta[0];
    const float lambda = job_wavelength();
    d = d_from_two_theta(two_theta, lambda);
    status = 0;
}

void collect_reflection_list(reflection_list& list, std::array<std::int32_t, 9>& flags, std::int32_t mode,
                             std::int32_t& status, int_array* phase_numbers) {
    flags.fill(0);
    status = 0;
    auto& phases = crystal_phase_module().phases;
    dataset_list& datasets = engine_datasets();
    float lambda = datasets.empty() || datasets.front().wavelengths.empty() ? 0.0f : datasets.front().wavelengths[0];
    if (lambda == 0.0f) {
        lambda = 1.54056f;
        if (!datasets.empty()) {
            if (datasets.front().wavelengths.empty()) datasets.front().wavelengths.push_back(lambda);
            datasets.front().wavelengths[0] = lambda;
        }
    }
    const std::int32_t nphase = phase_count(phases);
    const int radiation = pattern_job_hooks().radiation ? job_radiation() : 0;
    for (std::int32_t i = 1; i <= nphase; ++i) {
        CRYSTAL_PHASE_T& phase = phases(i);
        if (phase.phase_reflection_count() == 0) {
            const float low = !datasets.empty() ? datasets.front().two_theta_min : 1.0f;
            const float high = !datasets.empty() ? datasets.front().two_theta_max : 100.0f;
            const float w[] = {lambda};
            phase.phase_generate_reflections(low, high, w);
        }
        if (phase.phase_reflection_count() >= 1 && phase.phase_atom_count() >= 1) {
            structure_factors_of_model(phase.reflections, phase.atoms, phase.space_group, phase.species, radiation, false);
            flags[6] = flags[7] = 1;
        }
    }
    // The phases' lists one after another, with the phase of each reflection.
    reflection_list merged;
    std::vector<std::int32_t> numbers;
    merged.allocate(0);
    for (std::int32_t i = 1; i <= nphase; ++i)
        for (const REFLECTION_TYPE& r : phases(i).reflections) {
            merged.values().push_back(r);
            numbers.push_back(i);
        }
    const std::int32_t count = merged.size();
    if (count < 1) {
        status = 1;
        flags.fill(0);
        list.release();
        return;
    }
    if (nphase >= 2) {
        std::vector<std::int32_t> order(static_cast<std::size_t>(count));
        sort_reflections_by(merged, 1, {}, order);
        if (phase_numbers) {
            phase_numbers->allocate(count);
            for (std::int32_t i = 1; i <= count; ++i) (*phase_numbers)(i) = numbers[at(order[at(i)])];
        }
    } else if (phase_numbers) {
        resize_int_array(*phase_numbers, count, 1);
    }
    for (int f : {0, 1, 2, 3, 4, 5, 8}) flags[static_cast<std::size_t>(f)] = 1;
    if (nphase == 1) flags[1] = 0;
    for (REFLECTION_TYPE& r : merged) {
        // The d spacing of the record (word 6, kept as 1/(4d²)).
        const float d = d_from_two_theta(r.two_theta[0], lambda);
        r.stol2 = d > 0.0f ? 0.25f / (d * d) : 0.0f;
        if (mode == 2) {
            r.f_obs *= r.f_obs;
            r.f_calc *= r.f_calc;
        }
    }
    list = std::move(merged);
}

}  // namespace zarn
