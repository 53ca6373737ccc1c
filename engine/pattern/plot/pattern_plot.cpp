// Publishing the pattern to the plot: the view modes, the inputs of each
// mode and the two curve senders.
#include "pattern/plot/pattern_plot.h"

#include <algorithm>
#include <string>

#include "base/frontend_bridge.h"
#include "crystal/crystal_phase.h"
#include "pattern/datasetmod.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/fileutil.h"
#include "pattern/pattern_job.h"
#include "pattern/profile/profile_dispatch.h"
#include "pattern/profile/profile_family.h"
#include "pattern/refinement/rietveld_model.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn {

pattern_plot_state& pattern_plot_module() {
    static pattern_plot_state state;
    return state;
}

void pattern_plot_release() {
    pattern_plot_module() = pattern_plot_state{};
}

namespace {

std::size_t at(std::int32_t p) {
    return static_cast<std::size_t>(p - 1);
}

// The plot's call-backs; without a front end they do nothing.
void plot_clear() {
    if (frontend().plotClear) frontend().plotClear();
}
void plot_curve(std::span<const float> x, std::span<const float> y, int kind, float wavelength,
                std::string_view name = "") {
    if (!frontend().plotPatternCurve) return;
    const int n = static_cast<int>(std::min(x.size(), y.size()));
    frontend().plotPatternCurve(x.data(), y.data(), n, kind, 1, wavelength, name);
}
void plot_ticks(std::span<const float> positions, int kind, float wavelength) {
    if (frontend().plotReflectionTicks)
        frontend().plotReflectionTicks(positions.data(), static_cast<int>(positions.size()), kind, 1, wavelength);
}
void plot_refresh() {
    if (frontend().plotRefresh) frontend().plotRefresh();
}

/// Column c of the working pattern table (rows 1..pattern_point_count).
std::span<const float> table_column(int c) {
    const auto& dm = data_modules();
    const std::size_t rows = static_cast<std::size_t>(std::max(dm.pattern_point_count, 0));
    if (dm.pattern_count_table.size() < rows * 7) return {};
    return std::span<const float>(dm.pattern_count_table).subspan(static_cast<std::size_t>(c - 1) * rows, rows);
}

/// Column 1 of the background table of the working pattern.
std::span<const float> background_table() {
    const auto& t = data_modules().conteggi_2;
    if (!t.allocated()) return {};
    return std::span<const float>(t.data.data(), static_cast<std::size_t>(t.rows));
}

/// Elements first..last of an array (1-based), clipped to what it holds.
std::span<const float> slice(std::span<const float> a, std::int32_t first, std::int32_t last) {
    if (first < 1 || last < first || a.size() < at(first) + 1) return {};
    const std::size_t n = std::min(a.size() - at(first), static_cast<std::size_t>(last - first + 1));
    return a.subspan(at(first), n);
}

float data_set_wavelength(const DATASET_TYPE& ds) {
    return ds.wavelengths.empty() ? DEFAULT_WAVELENGTH_1 : ds.wavelengths[0];
}

std::string data_set_name(const DATASET_TYPE& ds) {
    return file_base_name(ds.pattern_name);
}

bool phase1_shown() {
    const auto& phases = crystal_phase_module().phases;
    return phase_count(phases) >= 1 && phases(1).plot_style.values[8] == 1;
}

/// The profile curves of the window [p1, p2], by the source of the curves.
void send_profile_curves(float p1, float p2) {
    if (pattern_plot_module().profile_curves_flag != 1) return;
    if (extraction_module().plot_source == 1) {
        plot_reflection_profiles(p1, p2);
    } else {
        send_phase_profile_curves(p1, p2);
    }
}

/// The peak marks over [t1, t2] of the peak list, y from data set 1's counts.
void send_peak_marks(float t1, float t2, bool all, float wavelength) {
    const peak_array& peaks = peak_util_module().peak_list;
    if (peaks.empty() || engine_datasets().empty()) return;
    const DATASET_TYPE& ds = engine_datasets().front();
    std::int32_t i1 = 1, i2 = peaks.size();
    if (!all) {
        const std::vector<float> tt = peak_positions(peaks);
        i1 = find_nearest_index(tt, t1);
        if (t1 > tt[at(i1)]) ++i1;
        i2 = find_nearest_index(tt, t2);
        if (tt[at(i2)] > t2) --i2;
    }
    if (i2 < i1) return;
    std::vector<float> x, y;
    for (std::int32_t k = i1; k <= i2; ++k) {
        x.push_back(peaks(k).two_theta);
        y.push_back(pattern_value_at(peaks(k).two_theta, ds.corrected_two_theta, ds.counts));
    }
    plot_curve(x, y, 7, wavelength);
}

}  // namespace

