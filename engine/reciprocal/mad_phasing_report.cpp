// What the dispersive phasing measured: the substructure table of every
// reflection (observed and substructure moduli, three phases), the correlation of the true and the
// observed dispersive differences in groups of 100 reflections, the counts
// of the estimation and, for a known structure, the phase errors of the four
// estimates (G, Gsem, S, Ssem) after an origin search, split by the sign of
// their coefficient.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "crystal/unit_cell.h"
#include "base/fortran_io.h"
#include "reciprocal/fourier_coefficients.h"
#include "reciprocal/mad_phasing.h"
#include "reciprocal/mad_state.h"
#include "reciprocal/patterson_command.h"
#include "reciprocal/phase_error.h"

namespace zarn {

namespace {

/// d = 0.5 / sqrt(s²) of a MAD reflection; 0 for s² = 0.
float mad_report_resolution(const mad_reflection& r) {
    return r.s2 > 0.0f ? 0.5f / std::sqrt(r.s2) : 0.0f;
}

}  // namespace

void write_substructure_table() {
    const mad_state& m = mad_module();
    const int w_rem = m.wavelength_list[0];
    write_listing("");
    write_listing(std::string(15, ' ') + "   Eremobs  Edipobs   Esubobs  " + std::string(5, ' ') + "  Fremobs  Fdipobs   Fsubobs");
    write_listing("");
    int equal = 0, remote_larger = 0;
    for (std::size_t u = 0; u < m.reflections.size(); ++u) {
        const mad_reflection& r = m.reflections[u];
        const float e_rem = w_rem == 1 ? r.r_dip : r.r_rem, e_dip = w_rem == 1 ? r.r_rem : r.r_dip;
        const float f_rem = w_rem == 1 ? r.f_dip : r.f_rem, f_dip = w_rem == 1 ? r.f_rem : r.f_dip;
        const std::int32_t true_dip = u < m.model_phase_disp.size() ? m.model_phase_disp[u] : 0;
        const bool same = r.phase_sub == r.phase;
        if (same) ++equal;
        if (e_rem > e_dip) ++remote_larger;
        write_listing(fio::fmt_i(r.h, 5) + fio::fmt_i(r.k, 5) + fio::fmt_i(r.l, 5) + fio::fmt_f(e_rem, 10, 5) + fio::fmt_f(e_dip, 10, 5) +
                      fio::fmt_f(r.e2, 10, 5) + std::string(5, ' ') + fio::fmt_f(f_rem, 10, 5) + fio::fmt_f(f_dip, 10, 5) +
                      fio::fmt_f(r.f_sub, 10, 5) + std::string(5, ' ') + fio::fmt_i(r.phase, 6) + fio::fmt_i(true_dip, 6) +
                      fio::fmt_i(r.phase_sub, 6) + (same ? " = " : "   "));
    }
    write_listing(fio::list_directed({" Uguali numero = ", equal}));
    write_listing(fio::list_directed({" Numero R1 maggiore di R2 =", remote_larger}));
}

void write_negative_determinant_line(const dispersive_correlation& c) {
    write_listing("");
    write_listing("  Valore del detL negativo =" + fio::fmt_f(c.closed_form, 20, 8) + fio::fmt_f(c.expanded, 20, 8) +
                  fio::fmt_f(c.factorised, 20, 8));
}

void write_dispersive_detail_block(const dispersive_detail& d) {
    constexpr float block_wavelength = 1.0729f;
    constexpr float gamma = 1.05f;
    // d and 2θ at the block's fixed wavelength; a reflection beyond that
    // wavelength's sphere (or at s = 0) shows a non-finite 2θ.
    const float s = d.s2 > 0.0f ? std::sqrt(d.s2) : 0.0f;
    const float spacing = s > 0.0f ? 0.5f / s : std::numeric_limits<float>::infinity();
    const float sine = s > 0.0f ? block_wavelength / (2.0f * spacing) : 0.0f;
    const float two_theta = sine <= 1.0f ? 2.0f * std::asin(sine) * RAD_TO_DEG : std::numeric_limits<float>::quiet_NaN();
    write_listing("");
    write_listing("");
    write_listing(fio::fmt_i(d.h, 5) + fio::fmt_i(d.k, 5) + fio::fmt_i(d.l, 5) + fio::fmt_f(spacing, 8, 5) + fio::fmt_f(two_theta, 8, 3) +
                  " F1, F1vero, E1, E1vero, PHI1, e1 =" + fio::fmt_f(d.f1, 10, 5) + fio::fmt_f(d.f1_true, 10, 5) +
                  fio::fmt_f(d.e1, 10, 5) + fio::fmt_f(d.e1_true, 10, 5) + fio::fmt_i(d.phase_true, 6) + fio::fmt_f(gamma, 10, 7));
    write_listing(std::string(31, ' ') + " F2, F2vero, E2, E2vero, PHI2, e2 =" + fio::fmt_f(d.f2, 10, 5) + fio::fmt_f(d.f2_true, 10, 5) +
                  fio::fmt_f(d.e2, 10, 5) + fio::fmt_f(d.e2_true, 10, 5) + fio::fmt_i(d.phase_true_dip, 6) + fio::fmt_f(gamma, 10, 7));
    write_listing(std::string(31, ' ') + " F3, E3, PHI3, e3 =" + std::string(16, ' ') + fio::fmt_f(d.f_sub, 10, 5) + std::string(10, ' ') +
                  fio::fmt_f(d.e_sub, 10, 5) + std::string(10, ' ') + fio::fmt_i(d.phase_sub, 6) + fio::fmt_f(gamma, 10, 7));
    write_listing("");
    const float zc = static_cast<float>(d.s0) * static_cast<float>(d.sd) - static_cast<float>(d.sx) * static_cast<float>(d.sx);
    if (zc < 0.0f) write_listing(" Zc negativo");
    write_listing(" Sigma1,Sigma2,Sigma3,Sigma13=" + fio::fmt_f(d.s0, 12, 5) + fio::fmt_f(d.sa, 12, 5) + fio::fmt_f(d.sd, 12, 5) +
                  fio::fmt_f(d.sx, 12, 5));
    write_listing(" Verifica formula pag 5: Differenza = " +
                  fio::fmt_e(static_cast<double>(static_cast<float>(d.sa)) - d.sa, 14, 7));
    write_listing(" LD12,LD13,LD23 =    " + fio::fmt_f(d.g12, 12, 5) + fio::fmt_f(d.g13, 12, 5) + fio::fmt_f(d.g23, 12, 5));
    write_listing(" G,Gsem,S,Ssem =          " + fio::fmt_f(d.g, 12, 5) + fio::fmt_f(d.gsem, 12, 5) + fio::fmt_f(d.s_full, 12, 5) +
                  fio::fmt_f(d.s_sem, 12, 5));
    write_listing(" R2,R1primo,R3primo =" + fio::fmt_f(d.e2, 12, 5) + fio::fmt_f(d.r1, 12, 5) + fio::fmt_f(d.r3, 12, 5));
    write_listing(" Q1,Q2,Q =" + fio::fmt_f(d.q1, 12, 5) + fio::fmt_f(d.q2, 12, 5) + fio::fmt_f(d.q, 12, 5));
    write_listing(" Phi_sub=" + fio::fmt_i(d.phase_sub, 6) + " Phi_G=" + fio::fmt_i(d.phase_g, 6) + " Phi_Gnuovo=" +
                  fio::fmt_i(d.phase_gsem, 6) + " Phi_S=" + fio::fmt_i(d.phase_s, 6) + " Phi_Snuovo=" + fio::fmt_i(d.phase_ssem, 6) +
                  " Evero=" + fio::fmt_f(d.e1_true, 10, 5) + " Phi_vero=" + fio::fmt_i(d.phase_true, 6) +
                  (d.phase_gsem != d.phase_true ? "*" : " "));
}

void write_dispersive_difference_table() {
    const mad_state& m = mad_module();
    const int n = static_cast<int>(std::min({m.reflections.size(), m.difference_true.size(), m.difference_observed.size()}));
    write_listing(" Correlazione tra (E2vero-E1prvero) e (E2oss-E1pross)");
    write_listing(" Corr.   R      |R|               resol1    resol2   %+   %-");
    if (n < 1) return;
    float d_prev = mad_report_resolution(m.reflections[0]);
    for (int r0 = 1; r0 <= n; r0 += 100) {
        const int count = std::min(100, n - r0 + 1);
        double sum_x = 0.0, sum_d = 0.0, sum_abs_d = 0.0;
        int plus = 0, minus = 0;
        std::vector<float> x(static_cast<std::size_t>(count)), y(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const std::size_t u = static_cast<std::size_t>(r0 - 1 + i);
            const float xi = m.difference_true[u], yi = m.difference_observed[u];
            x[static_cast<std::size_t>(i)] = xi;
            y[static_cast<std::size_t>(i)] = yi;
            sum_x += std::fabs(xi);
            sum_d += xi - yi;
            sum_abs_d += std::fabs(xi - yi);
            if (xi * yi > 0.0f) ++plus;
            else ++minus;
        }
        float c = 0.0f;
        correlation_coefficient(x.data(), y.data(), count, c);
        // A group without a true difference has no relative figures: shown as 0.
        const float rel = sum_x > 0.0 ? static_cast<float>(100.0 * sum_d / sum_x) : 0.0f;
        const float rel_abs = sum_x > 0.0 ? static_cast<float>(100.0 * sum_abs_d / sum_x) : 0.0f;
        const float d_last = mad_report_resolution(m.reflections[static_cast<std::size_t>(r0 + count - 2)]);
        write_listing(fio::fmt_f(c, 7, 4) + fio::fmt_f(rel, 7, 1) + fio::fmt_f(rel_abs, 7, 1) + fio::fmt_i(r0, 6) +
                      fio::fmt_i(r0 + count - 1, 6) + fio::fmt_f(d_prev, 9, 4) + fio::fmt_f(d_last, 9, 4) + fio::fmt_i(plus, 5) +
                      fio::fmt_i(minus, 5));
        d_prev = d_last;
    }
}

void compare_with_known_structure(const dispersive_phase_counts& counts) {
    mad_state& m = mad_module();
    write_dispersive_difference_table();
    write_listing(fio::list_directed({" NUMERO_ RELAZIONI = ", counts.listed}));
    write_listing(fio::list_directed({" NUMERO G POSITIVI ", counts.positive}));
    write_listing(fio::list_directed({" NUMERO G NEGATIVI ", counts.negative}));
    write_listing(fio::list_directed({" NUMERO NON OPPOSTI", counts.not_opposite}));
    if (m.known_structure != 1) return;
    const int n = static_cast<int>(std::min(m.reflections.size(), m.estimate_coefficients[0].size()));
    if (n < 1) return;
    std::vector<std::int32_t> hkl(static_cast<std::size_t>(3 * n)), truth(static_cast<std::size_t>(n));
    std::vector<float> saved(static_cast<std::size_t>(n));
    for (int u = 0; u < n; ++u) {
        const mad_reflection& r = m.reflections[static_cast<std::size_t>(u)];
        hkl[static_cast<std::size_t>(3 * u)] = r.h;
        hkl[static_cast<std::size_t>(3 * u + 1)] = r.k;
        hkl[static_cast<std::size_t>(3 * u + 2)] = r.l;
        truth[static_cast<std::size_t>(u)] = r.phase;
        saved[static_cast<std::size_t>(u)] = r.weight;
    }
    struct estimate_row {
        int label;
        const char* positive;
        const char* negative;
    };
    const estimate_row rows[4] = {{4, "GMad-pos   ", "GMad-neg   "},
                                  {44, "Gnew-pos   ", "Gnew-neg   "},
                                  {5, "SMad-pos   ", "SMad-neg   "},
                                  {55, "Snew-pos   ", "Snew-neg   "}};
    for (std::size_t e = 0; e < 4; ++e) {
        std::vector<float> coefficient(m.estimate_coefficients[e].begin(), m.estimate_coefficients[e].begin() + n);
        const std::vector<std::int32_t> phases(m.estimate_phases[e].begin(), m.estimate_phases[e].begin() + n);
        std::vector<float> signed_weight(static_cast<std::size_t>(n)), w(static_cast<std::size_t>(n));
        for (int u = 0; u < n; ++u) {
            const std::size_t uu = static_cast<std::size_t>(u);
            signed_weight[uu] = coefficient[uu] < 0.0f ? -saved[uu] : saved[uu];
        }
        phase_error_best_origin(rows[e].label, hkl.data(), truth.data(), phases.data(), n, 0, saved.data(), 1);
        const phase_error_state& pe = phase_error_module();
        const std::array<float, 4> origin{pe.best_origin_shift[0], pe.best_origin_shift[1], pe.best_origin_shift[2],
                                          pe.best_origin_sign};
        float result = 0.0f;
        for (int u = 0; u < n; ++u) w[static_cast<std::size_t>(u)] = std::max(signed_weight[static_cast<std::size_t>(u)], 0.0f);
        PherrDisNEW(rows[e].positive, coefficient, hkl, n, 0, truth, phases, w, 10, 0.0f, origin, result);
        for (int u = 0; u < n; ++u) {
            const std::size_t uu = static_cast<std::size_t>(u);
            coefficient[uu] = std::fabs(coefficient[uu]);
            w[uu] = signed_weight[uu] < 0.0f ? -signed_weight[uu] : 0.0f;
        }
        PherrDisNEW(rows[e].negative, coefficient, hkl, n, 0, truth, phases, w, 10, 0.0f, origin, result);
        m.estimate_coefficients[e].assign(coefficient.begin(), coefficient.end());
    }
}

}  // namespace zarn
