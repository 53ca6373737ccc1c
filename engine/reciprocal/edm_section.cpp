#include "reciprocal/edm_section.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <span>
#include <vector>

#include "base/bessel_ratio.h"
#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/sine_table.h"
#include "base/sorting_3x3.h"
#include "base/stat.h"
#include "crystal/atom_lists.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "reciprocal/completion_rbm.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/edm_cycle.h"
#include "reciprocal/edm_state.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/fourier_reports.h"
#include "reciprocal/fourier_stages.h"
#include "reciprocal/maincl.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_interpretation.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/phase_error.h"
#include "reciprocal/recycling_driver.h"
#include "reciprocal/recycling_state.h"
#include "store/list_store.h"
#include "store/model_lists.h"
#include "store/reflection_symmetry.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "structure/atom_labels.h"

namespace zarn {

namespace {

using fio::fmt_f;
using fio::fmt_i;

inline std::size_t ex(int i) { return static_cast<std::size_t>(i); }

/// The operators' rotated indices and phase shifts (in cycles) of h.
std::vector<std::array<double, 4>> edm_equivalents_of(int h, int k, int l) {
    const symmetry_area_type& sym = symmetry_area();
    const int nops = std::clamp(sym.op_count, 0, 24);
    std::vector<std::array<double, 4>> eq;
    const int hv[3] = {h, k, l};
    for (int j = 0; j < nops; ++j) {
        const auto& code = sym.op_codes[ex(j)];
        std::array<int, 3> hp{0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (int slot = 0; slot < 2; ++slot) {
                const int v = code[ex(2 * r + slot)];
                if (v != 0) hp[ex(std::abs(v) - 1)] += v > 0 ? hv[r] : -hv[r];
            }
        const auto& t = sym.op_shifts[ex(j)];
        eq.push_back({static_cast<double>(hp[0]), static_cast<double>(hp[1]), static_cast<double>(hp[2]),
                      h * static_cast<double>(t[0]) + k * static_cast<double>(t[1]) + l * static_cast<double>(t[2])});
    }
    if (nops == 0) eq.push_back({static_cast<double>(h), static_cast<double>(k), static_cast<double>(l), 0.0});
    return eq;
}

/// Scattering power of species s (1-based): Z for X-rays and electrons,
/// the scattering length for neutrons.
float edm_species_power(int s) {
    const element_list& sp = current_crystal().job_species;
    if (s < 1 || s > sp.size()) return 0.0f;
    const ELEMENT_TYPE& e = sp(sp.lower + s - 1);
    return job_radiation_type() == 1 ? e.neutron_b : static_cast<float>(e.atomic_number);
}

/// Phase comparison with the reference phases and the error histogram of
/// reflections 1..n (only for jobs with reference phases).
void edm_phase_error_report(int label, int n) {
    edm_state& e = edm_module();
    recycling_state& rs = recycling_module();
    if (e.reference_phases_known != 1 || n < 1) return;
    write_listing("");
    write_listing(std::string(24, ' ') + std::string(26, '-'));
    write_listing(std::string(25, ' ') + "Phase error distribution");
    write_listing(std::string(24, ' ') + std::string(26, '-'));
    phase_error_best_origin(label, e.hkl.data(), e.reference_phase_deg.data(), rs.model_phase_deg.data(), n, 0,
                            rs.fom_m.data(), 1);
    recycling_peaks_sized(e.weight_copy, n);
    std::vector<float> ref(ex(n)), cur(ex(n));
    for (int i = 0; i < n; ++i) {
        e.weight_copy[ex(i)] = rs.fom_m[ex(i)] >= 1.0e-5f ? rs.fom_m[ex(i)] : 0.0f;
        ref[ex(i)] = static_cast<float>(e.reference_phase_deg[ex(i)]);
        cur[ex(i)] = static_cast<float>(rs.model_phase_deg[ex(i)]);
    }
    print_error_histogram("   888     ", std::span<const float>(rs.fom_m.data(), ex(n)),
                          std::span<const std::int32_t>(e.hkl.data(), 3 * ex(n)), n, 0, ref, cur,
                          phase_error_module().best_origin_shift, std::span<const float>(e.weight_copy.data(), ex(n)),
                          10, 0.0f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Agreement of the E-map's peak model
// ---------------------------------------------------------------------------

void peak_phase_sums(const std::vector<std::array<double, 4>>& equivalents, int p, float& a, float& b) {
    a = 0.0f;
    b = 0.0f;
    const atomi_state& at = atomi_module();
    if (equivalents.empty() || p < 0 || p >= static_cast<int>(at.work_coords.size())) return;
    const float* table = sine_table().data();
    const auto& x = at.work_coords[ex(p)];
    double sa = 0.0, sb = 0.0;
    for (const auto& q : equivalents) {
        const double u = q[0] * x[0] + q[1] * x[1] + q[2] * x[2] + q[3];
        const double frac = u - std::trunc(u);
        const int qq = static_cast<int>(std::trunc(36000.0 * frac + 0.5));
        int e = qq + 1;
        if (e == 36001) e = 1;
        if (e <= 0) e += 36000;
        sb += table[e - 1];
        sa += table[e - 1 + 9000];
    }
    if (symmetry_area().centrosymmetric != 0) {
        a = static_cast<float>(2.0 * sa);
        b = 0.0f;
    } else {
        a = static_cast<float>(sa);
        b = static_cast<float>(sb);
    }
}

void emap_r_evaluation(int& status, int n, float& fc_fo_ratio, int mode) {
    recycling_state& rs = recycling_module();
    edm_state& e = edm_module();
    riflessi_state& rf = riflessi_module();
    const atomi_state& at = atomi_module();
    const element_list& species = current_crystal().job_species;
    const int S = species.size();
    const int radiation = job_radiation_type();
    const symmetry_area_type& sym = symmetry_area();
    const float L = sym.lattice_points > 0.0f ? sym.lattice_points : 1.0f;
    if (rs.recycling_stage == 1 && rs.recycling_cycle == 0) rs.intensity_scale = 1.0f;
    rs.recycling_r = 0.0f;
    const int nrefl = rf.refl_count;
    const int nphase = static_cast<int>(e.hkl.size() / 3);
    if (S < 1 || sym.op_count > 24) {
        write_listing("  *** error in the E-map agreement ***   no species in the cell content or more than 24 operators");
        status = -1;
        return;
    }
    std::vector<float> calc(ex(std::max(nrefl, 0)), 0.0f), obs(ex(std::max(nrefl, 0)), 0.0f);
    std::vector<char> ok(ex(std::max(nrefl, 0)), 0);
    for (int i = 1; i <= nrefl; ++i) obs[ex(i - 1)] = std::sqrt(std::max(rf.refl_intensities(i, 4), 0.0f));
    // Groups.
    for (int i = 1; i <= nrefl; ++i) {
        const int m = rf.refl_hkl_codes(i, 4);
        if (m < 0) engine_stop("  *** error in sftryy ***   negative size of a group of overlapping reflections", 1234);
        if (m == 0) continue;
        if (i + m - 1 > nrefl) {
            write_listing("  *** error in the E-map agreement ***   the group of reflection" + fmt_i(i, 6) + " (" +
                          std::to_string(m) + " members) runs past the last of the" + fmt_i(nrefl, 6) + " reflections");
            status = -1;
            return;
        }
        double sum = 0.0;
        for (int r = i; r < i + m; ++r) sum += rf.refl_multiplicity(r) * obs[ex(r - 1)];
        if (sum > 0.1)
            for (int r = i; r < i + m; ++r) ok[ex(r - 1)] = 1;
    }
    auto& index = recycling_peaks_sized(e.refl_table_index, nrefl);
    recycling_peaks_sized(rs.coef_weight, nphase);
    recycling_peaks_sized(rs.fom_m, nphase);
    recycling_peaks_sized(rs.map_coef, nrefl);
    recycling_peaks_sized(e.edm_work, nphase);
    recycling_peaks_sized(e.phasing_e_amp, nphase);
    recycling_peaks_sized(e.phasing_f_amp, nphase);
    recycling_peaks_sized(e.stol_squared, nphase);
    recycling_peaks_sized(e.refl_epsilon, nphase);
    recycling_peaks_sized(rs.model_phase_deg, nphase);
    // Structure factors.
    std::vector<float> f(ex(S));
    double Tf = 0.0, Tc = 0.0;
    for (int i = 1; i <= nrefl; ++i) {
        const int c = index[ex(i - 1)];
        if (c < 1 || c > nphase) continue;
        const int h = e.hkl[ex(3 * (c - 1))], k = e.hkl[ex(3 * (c - 1) + 1)], l = e.hkl[ex(3 * (c - 1) + 2)];
        rf.refl_intensities(i, 3) = 0.0f;
        const auto eq = edm_equivalents_of(h, k, l);
        const float s = e.stol_squared[ex(c - 1)];
        scattering_factors(f, species, s, radiation);
        double A = 0.0, B = 0.0;
        int previous = 0;
        for (int p = 0; p < at.work_atom_count; ++p) {
            const std::int32_t code = at.work_element_code[ex(p)];
            if (code == 0) continue;
            int sigma = S;
            if (mode == 2) {
                if (code >= 1 && code <= 99)
                    sigma = code;
                else if (code >= 100 || code <= -100)
                    sigma = std::abs(code) / 100;
                else
                    sigma = previous;
                if (sigma < 1 || sigma > S) {
                    write_listing("  *** error in the E-map agreement ***   peak" + fmt_i(p + 1, 5) +
                                  " has the species code" + fmt_i(code, 7) + ", outside the" + fmt_i(S, 3) +
                                  " species of the cell content");
                    status = -1;
                    return;
                }
                previous = sigma;
            }
            const auto& w = at.work_coords[ex(p)];
            const double ap = L * w[4] * std::exp(-at.work_b[ex(p)] * s) * f[ex(sigma - 1)];
            float cp = 0.0f, sp = 0.0f;
            peak_phase_sums(eq, p, cp, sp);
            A += ap * cp;
            B += ap * sp;
        }
        float F = 0.0f;
        int phase = 0;
        if (A * A + B * B > 1.0e-6) {
            F = static_cast<float>(std::sqrt(A * A + B * B));
            const float phi = static_cast<float>(std::atan2(B, A)) * RAD_TO_DEG + 360.0f;
            phase = static_cast<int>(std::trunc(phi + 0.5f)) % 360;
        }
        calc[ex(i - 1)] = F;
        rs.coef_weight[ex(c - 1)] = F;
        rs.model_phase_deg[ex(c - 1)] = phase;
        Tf += e.phasing_f_amp[ex(c - 1)];
        Tc += F;
    }
    // Partition.
    double sum_fc = 0.0, sum_fo = 0.0;
    for (int i = 1; i <= nrefl; ++i) {
        const int m = rf.refl_hkl_codes(i, 4);
        if (m < 1) continue;
        const float Iobs = std::max(rf.refl_intensities(i, 1), 0.0f);
        double Icalc = 0.0;
        if (m == 1) {
            const float M = static_cast<float>(std::max(rf.refl_multiplicity(i), 1));
            Icalc = M * calc[ex(i - 1)] * calc[ex(i - 1)];
            obs[ex(i - 1)] = std::sqrt(Iobs / M);
        } else {
            double sumM = 0.0;
            for (int r = i; r < i + m; ++r) {
                Icalc += rf.refl_multiplicity(r) * static_cast<double>(calc[ex(r - 1)]) * calc[ex(r - 1)];
                sumM += rf.refl_multiplicity(r);
            }
            for (int r = i; r < i + m; ++r)
                obs[ex(r - 1)] = Icalc < 0.001 ? static_cast<float>(std::sqrt(Iobs / std::max(sumM, 1.0)))
                                               : static_cast<float>(std::sqrt(Iobs * calc[ex(r - 1)] * calc[ex(r - 1)] / Icalc));
        }
        rf.refl_intensities(i, 3) = static_cast<float>(Icalc);
        for (int r = i; r < i + m; ++r) {
            sum_fc += calc[ex(r - 1)];
            sum_fo += obs[ex(r - 1)];
        }
    }
    std::vector<float> obs_by_index(ex(nphase), 0.0f);
    for (int i = 1; i <= nrefl; ++i) {
        const int c = index[ex(i - 1)];
        if (c >= 1 && c <= nphase) obs_by_index[ex(c - 1)] = obs[ex(i - 1)];
    }
    if (sum_fc < 1.0e-4) {
        write_listing("  *** error in sftryy ***   Sum(Fc) =" + fmt_f(sum_fc, 10, 4) + "  Probably all peaks are ghosts");
        status = -1;
        fc_fo_ratio = Tc > 0.0 ? static_cast<float>(Tf / Tc) : 0.0f;
        return;
    }
    // Agreement (no usable group: R = 100 %).
    const double kk = sum_fo > 0.0 ? sum_fc / sum_fo : 1.0;
    double num = 0.0, den = 0.0;
    for (int i = 0; i < nrefl; ++i)
        if (ok[ex(i)]) {
            num += std::fabs(obs[ex(i)] - calc[ex(i)] / kk);
            den += obs[ex(i)];
        }
    const float R = den > 0.0 ? static_cast<float>(num / den) : 1.0f;
    rs.recycling_r = R;
    fc_fo_ratio = den > 0.0 ? static_cast<float>(sum_fc / den) : 0.0f;
    // Difference coefficients.
    for (int i = 1; i <= nrefl; ++i)
        if (index[ex(i - 1)] != 0) rs.map_coef[ex(i - 1)] = static_cast<float>(2.0 * obs[ex(i - 1)] - calc[ex(i - 1)] / kk);
    // Weights (phasing indices 1..n whose list entry at the same place links somewhere).
    const int nw = std::min({n, nphase, nrefl});
    double so = 0.0, sc = 0.0;
    for (int c = 1; c <= nw; ++c)
        if (index[ex(c - 1)] != 0) {
            so += obs_by_index[ex(c - 1)];
            sc += rs.coef_weight[ex(c - 1)];
        }
    if (so > 0.0 && sc > 0.0) {
        const double k2 = so / sc;
        const float ob = job_overall_b();
        for (int c = 1; c <= nw; ++c) {
            if (index[ex(c - 1)] == 0) continue;
            const float s = e.stol_squared[ex(c - 1)];
            scattering_factors(f, species, s, radiation);
            double sigma = 0.0;
            for (int q = 0; q < S; ++q) sigma += species(species.lower + q).cell_count * static_cast<double>(f[ex(q)]) * f[ex(q)];
            const double eps = e.refl_epsilon[ex(c - 1)] > 0.0f ? e.refl_epsilon[ex(c - 1)] : 1.0f;
            const double d = eps * std::sqrt(std::max(0.0, std::exp(-2.0 * ob * s) * sigma));
            if (!(d > 0.0)) {
                e.edm_work[ex(c - 1)] = 0.0f;
                rs.fom_m[ex(c - 1)] = 0.0f;
                continue;
            }
            const double Eo = obs_by_index[ex(c - 1)] / d / k2;
            const float X = static_cast<float>(0.5 * Eo * rs.coef_weight[ex(c - 1)] / (0.33 * d));
            e.edm_work[ex(c - 1)] = X;
            rs.fom_m[ex(c - 1)] = bessel_i1_i0_ratio(X);
            switch (e.emap_coef_type) {
                case 0: e.phasing_e_amp[ex(c - 1)] = static_cast<float>(2.0 * obs_by_index[ex(c - 1)] / k2 - rs.coef_weight[ex(c - 1)]); break;
                case 1: e.phasing_e_amp[ex(c - 1)] = static_cast<float>(Eo); break;
                case 2: e.phasing_e_amp[ex(c - 1)] = static_cast<float>(2.0 * Eo - rs.coef_weight[ex(c - 1)] / d); break;
                default: break;
            }
        }
    }
    // The table.
    const std::string row_tail = fmt_f(100.0f * R, 7, 2) + "%" + fmt_i(at.work_atom_count, 9) + std::string(8, ' ') + fmt_i(n, 9);
    if (e.emap_cycle == 0) {
        write_listing("");
        write_listing("");
        write_listing(std::string(8, ' ') + "E-map results:  R(f)    Nr. of atoms    Nr. of refl.");
        write_listing("");
        write_listing(std::string(21, ' ') + row_tail);
    } else {
        if (e.reference_phases_known == 1 || e.emap_cycle == 1) {
            write_listing("");
            write_listing("");
            write_listing(std::string(8, ' ') + "Fourier cycle   R(f)    Nr. of atoms    Nr. of refl.");
            write_listing("");
        }
        write_listing(std::string(7, ' ') + fmt_i(e.emap_cycle, 8) + std::string(6, ' ') + row_tail);
    }
    write_listing("");
    rs.best_r = R;
    if (e.final_pass_flag == 1) {
        call_stage(fourier_stage_hooks().write_model_files, "The model files", 0);
        e.edm_only = 1;
    }
}


// ---------------------------------------------------------------------------
// Interpretation steps
// ---------------------------------------------------------------------------

namespace {

/// The common content count: the cut-off peak f of peaks 1..N (limit_sum:
/// no peak adds once the sum passed the content).
int edm_cut_off_peak(int N, bool limit_sum) {
    int f = N;
    if (N >= 1) recycling_filling_cut(atomi_module(), N, recycling_module().content_atom_count, limit_sum, f);
    return f;
}


}  // namespace

void emap_cycle_step(int& cycle, int n) {
    recycling_state& rs = recycling_module();
    edm_state& e = edm_module();
    atomi_state& at = atomi_module();
    const element_list& sp = current_crystal().job_species;
    const int S = sp.size();
    const int radiation = job_radiation_type();
    const int N = std::clamp(std::min(at.work_atom_count, map_peak_list_module().peak_table_limit), 0,
                             static_cast<int>(at.work_coords.size()));
    at.work_atom_count = N;
    if (cycle == 1) rs.best_r = 1.0f;
    // Plain species positions become codes.
    for (int i = 0; i < N; ++i) {
        std::int32_t& c = at.work_element_code[ex(i)];
        if (c != 0 && std::abs(c) < 100) c *= 100;
    }
    rs.content_atom_count = recycling_content_atoms();
    prepare_weighted_peaks(at, N, S);
    auto& saved_code = rs.saved_peak_species;
    auto& saved_occ = rs.saved_peak_occupancy;
    auto& signed_h = rs.signed_peak_height;
    auto& ratio = rs.height_ratio;
    auto& weight = rs.recycle_weight;
    auto& weight_prev = rs.recycle_weight_prev;
    const int f = edm_cut_off_peak(N, false);
    const float hf = N >= 1 && f >= 1 ? at.work_coords[ex(f - 1)][3] : 0.0f;
    for (int i = 0; i < N; ++i)
        weight[ex(i)] = (i + 1 > f && at.work_element_code[ex(i)] != 0 && hf > 0.0f)
                            ? 0.667f * at.work_coords[ex(i)][3] / hf
                            : 1.0f;
    int last_species = 0;
    for (int i = 0; i < N; ++i)
        if (at.work_element_code[ex(i)] != 0) last_species = at.work_element_code[ex(i)] / 100;
    const int first_species = N >= 1 ? at.work_element_code[0] / 100 : 0;
    const float pa = radiation == 1 ? edm_species_power(1) : edm_species_power(last_species);
    const float pb = radiation == 1 ? edm_species_power(S) : edm_species_power(first_species);
    const float t = 0.667f * (pb != 0.0f ? pa / pb : 1.0f);
    const int print_level = job_print_level();
    peak_height_weighting pw;
    pw.threshold = t;
    pw.last_power = edm_species_power(S);
    pw.species_count = S;
    pw.hold = e.known_fragment_atoms != 0 && cycle == 2;
    pw.keep_occupancy = rs.coef_type == 3 && cycle <= 1;
    pw.reject_below = radiation == 0 ? 1.0f : (radiation == 1 ? 0.1f : -1.0f);
    weigh_peaks_by_height(at, N, pw, ratio, weight, weight_prev, [&](int i, float r, float m, float v) {
        if (radiation == 0 && print_level > 2)
            write_listing(" atom " + fmt_i(i + 1, 3) + " rejected" + fmt_f(saved_occ[ex(i)], 10, 5) +
                          fmt_f(at.work_coords[ex(i)][3], 10, 5) + fmt_f(m, 10, 5) + fmt_f(r, 10, 5) + fmt_f(t, 10, 5) +
                          fmt_f(v, 10, 5));
    });
    int status = 0;
    float ratio_fc = 0.0f;
    emap_r_evaluation(status, n, ratio_fc, e.emap_r_mode);
    if (e.edm_only == 1) return;
    if (status < 0) {
        cycle = -1;
        return;
    }
    for (int i = 0; i < N; ++i) {
        at.work_coords[ex(i)][3] = signed_h[ex(i)] != 0.0f ? signed_h[ex(i)] : at.work_coords[ex(i)][3];
        at.work_coords[ex(i)][4] = saved_occ[ex(i)];
        if (saved_code[ex(i)] != 0 && at.work_element_code[ex(i)] != 0) at.work_element_code[ex(i)] = saved_code[ex(i)];
    }
    rs.recycling_cycle = cycle;
    label_atoms_by_species(1, N);
    store_current_atoms(N, 1);
    save_atom_set_copy();
    if (e.emap_cycle == e.emap_cycle_limit)
        e.cycle_limit_stop = 1;
    else
        call_stage(fourier_stage_hooks().put_r_cycle_rows, "The R rows", rs.set_requested, cycle, 1);
    rs.best_r = rs.recycling_r;
}

void emap_final_pass(int cycle, int n) {
    recycling_state& rs = recycling_module();
    edm_state& e = edm_module();
    atomi_state& at = atomi_module();
    const element_list& sp = current_crystal().job_species;
    const int radiation = job_radiation_type();
    const int N = std::clamp(at.work_atom_count, 0, static_cast<int>(at.work_coords.size()));
    bool hydrogen = false;
    for (int s = sp.lower; s <= sp.upper(); ++s)
        if (sp(s).atomic_number == 1) hydrogen = true;
    const int M0 = hydrogen && radiation == 0 ? 2 : 1;
    rs.content_atom_count = recycling_content_atoms();
    for (int i = 0; i < N; ++i) {
        if (rs.recycling_stage >= 1) at.work_element_code[ex(i)] = 100 * M0 + 1;
        if (radiation == 1) at.work_coords[ex(i)][3] = std::fabs(at.work_coords[ex(i)][3]);
    }
    const int f = edm_cut_off_peak(N, true);
    std::vector<float> P;
    assign_species_by_peak_sign(f, P);
    auto power = [&](int s) { return s >= 1 && s <= static_cast<int>(P.size()) ? P[ex(s - 1)] : 0.0f; };
    const float T = power(M0);
    // Reference matching.
    if (rs.recycling_stage != 1) {
        int count = 0, set = 0, flag = 0;
        rs.reference_atom_count = load_saved_atom_set(count, set, flag) ? count : 0;
        std::vector<float> new_b(ex(N), rs.recycling_default_b);
        recycling_match_reference(at, N, new_b, true);
        for (int i = 0; i < N; ++i) at.work_b[ex(i)] = new_b[ex(i)];
    }
    float b = 0.0f;
    int kf = 0;
    if (f >= 1 && f <= N) {
        kf = std::abs(at.work_element_code[ex(f - 1)]) / 100;
        double hs = at.work_coords[ex(f - 1)][3];
        float a = 1.0f;
        for (int j = f - 1; j >= 1 && a <= 2.5f; --j)
            if (std::abs(at.work_element_code[ex(j - 1)]) / 100 == kf) {
                hs += at.work_coords[ex(j - 1)][3];
                a += 1.0f;
            }
        b = hs != 0.0 ? static_cast<float>(a / hs) : 0.0f;
    }
    // Weak peaks.
    auto& saved_code = recycling_peaks_sized(rs.saved_peak_species, N);
    auto& saved_occ = recycling_peaks_sized(rs.saved_peak_occupancy, N);
    const float rho = std::cbrt(std::clamp(rs.recycling_r, 0.0f, 1.0f));
    const int print_level = job_print_level();
    for (int i = 1; i <= N; ++i) {
        std::int32_t& code = at.work_element_code[ex(i - 1)];
        saved_code[ex(i - 1)] = code;
        saved_occ[ex(i - 1)] = at.work_coords[ex(i - 1)][4];
        if (code == 0) continue;
        float v = 1.0f;
        bool rejected = false;
        if (i > f) {
            v = b * at.work_coords[ex(i - 1)][3] * rho;
            const float x = v * power(kf);
            if (radiation == 0)
                rejected = x < 1.0f || x < 0.25f * T;
            else if (radiation == 1)
                rejected = x < 0.1f;
        }
        const float before = at.work_coords[ex(i - 1)][4];
        at.work_coords[ex(i - 1)][4] *= v;
        const int species = std::abs(code) / 100;
        code = rejected ? 0 : species;
        if (print_level >= 2) {
            std::string symbol = "      ";
            if (!rejected && species >= 1 && species <= sp.size())
                symbol = "  " + (sp(sp.lower + species - 1).symbol_text() + "  ").substr(0, 2) + "  ";
            write_listing(fmt_i(i, 4) + ")" + symbol + fmt_f(at.work_coords[ex(i - 1)][3], 8, 1) + fmt_f(1.0, 10, 3) +
                          fmt_f(b, 10, 3) + fmt_f(100.0f * rs.recycling_r, 10, 3) + fmt_f(0.33333334, 10, 3) +
                          fmt_f(v, 10, 8) + fmt_f(before, 6, 2) + fmt_f(at.work_coords[ex(i - 1)][4], 8, 4) +
                          fmt_f(v, 8, 4));
        }
    }
    if (rs.recycling_stage <= 6) {
        if (rs.recycling_stage < 2 && N >= 1) {
            const int s1 = at.work_element_code[0];
            float hr = at.work_coords[0][3], br = at.work_b[0];
            for (int i = 1; i < N; ++i) {
                const int c = at.work_element_code[ex(i)];
                if (c == 0) continue;
                if (c == s1) {
                    hr = at.work_coords[ex(i)][3];
                    br = at.work_b[ex(i)];
                } else if (at.work_coords[ex(i)][3] > 0.0f && hr > 0.0f) {
                    at.work_b[ex(i)] = br + 2.0f * std::sqrt(hr / at.work_coords[ex(i)][3]);
                }
            }
        }
        if (rs.recycling_quiet == 0 && (cycle == 1 || rs.recycling_stage == 1)) rs.intensity_scale = 1.0f;
        int status = 0;
        float ratio_fc = 0.0f;
        emap_r_evaluation(status, n, ratio_fc, 2);
    }
    for (int i = 0; i < N; ++i) {
        at.work_coords[ex(i)][4] = saved_occ[ex(i)];
        std::int32_t& code = at.work_element_code[ex(i)];
        if (code == 0) continue;
        const std::int32_t saved = saved_code[ex(i)];
        code = 100 * code + saved % 100;
        if (saved < 1) code = -std::abs(code);
    }
    job_print_level() = 1;
    label_peaks_with_maincl(4, 1);
    if (maincl_module().status < 0) return;  // the caller ends the section in error
    label_atoms_by_species(1, N);
    if (!at.work_bond_pairs.empty()) at.work_bond_pairs[0] = -1;
    store_current_atoms(N, 1);
    save_atom_set_copy();
    rs.recycling_cycle = cycle;
    call_stage(fourier_stage_hooks().put_r_cycle_rows, "The R rows", rs.set_requested, rs.recycling_stage, 2);
    const int nw = std::min(n, static_cast<int>(std::min(e.edm_work.size(), rs.fom_m.size())));
    for (int i = 0; i < nw; ++i) {
        const float w = bessel_i1_i0_ratio(e.edm_work[ex(i)]);
        rs.fom_m[ex(i)] = w < 0.1f ? 0.0f : w;
    }
}

// ---------------------------------------------------------------------------
// Reflection choice
// ---------------------------------------------------------------------------

std::vector<float> reflection_choice_targets(int asym_atoms, int nrefl_phased, int nrefl, int choice_pass) {
    const float N = static_cast<float>(asym_atoms), M = static_cast<float>(nrefl_phased), R = static_cast<float>(nrefl);
    std::vector<float> t;
    if (asym_atoms <= 2) {
        for (int c = 1; c <= 6; ++c) t.push_back(std::max(0.75f * M, 18.0f + 2.0f * c));
    } else {
        const float first[4] = {11.0f * 0.45f, 12.0f * 0.5f, 13.0f * 0.55f, 14.0f * 0.6f};
        const float later[4] = {12.0f * 0.6f, 12.5f * 0.65f, 13.5f * 0.75f, 14.5f * 0.8f};
        const float lo[4] = {0.5f, 0.7f, 0.9f, 1.1f}, hi[4] = {1.1f, 1.3f, 1.5f, 1.7f};
        for (int c = 0; c < 4; ++c) {
            float v = (choice_pass <= 1 ? first[c] : later[c]) * N;
            v = std::max(v, M * lo[c]);
            v = std::min(v, M * hi[c]);
            t.push_back(std::min(v, R));
        }
    }
    t.push_back(t.back());
    return t;
}

namespace {

/// Synthesis of the weighted map, squared on request, and its peaks.
void edm_choice_map(float* map, int n, int& status) {
    edm_state& e = edm_module();
    recycling_state& rs = recycling_module();
    compute_density_grid(e.hkl.data(), e.phasing_e_amp.data(), rs.model_phase_deg.data(), rs.fom_m.data(), n, false, map,
                         rs.coef_weight.data(), e.edm_work.data());
    if (e.square_map == 1) {
        const auto& g = map_density_module().grid_points;
        const std::size_t points = static_cast<std::size_t>(g[0]) * g[1] * g[2];
        for (std::size_t i = 0; i < points; ++i) map[i] = map[i] >= 1.0e-8f ? map[i] * map[i] : 0.0f;
    }
    int out_nrefl = 0;
    find_map_peaks(map, status, out_nrefl);
}

/// Keeps the weights of the reflections ranked in the first k by edm_work
/// (threshold at least 0.5; ties keep their weight).
void edm_keep_best_weights(int n, int k) {
    edm_state& e = edm_module();
    recycling_state& rs = recycling_module();
    std::vector<float> sorted(e.edm_work.begin(), e.edm_work.begin() + n);
    std::sort(sorted.begin(), sorted.end(), std::greater<float>());
    const float t = std::max(k >= 1 && k <= n ? sorted[ex(k - 1)] : 0.5f, 0.5f);
    for (int i = 0; i < n; ++i)
        if (e.edm_work[ex(i)] < t) rs.fom_m[ex(i)] = 0.0f;
}

void edm_interpretation_banner() {
    write_listing("");
    write_listing(std::string(18, ' ') + std::string(39, '*'));
    write_listing(std::string(18, ' ') + "*        E-map  interpretation        *");
    write_listing(std::string(18, ' ') + std::string(39, '*'));
}

}  // namespace

void sceltaref(int& refl_count, int& status, float* map, int choice_pass) {
    recycling_state& rs = recycling_module();
    edm_state& e = edm_module();
    atomi_state& at = atomi_module();
    // Entry.
    rs.intensity_scale = 1.0f;
    rs.recycling_r = 1.0f;
    rs.recycling_stage = 0;
    rs.recycling_quiet = 0;
    e.choice_cycles_done = 0;
    e.choice_nrefl_start = refl_count = e.nrefl_total;
    int n = e.nrefl_total;
    map_peak_list_state& pl = map_peak_list_module();
    if (e.edm_mode == 1) pl.peak_table_limit = 500;
    float ob = job_overall_b();
    if (job_overall_scale() < 0.0f) ob = 3.0f;
    if (ob < 0.0f) ob = 0.1f;
    for (int i = 0; i < std::min({e.asym_atoms, pl.peak_table_limit, static_cast<int>(at.work_b.size())}); ++i) {
        if (ex(i) < at.work_fragment.size()) at.work_fragment[ex(i)] = 0;
        at.work_b[ex(i)] = ob;
    }
    rs.recycling_default_b = ob;
    // Plan.
    e.cycle_refl_target = reflection_choice_targets(e.asym_atoms, rs.nrefl_phased, e.nrefl_total, choice_pass);
    const int C = static_cast<int>(e.cycle_refl_target.size()) - 1;
    e.choice_cycles = C;
    if (e.cycle_refl_target[0] > static_cast<float>(n)) e.cycle_refl_target[0] = static_cast<float>(n);
    // Start map on every reflection.
    for (int i = 0; i < n; ++i) {
        float& w = rs.fom_m[ex(i)];
        if (rs.phase_source == 0 ? w < 0.2f : w < 0.0f) w = 0.0f;
    }
    edm_choice_map(map, n, status);
    n = e.nrefl_total;
    if (status < 0 || e.edm_only == 1) return;
    // The start map's interpretation.
    {
        const int N = at.work_atom_count;
        auto& signed_h = recycling_peaks_sized(rs.signed_peak_height, N);
        for (int i = 0; i < N; ++i) signed_h[ex(i)] = at.work_coords[ex(i)][3];
        label_peaks_with_maincl(1, job_print_level());
        if (maincl_module().status < 0) return void(status = -1);  // the labelling ended in error
        auto& lab = maincl_module().izpk;
        if (static_cast<int>(lab.size()) < N) lab.resize(ex(N), 0);
        for (int i = 0; i < N; ++i)
            if (at.work_element_code[ex(i)] == 0) lab[ex(i)] = -99999;
        edm_interpretation_banner();
        rs.recycling_cycle = 0;
        e.emap_cycle = 0;
        report_emap_peaks(0);
        store_current_atoms(at.work_atom_count, 1);
        save_atom_set_copy();
        call_stage(fourier_stage_hooks().write_model_files, "The model files", 0);
        if (e.edm_only == 1) return;
        int cycle = 1;
        emap_cycle_step(cycle, n);
        e.final_pass_flag = 0;
        e.edm_only = 0;
    }
    // Cycles: a failed evaluation ends the cycles (no repeat without bound).
    for (int c = 1; c <= C; ++c) {
        e.emap_cycle = c;
        const float target = std::min(static_cast<float>(n), e.cycle_refl_target[ex(c - 1)]);
        if (n < static_cast<int>(std::floor(e.cycle_refl_target[ex(c)]))) {
            for (int i = n; i < e.choice_nrefl_start; ++i) {
                rs.fom_m[ex(i)] = 0.0f;
                e.edm_work[ex(i)] = 0.0f;
            }
            n = e.choice_nrefl_start;
        }
        int k = std::min(static_cast<int>(std::floor(target)), n);
        if (k < 2) {
            fio::write_line(fio::console_unit, " PROBLEMINO...in sceltaref, ncond1" + fio::fmt_i(std::max(1, k), 6));
            k = 1;
        }
        edm_keep_best_weights(n, k);
        edm_phase_error_report(c, n);
        edm_choice_map(map, n, status);
        if (status != 0) return;
        report_emap_peaks(0);
        rs.recycling_stage = c;
        int cycle = c;
        emap_cycle_step(cycle, n);
        if (e.cycle_limit_stop == 1) {
            e.edm_only = 1;
            return;
        }
        if (cycle < 0) break;
    }
    // Final passes.
    e.choice_cycles_done = 1;
    if (e.skip_final_passes != 0 || choice_pass <= 0) return;
    e.final_passes_started = 1;
    for (int p = 1; p <= 2; ++p) {
        rs.recycling_stage = p;
        e.emap_cycle += 1;
        const int k = std::min(e.edm_mode == 1 ? 2 * rs.nrefl_phased : std::max(n / 2, rs.nrefl_phased), n);
        edm_keep_best_weights(n, k);
        edm_choice_map(map, n, status);
        if (status != 0) return;
        report_emap_peaks(0);
        if (p == 2) e.final_pass_flag = 1;
        emap_final_pass(C + 1, n);
        if (maincl_module().status < 0) return void(status = -1);  // the labelling ended in error
        store_current_atoms(at.work_atom_count, 1);
        save_atom_set_copy();
        edm_phase_error_report(1000 * rs.recycling_stage + 444, n);
        edm_phase_error_report(1000 * rs.recycling_stage + 444, std::min(rs.nrefl_phased, n));
        rs.recycling_stage += 1;
        if (e.emap_cycle == e.emap_cycle_limit) {
            e.final_limit_stop = 1;
            e.edm_only = 1;
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// The section
// ---------------------------------------------------------------------------

namespace {

/// The phasing-table arrays of the density modification from the job's
/// phasing order, and the link from every list reflection to its entry.
void edm_load_phasing_arrays() {
    edm_state& e = edm_module();
    recycling_state& rs = recycling_module();
    riflessi_state& rf = riflessi_module();
    const int n = std::max(rf.refl_count, 0);
    e.hkl.assign(ex(3 * n), 0);
    e.phasing_e_amp.assign(ex(n), 0.0f);
    e.phasing_f_amp.assign(ex(n), 0.0f);
    e.e_status.assign(ex(n), 0.0f);
    e.phase_restriction.assign(ex(n), 1);
    e.stol_squared.assign(ex(n), 0.0f);
    e.reference_phase_deg.assign(ex(n), 0);
    e.refl_epsilon.assign(ex(n), 1.0f);
    e.edm_work.assign(ex(n), 0.0f);
    e.weight_copy.assign(ex(n), 0.0f);
    e.refl_table_index.assign(ex(n), 0);
    size_recycling_arrays(std::max(n, static_cast<int>(rs.fo_amp.size())), static_cast<int>(rs.signed_peak_height.size()));
    for (int c = 1; c <= n; ++c) {
        const int h = rf.refl_hkl_copy(1, c), k = rf.refl_hkl_copy(2, c), l = rf.refl_hkl_copy(3, c);
        e.hkl[ex(3 * (c - 1))] = h;
        e.hkl[ex(3 * (c - 1) + 1)] = k;
        e.hkl[ex(3 * (c - 1) + 2)] = l;
        e.phasing_e_amp[ex(c - 1)] = rf.phasing_e(c);
        e.phasing_f_amp[ex(c - 1)] = rf.phasing_f(c);
        e.e_status[ex(c - 1)] = rf.refl_aux1(c);
        e.phase_restriction[ex(c - 1)] = rf.refl_restriction(c);
        e.stol_squared[ex(c - 1)] = rf.phasing_resolution(c);
        e.reference_phase_deg[ex(c - 1)] = rf.refl_phase(c);
        float eps = 1.0f;
        std::int32_t mult = 1;
        reflection_epsilon({h, k, l}, eps, mult);
        e.refl_epsilon[ex(c - 1)] = eps;
        // The phasing place c holds list record src.
        const int src = static_cast<int>(std::lround(rf.phasing_table(15, c)));
        if (src >= 1 && src <= n) e.refl_table_index[ex(src - 1)] = c;
    }
}

}  // namespace

void edm_section(int set_number, int& status) {
    recycling_state& rs = recycling_module();
    edm_state& e = edm_module();
    atomi_state& at = atomi_module();
    const element_list& sp = current_crystal().job_species;
    const int radiation = job_radiation_type();
    map_peak_list_module().prescribed_count = 0;
    rs.content_atom_count = atoms_per_asymmetric_unit(sp, current_general_multiplicity(), radiation == 0);
    if (radiation == 1)
        for (int s = sp.lower; s <= sp.upper(); ++s)
            if (sp(s).neutron_b < 0.0f) {
                show_message("ERROR",
                             "EDM cannot be applied to neutron data in case of crystal structures with negative "
                             "scattering factor atom(s)",
                             MSG_ERROR);
                status = -1;
                return;
            }
    if (list_address(37) <= 0) {
        show_message("ERROR", "No counts in direct acces file", MSG_ERROR);
        status = -1;
        return;
    }
    // The list's reflections (groups) and the phasing table.
    const int phased = rs.nrefl_phased;
    const std::vector<std::int32_t> phases_in(rs.model_phase_deg.begin(), rs.model_phase_deg.end());
    const std::vector<float> weights_in(rs.fom_m.begin(), rs.fom_m.end());
    int s = 0;
    if (!reflection_list_to_arrays()) s = -1;
    if (s == 0) prepare_edm_reflection_arrays(s);
    if (s < 0) {
        write_listing(" *** error *** the reflections list cannot be read for the density modification");
        status = -1;
        return;
    }
    const riflessi_state& rf = riflessi_module();
    const int nrefl = rf.refl_count;
    edm_load_phasing_arrays();
    for (int i = 0; i < nrefl; ++i) {
        rs.model_phase_deg[ex(i)] = i < static_cast<int>(phases_in.size()) && i < phased ? phases_in[ex(i)] : 0;
        rs.fom_m[ex(i)] = i < static_cast<int>(weights_in.size()) ? weights_in[ex(i)] : 0.0f;
    }
    {
        const auto& c = current_crystal().current_cell;
        constexpr float rad = 3.1415927f / 180.0f;
        const float ca = std::cos(c[3] * rad), cb = std::cos(c[4] * rad), cg = std::cos(c[5] * rad);
        e.edm_cell_volume = c[0] * c[1] * c[2] * std::sqrt(std::max(0.0f, 1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg));
    }
    // The map grid.
    {
        std::array<int, 3> mx{0, 0, 0};
        for (int i = 0; i < nrefl; ++i)
            for (int q = 0; q < 3; ++q) mx[ex(q)] = std::max(mx[ex(q)], std::abs(e.hkl[ex(3 * i + q)]));
        fourier_cell_state& fc = fourier_cell_module();
        mx = {std::max(mx[0], fc.hmax), std::max(mx[1], fc.kmax), std::max(mx[2], fc.lmax)};
        const auto& cell = current_crystal().current_cell;
        map_density_module().grid_points = job_choose_map_grid({cell[0], cell[1], cell[2]}, mx, fourier_options_module().grid_step);
    }
    const auto& g = map_density_module().grid_points;
    std::vector<float> edm_map;
    bool allocated = true;
    try {
        edm_map.assign(static_cast<std::size_t>(g[0]) * g[1] * (g[2] + 2), 0.0f);
    } catch (const std::bad_alloc&) {
        write_listing("PRE-FOUR Allocation error ");
        allocated = false;
    }
    int q = 0;
    if (allocated) {
        e.edm_mode = 1;
        e.nrefl_counted = 0;
        e.nrefl_total = nrefl;
        for (int i = 0; i < nrefl; ++i)
            if (rs.phase_source != 0 ? rs.fom_m[ex(i)] > 0.0f : e.phasing_e_amp[ex(i)] > e.e_threshold) ++e.nrefl_counted;
        rs.intensity_scale = 1.0f;
        rs.amplitude_scale = 1.0f;
        if (e.reference_phases_known == 1) {
            write_listing("  --------------------------------");
            write_listing("          Phase  Results          ");
            write_listing("  --------------------------------");
            write_listing("  ");
            const int m = std::min(phased, nrefl);
            phase_error_best_origin(555, e.hkl.data(), e.reference_phase_deg.data(), rs.model_phase_deg.data(), m, 0,
                                    rs.fom_m.data(), 1);
        }
        e.choice_pass_limit = 2;
        e.edm_cycles = rs.phase_source == 1 ? 12 : std::max(e.edm_cycle_setting, 1);
        q = e.edm_stage_setting / 3;
        e.stage_marks = {q, 2 * q, 3 * q};
        if (rs.phase_source == 1) e.nrefl_counted = e.nrefl_total;
        e.refl_in_play = e.nrefl_counted;
        e.edm_increment = (e.nrefl_counted - phased) / e.edm_cycles;
        if (rs.phase_source == 0)
            for (int i = phased; i < nrefl; ++i) {
                rs.fom_m[ex(i)] = 0.0f;
                e.weight_copy[ex(i)] = 1.0f;
            }
        e.choice_cycles_done = 0;
        if (q < 1) e.final_passes_started = 0;
    }
    int choice_passes = 0;
    bool choice_ran = false;
    for (int stage = 1; allocated && q >= 1 && stage <= 3 * q; ++stage) {
        e.edm_stage = stage;
        if (choice_ran) e.phasing_e_amp = e.phasing_e_saved;
        const int stage_end = stage <= q ? e.nrefl_counted
                              : stage <= 2 * q ? e.nrefl_counted + (e.nrefl_total - e.nrefl_counted) / 2
                                               : e.nrefl_total;
        e.edm_increment = (stage_end - phased) / e.edm_cycles;
        e.refl_in_play = stage_end;
        for (int i = 0; i < stage_end; ++i) rs.coef_weight[ex(i)] = e.edm_work[ex(i)] = rs.fom_m[ex(i)];
        const int sort_n = rs.phase_source == 0 ? e.refl_in_play : e.nrefl_total;
        shell_sort(-1, std::span<float>(rs.coef_weight.data(), ex(sort_n)), sort_n);
        if (rs.phase_source == 0 && phased >= 1 && phased <= sort_n) {
            const float t = rs.coef_weight[ex(phased - 1)];
            for (int i = 0; i < stage_end; ++i)
                if (rs.fom_m[ex(i)] < t) rs.fom_m[ex(i)] = 0.0f;
        }
        for (e.edm_cycle = 1; e.edm_cycle <= e.edm_cycles; ++e.edm_cycle)
            edm_cycle_step(edm_map.data(), stage_end, e.refl_in_play);
        if (!choice_ran) e.phasing_e_saved = e.phasing_e_amp;
        if (stage == e.stage_marks[0] || stage == e.stage_marks[1] || stage == e.stage_marks[2]) {
            ++choice_passes;
            if (choice_passes <= e.choice_pass_limit) {
                int count = stage_end, choice_status = 0;
                sceltaref(count, choice_status, edm_map.data(), choice_passes);
                choice_ran = true;
                if (e.cycle_limit_stop == 1 || e.final_limit_stop == 1 || e.edm_only == 1) break;
            }
        }
        if (stage + 1 > 3 * q) e.final_passes_started = 0;
    }
    std::vector<float>().swap(edm_map);
    // The final interpretation.
    if (set_number == e.edm_final_set || e.cycle_limit_stop == 1 || e.final_limit_stop == 1) {
        store_current_atoms(at.work_atom_count, 0);
        if (e.edm_only != 1) {
            label_peaks_with_maincl(4, job_print_level());
            if (maincl_module().status < 0) return void(status = -1);
            report_emap_peaks(1);
            const int nsp = element_count(sp);
            const int N = at.work_atom_count;
            auto& lab = maincl_module().izpk;
            if (static_cast<int>(lab.size()) < N) lab.resize(ex(N), 0);
            for (int i = 0; i < N; ++i) {
                std::int32_t& c = at.work_element_code[ex(i)];
                if (c == 0) {
                    lab[ex(i)] = -99999;
                } else if (std::abs(c) / 100 > nsp) {
                    c = 0;
                    lab[ex(i)] = -9999;
                } else {
                    lab[ex(i)] = 100 * (nsp - std::abs(c) / 100 + 1) + c % 100;
                }
            }
            label_atoms_by_species(1, N);
            write_listing("");
            write_listing("");
            write_listing(" " + std::string(73, '-'));
            write_listing(std::string(30, ' ') + " Final  results");
            write_listing(" " + std::string(73, '-'));
            write_listing("   Atom                 X      Y       Z      Intensity    Occ.   B(iso)");
            write_listing(" " + std::string(73, '-'));
            write_listing("");
            float scale = 1.0f;
            if (radiation == 0 && N >= 1) {
                int zmax = 0;
                for (int t = sp.lower; t <= sp.upper(); ++t) zmax = std::max(zmax, sp(t).atomic_number);
                scale = at.work_coords[0][3] != 0.0f ? static_cast<float>(zmax) / at.work_coords[0][3] : 0.0f;
            }
            for (int i = 0; i < N; ++i) {
                auto& w = at.work_coords[ex(i)];
                map_vec3 site{};
                std::array<int, 10> info{};
                site_symmetry_in_current_group({w[0], w[1], w[2]}, site, info);
                w[0] = site[0];
                w[1] = site[1];
                w[2] = site[2];
                w[4] = 1.0f / static_cast<float>(std::max(info[9], 1));
                if (radiation == 0) w[3] = w[3] * 100.0f * scale;
                std::string label = ex(i) < at.work_label.size() ? at.work_label[ex(i)] : std::string();
                label.resize(8, ' ');
                write_listing(fmt_i(i + 1, 4) + ") " + label + std::string(5, ' ') + fmt_f(w[0], 8, 4) + fmt_f(w[1], 8, 4) +
                              fmt_f(w[2], 8, 4) + fmt_f(w[3], 12, 3) + fmt_f(w[4], 8, 3) + fmt_f(at.work_b[ex(i)], 8, 3));
            }
            store_current_atoms(N, 1);
            save_atom_set_copy();
            if (radiation == 0) {
                int rbm = 0;
                run_rbm_procedure(1, rbm);
            }
        }
    }
}

}  // namespace zarn
