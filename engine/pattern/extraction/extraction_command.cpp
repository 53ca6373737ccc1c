// The extraction command: set-up, background, decomposition, and the
// results handed to the working reflection arrays, the list store, the
// reflection file and the first crystal phase.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/crystal_phase.h"
#include "crystal/current_crystal.h"
#include "crystal/reflection_type_util.h"
#include "crystal/unit_cell.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_internal.h"
#include "pattern/extraction/extraction_reports.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/peaks/extraction_peak_search.h"
#include "store/cell_list.h"
#include "store/counts_list.h"
#include "store/data_modules.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

// Finishes the extracted reflections and writes the run's reflection file:
// the writer clips the intensities at zero, forms |F|² = I/(m·Lp), orders
// the reflections by 2θ and writes them under the job's title. The working
// arrays and the extraction's own arrays take its results in its order.
// False (shown) when the file cannot be written.
bool write_extracted_reflections(const std::string& path) {
    auto& ex = extraction_module();
    auto& r = riflessi_module();
    const int n = ex.n_reflections;
    const std::size_t nu = static_cast<std::size_t>(std::max(n, 0));
    reflection_file_data d;
    d.hkl.resize(nu);
    d.multiplicity.resize(nu);
    d.calculated_phase.assign(nu, 0);
    for (int i = 1; i <= n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i - 1);
        for (int c = 1; c <= 5; ++c) d.hkl[u][static_cast<std::size_t>(c - 1)] = r.refl_hkl_codes(i, c);
        d.multiplicity[u] = r.refl_multiplicity(i);
        d.two_theta.push_back(ex.reflection_2theta[u]);
        d.intensity.push_back(ex.refl_intensity[u]);
        d.lp.push_back(r.refl_lp(i));
        d.fwhm.push_back(ex.peak_coeff[u][5]);
        d.shape_exponent.push_back(ex.peak_coeff[u][2]);
        d.calculated_amplitude.push_back(u < ex.refl_calc_f.size() ? ex.refl_calc_f[u] : 0.0f);
        d.independence.push_back(u < ex.reflection_independence.size() ? ex.reflection_independence[u] : 0.0f);
        d.critical.push_back(u < ex.refl_critical.size() ? ex.refl_critical[u] : 0);
        d.difference_intensity.push_back(u < ex.refl_combined_intensity.size() ? ex.refl_combined_intensity[u]
                                                                               : ex.refl_intensity[u]);
    }
    reflection_file_options o;
    o.long_layout = ex.old_form != 0;
    o.calculated_amplitudes = ex.calc_file_given != 0;
    o.preferred_orientation = ex.orientation_given != 0;
    o.difference_mode = ex.difference_mode;
    o.asymmetry = ex.asymmetry;
    o.reciprocal_metric = ex.extraction_metric;
    const std::filesystem::path target(path);
    o.structure_name = target.filename().string();
    o.folder = target.parent_path().string();
    o.title = extraction_hooks().job_title ? extraction_hooks().job_title() : std::string();
    const reflection_file_result w = write_reflection_file(d, o);
    if (w.status != 0) return false;
    std::vector<int> order(w.order.size());
    for (std::size_t j = 0; j < order.size(); ++j) order[j] = w.order[j] - 1;
    if (!std::is_sorted(order.begin(), order.end())) apply_reflection_order(order);
    for (int i = 1; i <= n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i - 1);
        r.refl_hkl_codes(i, 4) = 1;
        r.refl_intensities(i, 4) = d.squared_amplitude[u];
        ex.refl_intensity[u] = d.observed_intensity[u];
        r.refl_lp(i) = d.lp[u];
        r.refl_width(i) = d.width[u];
    }
    return true;
}

}  // namespace