void set_pattern_view_mode(std::int32_t mode) {
    if (mode < 1 || mode > 8) return;
    for (DATASET_TYPE& ds : engine_datasets()) ds.style.values[8] = 1;
    for (CRYSTAL_PHASE_T& p : crystal_phase_module().phases) p.plot_style.values[8] = 1;
    //                                  bg  calc diff points peaks intervals smoothing
    static const std::int32_t table[8][7] = {{0, -1, -1, 0, 0, -1, 0}, {-1, -1, -1, -1, 0, 1, 0},
                                             {1, -1, -1, 1, 0, 1, 0},  {1, 1, 1, 0, 0, -1, 0},
                                             {1, -1, -1, 1, 1, -1, 0}, {1, 1, 1, 0, 1, -1, 0},
                                             {1, 1, 1, 0, 0, -1, 0},   {1, 1, 1, 0, 0, -1, 0}};
    const auto& row = table[mode - 1];
    auto& f = pattern_plot_module().flags;
    f.show_background = row[0];
    f.show_calculated = row[1];
    f.show_difference = row[2];
    f.show_background_points = row[3];
    f.show_peaks = row[4];
    f.show_intervals = row[5];
    f.show_smoothing = row[6];
}

void publish_pattern(const publish_request& request) {
    auto& s = pattern_plot_module();
    if (request.mode) {
        s.plot_view_mode = *request.mode;
        if (!request.apply_view || *request.apply_view) set_pattern_view_mode(*request.mode);
    }
    if (request.plot_first) {
        s.plot_first_point = *request.plot_first;
        s.plot_last_point = request.plot_last.value_or(s.plot_last_point);
    }
    const std::int32_t first = request.calc_first.value_or(s.plot_first_point);
    const std::int32_t last = request.calc_first ? request.calc_last.value_or(first) : s.plot_last_point;
    if (frontend().setPlotFlag) frontend().setPlotFlag(request.rescale.value_or(1));
    const std::int32_t mode = s.plot_view_mode;
    if (mode >= 1 && mode <= 7) {
        pattern_curves c;
        const auto& rf = riflessi_module();
        std::vector<float> reflections;
        const bool extraction_reflections = rf.refl_count > 0;
        if ((mode != 5 && mode != 6) || extraction_reflections) {
            const std::size_t n = std::min(static_cast<std::size_t>(std::max(rf.refl_count, 0)), rf.refl_two_theta.data.size());
            reflections.assign(rf.refl_two_theta.data.begin(), rf.refl_two_theta.data.begin() + static_cast<std::ptrdiff_t>(n));
        }
        std::vector<float> calculated, background;
        std::vector<std::array<float, 2>> points;
        auto dataset_background = [&](bool need_points) {
            if (engine_datasets().empty()) return;
            const DATASET_TYPE& ds = engine_datasets().front();
            const bool has_points = dataset_background_point_count(ds) >= 1;
            if (ds.background_curve.empty() || (need_points && !has_points)) return;
            // The curve holds the active range from its first element.
            const std::int32_t offset = std::max(ds.first, 1) - 1;
            for (std::int32_t p = first; p <= last; ++p) {
                const std::int32_t e = p - offset;
                background.push_back(e >= 1 && e <= static_cast<std::int32_t>(ds.background_curve.size())
                                         ? ds.background_curve[at(e)]
                                         : 0.0f);
            }
            c.background = background;
            if (has_points) {
                for (const POINT_TYPE& q : ds.background_points) points.push_back({q.x, q.y});
                c.background_points = points;
            }
        };
        auto extraction_background = [&]() {
            const auto bt = slice(background_table(), first, last);
            background.assign(bt.begin(), bt.end());
            c.background = background;
            const auto& ex = extraction_module();
            for (std::int32_t i = 0; i < ex.n_background_points; ++i)
                points.push_back({ex.background_point_2theta[static_cast<std::size_t>(i)],
                                  ex.background_point_counts[static_cast<std::size_t>(i)]});
            c.background_points = points;
        };
        auto scaled_calculated = [&](std::int32_t entry) {
            const auto col = slice(table_column(3), first, last);
            const auto& ex = extraction_module();
            const float scale =
                entry >= 1 && entry <= EXTRACTION_ENTRIES ? ex.entry_scale[static_cast<std::size_t>(entry - 1)] : 0.0f;
            for (float v : col) calculated.push_back(v * scale);
            c.calculated = calculated;
        };
        if (mode == 5) {
            if (!engine_datasets().empty()) {
                const DATASET_TYPE& ds = engine_datasets().front();
                c.point_two_theta = ds.corrected_two_theta;
                c.observed = ds.counts;
            }
            dataset_background(false);
        } else {
            c.point_two_theta = table_column(7);
            c.observed = table_column(2);
            if (mode == 1) dataset_background(true);
            if (mode == 3 || mode == 4 || mode == 6 || mode == 7) extraction_background();
            if (mode == 4) scaled_calculated(extraction_module().current_entry);
            if (mode == 6 || mode == 7) scaled_calculated(1);
        }
        if ((mode != 5 && mode != 6) || extraction_reflections) c.reflection_positions = std::span<const float>(reflections);
        send_pattern_curves(s.plot_first_point, s.plot_last_point, first, last, c);
    } else if (mode == 8) {
        std::vector<std::int32_t> f, l;
        for (const DATASET_TYPE& ds : engine_datasets()) {
            f.push_back(1);
            l.push_back(dataset_point_count(ds));
        }
        send_dataset_curves(f, l);
    }
    s.last_view_mode = mode;
}

