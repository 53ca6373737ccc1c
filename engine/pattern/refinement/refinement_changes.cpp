// Bringing the model, the weights, the background and the plot up to date
// after the user changed refinement settings or background points.
#include <algorithm>
#include <vector>

#include "base/fortran_io.h"
#include "base/lsq.h"
#include "pattern/background.h"
#include "pattern/pattern_job.h"
#include "pattern/peaks/pattern_operations.h"
#include "pattern/plot/pattern_plot.h"
#include "pattern/profile/profile_dispatch.h"
#include "pattern/refinement/profile_refinement.h"

namespace zarn {

namespace {

/// The corrected 2θ and counts of the first data set's active range.
std::span<const float> range_of(const std::vector<float>& a, const DATASET_TYPE& ds) {
    const std::int32_t first = std::max(ds.first, 1);
    const std::size_t n = ds.background_curve.size();
    if (a.size() < static_cast<std::size_t>(first - 1) + n) return {};
    return std::span<const float>(a).subspan(static_cast<std::size_t>(first - 1), n);
}

void evaluate_dataset_background_curve(DATASET_TYPE& ds) {
    const auto tt = range_of(ds.corrected_two_theta, ds);
    const std::int32_t nb = std::clamp<std::int32_t>(ds.background_settings.n_coefficients, 0,
                                                     static_cast<std::int32_t>(ds.background_coefficients.size()));
    if (tt.empty()) return;
    evaluate_background(ds.background_settings.kind, ds.background_curve, tt,
                        std::span<const float>(ds.background_coefficients).first(static_cast<std::size_t>(nb)),
                        ds.reference_2theta);
}

}  // namespace

void refit_background() {
    if (engine_datasets().empty()) return;
    DATASET_TYPE& ds = engine_datasets().front();
    const std::int32_t kind = ds.background_settings.kind;
    const auto tt = range_of(ds.corrected_two_theta, ds);
    const auto y = range_of(ds.counts, ds);
    if (tt.empty()) return;
    std::vector<float> px, py;
    for (const POINT_TYPE& p : ds.background_points) {
        px.push_back(p.x);
        py.push_back(p.y);
    }
    if (kind == 3 || kind == 4) {
        // The curve through the data set's own points, as they now stand.
        if (px.size() < 2) return;
        if (kind == 3) {
            spline_background(tt, px, py, ds.background_curve);
        } else {
            std::vector<std::array<double, 2>> control;
            for (std::size_t i = 0; i < px.size(); ++i) control.push_back({px[i], py[i]});
            bezier_background(tt, control, ds.background_curve);
        }
        return;
    }
    if (kind == 5) {
        const auto& s = ds.background_settings;
        filter_background(tt, y, ds.background_curve, s.iterations, s.window, s.min_2theta, s.max_2theta);
        return;
    }
    if (kind < 0 || kind > 2) return;
    if (ds.background_coefficients.size() < static_cast<std::size_t>(MAX_BACKGROUND_TERMS))
        ds.background_coefficients.resize(static_cast<std::size_t>(MAX_BACKGROUND_TERMS), 0.0f);
    if (ds.background_settings.automatic) {
        fit_background_auto(tt, y, ds.background_curve, kind, ds.background_points, ds.reference_2theta,
                            ds.background_coefficients, ds.background_settings.n_coefficients);
        return;
    }
    const std::int32_t nb = std::clamp(ds.background_settings.n_coefficients, 0, MAX_BACKGROUND_TERMS);
    if (fit_background_through_points(kind, ds.background_points, nb, ds.background_coefficients, tt.front(), tt.back(),
                                      ds.reference_2theta))
        evaluate_dataset_background_curve(ds);
}

void edit_dataset_background_point(std::int32_t code, float x, float y) {
    if (engine_datasets().empty()) return;
    if (code == 1) {
        if (engine_datasets().front().background_curve.empty()) {
            set_pattern_2theta_limits_hook();
            refresh_background(true);
        }
        DATASET_TYPE& ds = engine_datasets().front();
        point_list& points = ds.background_points;
        std::vector<float> px;
        for (const POINT_TYPE& p : points) px.push_back(p.x);
        std::int32_t k = px.empty() ? 1 : find_nearest_index(px, x);
        if (!px.empty() && x > px[static_cast<std::size_t>(k - 1)]) ++k;
        if (k > point_count(points))
            insert_point(points, POINT_TYPE{x, y});
        else
            insert_point(points, POINT_TYPE{x, y}, k);
    } else if (code == 2) {
        point_list& points = engine_datasets().front().background_points;
        std::vector<float> px;
        for (const POINT_TYPE& p : points) px.push_back(p.x);
        if (!px.empty()) delete_point(points, find_nearest_index(px, x));
    }
    refit_background();
    DATASET_TYPE& ds = engine_datasets().front();
    if (lsq_module().funcls_residuals.allocated()) {
        rietveld_restraint_terms(ds.background_settings.n_coefficients);
        const auto& f = rietveld_model().figures;
        set_status_line_hook(" Rp = " + fio::fmt_f(f.r[0], 8, 3) + " Rwp = " + fio::fmt_f(f.r[1], 8, 3));
    }
    if (pattern_plot_module().flags.show_peaks == 1) {
        show_peaks_in_gui(true);
    } else {
        publish_pattern();
    }
}

void apply_refinement_changes(std::int32_t nphase, std::int32_t dataset_changed,
                              std::span<const std::int32_t> cell_changed,
                              std::span<const std::int32_t> orientation_changed,
                              std::span<const std::int32_t> structure_changed,
                              std::span<const std::int32_t> other_changed, std::int32_t weights_changed) {
    if (engine_datasets().empty()) return;
    DATASET_TYPE& ds = engine_datasets().front();
    phase_list& phases = crystal_phase_module().phases;
    nphase = std::min(nphase, phase_count(phases));
    auto flag = [](std::span<const std::int32_t> a, std::int32_t k) {
        return k >= 1 && static_cast<std::size_t>(k) <= a.size() ? a[static_cast<std::size_t>(k - 1)] : 0;
    };
    if (dataset_changed == 1) dataset_apply_corrections(ds);
    std::vector<bool> factors(static_cast<std::size_t>(std::max(nphase, 0)), false), intensities(factors.size(), false);
    const bool no_polarisation = ds.polarisation_off || ds.polarisation_setting == 1;
    for (std::int32_t k = 1; k <= nphase; ++k) {
        CRYSTAL_PHASE_T& phase = phases(k);
        if (flag(cell_changed, k) > 0) {
            phase.phase_cell_symmetry_equalities();
            phase.phase_reflection_two_theta(ds.wavelengths);
            phase.phase_lp_factors(ds.radiation_kind, no_polarisation, ds.wavelength_count);
            phase.phase_absorption_factors(ds.wavelength_count);
            factors[static_cast<std::size_t>(k - 1)] = true;
        }
        if (flag(orientation_changed, k) == 1) {
            reflection_orientation_factors(phase.reflections, phase.po_parameter, phase.po_direction, phase.cell,
                                           phase.space_group);
            intensities[static_cast<std::size_t>(k - 1)] = true;
        }
        if (flag(structure_changed, k) > 0) {
            factors[static_cast<std::size_t>(k - 1)] = true;
            intensities[static_cast<std::size_t>(k - 1)] = true;
        }
    }
    if (weights_changed == 1) refinement_point_weights(rietveld_model().control.weighting);
    if (dataset_changed == 1) evaluate_dataset_background_curve(ds);
    for (std::int32_t k = 1; k <= nphase; ++k) {
        CRYSTAL_PHASE_T& phase = phases(k);
        if (factors[static_cast<std::size_t>(k - 1)])
            phase.phase_compute_structure_factors(ds.radiation_kind, rietveld_model().dispersion);
        if (intensities[static_cast<std::size_t>(k - 1)]) phase_reflection_intensities(phase, rietveld_model().control);
    }
    bool any = dataset_changed + weights_changed >= 1;
    for (std::int32_t k = 1; k <= nphase; ++k)
        any = any || flag(cell_changed, k) >= 1 || flag(structure_changed, k) >= 1 ||
              flag(orientation_changed, k) >= 1 || flag(other_changed, k) >= 1;
    if (!any) return;
    fio::write_line(0, fio::list_directed({"MODWEI", weights_changed}));
    evaluate_dataset_background_curve(ds);
    std::int32_t status = 0;
    calc_dataset_profile(rietveld_model().control, engine_datasets(), phases, status);
    if (lsq_module().funcls_residuals.allocated()) rietveld_restraint_terms(0);
    publish_request r;
    r.mode = 8;
    publish_pattern(r);
}

}  // namespace zarn