void decomposition_results(int quiet, int& status) {
    auto& ex = extraction_module();
    auto& r = riflessi_module();
    const int N = ex.interval_entries;
    int n = ex.interval_last_reflection[static_cast<std::size_t>(N - 1)];
    // Positions from the refined metric; reflections beyond the pattern are dropped.
    for (int i = 1; i <= n; ++i) {
        const float s = inverse_d_spacing(ex.extraction_metric, r.refl_hkl_codes(i, 1), r.refl_hkl_codes(i, 2),
                                          r.refl_hkl_codes(i, 3));
        ex.reflection_2theta[static_cast<std::size_t>(i - 1)] = extraction_two_theta(s * s);
    }
    // The refined cell can swap close neighbours: the reflections are put
    // in ascending 2θ again.
    ex.n_reflections = n;
    order_reflections_by_two_theta();
    const float last_2theta = std::min(pattern_at(ex.n_points, 1), pattern_at(ex.n_points, 7));
    for (int i = 1; i <= n; ++i)
        if (ex.reflection_2theta[static_cast<std::size_t>(i - 1)] > last_2theta) {
            n = i - 1;
            break;
        }
    for (int e = 0; e < N; ++e) {
        ex.interval_last_reflection[static_cast<std::size_t>(e)] =
            std::min(ex.interval_last_reflection[static_cast<std::size_t>(e)], n);
        ex.interval_wide_last_reflection[static_cast<std::size_t>(e)] =
            std::min(ex.interval_wide_last_reflection[static_cast<std::size_t>(e)], n);
    }
    ex.n_reflections = n;
    // The working reflection arrays: |F|² (intensity per multiplicity and LP)
    // in column 4, its σ in column 2.
    auto lists = r;
    r.refl_count = n;
    alloc_riflessi_arrays(1);
    for (int i = 1; i <= n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i - 1);
        for (int c = 1; c <= 5; ++c) r.refl_hkl_codes(i, c) = lists.refl_hkl_codes(i, c);
        r.refl_hkl_codes(i, 4) = 1;
        for (int c = 1; c <= 3; ++c) r.refl_hkl_copy(c, i) = lists.refl_hkl_codes(i, c);
        r.refl_multiplicity(i) = lists.refl_multiplicity(i);
        r.refl_two_theta(i) = ex.reflection_2theta[u];
        const float m = static_cast<float>(std::max(1, r.refl_multiplicity(i)));
        const float lp = ex.refl_lp[u] > 0.0f ? ex.refl_lp[u] : 1.0f;
        const float f2 = ex.refl_intensity[u] / (m * lp);
        r.refl_intensities(i, 4) = f2;
        r.refl_intensities(i, 2) = std::sqrt(std::max(f2, 0.0f)) * 0.1f + 1e-3f;
        r.refl_intensities(i, 5) = [&] {
            const float s = std::sin(ex.reflection_2theta[u] * 0.5f * DEG_TO_RAD) / ex.wavelength;
            return s * s;
        }();
        r.refl_lp(i) = lp;
        r.refl_width(i) = ex.peak_coeff[u][5];
        r.refl_weight(i) = 1.0f;
    }
    ex.intensities_renormalized = 0;
    if (quiet >= 1) analyse_profile_statistics();
    else ex.refl_critical.assign(static_cast<std::size_t>(n), 0);
    // Pattern restored to its 2θ as loaded; a quiet run (the space-group
    // ranking calls the extraction once per group) also gives back the counts.
    for (int p = 1; p <= ex.n_points; ++p) {
        pattern_at(p, 1) = pattern_at(p, 4);
        if (quiet != 0) pattern_at(p, 2) = pattern_at(p, 5);
    }
    if (quiet == 1) {
        ex.asymmetry = 0.0f;
        ex.twotheta_min = pattern_at(1, 1);
        ex.twotheta_max = pattern_at(ex.n_points, 1);
    }
    // The refined cell from the reciprocal cell.
    std::array<float, 6> recip_angles = ex.recip_cell;
    for (int k = 3; k < 6; ++k)
        recip_angles[static_cast<std::size_t>(k)] =
            std::acos(std::clamp(ex.recip_cell[static_cast<std::size_t>(k)], -1.0f, 1.0f)) * RAD_TO_DEG;
    const cell6 cell = reciprocal_parameters_from_parameters(recip_angles);
    cell6 direct = cell;
    for (int k = 3; k < 6; ++k)
        direct[static_cast<std::size_t>(k)] = std::acos(std::clamp(cell[static_cast<std::size_t>(k)], -1.0f, 1.0f)) * RAD_TO_DEG;
    ex.working_cell = direct;
    if (quiet == 0) {
        ex.restart_flag = ex.restart_flag_at_parse + 1;
        current_crystal().current_cell = direct;
        auto& phases = crystal_phase_module().phases;
        if (!phases.empty()) phases[0].phase_set_cell(cell_from_parameters(direct));
        write_listing("");
        if (ex.difference_mode == 0)
            write_listing("  Refined cell " + fio::fmt_f(direct[0], 10, 5) + fio::fmt_f(direct[1], 10, 5) +
                          fio::fmt_f(direct[2], 10, 5) + fio::fmt_f(direct[3], 9, 3) + fio::fmt_f(direct[4], 9, 3) +
                          fio::fmt_f(direct[5], 9, 3));
        write_listing("  Zero shift   " + fio::fmt_f(ex.zero_shift, 10, 5) + "   Rp" +
                      fio::fmt_f(ex.r_profile, 8, 2) + "   Rwp" + fio::fmt_f(ex.r_profile_weighted, 8, 2));
        // An extraction that leaves every reflection without intensity has
        // found nothing: the step fails rather than hand on zeros.
        bool found = false;
        for (int i = 1; i <= n && !found; ++i) found = ex.refl_intensity[static_cast<std::size_t>(i - 1)] > 0.0f;
        // The independent observations, then the reflection file: a failed
        // write fails the step.
        keep_extraction_figures(true);
        if (!found) {
            show_message("ERROR",
                         "The extraction found no intensity: all " + std::to_string(n) +
                             " reflections have I = 0 or less",
                         MSG_ERROR);
            status = -1;
        } else if (!extraction_hooks().hkl_file_name) {
            show_message("ERROR", "The reflection file of the run is not available in this build", MSG_ERROR);
            status = -1;
        } else if (!write_extracted_reflections(extraction_hooks().hkl_file_name())) {
            status = -1;
        }
        for (int i = 1; i <= n; ++i)
            r.refl_intensities(i, 2) = std::sqrt(std::max(r.refl_intensities(i, 4), 0.0f)) * 0.1f + 1e-3f;
    } else {
        keep_extraction_figures(false);
    }
    if (n > 0) {
        mark_overlap_runs();
        amplitudes_from_intensities();
    }
    if (quiet == 0) {
        if (list_store_open()) {
            auto& setup = extraction_setup();
            setup.fwhm_coeff = ex.fwhm_coeff;
            setup.shape_coeff = ex.shape_coeff;
            setup.asymmetry = ex.asymmetry;
            setup.profile_kind = ex.profile_kind;
            setup.peak_width_factor = ex.peak_width_factor;
            setup.scale_factor = ex.scale_factor;
            setup.recip_cell = ex.recip_cell;
            setup.extraction_metric = ex.extraction_metric;
            setup.working_cell = direct;
            setup.interval_entries = N;
            setup.r_profile = ex.r_profile;
            setup.completed_runs += 1;
            const std::array<float, 13> record{direct[0], direct[1], direct[2], direct[3], direct[4], direct[5],
                                               0, 0, 0, 0, 0, 0, 0};
            // The counts of a difference procedure are not the pattern's.
            const bool ok = (n < 1 || create_reflection_list()) &&
                            (ex.difference_mode != 0 || store_counts_list(ex.n_points)) && store_cell_list(record);
            if (!ok) {
                show_message("ERROR", "The results of the extraction could not be stored", MSG_ERROR);
                status = -1;
            }
        }
    }
}