void send_pattern_curves(std::int32_t plot_first, std::int32_t plot_last, std::int32_t first, std::int32_t last,
                         const pattern_curves& in) {
    plot_clear();
    const auto& f = pattern_plot_module().flags;
    const float job_lambda = job_wavelength();
    const std::int32_t n = std::max(last - first + 1, 0);
    const auto x_work = slice(in.point_two_theta, first, last);
    const auto y_work = slice(in.observed, first, last);
    std::vector<float> sum, diff;
    const bool both = in.calculated && in.background;
    if (both && f.show_calculated == 1)
        for (std::int32_t i = 0; i < n && at(i + 1) < in.calculated->size() && at(i + 1) < in.background->size(); ++i)
            sum.push_back((*in.calculated)[at(i + 1)] + (*in.background)[at(i + 1)]);
    if (both && f.show_difference == 1)
        for (std::int32_t i = 0; i < n && at(i + 1) < in.calculated->size() && at(i + 1) < in.background->size() &&
                                 at(i + 1) < y_work.size();
             ++i)
            diff.push_back(y_work[at(i + 1)] - (*in.calculated)[at(i + 1)] - (*in.background)[at(i + 1)]);
    const bool ticks = phase1_shown() && in.reflection_positions && !in.reflection_positions->empty();
    const bool observed_shown = !engine_datasets().empty() && engine_datasets().front().style.values[8] == 1;
    if (observed_shown) {
        const DATASET_TYPE& ds = engine_datasets().front();
        plot_curve(slice(in.point_two_theta, plot_first, plot_last), slice(in.observed, plot_first, plot_last), 0,
                   data_set_wavelength(ds), data_set_name(ds));
    }
    if (both && f.show_calculated == 1) plot_curve(x_work, sum, 1, job_lambda);
    if (f.show_background == 1 && in.background) {
        plot_curve(x_work, *in.background, 2, job_lambda);
        if (f.show_background_points == 1 && in.background_points) {
            std::vector<float> bx, by;
            for (const auto& q : *in.background_points) {
                bx.push_back(q[0]);
                by.push_back(q[1]);
            }
            plot_curve(bx, by, 3, job_lambda);
        }
    }
    if (both && f.show_difference == 1) plot_curve(x_work, diff, 4, job_lambda);
    const auto plot_x = slice(in.point_two_theta, plot_first, plot_last);
    if (f.show_peaks == 1 && !plot_x.empty()) send_peak_marks(plot_x.front(), plot_x.back(), false, job_lambda);
    if (ticks) plot_ticks(*in.reflection_positions, 6, job_lambda);
    if (f.show_intervals == 1) {
        const auto& ex = extraction_module();
        std::vector<float> positions;
        for (std::int32_t j = 1; j <= ex.interval_entries - 1 && j <= EXTRACTION_ENTRIES; ++j) {
            for (std::int32_t p : {ex.interval_first_point[at(j)], ex.interval_last_point[at(j)]})
                positions.push_back(p >= 1 && at(p) < in.point_two_theta.size() ? in.point_two_theta[at(p)] : 0.0f);
        }
        plot_ticks(positions, 13, job_lambda);
    }
    if (!plot_x.empty()) send_profile_curves(plot_x.front(), plot_x.back());
    plot_refresh();
}

