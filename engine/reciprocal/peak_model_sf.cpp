#include "reciprocal/peak_model_sf.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/bessel_ratio.h"
#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/sine_table.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/symmetry_area.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/map_peak_list.h"
#include "reciprocal/recycling_state.h"
#include "store/reflection_symmetry.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

/// Sine and cosine of 2 pi u from the engine table (0.01 degree steps).
inline void table_phase(double u, const float* table, float& s, float& c) {
    const double frac = u - std::trunc(u);
    int idx = static_cast<int>(frac * 36000.0 + 0.5);
    if (idx >= 36000) idx = 0;
    s = table[idx];
    c = table[idx + 9000];
}

struct peak_terms {
    int index;    // 0-based peak
    int species;  // 0-based species position
};

/// Ends the call after a failure that the message routine reports.
void recycling_stopped(int step) {
    show_message("Warning",
                 "  Fourier recycling procedure has been stopped at cycle" + fio::fmt_i(step, 3) +
                     " because all peaks have been rejected",
                 MSG_WARNING);
}

void fail(const std::string& text, int& mode) {
    write_listing(text);
    show_message("ERROR", text, MSG_ERROR);
    mode = -1;
}

}  // namespace

void sftryy(int& mode, int /*unused*/, int cycles, int n, float& fc_fo_ratio, int step) {
    riflessi_state& rf = riflessi_module();
    atomi_state& at = atomi_module();
    recycling_state& rs = recycling_module();
    const symmetry_area_type& sym = symmetry_area();
    const element_list& species = current_crystal().job_species;
    const int nspecies = species.size();
    const int radiation = job_radiation_type();
    const int print_level = job_print_level();
    const float* table = sine_table().data();

    const bool refine = mode == 3;
    const int npeaks = at.work_atom_count;
    cycles = std::max(cycles, 1);
    // Capacities and the inputs that the sums index.
    if (n > rf.refl_count || n < 0) {
        fail("  *** error in sftryy ***   " + std::to_string(n) + " reflections asked, " +
                 std::to_string(rf.refl_count) + " in the reflection arrays",
             mode);
        return;
    }
    const int nops = sym.op_count;
    if (nops < 1 || nops > 24) {
        fail("  *** error in sftryy ***   the space group has " + std::to_string(nops) +
                 " operators (1 to 24 are accepted)",
             mode);
        return;
    }
    if (npeaks > static_cast<int>(at.work_coords.size())) {
        fail("  *** error in sftryy ***   more peaks than the working atom arrays hold", mode);
        return;
    }
    if (refine && npeaks > SFTRYY_MAX_REFINED_PEAKS) {
        fail("  *** error in sftryy ***   " + std::to_string(npeaks) + " peaks: at most " +
                 std::to_string(SFTRYY_MAX_REFINED_PEAKS) + " can be refined",
             mode);
        return;
    }
    std::vector<peak_terms> peaks;
    for (int p = 0; p < npeaks; ++p) {
        const std::int32_t code = at.work_element_code[static_cast<std::size_t>(p)];
        if (code == 0) continue;
        const int sp = species_of_code(code);
        if (sp < 1 || sp > nspecies) {
            fail("  *** error in sftryy ***   peak " + std::to_string(p + 1) + " has the species code " +
                     std::to_string(code) + ", outside the " + std::to_string(nspecies) + " species of the cell content",
                 mode);
            return;
        }
        peaks.push_back({p, sp - 1});
    }
    for (int i = 1; i <= n; ++i) {
        const std::int32_t m = rf.refl_hkl_codes(i, 4);
        if (m < 0) engine_stop("  *** error in sftryy ***   negative size of a group of overlapping reflections", 1234);
        if (m > 0 && i + m - 1 > n) {
            fail("  *** error in sftryy ***   the group of reflection " + std::to_string(i) + " (" +
                     std::to_string(m) + " members) runs past the last of the " + std::to_string(n) + " reflections",
                 mode);
            return;
        }
    }
    size_recycling_arrays(std::max(n, static_cast<int>(rs.fo_amp.size())), std::max(npeaks, 1));

    // Entry of a refinement pass: scales back to 1.
    if (rs.recycling_stage == 1 && (rs.recycling_quiet == 0 || rs.recycling_cycle == 0)) {
        rs.intensity_scale = 1.0f;
        rs.amplitude_scale = 1.0f;
    }
    const float b_limit = rs.mean_biso > 0.01f ? 20.0f : 12.5f;
    const int reference_species =
        (nspecies >= 1 && species(species.lower).atomic_number == 1 && radiation == 0) ? 2 : 1;
    std::vector<std::array<int, 4>> flags(static_cast<std::size_t>(refine ? npeaks : 0), {0, 0, 0, 0});
    if (refine) {
        for (int p = 0; p < npeaks; ++p) {
            auto& w = at.work_coords[static_cast<std::size_t>(p)];
            map_vec3 site{};
            std::array<int, 10> codes{};
            site_symmetry_in_current_group({w[0], w[1], w[2]}, site, codes, 0);
            w[0] = site[0];
            w[1] = site[1];
            w[2] = site[2];
            auto& f = flags[static_cast<std::size_t>(p)];
            if ((codes[0] == 0 || codes[0] == 1) && (codes[1] == 0 || codes[1] == 2) &&
                (codes[2] == 0 || codes[2] == 3)) {
                f = {codes[0], codes[1], codes[2], 1};
            } else {
                f = {0, 0, 0, 1};
            }
        }
        const auto& polar = current_crystal().current_space_group.polar;
        if (npeaks > 0)
            for (int q = 0; q < 3; ++q)
                if (polar[static_cast<std::size_t>(q)]) flags[0][static_cast<std::size_t>(q)] = 0;
    }
    if (print_level > 2) {
        for (int p = 0; p < npeaks; ++p) {
            const std::int32_t code = at.work_element_code[static_cast<std::size_t>(p)];
            if (code == 0) continue;
            const auto& w = at.work_coords[static_cast<std::size_t>(p)];
            const std::string sym2 = species(species.lower + species_of_code(code) - 1).symbol_text() + "  ";
            const float signed_h = static_cast<std::size_t>(p) < rs.signed_peak_height.size()
                                       ? rs.signed_peak_height[static_cast<std::size_t>(p)]
                                       : w[3];
            write_listing(sym2.substr(0, 2) + fio::fmt_i(p + 1, 5) + std::string(17, ' ') + fio::fmt_f(w[4], 9, 5) +
                          fio::fmt_f(w[0], 9, 5) + fio::fmt_f(w[1], 9, 5) + fio::fmt_f(w[2], 9, 5) +
                          fio::fmt_f(at.work_b[static_cast<std::size_t>(p)], 9, 5) + fio::fmt_f(signed_h, 9, 1));
        }
    }
    const char step_letter = refine ? 'B' : 'A';
    rs.recycling_r = 0.0f;

    // Per-call work values.
    const auto nn = static_cast<std::size_t>(n);
    std::vector<float> group_ok(nn), overlap(nn), agreement(nn);
    std::vector<float> group_weight;
    std::vector<float> f(static_cast<std::size_t>(std::max(nspecies, 1)));
    std::vector<std::array<int, 3>> hrot(static_cast<std::size_t>(nops));
    std::vector<double> tau(static_cast<std::size_t>(nops));
    const float lattice = sym.lattice_points > 0.0f ? sym.lattice_points : 1.0f;
    const bool centric = sym.centrosymmetric != 0;

    // Refinement accumulators.
    const auto np = static_cast<std::size_t>(refine ? npeaks : 0);
    std::vector<std::array<double, 4>> diag(np), rhs(np), grad(np), dA(np), dB(np);
    double sum_fo_last = 0.0, sum_fc_last = 0.0, max_dev = 0.0;
    int parameters = 0;

    for (int c = 1; c <= cycles; ++c) {
        const bool last = c == cycles;
        if (last) mode = 0;
        const bool refining = refine && !last;
        double n11 = 0, n12 = 0, n22 = 0, r1 = 0, r2 = 0, kf_num = 0, kf_den = 0;
        if (refining) {
            for (std::size_t p = 0; p < np; ++p) diag[p] = rhs[p] = grad[p] = {0, 0, 0, 0};
        }
        // Reset.
        std::fill(group_ok.begin(), group_ok.end(), 0.0f);
        std::fill(overlap.begin(), overlap.end(), 0.0f);
        if (c == 1)
            for (int i = 1; i <= n; ++i)
                rs.fo_amp[static_cast<std::size_t>(i - 1)] = std::sqrt(std::max(0.0f, rf.refl_intensities(i, 4)));
        // Group weights.
        group_weight.clear();
        for (int i = 1; i <= n; ++i) {
            const int m = rf.refl_hkl_codes(i, 4);
            if (m <= 0) continue;
            double s = 0.0;
            for (int r = i; r < i + m; ++r) {
                group_ok[static_cast<std::size_t>(r - 1)] = 1.0f;
                overlap[static_cast<std::size_t>(r - 1)] = 1.0f / std::sqrt(static_cast<float>(m));
                s += rf.refl_multiplicity(r) * rs.fo_amp[static_cast<std::size_t>(r - 1)];
            }
            if (s > 0.1) {
                group_weight.push_back(static_cast<float>(1.0 / (4.0 * s * s)));
            } else {
                group_weight.push_back(static_cast<float>(s));
                for (int r = i; r < i + m; ++r) group_ok[static_cast<std::size_t>(r - 1)] = 0.0f;
            }
        }
        // Structure factors.
        int groups = 0, group_index = -1, remaining = 0, group_first = 1;
        double s1 = 0, s2 = 0, group_icalc = 0;
        for (int i = 1; i <= n; ++i) {
            const auto ii = static_cast<std::size_t>(i - 1);
            rf.refl_intensities(i, 3) = 0.0f;
            const int m = rf.refl_hkl_codes(i, 4);
            if (m != 0) ++groups;
            if (m > 0) {
                ++group_index;
                remaining = m;
                group_first = i;
            }
            const bool in_group = remaining > 0;
            const float s = rf.refl_intensities(i, 5);
            scattering_factors(f, species, s, radiation);
            const int h[3] = {rf.refl_hkl_codes(i, 1), rf.refl_hkl_codes(i, 2), rf.refl_hkl_codes(i, 3)};
            for (int j = 0; j < nops; ++j) {
                const auto& code = sym.op_codes[static_cast<std::size_t>(j)];
                std::array<int, 3> hp{0, 0, 0};
                for (int r = 0; r < 3; ++r)
                    for (int slot = 0; slot < 2; ++slot) {
                        const int v = code[static_cast<std::size_t>(2 * r + slot)];
                        if (v != 0) hp[static_cast<std::size_t>(std::abs(v) - 1)] += v > 0 ? h[r] : -h[r];
                    }
                hrot[static_cast<std::size_t>(j)] = hp;
                const auto& t = sym.op_shifts[static_cast<std::size_t>(j)];
                tau[static_cast<std::size_t>(j)] =
                    1000.0 + static_cast<double>(h[0]) * t[0] + static_cast<double>(h[1]) * t[1] + static_cast<double>(h[2]) * t[2];
            }
            double A = 0.0, B = 0.0;
            for (const peak_terms& pk : peaks) {
                const auto p = static_cast<std::size_t>(pk.index);
                const auto& w = at.work_coords[p];
                const float a = lattice * w[4] * at.work_site[p] * std::exp(-at.work_b[p] * s) *
                                f[static_cast<std::size_t>(pk.species)];
                double cs = 0.0, sn = 0.0;
                std::array<double, 3> gs{0, 0, 0}, gc{0, 0, 0};
                for (int j = 0; j < nops; ++j) {
                    const auto& hp = hrot[static_cast<std::size_t>(j)];
                    const double u = hp[0] * static_cast<double>(w[0]) + hp[1] * static_cast<double>(w[1]) +
                                     hp[2] * static_cast<double>(w[2]) + tau[static_cast<std::size_t>(j)];
                    float sv, cv;
                    table_phase(u, table, sv, cv);
                    cs += cv;
                    sn += sv;
                    if (refining)
                        for (int q = 0; q < 3; ++q) {
                            gs[static_cast<std::size_t>(q)] += sv * hp[static_cast<std::size_t>(q)];
                            gc[static_cast<std::size_t>(q)] += cv * hp[static_cast<std::size_t>(q)];
                        }
                }
                if (centric) {
                    cs *= 2.0;
                    sn = 0.0;
                }
                A += a * cs;
                B += a * sn;
                if (refining) {
                    auto& da = dA[p];
                    auto& db = dB[p];
                    const double k2 = (centric ? 2.0 : 1.0) * two_pi * a;
                    for (int q = 0; q < 3; ++q) {
                        da[static_cast<std::size_t>(q)] = -k2 * gs[static_cast<std::size_t>(q)];
                        db[static_cast<std::size_t>(q)] = centric ? 0.0 : two_pi * a * gc[static_cast<std::size_t>(q)];
                    }
                    da[3] = -s * a * cs;
                    db[3] = -s * a * sn;
                }
            }
            double fc = 0.0, cphi = 0.0, sphi = 0.0, phi = 0.0;
            if (A * A + B * B > 1.0e-6) {
                fc = std::sqrt(A * A + B * B);
                cphi = A / fc;
                sphi = B / fc;
                if (last) phi = std::atan2(B, A) * 180.0 / std::numbers::pi + 360.0;
            }
            rs.fc_amp[ii] = static_cast<float>(fc);
            if (last) {
                const int ph = static_cast<int>(phi + 0.5) % 360;
                rs.phase_deg[ii] = ph;
                rs.model_phase_deg[ii] = ph;
            } else if (refining && in_group) {
                const double M = rf.refl_multiplicity(i);
                const double fo = rs.fo_amp[ii];
                const double ki = rs.intensity_scale, kf = rs.amplitude_scale;
                s1 += M * fc * fc / ki;
                s2 += -2.0 * M * s * fc * fc;
                for (const peak_terms& pk : peaks) {
                    const auto p = static_cast<std::size_t>(pk.index);
                    for (int q = 0; q < 4; ++q)
                        if (flags[p][static_cast<std::size_t>(q)] != 0)
                            grad[p][static_cast<std::size_t>(q)] +=
                                2.0 * M * fc * (cphi * dA[p][static_cast<std::size_t>(q)] + sphi * dB[p][static_cast<std::size_t>(q)]);
                }
                group_icalc += M * fc * fc;
                kf_num += (fo / kf - fc) * fc / kf;
                kf_den += (fc / kf) * (fc / kf);
                if (--remaining == 0) {
                    // The group's last member: its normal-equation terms.
                    const double iobs = rf.refl_intensities(group_first, 1);
                    const double D = iobs / ki - group_icalc;
                    const double W = group_weight[static_cast<std::size_t>(group_index)];
                    n11 += W * s1 * s1;
                    n22 += W * s2 * s2;
                    n12 += W * s1 * s2;
                    r1 += W * s1 * D;
                    r2 += W * s2 * D;
                    for (const peak_terms& pk : peaks) {
                        const auto p = static_cast<std::size_t>(pk.index);
                        for (int q = 0; q < 4; ++q)
                            if (flags[p][static_cast<std::size_t>(q)] != 0) {
                                const double g = grad[p][static_cast<std::size_t>(q)];
                                rhs[p][static_cast<std::size_t>(q)] += W * D * g;
                                diag[p][static_cast<std::size_t>(q)] += W * g * g;
                                grad[p][static_cast<std::size_t>(q)] = 0.0;
                            }
                    }
                    s1 = s2 = group_icalc = 0.0;
                }
            }
            if (!refining && remaining > 0) --remaining;
        }
        // Partition of the observed intensities.
        double sum_fc = 0.0, sum_fo = 0.0;
        for (int i = 1; i <= n; ++i) {
            const int m = rf.refl_hkl_codes(i, 4);
            if (m < 1) continue;
            const float iobs = rf.refl_intensities(i, 1);
            double icalc = 0.0;
            if (m == 1) {
                const float M = static_cast<float>(rf.refl_multiplicity(i));
                icalc = M * rs.fc_amp[static_cast<std::size_t>(i - 1)] * rs.fc_amp[static_cast<std::size_t>(i - 1)];
                rs.fo_amp[static_cast<std::size_t>(i - 1)] = M > 0.0f ? std::sqrt(std::max(0.0f, iobs / M)) : 0.0f;
            } else {
                double sum_m = 0.0;
                for (int r = i; r < i + m; ++r) {
                    const double fcr = rs.fc_amp[static_cast<std::size_t>(r - 1)];
                    icalc += rf.refl_multiplicity(r) * fcr * fcr;
                    sum_m += rf.refl_multiplicity(r);
                }
                for (int r = i; r < i + m; ++r) {
                    const double fcr = rs.fc_amp[static_cast<std::size_t>(r - 1)];
                    double v;
                    if (icalc < 0.001)
                        v = sum_m > 0.0 ? iobs / sum_m : 0.0;
                    else
                        v = iobs * fcr * fcr / icalc;
                    rs.fo_amp[static_cast<std::size_t>(r - 1)] = static_cast<float>(std::sqrt(std::max(0.0, v)));
                }
            }
            rf.refl_intensities(i, 3) = static_cast<float>(icalc);
            for (int r = i; r < i + m; ++r) {
                sum_fc += rs.fc_amp[static_cast<std::size_t>(r - 1)];
                sum_fo += rs.fo_amp[static_cast<std::size_t>(r - 1)];
            }
        }
        // Nothing calculated.
        if (sum_fc < 1.0e-4 || n == 0) {
            write_listing("  *** error in sftryy ***   Sum(Fc) =" + fio::fmt_f(sum_fc, 10, 4));
            write_listing("  Probably all peaks are ghosts");
            recycling_stopped(step);
            mode = -1;
            return;
        }
        // Agreement.
        const double k = refining ? rs.amplitude_scale : sum_fo / sum_fc;
        double num_r = 0, den_r = 0, num_rw = 0, den_rw = 0, num_r2 = 0, den_r2 = 0, wfo = 0;
        max_dev = 0.0;
        for (std::size_t i = 0; i < nn; ++i) {
            const double w = group_ok[i], fo = rs.fo_amp[i], fcp = k * rs.fc_amp[i];
            const double dev = std::abs(fo - fcp);
            num_r += w * dev;
            den_r += w * fo;
            num_rw += w * fo * fo * dev;
            den_rw += w * fo * fo * fo;
            num_r2 += w * std::abs(fo * fo - fcp * fcp);
            den_r2 += w * fo * fo;
            wfo += w * fo;
            max_dev = std::max(max_dev, dev);
        }
        // Without a usable group no agreement can be claimed.
        const float rfac = den_r > 0.0 ? static_cast<float>(num_r / den_r) : 1.0f;
        const float rw = den_rw > 0.0 ? static_cast<float>(num_rw / den_rw) : 1.0f;
        const float r2f = den_r2 > 0.0 ? static_cast<float>(num_r2 / den_r2) : 1.0f;
        rs.recycling_r = rfac;
        rs.recycling_rw = rw;
        rs.recycling_r2 = r2f;
        double sum_fc_all = 0.0;
        for (std::size_t i = 0; i < nn; ++i)
            if (overlap[i] > 0.0f) sum_fc_all += rs.fc_amp[i];
        fc_fo_ratio = wfo > 0.0 ? static_cast<float>(sum_fc_all / wfo) : 0.0f;
        sum_fo_last = sum_fo;
        sum_fc_last = sum_fc;
        // Listing of the cycle.
        if (last && refine && rs.params_reported == 0 && parameters > 0) {
            const float ratio = static_cast<float>(groups) / static_cast<float>(parameters);
            write_listing(std::string(10, ' ') + "   Groups, Parameters and their Ratio " + fio::fmt_i(groups, 5) +
                          fio::fmt_i(parameters, 5) + fio::fmt_f(ratio, 8, 2));
            write_listing("");
            rs.groups_reported = groups;
            rs.params_reported = parameters;
            if (ratio < 3.0f) {
                write_listing(std::string(18, ' ') + "   ***  Warning  ***   too small value of Ratio.");
                write_listing(std::string(18, ' ') + "        Carefully consider the refinement");
                write_listing("");
            }
            write_listing("");
            write_listing("");
            write_listing(std::string(8, ' ') + "Step      cycle         R(f)       Rw(f)      R(f**2)");
            write_listing("");
        }
        const bool r_line = step != 100 && (last || (rs.recycling_quiet == 0 && rs.recycling_stage == 1));
        if (r_line)
            write_listing(std::string(10, ' ') + step_letter + fio::fmt_i(step, 10) + std::string(8, ' ') +
                          fio::fmt_f(100.0 * rfac, 7, 2) + "%    " + fio::fmt_f(100.0 * rw, 7, 2) + "%    " +
                          fio::fmt_f(100.0 * r2f, 7, 2) + "%    ");
        if (!refining) continue;

        // The overall parameters: intensity scale, B correction, amplitude scale.
        const double det = n11 * n22 - n12 * n12;
        double b_corr = 0.0;
        if (det != 0.0) {
            rs.intensity_scale += static_cast<float>(0.75 * (n22 * r1 - n12 * r2) / det);
            b_corr = (n11 * r2 - n12 * r1) / det;
            if (n22 != 0.0) b_corr -= r2 / n22;
        }
        if (kf_den > 0.0) rs.amplitude_scale += static_cast<float>(0.75 * kf_num / kf_den);
        // The shifts of the peaks.
        int survivors = 0;
        double sum_b = 0.0;
        int b_count = npeaks;
        if (c == 1 && rs.params_reported == 0) parameters = 2;
        for (int pi = 0; pi < npeaks; ++pi) {
            const auto p = static_cast<std::size_t>(pi);
            const std::int32_t code0 = at.work_element_code[p];
            if (code0 == 0) continue;
            auto& w = at.work_coords[p];
            const std::string sym2 = (species(species.lower + species_of_code(code0) - 1).symbol_text() + "  ").substr(0, 2);
            for (int q = 0; q < 4; ++q) {
                if (flags[p][static_cast<std::size_t>(q)] == 0) continue;
                const double dg = diag[p][static_cast<std::size_t>(q)];
                const double shift = std::abs(dg) < 0.001 ? 0.0 : rhs[p][static_cast<std::size_t>(q)] / dg;
                if (c == 1 && rs.params_reported == 0) ++parameters;
                if (q < 3) {
                    const double delta = 0.25 * shift;
                    const float old = w[static_cast<std::size_t>(q)];
                    if (std::abs(delta) > 0.2) {
                        at.work_element_code[p] = 0;
                        if (print_level > 2)
                            fio::write_line(fio::console_unit, fio::list_directed({"eliminato", pi + 1, delta}));
                    }
                    w[static_cast<std::size_t>(q)] = static_cast<float>(old + delta);
                    if (print_level > 2 && at.work_element_code[p] != 0)
                        write_listing("  " + sym2 + fio::fmt_i(pi + 1, 3) + fio::fmt_f(old, 10, 5) +
                                      fio::fmt_f(delta, 10, 5) + fio::fmt_f(w[static_cast<std::size_t>(q)], 10, 5));
                } else {
                    const float old = at.work_b[p];
                    const double delta = 0.25 * (shift + b_corr);
                    double b_new = old + delta;
                    if (print_level > 2 && at.work_element_code[p] != 0)
                        write_listing("  " + sym2 + fio::fmt_i(pi + 1, 3) + fio::fmt_f(old, 10, 5) +
                                      fio::fmt_f(shift, 10, 5) + fio::fmt_f(delta, 10, 5) + fio::fmt_f(b_new, 10, 5));
                    if (c >= 2 && b_new > b_limit) {
                        b_new = b_limit;
                        if (species_of_code(code0) == reference_species) {
                            at.work_element_code[p] = 0;
                            --b_count;
                            if (print_level > 2)
                                fio::write_line(fio::console_unit,
                                                fio::list_directed({"eliminato", pi + 1, b_new, b_limit, code0,
                                                                    reference_species, b_count,
                                                                    at.work_element_code[p]}));
                        }
                    }
                    at.work_b[p] = static_cast<float>(std::max(0.0, b_new));
                }
            }
            if (at.work_element_code[p] != 0) {
                ++survivors;
                sum_b += at.work_b[p];
            }
        }
        if (survivors == 0) {
            write_listing("  *** error in sftryy ***   All peaks have been rejected");
            recycling_stopped(step);
            write_listing("                  ***    WARNING   *** ");
            write_listing("");
            write_listing("  Fourier recycling procedure has been stopped at cycle" + fio::fmt_i(step, 3));
            write_listing("");
            write_listing("           because all peaks have been rejected");
            mode = -1;
            return;
        }
        rs.mean_biso = static_cast<float>(std::max(0.0, sum_b / survivors));
        // The peaks eliminated in this cycle take no further part.
        peaks.erase(std::remove_if(peaks.begin(), peaks.end(),
                                   [&](const peak_terms& pk) {
                                       return at.work_element_code[static_cast<std::size_t>(pk.index)] == 0;
                                   }),
                    peaks.end());
    }

    // Final coefficients of the next map.
    if (rs.threshold_on != 0 && n > 0) {
        std::vector<float> fo2(nn);
        for (std::size_t i = 0; i < nn; ++i) {
            rs.refl_used[i] = 1.0f;
            fo2[i] = rs.fo_amp[i] * rs.fo_amp[i];
        }
        std::sort(fo2.begin(), fo2.end(), std::greater<float>());
        const long pos = std::clamp(std::lround(n * static_cast<double>(rs.threshold_fraction)), 1L, static_cast<long>(n));
        rs.intensity_threshold = fo2[static_cast<std::size_t>(pos - 1)];
    }
    double mean_overlap = 0.0;
    for (std::size_t i = 0; i < nn; ++i) mean_overlap += overlap[i];
    if (n > 0) mean_overlap /= n;
    const float overall_b = job_overall_b();
    const double scale = sum_fc_last > 0.0 ? sum_fo_last / sum_fc_last : 0.0;
    for (int i = 1; i <= n; ++i) {
        const auto ii = static_cast<std::size_t>(i - 1);
        float eps = 1.0f;
        std::int32_t mult = 0;
        reflection_epsilon({rf.refl_hkl_codes(i, 1), rf.refl_hkl_codes(i, 2), rf.refl_hkl_codes(i, 3)}, eps, mult);
        const float s = rf.refl_intensities(i, 5);
        scattering_factors(f, species, s, radiation);
        double sigma = 0.0;
        for (int sp = 0; sp < nspecies; ++sp)
            sigma += species(species.lower + sp).cell_count * f[static_cast<std::size_t>(sp)] * f[static_cast<std::size_t>(sp)];
        const double d = std::sqrt(std::max(0.0, eps * sigma * std::exp(-2.0 * overall_b * s)));
        const double fcp = rs.fc_amp[ii] * scale;
        const double fo = rs.fo_amp[ii];
        agreement[ii] = max_dev > 0.0 ? static_cast<float>(1.0 - std::abs(fo - fcp) / max_dev) : 1.0f;
        rs.map_coef[ii] = static_cast<float>(2.0 * fo - fcp);
        if (rs.threshold_on > 0 && fo < std::sqrt(std::max(0.0f, rs.intensity_threshold))) rs.refl_used[ii] = 0.0f;
        const float x = d > 0.0 ? static_cast<float>((fcp / d) * (fo / d)) : 0.0f;
        float m = bessel_i1_i0_ratio(x);
        if (mean_overlap <= 0.65) m = std::pow(std::max(0.0f, bessel_i1_i0_ratio(2.0f * x)), 0.15f);
        rs.fom_m[ii] = m;
        const float g = group_ok[ii], u = rs.refl_used[ii], v = overlap[ii], a = agreement[ii];
        switch (rs.coef_type) {
            case 0:
            case 1: rs.coef_weight[ii] = g * u * m; break;
            case 2: rs.coef_weight[ii] = v * g * u; break;
            case 3: rs.coef_weight[ii] = v * g * u * m; break;
            case 4: rs.coef_weight[ii] = (0.8f * v + 0.2f * a) * g * u * m; break;
            default: break;
        }
    }
    for (int i = 1; i <= n; ++i)
        for (int q = 1; q <= 3; ++q)
            if (rf.refl_hkl_copy.allocated() && rf.refl_hkl_copy.rows >= 3) rf.refl_hkl_copy(q, i) = rf.refl_hkl_codes(i, q);
    mode = 0;
}

}  // namespace zarn