void extract_intensities(int mode, int quiet, int& stop_requested, int& status) {
    auto& ex = extraction_module();
    status = 0;
    stop_requested = 0;
    ex.intensities_extracted = false;
    std::int32_t peak_status = 0;
    // The peak search works in columns 3 and 5 of the pattern table; after
    // an extraction columns 4 and 5 hold the pattern as it was loaded, which
    // a repeat starts from: they are kept across the search.
    auto& dm = data_modules();
    const std::size_t rows = static_cast<std::size_t>(std::max(dm.pattern_point_count, 0));
    // Counts that are nowhere above zero hold no intensity to share out.
    // (a job without counts is reported by the peak search.)
    if (rows > 0 && dm.pattern_count_table.size() >= 2 * rows &&
        std::none_of(dm.pattern_count_table.begin() + static_cast<std::ptrdiff_t>(rows),
                     dm.pattern_count_table.begin() + static_cast<std::ptrdiff_t>(2 * rows),
                     [](float y) { return y > 0.0f; })) {
        show_message("ERROR", "The pattern has no counts above zero: there is no intensity to extract", MSG_ERROR);
        status = -1;
        return;
    }
    std::vector<float> as_loaded;
    if (ex.restart_flag > 0 && rows > 0 && dm.pattern_count_table.size() >= 7 * rows)
        as_loaded.assign(dm.pattern_count_table.begin() + static_cast<std::ptrdiff_t>(3 * rows),
                         dm.pattern_count_table.begin() + static_cast<std::ptrdiff_t>(5 * rows));
    extraction_peak_search(peak_status);
    if (!as_loaded.empty() && dm.pattern_count_table.size() >= 7 * rows)
        std::copy(as_loaded.begin(), as_loaded.end(),
                  dm.pattern_count_table.begin() + static_cast<std::ptrdiff_t>(3 * rows));
    if (peak_status != 0 && peak_status != 1111) {
        status = -1;
        return;
    }
    resize_extraction_arrays(riflessi_module().refl_count);
    float initial_width = 0.0f;
    int bkgs = 0;
    extraction_setup(1, mode, quiet, initial_width, bkgs, status);
    // A run with prior information keeps the background the earlier
    // extraction fitted (column 2 of the background table); when the
    // pattern was loaded again since, there is none to keep.
    ex.background_kept = 0;
    if (status >= 0 && ex.prior_info_total > 0 && ex.restart_flag == 0)
        for (int p = 1; p <= ex.n_points && ex.background_kept == 0; ++p)
            if (background_at(p, 2) > 0.0f) ex.background_kept = 1;
    if (status >= 0 && ex.restart_flag == 0 && ex.background_kept == 0) {
        if (ex.smooth_background == 1) {
            const float h = 0.5f * ex.peak_width_factor * std::sqrt(std::max(ex.fwhm_coeff[0], 0.0f));
            estimate_background_by_clipping(h);
            for (int p = 1; p <= ex.n_points; ++p) background_at(p, 2) = background_at(p, 1);
        } else if (ex.background_fixed == 0) {
            const float h = 0.5f * ex.peak_width_factor * std::sqrt(std::max(ex.fwhm_coeff[0], 0.0f));
            // The background is estimated on smoothed counts (bkgs) and the
            // counts are put back afterwards.
            std::vector<float> kept;
            if (bkgs == 1) {
                const int np = ex.n_points;
                kept.resize(static_cast<std::size_t>(np));
                std::vector<float> work(3 * static_cast<std::size_t>(np), 0.0f);
                for (int p = 1; p <= np; ++p)
                    kept[static_cast<std::size_t>(p - 1)] = work[static_cast<std::size_t>(p - 1)] = pattern_at(p, 2);
                if (smooth_by_fft(work, np, 4.0f))
                    for (int p = 1; p <= np; ++p) pattern_at(p, 2) = work[static_cast<std::size_t>(p - 1)];
            }
            estimate_interval_background(h, status);
            if (status >= 0) auto_interval_background(status, quiet);
            for (std::size_t p = 0; p < kept.size(); ++p) pattern_at(static_cast<int>(p + 1), 2) = kept[p];
        }
    }
    if (status >= 0) {
        ex.exit_requested = 0;
        decomposition_cycle(mode, quiet, initial_width, status);
        if (status >= 0 && ex.exit_requested != 1) ex.intensities_extracted = true;
        // A Stop at a pause of the cycle stops the run: nothing was stored.
        if (ex.exit_requested == 1) stop_requested = 1;
    }
    hand_extracted_reflections_to_phase();
}

void hand_extracted_reflections_to_phase() {
    auto& phases = crystal_phase_module().phases;
    if (!phases.empty() && riflessi_module().refl_count > 0) {
        reflection_list list = phases[0].reflections;
        fill_phase_reflection_list(list);
        phases[0].phase_set_reflections(list);
    }
}

}  // namespace zarn