void send_dataset_curves(std::span<const std::int32_t> first, std::span<const std::int32_t> last) {
    plot_clear();
    const dataset_list& datasets = engine_datasets();
    const auto& f = pattern_plot_module().flags;
    const auto& phases = crystal_phase_module().phases;
    bool any_reflections = false;
    for (const CRYSTAL_PHASE_T& p : phases) any_reflections |= p.phase_reflection_count() > 0;
    const bool ticks = phase1_shown() && any_reflections;
    for (std::size_t i = 0; i < datasets.size() && i < first.size() && i < last.size(); ++i) {
        const DATASET_TYPE& ds = datasets[i];
        if (ds.style.values[8] != 1) continue;
        plot_curve(slice(ds.corrected_two_theta, first[i], last[i]), slice(ds.counts, first[i], last[i]), 0,
                   data_set_wavelength(ds), data_set_name(ds));
    }
    if (datasets.empty() || first.empty() || last.empty()) {
        plot_refresh();
        return;
    }
    // The single calculated, background, difference and smoothing curves are
    // data set 1's own: its sums over its own range against its own 2θ.
    const DATASET_TYPE& ds = datasets.front();
    const float lambda = data_set_wavelength(ds);
    const std::int32_t lo = std::max(first[0], std::max(ds.first, 1));
    const std::int32_t hi = std::min(last[0], ds.last);
    const std::int32_t offset = std::max(ds.first, 1) - 1;
    const auto x = slice(ds.corrected_two_theta, lo, hi);
    auto curve_at = [&](const std::vector<float>& a, std::int32_t p) {
        const std::int32_t e = p - offset;
        return e >= 1 && e <= static_cast<std::int32_t>(a.size()) ? a[at(e)] : 0.0f;
    };
    const bool held = !ds.calculated.empty() && !ds.background_curve.empty();
    std::vector<float> sum, diff, background;
    for (std::int32_t p = lo; p <= hi; ++p) {
        const float s = curve_at(ds.calculated, p) + curve_at(ds.background_curve, p);
        sum.push_back(s);
        diff.push_back(ds.counts[at(p)] - s);
        background.push_back(curve_at(ds.background_curve, p));
    }
    if (held && f.show_calculated == 1) plot_curve(x, sum, 1, lambda);
    if (f.show_background == 1 && !ds.background_curve.empty()) {
        plot_curve(x, background, 2, lambda);
        if (f.show_background_points == 1 && dataset_background_point_count(ds) > 0) {
            std::vector<float> bx, by;
            for (const POINT_TYPE& q : ds.background_points) {
                bx.push_back(q.x);
                by.push_back(q.y);
            }
            plot_curve(bx, by, 3, lambda);
        }
    }
    if (held && f.show_difference == 1) plot_curve(x, diff, 4, lambda);
    if (f.show_smoothing == 1 && ds.smoothed_counts) {
        const auto& sm = *ds.smoothed_counts;
        const std::size_t n = std::min(sm.size(), x.size());
        plot_curve(x.first(n), std::span<const float>(sm).first(n), 8, lambda);
    }
    if (f.show_peaks == 1) {
        send_peak_marks(0.0f, 0.0f, true, lambda);
        if (f.show_unindexed_peaks == 1) {
            std::vector<float> ux, uy;
            for (const PEAK_TYPE& p : peak_util_module().peak_list)
                if (p.unindexed_mark > 0) {
                    ux.push_back(p.two_theta);
                    uy.push_back(pattern_value_at(p.two_theta, ds.corrected_two_theta, ds.counts));
                }
            if (!ux.empty()) plot_curve(ux, uy, 9, lambda);
        }
    }
    if (ticks)
        for (const CRYSTAL_PHASE_T& p : phases) {
            if (p.phase_reflection_count() <= 0) continue;
            std::vector<float> positions;
            for (const REFLECTION_TYPE& r : p.reflections) positions.push_back(r.two_theta[0]);
            plot_ticks(positions, 6, lambda);
        }
    const auto window = slice(ds.corrected_two_theta, first[0], last[0]);
    if (!window.empty()) send_profile_curves(window.front(), window.back());
    plot_refresh();
}

