#include "reciprocal/edm_cycle.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/bessel_ratio.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/sorting_3x3.h"
#include "base/stat.h"
#include "reciprocal/edm_state.h"
#include "reciprocal/map_cycle.h"
#include "reciprocal/map_density.h"
#include "reciprocal/phase_error.h"
#include "reciprocal/recycling_state.h"

namespace zarn {

namespace {

void report_header(int cycle, const std::string& second) {
    write_listing(" ");
    write_listing(std::string(15, ' ') + std::string(60, '-'));
    write_listing(std::string(32, ' ') + "  EDM Results - Cycle # " + fio::fmt_i(cycle, 3));
    write_listing("");
    write_listing(std::string(15, ' ') + second);
    write_listing(std::string(15, ' ') + std::string(60, '-'));
    write_listing(" ");
}

void histogram(int n) {
    edm_state& e = edm_module();
    recycling_state& rs = recycling_module();
    std::vector<float> ref(static_cast<std::size_t>(n)), cur(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        ref[static_cast<std::size_t>(i)] = static_cast<float>(e.reference_phase_deg[static_cast<std::size_t>(i)]);
        cur[static_cast<std::size_t>(i)] = static_cast<float>(rs.model_phase_deg[static_cast<std::size_t>(i)]);
    }
    print_error_histogram("Weig. range", std::span<const float>(rs.fom_m.data(), static_cast<std::size_t>(n)),
                          std::span<const std::int32_t>(e.hkl.data(), 3 * static_cast<std::size_t>(n)), n, 0, ref, cur,
                          phase_error_module().best_origin_shift,
                          std::span<const float>(e.weight_copy.data(), static_cast<std::size_t>(n)), 10, 0.0f);
}

}  // namespace

void edm_cycle_step(float* map, int stage_end, int& refl_in_play) {
    edm_state& e = edm_module();
    recycling_state& rs = recycling_module();
    const int total = e.nrefl_total;
    const auto nt = static_cast<std::size_t>(std::max(total, 0));
    if (e.hkl.size() < 3 * nt || e.phasing_e_amp.size() < nt || rs.model_phase_deg.size() < nt ||
        rs.fom_m.size() < nt || rs.coef_weight.size() < nt) {
        write_listing(" The density modification has fewer reflection values than its " + std::to_string(total) +
                      " reflections: the cycle is skipped");
        return;
    }
    e.edm_work.resize(std::max(e.edm_work.size(), nt), 0.0f);
    e.weight_copy.resize(std::max(e.weight_copy.size(), nt), 0.0f);
    e.e_status.resize(std::max(e.e_status.size(), nt), 0.0f);
    e.phase_restriction.resize(std::max(e.phase_restriction.size(), nt), 1);
    e.stol_squared.resize(std::max(e.stol_squared.size(), nt), 0.0f);
    e.reference_phase_deg.resize(std::max(e.reference_phase_deg.size(), nt), 0);
    int n = std::clamp(refl_in_play, 0, total);

    // Synthesis; the coefficient parts go to coef_weight and edm_work.
    compute_density_grid(e.hkl.data(), e.phasing_e_amp.data(), rs.model_phase_deg.data(), rs.fom_m.data(), n, false,
                         map, rs.coef_weight.data(), e.edm_work.data());
    // Power modification (never in the section's own mode 1 schedule).
    if ((e.edm_cycle == 1000 && e.edm_mode == 1) || (e.edm_cycle == 0 && e.edm_mode != 1)) {
        const auto& g = map_density_module().grid_points;
        const std::size_t points = static_cast<std::size_t>(g[0]) * g[1] * g[2];
        for (std::size_t i = 0; i < points; ++i) map[i] = map[i] >= 1.0e-8f ? map[i] * std::sqrt(map[i]) : 0.0f;
    }
    // From now on every reflection.
    refl_in_play = total;
    n = total;
    // The kept fraction for model phases.
    if (rs.phase_source == 1) {
        const int c = e.edm_cycle;
        e.keep_fraction = c <= 6 ? 0.01f : c <= 12 ? 0.02f : c <= 18 ? 0.03f : c <= 24 ? 0.01f : 0.02f;
    }
    // Inversion.
    invert_truncated_map(map, e.hkl.data(), e.phase_restriction.data(), rs.model_phase_deg.data(), e.edm_work.data(), n);
    // Normalisation (a map without calculated amplitudes leaves them 0).
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += static_cast<double>(e.edm_work[static_cast<std::size_t>(i)]) * e.edm_work[static_cast<std::size_t>(i)];
    const double k = (s > 0.0 && n > 0) ? std::sqrt(n / s) : 0.0;
    for (int i = 0; i < n; ++i) {
        auto& w = e.edm_work[static_cast<std::size_t>(i)];
        w = static_cast<float>(std::min(4.5, k * w));
    }
    // Observed moduli.
    double A = 0.0, B = 0.0;
    for (int i = 0; i < n; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        if (e.e_status[ii] < 0.0f) e.phasing_e_amp[ii] = e.edm_work[ii];
        e.edm_work[ii] /= 0.33f;
        A += e.edm_work[ii];
        B += e.phasing_e_amp[ii];
    }
    // Weights.
    const double r = (B > 0.0 && A > 0.0) ? A / B : 1.0;
    const bool halve = e.edm_cycle <= 3 && rs.phase_source != 1;
    for (int i = 0; i < n; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        const float ei = static_cast<float>(e.edm_work[ii] / r);
        float x = ei * e.phasing_e_amp[ii];
        if (halve) x *= 0.5f;
        const float w = bessel_i1_i0_ratio(x);
        rs.coef_weight[ii] = w;
        e.edm_work[ii] = w;
    }
    // Selection of the largest weights.
    shell_sort(-1, std::span<float>(rs.coef_weight.data(), static_cast<std::size_t>(n)), n);
    const int m = e.edm_increment * e.edm_cycle + rs.nrefl_phased;
    const float t = (m > n || m < 1) ? 0.0f : rs.coef_weight[static_cast<std::size_t>(m - 1)];
    for (int i = 0; i < n; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        rs.fom_m[ii] = e.edm_work[ii] >= t ? e.edm_work[ii] : 0.0f;
    }
    // The procedure flag, d-spacings and the weight copy of the stage.
    e.procedure_flag = 1;
    for (int i = 0; i < std::min(stage_end, n); ++i) {
        const auto ii = static_cast<std::size_t>(i);
        rs.coef_weight[ii] = e.stol_squared[ii] > 0.0f ? 0.5f / std::sqrt(e.stol_squared[ii]) : 0.0f;
        e.weight_copy[ii] = rs.fom_m[ii];
    }
    // Phase errors on the stage's last cycle.
    if (e.edm_cycle != e.edm_cycles || e.reference_phases_known != 1) return;
    report_header(e.edm_cycle, "  Phase error distribution for reflections with |E| > " + fio::fmt_f(e.e_threshold, 6, 3));
    phase_error_best_origin(1000 * e.edm_stage + 666, e.hkl.data(), e.reference_phase_deg.data(),
                            rs.model_phase_deg.data(), n, 0, rs.fom_m.data(), 1);
    for (int i = 0; i < n; ++i) e.weight_copy[static_cast<std::size_t>(i)] = rs.fom_m[static_cast<std::size_t>(i)];
    histogram(n);
    report_header(e.edm_cycle, "  Phase error distribution for the |E|-largest reflections");
    const int phased = std::clamp(rs.nrefl_phased, 0, n);
    phase_error_best_origin(1000 * e.edm_stage + 888, e.hkl.data(), e.reference_phase_deg.data(),
                            rs.model_phase_deg.data(), phased, 0, rs.fom_m.data(), 2);
    for (int i = 0; i < n; ++i) e.weight_copy[static_cast<std::size_t>(i)] = rs.fom_m[static_cast<std::size_t>(i)];
    histogram(phased);
    write_listing(" ");
}

}  // namespace zarn
