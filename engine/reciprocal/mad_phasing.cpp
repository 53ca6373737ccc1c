// Phasing from the anomalous substructure and the remote-wavelength data.
#include "reciprocal/mad_phasing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <unordered_map>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/input_file.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/symmetry_area.h"
#include "pattern/normalisation.h"
#include "reciprocal/fourier_coefficients.h"
#include "reciprocal/mad_e0a.h"
#include "reciprocal/mad_model.h"
#include "reciprocal/mad_numerics.h"
#include "reciprocal/mad_reflection_file.h"
#include "reciprocal/mad_state.h"
#include "reciprocal/map_peak_list.h"
#include "store/list_store.h"
#include "store/reflection_symmetry.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {


std::int32_t mad_opposite_phase(std::int32_t phase) {
    const std::int32_t p = (phase + 180) % 360;
    return p == 0 ? 360 : p;
}

std::int32_t mad_packed_key(int h, int k, int l) {
    const riflessi_state& r = riflessi_module();
    return r.hkl_key_multiplier_1 * (h + 512) + r.hkl_key_multiplier_2 * (k + 512) + (l + 512);
}

}  // namespace

std::vector<int> match_packed_indices(const std::vector<std::int32_t>& old_keys,
                                      const std::vector<std::int32_t>& new_keys) {
    std::unordered_map<std::int32_t, int> first;
    first.reserve(old_keys.size() * 2);
    for (std::size_t i = 0; i < old_keys.size(); ++i) first.emplace(old_keys[i], static_cast<int>(i) + 1);
    std::vector<int> at(new_keys.size(), 0);
    for (std::size_t i = 0; i < new_keys.size(); ++i) {
        const auto it = first.find(new_keys[i]);
        if (it != first.end()) at[i] = it->second;
    }
    return at;
}

bool substructure_structure_factors(const element_list& species) {
    mad_state& m = mad_module();
    const atomi_state& w = atomi_module();
    const symmetry_area_type& area = symmetry_area();
    if (area.op_count > MAD_SUBSTRUCTURE_MAX_OPERATORS) {
        write_listing(fio::format("(' The substructure factors take at most',I3,' operators, the group has',I4)",
                                  {MAD_SUBSTRUCTURE_MAX_OPERATORS, area.op_count}));
        return false;
    }
    const int w_dip = m.wavelength_list[1];
    if (w_dip < 1 || w_dip > MAD_MAX_WAVELENGTHS) {
        write_listing(" The substructure factors: no near-edge wavelength is set.");
        return false;
    }
    // The atoms of the anomalous species, with f′ of the dip wavelength as
    // their scattering factor.
    std::vector<mad_model_atom> atoms;
    std::vector<float> fc(static_cast<std::size_t>(std::max(species.size(), 0)), 0.0f);
    for (int j = 0; j < std::clamp(m.anomalous_species_count, 0, MAD_MAX_ANOMALOUS_SPECIES); ++j) {
        const int sp = m.anomalous_species_index[static_cast<std::size_t>(j)];
        if (sp >= 1 && sp <= species.size())
            fc[static_cast<std::size_t>(sp - 1)] = m.dispersion_terms[static_cast<std::size_t>(j)][static_cast<std::size_t>(w_dip - 1)];
        if (m.anomalous_atom_counts[static_cast<std::size_t>(j)] == 0) continue;
        for (int a = 0; a < std::min<int>(w.work_atom_count, static_cast<int>(w.work_element_code.size())); ++a) {
            if (w.work_element_code[static_cast<std::size_t>(a)] / 100 != sp) continue;
            if (static_cast<int>(atoms.size()) >= MAD_SUBSTRUCTURE_MAX_ATOMS) {
                write_listing(fio::format("(' The substructure holds at most',I3,' atoms')", {MAD_SUBSTRUCTURE_MAX_ATOMS}));
                return false;
            }
            const auto& c = w.work_coords[static_cast<std::size_t>(a)];
            mad_model_atom at{c[0], c[1], c[2], w.work_b[static_cast<std::size_t>(a)], c[4], sp};
            map_vec3 site{}, position{c[0], c[1], c[2]};
            std::array<int, 10> info{};
            if (site_symmetry_in_current_group(position, site, info) == -1 && info[9] > 1)
                at.occupancy = 1.0f / static_cast<float>(info[9]);
            atoms.push_back(at);
        }
    }
    if (atoms.empty()) {
        write_listing(" The model holds no atom of the anomalous scatterers: no substructure to phase from.");
        return false;
    }
    const int nop = std::max(area.op_count, 1);
    double sum_e2 = 0.0;
    const int n = static_cast<int>(m.reflections.size());
    for (mad_reflection& r : m.reflections) {
        const mad_structure_factor sf = mad_model_structure_factor(r.h, r.k, r.l, r.s2, atoms, fc);
        r.f_sub = sf.modulus;
        r.phase_sub = sf.phase;
        const double den = std::sqrt(sf.sigma2) * std::sqrt(static_cast<double>(mad_reflection_epsilon(r.h, r.k, r.l)) * nop);
        r.e2 = den > 0.0 ? static_cast<float>(sf.modulus / den) : 0.0f;
        sum_e2 += static_cast<double>(r.e2) * r.e2;
    }
    const double mean = n > 0 ? sum_e2 / n : 0.0;
    if (!(mean > 0.0)) {
        write_listing(" The substructure gives no structure factor: no phases.");
        return false;
    }
    for (mad_reflection& r : m.reflections) r.e2 = static_cast<float>(std::sqrt(r.e2 * static_cast<double>(r.e2) / mean));
    return true;
}

