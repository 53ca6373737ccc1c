// E0a estimation.
#include "reciprocal/mad_e0a.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "reciprocal/mad_model.h"
#include "reciprocal/mad_numerics.h"
#include "reciprocal/mad_state.h"

namespace zarn {

double mad_form_factor(const ELEMENT_TYPE& e, double s2) {
    double f = e.xray_c;
    for (int t = 0; t < 4; ++t) {
        const double bs = static_cast<double>(e.xray_b[t]) * s2;
        if (bs <= 60.0) f += static_cast<double>(e.xray_a[t]) * std::exp(-bs);
    }
    return f;
}

void tabulate_e0a_curves(const element_list& species) {
    mad_state& m = mad_module();
    ensure_mad_tables();
    const int nw = std::clamp(m.wavelength_count, 0, MAD_MAX_WAVELENGTHS);
    const int na = std::clamp(m.anomalous_species_count, 0, MAD_MAX_ANOMALOUS_SPECIES);
    for (int w = 1; w <= nw; ++w) {
        for (int p = 1; p <= MAD_CURVE_POINTS; ++p) {
            const double s = 0.01 * (p - 1);
            const double s2 = s * s;
            double& normal = m.sum_f0_squared[mad_curve_index(p, w)];
            normal = 0.0;
            for (int j = 1; j <= MAD_MAX_ANOMALOUS_SPECIES; ++j) {
                m.anomalous_f2_table[mad_species_curve_index(p, j, w)] = 0.0;
                m.anomalous_f_table[mad_species_curve_index(p, j, w)] = 0.0;
            }
            for (int x = species.lower; x <= species.upper(); ++x) {
                const ELEMENT_TYPE& e = species(x);
                const double f0 = mad_form_factor(e, s2);
                bool anomalous = false;
                for (int j = 1; j <= na; ++j) {
                    if (m.anomalous_keys[static_cast<std::size_t>(j - 1)] != e.table_index) continue;
                    anomalous = true;
                    m.anomalous_atom_counts[static_cast<std::size_t>(j - 1)] = static_cast<int>(e.cell_count);
                    m.anomalous_f2_table[mad_species_curve_index(p, j, w)] = f0;
                    m.anomalous_f_table[mad_species_curve_index(p, j, w)] =
                        f0 + m.dispersion_terms[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(w - 1)];
                }
                if (!anomalous) normal += static_cast<double>(e.cell_count) * f0 * f0;
            }
        }
    }
}

bool estimate_e0a(const element_list& species, float sigma_factor, int no_special, e0a_counts& counts) {
    mad_state& m = mad_module();
    counts = e0a_counts{};
    const int nref = static_cast<int>(m.reflections.size());
    if (!m.allocated || m.capacity < nref) alloc_mad_arrays(1, std::max(nref, MAD_REFLECTION_CAPACITY));
    std::fill(m.wavelength_values.begin(), m.wavelength_values.end(), 0.0f);
    std::fill(m.selection_flags.begin(), m.selection_flags.end(), 0);
    m.stats.counters[0] = m.stats.counters[1] = m.stats.counters[2] = 0;
    m.largest_s2 = 0.0f;

    const int na = m.anomalous_species_count;
    const int n = m.wavelength_list_count;
    const int nw = std::clamp(m.wavelength_count, 0, MAD_MAX_WAVELENGTHS);
    if (na < 1 || na > MAD_MAX_ANOMALOUS_SPECIES) {
        show_message("ERROR", " E0a: no anomalous scatterers are given (anom lines of the data command).", MSG_ERROR);
        return false;
    }
    if (n < 1 || n > 3) {
        show_message("ERROR", fio::format("(' E0a: ',I3,' wavelengths in the list; one to three can be used.')", {n}), MSG_ERROR);
        return false;
    }
    for (int k = 0; k < n; ++k) {
        const int w = m.wavelength_list[static_cast<std::size_t>(k)];
        if (w < 1 || w > nw) {
            show_message("ERROR", fio::format("(' E0a: wavelength',I3,' is not among the',I3,' of the data.')", {w, nw}), MSG_ERROR);
            return false;
        }
    }
    tabulate_e0a_curves(species);

    const std::size_t C = static_cast<std::size_t>(m.capacity);
    double bbar = 0.0;
    for (int k = 0; k < n; ++k) bbar += m.wilson_b[static_cast<std::size_t>(m.wavelength_list[static_cast<std::size_t>(k)] - 1)];
    bbar /= n;
    const float d_cut = m.criterion_thresholds[1];
    const bool cut_on = m.criterion_flags[1] == 1 && d_cut != 0.0f;

    int processed = 0;
    for (int i = 0; i < nref; ++i) {
        mad_reflection& r = m.reflections[static_cast<std::size_t>(i)];
        if (r.h == 0 && r.k == 0 && r.l == 0) break;
        ++processed;
        const double eps = mad_reflection_epsilon(r.h, r.k, r.l);
        const float s2 = r.s2;
        std::array<double, MAD_MAX_WAVELENGTHS> sigma{};
        for (int w = 0; w < nw; ++w)
            sigma[static_cast<std::size_t>(w)] =
                static_cast<double>(sigma_factor) * m.wavelength_weights[static_cast<std::size_t>(i) * MAD_MAX_WAVELENGTHS + static_cast<std::size_t>(w)];
        const double t1 = static_cast<float>(std::exp(-bbar * s2));
        const double t2 = static_cast<float>(std::exp(-2.0 * bbar * s2));
        const float w1 = m.wavelength_weights[static_cast<std::size_t>(i) * MAD_MAX_WAVELENGTHS];
        const float w2 = nw >= 2 ? m.wavelength_weights[static_cast<std::size_t>(i) * MAD_MAX_WAVELENGTHS + 1] : 0.0f;
        const double w_dip = r.f_dip > 0.0f && w1 > 0.0f ? 1.0 / (static_cast<double>(w1) * w1) : 0.0;
        const double w_rem = r.f_rem > 0.0f && w2 > 0.0f ? 1.0 / (static_cast<double>(w2) * w2) : 0.0;

        const int w_first = m.wavelength_list[0];
        const double sum_n = eps * t2 * sthl_curve_value(s2, m.sum_f0_squared, w_first);
        std::array<double, MAD_MAX_ANOMALOUS_SPECIES> f0{}, nj{};
        double sum_a0 = 0.0;
        for (int j = 1; j <= na; ++j) {
            f0[static_cast<std::size_t>(j - 1)] = sthl_species_curve_value(s2, m.anomalous_f2_table, j, 1);
            nj[static_cast<std::size_t>(j - 1)] = m.anomalous_atom_counts[static_cast<std::size_t>(j - 1)];
            sum_a0 += eps * t2 * nj[static_cast<std::size_t>(j - 1)] * f0[static_cast<std::size_t>(j - 1)] * f0[static_cast<std::size_t>(j - 1)];
        }
        std::array<std::array<double, MAD_MAX_ANOMALOUS_SPECIES>, 3> fp{};
        std::array<double, 3> sum_k{};
        for (int k = 0; k < n; ++k) {
            const int w = m.wavelength_list[static_cast<std::size_t>(k)];
            double s = sum_n;
            for (int j = 1; j <= na; ++j) {
                const double v = sthl_species_curve_value(s2, m.anomalous_f_table, j, w);
                fp[static_cast<std::size_t>(k)][static_cast<std::size_t>(j - 1)] = v;
                s += eps * t2 * nj[static_cast<std::size_t>(j - 1)] * v * v;
            }
            sum_k[static_cast<std::size_t>(k)] = s;
        }
        // Correlation matrix of the substructure (1) and the amplitudes (2..n+1).
        const int order = n + 1;
        std::array<double, 64> M{}, Q{};
        auto at = [](int row, int col) { return static_cast<std::size_t>((row - 1) + (col - 1) * MAD_MAX_MATRIX_ORDER); };
        bool degenerate = !(sum_a0 > 0.0);
        std::array<std::array<double, 4>, 4> c{};
        c[0][0] = 1.0;
        for (int k = 0; k < n && !degenerate; ++k) {
            const double sk = sum_k[static_cast<std::size_t>(k)];
            if (!(sk > 0.0)) {
                degenerate = true;
                break;
            }
            double cross = 0.0;
            for (int j = 0; j < na; ++j) cross += nj[static_cast<std::size_t>(j)] * f0[static_cast<std::size_t>(j)] * fp[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)];
            c[0][static_cast<std::size_t>(k + 1)] = eps * t1 * t1 * cross / std::sqrt(sum_a0 * sk);
            const double sg = sigma[static_cast<std::size_t>(m.wavelength_list[static_cast<std::size_t>(k)] - 1)];
            c[static_cast<std::size_t>(k + 1)][static_cast<std::size_t>(k + 1)] = 1.0 + sg * sg / sk;
            for (int l = k + 1; l < n; ++l) {
                const double sl = sum_k[static_cast<std::size_t>(l)];
                double pair = 0.0;
                for (int j = 0; j < na; ++j)
                    pair += nj[static_cast<std::size_t>(j)] * fp[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] * fp[static_cast<std::size_t>(l)][static_cast<std::size_t>(j)];
                c[static_cast<std::size_t>(k + 1)][static_cast<std::size_t>(l + 1)] = (sum_n + eps * t1 * t1 * pair) / std::sqrt(sk * (sl > 0.0 ? sl : 1.0));
            }
        }
        if (degenerate) {
            write_listing(fio::format("(' E0a: no scattering power at reflection',3I5)", {r.h, r.k, r.l}));
            return false;
        }
        for (int a = 0; a < order; ++a)
            for (int b = 0; b < order; ++b) {
                const double v = a <= b ? c[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] : c[static_cast<std::size_t>(b)][static_cast<std::size_t>(a)];
                M[at(a + 1, b + 1)] = v;
                M[at(a + 1 + order, b + 1 + order)] = v;
            }
        if (!mad_invert_matrix(M.data(), Q.data(), MAD_MAX_MATRIX_ORDER, 2 * order)) {
            write_listing(fio::format("(' E0a: singular correlation matrix at reflection',3I5)", {r.h, r.k, r.l}));
            return false;
        }
        const double lambda11 = Q[at(1, 1)];
        const float x = static_cast<float>(1.0 / lambda11);
        if (x < 0.0f) ++counts.negative;
        if (x > 0.0f) ++counts.positive;
        float mean = 0.0f;
        for (int k = 0; k < n; ++k) {
            const int w = m.wavelength_list[static_cast<std::size_t>(k)];
            const float obs = w == 1 ? r.r_dip : (w == 2 ? r.r_rem : 0.0f);
            mean += static_cast<float>(Q[at(1, k + 2)]) * obs;
        }
        if (n >= 2 && Q[at(1, 2)] * Q[at(1, 3)] > 0.0)
            write_listing(fio::list_directed({" SEGNO UGUALE= ", Q[at(1, 2)], Q[at(1, 3)]}));
        const float e2 = std::max(0.0f, 0.7853982f * x + x * x * mean * mean);
        const float sig = std::sqrt(0.21460181f * std::fabs(x));
        const float e = std::sqrt(e2);
        bool accepted = true;
        if (x < 0.0f) {
            accepted = false;
            ++m.stats.counters[2];
        } else if (r.restriction != 1 && no_special == 1) {
            accepted = false;
            ++m.stats.counters[1];
        } else if (cut_on && s2 > 0.0f && 0.5f / std::sqrt(s2) < d_cut) {
            accepted = false;
            ++m.stats.counters[1];
        }
        if (accepted) {
            const std::size_t ii = static_cast<std::size_t>(i);
            m.wavelength_values[ii] = static_cast<float>(0.5 * (w_dip + w_rem)) * e;
            m.wavelength_values[C + ii] = e * sig;
            m.wavelength_values[2 * C + ii] = sig;
            m.esigma_column = 1;
            m.etimes_sigma_column = 2;
            m.sigma_column = 3;
            m.largest_s2 = std::max(m.largest_s2, s2);
        }
        r.e2 = e2;
        r.sigma_e = sig;
        m.selection_flags[static_cast<std::size_t>(i)] = accepted ? i + 1 : -3;
    }
    counts.processed = processed;
    m.stats.counters[3] = nref;
    return true;
}

}  // namespace zarn