void send_phase_profile_curves(float low, float high) {
    if (engine_datasets().empty()) return;
    DATASET_TYPE& ds = engine_datasets().front();
    auto& phases = crystal_phase_module().phases;
    const auto& tables = profile_function_module();
    const bool structure_mode = rietveld_model().control.profile_mode == 0;
    const std::int32_t first = std::max(ds.first, 1);
    const std::int32_t n = dataset_calc_point_count(ds);
    if (n < 1 || first - 1 + n > static_cast<std::int32_t>(ds.corrected_two_theta.size())) return;
    const auto tt = std::span<const float>(ds.corrected_two_theta).subspan(at(first), static_cast<std::size_t>(n));
    const float lambda = data_set_wavelength(ds);
    std::vector<float> x, y;
    for (std::int32_t p = 1; p <= phase_count(phases); ++p) {
        CRYSTAL_PHASE_T& phase = phases(p);
        const std::int32_t nref = phase.phase_reflection_count();
        const std::int32_t kind = phase_profile_kind(ds, p);
        const PROFILE_FUNCTION_T* rec = phase_profile_record(ds, p);
        // The curves need the peak table of the phase's last evaluation.
        if (nref < 1 || !rec || !tables.tables_allocated || static_cast<std::int32_t>(tables.phase_peak_tables.size()) < p ||
            phase_peak_table(p).table.extent(1) != nref)
            continue;
        std::vector<float> positions;
        for (const REFLECTION_TYPE& r : phase.reflections) positions.push_back(r.two_theta[0]);
        const std::int32_t i1 = find_nearest_index(positions, low), i2 = find_nearest_index(positions, high);
        for (std::int32_t j = i1; j <= i2; ++j) {
            std::int32_t status = 0;
            const REFLECTION_TYPE& r = phase.reflections(j);
            if (kind == PROFILE_PEARSON_VII)
                pearson_vii::reflection_curve(*rec, r, j, structure_mode, tt, ds.background_curve, phase.scale,
                                              ds.wavelength_count, ds.ratios, p, x, y, status);
            else if (kind == PROFILE_PSEUDO_VOIGT)
                pseudo_voigt::reflection_curve(*rec, r, j, structure_mode, tt, ds.background_curve, phase.scale,
                                               ds.wavelength_count, ds.ratios, p, x, y, status);
            else
                tch_pseudo_voigt::reflection_curve(*rec, r, j, structure_mode, tt, ds.background_curve, phase.scale,
                                                   ds.wavelength_count, ds.ratios, p, x, y, status);
            if (status == 0) plot_curve(x, y, 14, lambda);
        }
    }
}

}  // namespace zarn