dispersive_correlation dispersive_correlation_matrix(double s0, double sd, double sx, double sa) {
    const double k = 1.0 / std::sqrt(1.1025);  // 1/γ
    dispersive_correlation c;
    c.l12 = k * (s0 + sx) / std::sqrt(s0 * sa);
    c.l13 = k * sx / std::sqrt(s0 * sd);
    c.l23 = k * (sd + sx) / std::sqrt(sd * sa);
    // The closed form in the scattering powers; the constants are γ(γ² − 1),
    // γ³ − 2γ + 1, 2(γ − 1), γ − 1 and γ³ in single precision.
    const float first = static_cast<float>((s0 + sd) * 0.10762482988835131 + 2.0 * sx * 0.0576249361038208);
    const float second = static_cast<float>((s0 + sd) * 0.09999990463256836 + 2.0 * sx * 0.04999995231628418);
    const float numerator = static_cast<float>(s0 * sd * first - sx * sx * second);
    const double denominator = s0 * 1.1576248407363892 * sd * sa;
    c.closed_form = denominator != 0.0 ? numerator / denominator : 0.0;
    c.expanded = 1.0 - c.l12 * c.l12 - c.l13 * c.l13 - c.l23 * c.l23 + 2.0 * c.l12 * c.l13 * c.l23;
    std::array<double, 64> copy{};
    auto at = [](int i, int j) { return static_cast<std::size_t>((i - 1) + (j - 1) * MAD_MAX_MATRIX_ORDER); };
    const double lm[3][3] = {{1.0, c.l12, c.l13}, {c.l12, 1.0, c.l23}, {c.l13, c.l23, 1.0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) copy[at(i + 1, j + 1)] = lm[i][j];
    if (!mad_determinant(copy.data(), MAD_MAX_MATRIX_ORDER, 3, c.factorised)) c.factorised = 0.0;
    return c;
}

bool estimate_dispersive_phases(const element_list& species, dispersive_phase_counts& counts) {
    mad_state& m = mad_module();
    counts = dispersive_phase_counts{};
    const int w_rem = m.wavelength_list[0], w_dip = m.wavelength_list[1];
    if (w_rem < 1 || w_rem > 2 || w_dip < 1 || w_dip > 2) {
        write_listing(" The dispersive phases need the remote and the near-edge wavelength (1 and 2).");
        return false;
    }
    const int na = std::clamp(m.anomalous_species_count, 0, MAD_MAX_ANOMALOUS_SPECIES);
    // Scattering powers on the sin θ/λ grid.
    std::vector<double> pn(MAD_CURVE_POINTS), px(static_cast<std::size_t>(MAD_CURVE_POINTS) * MAD_MAX_ANOMALOUS_SPECIES),
        pd(px.size());
    for (int p = 1; p <= MAD_CURVE_POINTS; ++p) {
        const double s = 0.01 * (p - 1);
        for (int x = species.lower; x <= species.upper(); ++x) {
            const ELEMENT_TYPE& e = species(x);
            const double f0 = mad_form_factor(e, s * s);
            pn[static_cast<std::size_t>(p - 1)] += e.cell_count * f0 * f0;
            for (int j = 1; j <= na; ++j) {
                if (m.anomalous_keys[static_cast<std::size_t>(j - 1)] != e.table_index) continue;
                const double fp = m.dispersion_terms[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(w_dip - 1)];
                m.anomalous_atom_counts[static_cast<std::size_t>(j - 1)] = static_cast<int>(e.cell_count);
                px[mad_curve_index(p, j)] += e.cell_count * f0 * fp;
                pd[mad_curve_index(p, j)] += e.cell_count * fp * fp;
            }
        }
    }
    double bbar = 0.0;
    const int nl = std::clamp(m.wavelength_list_count, 1, MAD_MAX_WAVELENGTHS);
    for (int k = 0; k < nl; ++k)
        bbar += m.wilson_b[static_cast<std::size_t>(std::clamp(m.wavelength_list[static_cast<std::size_t>(k)], 1, MAD_MAX_WAVELENGTHS) - 1)];
    bbar /= nl;
    const double gamma_inv = 1.0 / std::sqrt(1.1025);
    constexpr float two_over = 18.583073f;
    m.largest_s2 = 0.0f;
    const std::size_t nref = m.reflections.size();
    for (auto& c : m.estimate_coefficients) c.assign(nref, 0.0f);
    for (auto& p : m.estimate_phases) p.assign(nref, 0);
    m.difference_true.assign(nref, 0.0f);
    m.difference_observed.assign(nref, 0.0f);
    std::size_t u = 0;
    for (mad_reflection& r : m.reflections) {
        if (r.h == 0 && r.k == 0 && r.l == 0) break;
        const double eps = mad_reflection_epsilon(r.h, r.k, r.l);
        const float e1 = w_rem == 1 ? r.r_dip : r.r_rem;
        const float e2 = w_dip == 1 ? r.r_dip : r.r_rem;
        const float e3 = r.e2;
        const double t = std::exp(-2.0 * bbar * r.s2);
        const double s0 = eps * t * sthl_curve_value(r.s2, pn, 1);
        double sd = 0.0, sx = 0.0;
        for (int j = 1; j <= na; ++j) {
            sd += sthl_curve_value(r.s2, pd, j);
            sx += sthl_curve_value(r.s2, px, j);
        }
        sd *= eps * t;
        sx *= eps * t;
        const double sa = s0 + sd + 2.0 * sx;
        if (!(s0 > 0.0) || !(sd > 0.0) || !(sa > 0.0)) {
            write_listing(fio::format("(' No scattering power for the dispersive phases at',3I5)", {r.h, r.k, r.l}));
            return false;
        }
        const dispersive_correlation corr = dispersive_correlation_matrix(s0, sd, sx, sa);
        if (corr.closed_form < 0.0) write_negative_determinant_line(corr);
        // L twice on the diagonal of a 6 × 6 matrix: its inverse holds L⁻¹ in the first block.
        std::array<double, 64> L{}, Q{};
        auto at = [](int i, int j) { return static_cast<std::size_t>((i - 1) + (j - 1) * MAD_MAX_MATRIX_ORDER); };
        const double lm[3][3] = {{1.0, corr.l12, corr.l13}, {corr.l12, 1.0, corr.l23}, {corr.l13, corr.l23, 1.0}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                L[at(i + 1, j + 1)] = lm[i][j];
                L[at(i + 4, j + 4)] = lm[i][j];
            }
        if (!mad_invert_matrix(L.data(), Q.data(), MAD_MAX_MATRIX_ORDER, 6)) {
            write_listing(fio::format("(' Singular correlation matrix at',3I5)", {r.h, r.k, r.l}));
            return false;
        }
        const float g12 = static_cast<float>(gamma_inv * Q[at(1, 2)]);
        const float g13 = static_cast<float>(gamma_inv * Q[at(1, 3)]);
        const float g23 = static_cast<float>(gamma_inv * Q[at(2, 3)]);
        if (static_cast<float>(Q[at(1, 3)] * Q[at(2, 3)]) > 0.0001f) ++counts.not_opposite;
        const float g = -2.0f * e3 * (e1 * g13 + e2 * g23);
        const float r1 = static_cast<float>(e1 * std::sqrt(s0) / std::sqrt(sa));
        const float r3 = static_cast<float>(e3 * std::sqrt(sd) / std::sqrt(sa));
        const float gsem = (e2 - r1) * two_over * r3;
        r.anomalous_phase = gsem >= 0.0f ? r.phase_sub : mad_opposite_phase(r.phase_sub);
        float weight = e3 != 0.0f ? mad_bessel_ratio(std::fabs(gsem)) : 0.0f;
        if (e1 < 0.1f) weight = 0.0f;
        r.weight = weight;
        // The two pair relations combined through the Bessel ratio.
        const float s_full = mad_inverse_bessel_ratio(mad_bessel_ratio(2.0f * g12 * e1 * e2) * mad_bessel_ratio(2.0f * g23 * e2 * e3)) -
                             2.0f * g13 * e1 * e3;
        const float q1 = -two_over * r1 * e2, q2 = -two_over * r3 * e2;
        const float q = mad_inverse_bessel_ratio(mad_bessel_ratio(q1) * mad_bessel_ratio(q2));
        const float s_sem = q - two_over * r1 * r3;
        const std::array<float, 4> coefficient{g, gsem, s_full, s_sem};
        for (std::size_t e = 0; e < 4; ++e) {
            m.estimate_coefficients[e][u] = coefficient[e];
            m.estimate_phases[e][u] = coefficient[e] >= 0.0f ? r.phase_sub : mad_opposite_phase(r.phase_sub);
        }
        const float scale_remote = static_cast<float>(std::sqrt(s0) / std::sqrt(sa));
        const float e1_true = u < m.model_e.size() ? m.model_e[u] : 0.0f;
        const float e2_true = u < m.model_e_disp.size() ? m.model_e_disp[u] : 0.0f;
        m.difference_true[u] = e2_true - e1_true * scale_remote;
        m.difference_observed[u] = e2 - r1;
        if (weight == 1.0f) {
            if (g >= 0.0f) ++counts.positive;
            else ++counts.negative;
        }
        if (m.known_structure == 1 && gsem > 1.4f && weight > 0.0f) {
            ++counts.listed;
            const auto model = [u](const std::vector<float>& v) { return u < v.size() ? v[u] : 0.0f; };
            dispersive_detail d;
            d.h = r.h;
            d.k = r.k;
            d.l = r.l;
            d.s2 = r.s2;
            d.f1 = w_rem == 1 ? r.f_dip : r.f_rem;
            d.f2 = w_dip == 1 ? r.f_dip : r.f_rem;
            d.f1_true = model(m.model_f);
            d.f2_true = model(m.model_f_disp);
            d.e1 = e1;
            d.e2 = e2;
            d.e1_true = e1_true;
            d.e2_true = e2_true;
            d.f_sub = r.f_sub;
            d.e_sub = e3;
            d.phase_true = r.phase;
            d.phase_true_dip = u < m.model_phase_disp.size() ? m.model_phase_disp[u] : 0;
            d.phase_sub = r.phase_sub;
            d.s0 = s0;
            d.sa = sa;
            d.sd = sd;
            d.sx = sx;
            d.g12 = g12;
            d.g13 = g13;
            d.g23 = g23;
            d.g = g;
            d.gsem = gsem;
            d.s_full = s_full;
            d.s_sem = s_sem;
            d.r1 = r1;
            d.r3 = r3;
            d.q1 = q1;
            d.q2 = q2;
            d.q = q;
            d.phase_g = m.estimate_phases[0][u];
            d.phase_gsem = m.estimate_phases[1][u];
            d.phase_s = m.estimate_phases[2][u];
            d.phase_ssem = m.estimate_phases[3][u];
            write_dispersive_detail_block(d);
        }
        m.largest_s2 = std::max(m.largest_s2, r.s2);
        ++u;
    }
    return true;
}

void phase_from_substructure(int& status) {
    status = 0;
    mad_state& m = mad_module();
    const element_list& species = current_crystal().job_species;
    if (m.reflections.empty() || m.anomalous_species_count < 1) {
        show_message("ERROR", " No two-wavelength data to phase: run normal on the MAD data first", MSG_ERROR);
        status = -1;
        return;
    }
    alloc_mad_arrays(1, MAD_REFLECTION_CAPACITY);
    for (mad_reflection& r : m.reflections) {
        r.weight = 0.0f;
        r.anomalous_phase = 0;
    }
    const bool first_remote = m.dispersion_terms[0][0] > m.dispersion_terms[0][1];
    m.wavelength_list[0] = first_remote ? 1 : 2;
    m.wavelength_list[1] = first_remote ? 2 : 1;
    write_listing(" SFCALC_PHASING");
    if (!substructure_structure_factors(species)) {
        status = -1;
        return;
    }
    const float overall_b = 0.5f * (m.wilson_b[0] + m.wilson_b[1]);
    int sf_status = 0;
    if (m.known_structure == 1) total_structure_factors(false, species, overall_b, sf_status);
    if (sf_status == 0) total_structure_factors(true, species, overall_b, sf_status);
    if (sf_status != 0) {
        status = -1;
        return;
    }
    write_substructure_table();
    dispersive_phase_counts counts;
    if (!estimate_dispersive_phases(species, counts)) {
        status = -1;
        return;
    }
    // Listing: the substructure and its phases.
    write_listing(fio::format("(/,'    h   k   l    Esub  phisub   Edip   Erem   phase  weight')", {}));
    int strong = 0, agree = 0;
    for (const mad_reflection& r : m.reflections) {
        if (r.weight >= 0.9f) {
            write_listing(fio::format("(3I4,F8.3,I6,2F7.3,I6,F8.3)",
                                      {r.h, r.k, r.l, r.e2, r.phase_sub, r.r_dip, r.r_rem, r.anomalous_phase, r.weight}));
            ++strong;
            if (m.known_structure == 1 && r.phase == r.anomalous_phase) ++agree;
        }
    }
    write_listing(fio::format("(/,I6,' phases with weight 0.9 or more;',I6,' relations listed,',I6,' + /',I6,' - ,',I6,' pairs not opposite')",
                              {strong, counts.listed, counts.positive, counts.negative, counts.not_opposite}));
    if (m.known_structure == 1 && strong > 0)
        write_listing(fio::format("(' of them',I6,' equal to the true phase')", {agree}));
    compare_with_known_structure(counts);
}

void store_remote_wavelength_data(int& status) {
    status = 0;
    mad_state& m = mad_module();
    const std::string name = m.file_stem + ".li6";
    write_listing("");
    write_listing(" " + std::string(80, '*'));
    write_listing(" " + name);
    write_listing(" Memorizzazione dei dati per la w.l. remota ");
    write_listing(" " + std::string(80, '*'));
    write_listing("");
    std::ifstream in;
    std::string why;
    if (!open_input_file(in, name, why)) {
        show_message("ERROR", " Open error, file is " + name + ". Reflections expected\n" + why, MSG_ERROR);
        status = -1;
        return;
    }
    const reflection_symmetry_fn symmetry = [](int h, int k, int l, int& restriction, float& s2) {
        std::int32_t hh = h, kk = k, ll = l, shift = 0, code = 1, sign = 1, rep = 0;
        float q2 = 0.0f;
        analyse_reflection_symmetry(1, hh, kk, ll, shift, code, sign, rep, q2);
        restriction = code;
        s2 = q2;
    };
    two_wavelength_data data;
    std::string message;
    if (!parse_two_wavelength_file(in, name, 0.0f, m.wavelength_count, symmetry, data, message)) {
        show_message("ERROR", message, MSG_ERROR);
        status = -1;
        return;
    }
    // The phases of the current set, kept by their packed indices.
    std::vector<std::int32_t> old_keys, new_keys;
    for (const mad_reflection& r : m.reflections) old_keys.push_back(mad_packed_key(r.h, r.k, r.l));
    for (const mad_reflection& r : data.reflections) new_keys.push_back(mad_packed_key(r.h, r.k, r.l));
    const std::vector<int> from = match_packed_indices(old_keys, new_keys);
    alloc_mad_arrays(1, MAD_REFLECTION_CAPACITY);
    std::fill(m.saved_phases.begin(), m.saved_phases.end(), 0);
    std::fill(m.saved_anomalous_phases.begin(), m.saved_anomalous_phases.end(), 0);
    std::fill(m.saved_weights.begin(), m.saved_weights.end(), 0.0f);
    for (std::size_t i = 0; i < m.reflections.size() && i < m.saved_phases.size(); ++i) {
        m.saved_phases[i] = m.reflections[i].phase;
        m.saved_anomalous_phases[i] = m.reflections[i].anomalous_phase;
        m.saved_weights[i] = m.reflections[i].weight;
    }
    const std::vector<mad_reflection> old = m.reflections;
    m.reflections = std::move(data.reflections);
    m.scale_k[0] = data.scale_k[0];
    m.scale_k[1] = data.scale_k[1];
    m.wilson_b[0] = data.wilson_b[0];
    m.wilson_b[1] = data.wilson_b[1];
    m.largest_s2 = data.largest_s2;
    m.resolution_limit = data.largest_s2 > 0.0f ? 0.5f / std::sqrt(data.largest_s2) : 0.0f;
    const int n = static_cast<int>(m.reflections.size());
    write_listing(fio::format("(/,8X,I7,'  input reflections')", {n}));
    write_listing(fio::format("(3X,3I4,'  maximum  h,k,l  values',/,8X,F7.4,'  maximum s**2 = (sin(theta)/lambda)**2',/,8X,F7.4,'  Angstrom resolution                  ')",
                              {data.largest_index[0], data.largest_index[1], data.largest_index[2], m.largest_s2,
                               m.resolution_limit}));
    const element_list& species = current_crystal().job_species;
    if (m.known_structure == 1) {
        int sf_status = 0;
        total_structure_factors(false, species, 0.5f * (m.wilson_b[0] + m.wilson_b[1]), sf_status);
        // Agreement of the true E with the remote R in shells of 100.
        double sx = 0.0, sy = 0.0;
        for (int i = 0; i < n; ++i) {
            sx += m.model_e[static_cast<std::size_t>(i)];
            sy += m.reflections[static_cast<std::size_t>(i)].r_rem;
        }
        const double k = sy > 0.0 ? sx / sy : 0.0;
        write_listing(fio::list_directed({" Correlazione tra E1vero e E1osservato (scalaEcEorem)", static_cast<float>(k)}));
        write_listing(" Corr.   R      |R|               resol1     resol2");
        for (int first = 0; first < n; first += 100) {
            const int last = std::min(n, first + 100);
            std::vector<float> x, y;
            double sd = 0.0, sad = 0.0, sxx = 0.0;
            for (int i = first; i < last; ++i) {
                const float xi = m.model_e[static_cast<std::size_t>(i)], yi = m.reflections[static_cast<std::size_t>(i)].r_rem;
                x.push_back(xi);
                y.push_back(yi);
                sd += xi - k * yi;
                sad += std::fabs(xi - k * yi);
                sxx += xi;
            }
            float c = 0.0f;
            correlation_coefficient(x.data(), y.data(), static_cast<int>(x.size()), c);
            auto resol = [&](int i) {
                const float s2 = m.reflections[static_cast<std::size_t>(i)].s2;
                return s2 > 0.0f ? 0.5f / std::sqrt(s2) : 0.0f;
            };
            write_listing(fio::format("(F7.4,2F7.1,2I6,2F9.4)",
                                      {c, static_cast<float>(sxx > 0.0 ? 100.0 * sd / sxx : 0.0),
                                       static_cast<float>(sxx > 0.0 ? 100.0 * sad / sxx : 0.0), first + 1, last,
                                       resol(std::max(first - 1, 0)), resol(last - 1)}));
        }
    }
    // The remote amplitudes and the anomalous phases into the job's arrays.
    riflessi_state& rf = riflessi_module();
    rf.refl_count = n;
    alloc_riflessi_arrays(1);
    std::vector<std::int32_t> codes;
    for (int k = 1; k <= n; ++k) {
        mad_reflection& r = m.reflections[static_cast<std::size_t>(k - 1)];
        const int o = from[static_cast<std::size_t>(k - 1)];
        r.anomalous_phase = o > 0 ? old[static_cast<std::size_t>(o - 1)].anomalous_phase : 0;
        r.weight = o > 0 ? old[static_cast<std::size_t>(o - 1)].weight : 0.0f;
        rf.refl_hkl_codes(k, 1) = r.h;
        rf.refl_hkl_codes(k, 2) = r.k;
        rf.refl_hkl_codes(k, 3) = r.l;
        rf.refl_hkl_codes(k, 4) = r.code1;
        rf.refl_hkl_codes(k, 5) = 32 * (r.anomalous_phase % 360) + r.restriction;
        for (int c = 1; c <= 4; ++c) rf.refl_intensities(k, c) = r.intensities[static_cast<std::size_t>(c - 1)];
        rf.refl_intensities(k, 5) = r.s2;
        rf.refl_multiplicity(k) = r.multiplicity;
        rf.refl_two_theta(k) = r.two_theta;
        rf.refl_e(k) = r.r_rem;
        rf.refl_f(k) = r.f_rem;
        rf.refl_aux1(k) = r.aux1;
        rf.refl_aux2(k) = k - 1 < static_cast<int>(m.model_f.size()) ? m.model_f[static_cast<std::size_t>(k - 1)] : 0.0f;
        rf.refl_restriction(k) = r.restriction;
        rf.refl_phase(k) = r.anomalous_phase;
        rf.refl_weight(k) = r.weight;
        rf.refl_key(k) = new_keys[static_cast<std::size_t>(k - 1)];
        codes.push_back(r.code1);
    }
    const std::vector<std::int32_t> words = pack_group_words(codes);
    for (int k = 1; k <= n; ++k) rf.refl_group_word(k) = words[static_cast<std::size_t>(k - 1)];
    rf.remote_wavelength_flag = 1;
    m.anomalous_data_flag = 1;
    write_listing(" " + std::string(80, '*'));
    write_listing("");
    // The largest indices of the new set (the list's index limits).
    for (int a = 0; a < 3; ++a) set_refl_param(5 + a, std::max(data.largest_index[static_cast<std::size_t>(a)], 0));
    delete_list(REFLECTIONS_LIST_TYPE);
    if (!create_reflection_list()) {
        show_message("ERROR", " The remote-wavelength reflections could not be stored", MSG_ERROR);
        status = -1;
        return;
    }
    // The phasing order: descending remote E. σ(F) and the group weights
    // from the intensities (E, F, keys and phase words are kept for remote
    // data), then each reflection's values, its group word with them, into
    // its record; the phasing table is read back in that order.
    for (int k = 1; k <= n; ++k) rf.refl_symmetry_word(k) = rf.refl_hkl_codes(k, 5);
    amplitudes_from_intensities();
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) order[static_cast<std::size_t>(k)] = k + 1;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rf.refl_e(a) > rf.refl_e(b); });
    {
        std::vector<float> e(static_cast<std::size_t>(n)), f(e.size()), aux(e.size());
        std::vector<std::int32_t> word(e.size()), key(e.size()), group(e.size());
        for (int k = 1; k <= n; ++k) {
            const std::size_t u = static_cast<std::size_t>(k - 1);
            e[u] = rf.refl_e(k);
            f[u] = rf.refl_f(k);
            aux[u] = rf.refl_aux1(k);
            word[u] = rf.refl_symmetry_word(k);
            key[u] = rf.refl_key(k);
            group[u] = rf.refl_group_word(k);
        }
        for (int i = 1; i <= n; ++i) {
            const std::size_t u = static_cast<std::size_t>(order[static_cast<std::size_t>(i - 1)] - 1);
            rf.refl_e(i) = e[u];
            rf.refl_f(i) = f[u];
            rf.refl_aux1(i) = aux[u];
            rf.refl_symmetry_word(i) = word[u];
            rf.refl_key(i) = key[u];
            rf.refl_group_word(i) = group[u];
        }
    }
    if (!update_reflection_list(67543) || !reflection_list_to_phasing_table()) {
        show_message("ERROR", " The remote-wavelength reflections could not be ordered for phasing", MSG_ERROR);
        status = -1;
        return;
    }
    // The anomalous phases and weights by index, in the phasing order.
    std::unordered_map<std::int32_t, const mad_reflection*> by_key;
    for (const mad_reflection& r : m.reflections) by_key.emplace(mad_packed_key(r.h, r.k, r.l), &r);
    for (int place = 1; place <= n; ++place) {
        const auto it = by_key.find(mad_packed_key(rf.refl_hkl_copy(1, place), rf.refl_hkl_copy(2, place), rf.refl_hkl_copy(3, place)));
        rf.refl_phase(place) = it == by_key.end() ? 0 : it->second->anomalous_phase;
        rf.refl_weight(place) = it == by_key.end() ? 0.0f : it->second->weight;
    }
}

}  // namespace zarn
