// The decomposition cycle: the calculated profile and the sharing of the
// observed counts among overlapping reflections, the agreement factors, the
// parameter shifts, the starting values of the whole range and the entry
// loop.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/engine_random.h"
#include "base/fortran_io.h"
#include "base/frontend_bridge.h"
#include "base/numlib_linalg.h"
#include "base/user_request.h"
#include "crystal/reflection_type_util.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_internal.h"
#include "pattern/extraction/extraction_reports.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/datasetmod.h"
#include "pattern/plot/pattern_plot.h"
#include "crystal/unit_cell.h"
#include "store/counts_list.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

// The main window's action states the pause switches.
constexpr int PATTERN_ACTION = 1, PROFILE_ACTION = 14, CYCLE_ACTION = 15;

// Point range of reflection i clamped to the points f .. l.
void reflection_range(int i, int f, int l, int& lo, int& hi) {
    const auto& ex = extraction_module();
    const std::size_t u = static_cast<std::size_t>(i - 1);
    const float tt = ex.reflection_2theta[u], half = ex.peak_coeff[u][4];
    lo = std::clamp(nearest_point(std::max(ex.twotheta_min, tt - half)), f, l);
    hi = std::max(lo, std::min(nearest_point(std::min(ex.twotheta_max, reflection_window_end(tt, half))), l));
}

// Unit-intensity profiles of the entry's reflections over their point
// ranges, computed once per call: the peak parameters do not change while
// the counts are shared.
struct entry_profiles {
    int r1 = 0, r2 = -1;
    std::vector<int> lo, hi;
    std::vector<std::size_t> offset;
    std::vector<float> phi;
    /// Area of each unit peak: 1, or 1 + the second line's ratio.
    std::vector<float> area;
};

entry_profiles unit_profiles(int entry) {
    const auto& ex = extraction_module();
    const std::size_t e = static_cast<std::size_t>(entry - 1);
    entry_profiles ep;
    ep.r1 = ex.interval_wide_first_reflection[e];
    ep.r2 = ex.interval_wide_last_reflection[e];
    if (ep.r1 < 1) {
        ep.r2 = ep.r1 - 1;
        return ep;
    }
    const int f = ex.interval_first_point[e], l = ex.interval_last_point[e];
    const std::size_t m = static_cast<std::size_t>(ep.r2 - ep.r1 + 1);
    ep.lo.resize(m), ep.hi.resize(m), ep.offset.resize(m + 1), ep.area.assign(m, 1.0f);
    std::size_t total = 0;
    for (int i = ep.r1; i <= ep.r2; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - ep.r1);
        reflection_range(i, f, l, ep.lo[k], ep.hi[k]);
        ep.offset[k] = total;
        total += static_cast<std::size_t>(ep.hi[k] - ep.lo[k] + 1);
    }
    ep.offset[m] = total;
    ep.phi.resize(total);
    for (int i = ep.r1; i <= ep.r2; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - ep.r1), u = static_cast<std::size_t>(i - 1);
        const float tt = ex.reflection_2theta[u];
        float h2, sh;
        profile_law(tt, h2, sh);
        const float t = std::tan(tt * 0.5f * DEG_TO_RAD), H = ex.peak_coeff[u][5];
        const second_line l2 = second_line_of(tt);
        ep.area[k] = 1.0f + l2.ratio;
        float* out = ep.phi.data() + ep.offset[k];
        const reflection_peak_terms terms = reflection_peak_terms_of(ex.profile_kind, tt, l2, H, sh, ex.asymmetry, t);
        for (int p = ep.lo[k]; p <= ep.hi[k]; ++p) out[p - ep.lo[k]] = reflection_peak_at(terms, pattern_at(p, 7)).y;
    }
    return ep;
}

// Column 3 over the entry's points from the reflections, with unit peaks or
// the current intensities.
void build_profile(int entry, const entry_profiles& ep, bool unit_peaks) {
    const auto& ex = extraction_module();
    const std::size_t e = static_cast<std::size_t>(entry - 1);
    const int f = ex.interval_first_point[e], l = ex.interval_last_point[e];
    float* col3 = &pattern_at(1, 3) - 1;  // 1-based points
    for (int p = f; p <= l; ++p) col3[p] = 0.0f;
    for (int i = ep.r1; i <= ep.r2; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - ep.r1);
        const float w = unit_peaks ? 1.0f : ex.refl_intensity[static_cast<std::size_t>(i - 1)];
        const float* phi = ep.phi.data() + ep.offset[k];
        float* out = col3 + ep.lo[k];
        const int n = ep.hi[k] - ep.lo[k] + 1;
        for (int q = 0; q < n; ++q) out[q] += w * phi[q];
    }
}

// Random decomposition of the entry's clumps: each group of overlapping
// reflections of a clump has its summed intensity split at random among its
// members, and a split is kept when it lowers the squared residual over the
// clump (the first by at least 1 %). Every group keeps its total.
void random_clump_decomposition(int entry, const entry_profiles& ep) {
    auto& ex = extraction_module();
    const std::size_t e = static_cast<std::size_t>(entry - 1);
    if (ep.r1 < 1 || ep.r1 >= ep.r2 || ex.clumps_found == 0) return;
    const int f = ex.interval_first_point[e], l = ex.interval_last_point[e];
    const int r1 = ep.r1, r2 = ep.r2;
    auto net = [](int p) { return static_cast<double>(pattern_at(p, 2) - background_at(p, 1)); };
    double snet = 0.0, sprof = 0.0;
    std::vector<float> profcalc(static_cast<std::size_t>(l - f + 1));
    for (int p = f; p <= l; ++p) {
        snet += net(p);
        profcalc[static_cast<std::size_t>(p - f)] = pattern_at(p, 3);
        sprof += pattern_at(p, 3);
    }
    const auto scale_for = [&](double sum) { return sum > 1e-4 ? snet / sum : 0.0; };
    const double g0 = scale_for(sprof);
    std::vector<float> trial(ex.refl_intensity.begin() + (r1 - 1), ex.refl_intensity.begin() + r2);
    auto rebuild = [&](const std::vector<float>& intensity) {
        for (int p = f; p <= l; ++p) pattern_at(p, 3) = 0.0f;
        for (int i = r1; i <= r2; ++i) {
            const std::size_t k = static_cast<std::size_t>(i - r1);
            const float w = intensity[k];
            const float* phi = ep.phi.data() + ep.offset[k];
            for (int p = ep.lo[k]; p <= ep.hi[k]; ++p) pattern_at(p, 3) += w * phi[p - ep.lo[k]];
        }
    };
    std::vector<int> done(static_cast<std::size_t>(r2 - r1 + 1), 0);
    std::vector<float> u;
    // The profile of the trial intensities, kept up to date reflection by
    // reflection: a trial changes only the clump's reflections.
    std::vector<double> area(static_cast<std::size_t>(r2 - r1 + 1), 0.0);
    for (int i = r1; i <= r2; ++i) {
        const std::size_t k = static_cast<std::size_t>(i - r1);
        const float* phi = ep.phi.data() + ep.offset[k];
        for (int p = ep.lo[k]; p <= ep.hi[k]; ++p) area[k] += phi[p - ep.lo[k]];
    }
    rebuild(trial);
    double profile_sum = 0.0;
    for (int p = f; p <= l; ++p) profile_sum += pattern_at(p, 3);
    auto set_trial = [&](int i, float value) {
        const std::size_t k = static_cast<std::size_t>(i - r1);
        const float delta = value - trial[k];
        if (delta == 0.0f) return;
        trial[k] = value;
        const float* phi = ep.phi.data() + ep.offset[k];
        for (int p = ep.lo[k]; p <= ep.hi[k]; ++p) pattern_at(p, 3) += delta * phi[p - ep.lo[k]];
        profile_sum += static_cast<double>(delta) * area[k];
    };
    for (std::size_t c = 0; c < ex.clump_first_reflection.size(); ++c) {
        const int c1 = std::max(ex.clump_first_reflection[c], r1), c2 = std::min(ex.clump_last_reflection[c], r2);
        const int q1 = std::max(ex.clump_first_point[c], f), q2 = std::min(ex.clump_last_point[c], l);
        if (c1 > c2 || q1 > q2) continue;
        int X = 0;
        for (int i = c1; i <= c2; ++i) {
            const int sz = ex.clump_size[static_cast<std::size_t>(i - 1)];
            if (sz >= 2) X += sz;
        }
        const int trials = 10 * (X / 2);
        if (trials == 0) continue;
        double qobs = 0.0, sbest = 0.0;
        for (int p = q1; p <= q2; ++p) {
            const double y = pattern_at(p, 2);
            const double d = net(p) - g0 * profcalc[static_cast<std::size_t>(p - f)];
            qobs += y * y;
            sbest += d * d;
        }
        ex.best_trial_r = qobs > 0.0 ? static_cast<float>(sbest / qobs) : 0.0f;
        if (!(ex.best_trial_r > 1e-6f)) continue;
        bool accepted = false;
        for (int t = 1; t <= trials; ++t) {
            for (int i = c1; i <= c2; ++i) done[static_cast<std::size_t>(i - r1)] = 0;
            for (int i = c1; i <= c2; ++i) {
                const int sz = ex.clump_size[static_cast<std::size_t>(i - 1)];
                if (sz == 1 || done[static_cast<std::size_t>(i - r1)] != 0) continue;
                const int last = std::min(i + sz - 1, r2);
                double U = 0.0, I = 0.0;
                u.assign(static_cast<std::size_t>(last - i + 1), 0.0f);
                for (int j = i; j <= last; ++j) {
                    float v = 0.0f;
                    random_uniform(ex.random_seed[0], ex.random_seed[1], v);
                    ex.random_seed[0] = ex.random_seed[1];
                    u[static_cast<std::size_t>(j - i)] = v;
                    U += v;
                    I += ex.refl_intensity[static_cast<std::size_t>(j - 1)];
                    done[static_cast<std::size_t>(j - r1)] = 1;
                }
                if (!(U > 0.0)) continue;
                for (int j = i; j <= last; ++j)
                    set_trial(j, static_cast<float>(I * u[static_cast<std::size_t>(j - i)] / U));
            }
            const double g = scale_for(profile_sum);
            double S = 0.0;
            for (int p = q1; p <= q2; ++p) {
                const double d = net(p) - g * pattern_at(p, 3);
                S += d * d;
            }
            if (accepted ? S <= sbest : S <= 0.99 * sbest) {
                ex.best_trial_r = static_cast<float>(S / qobs);
                sbest = S;
                accepted = true;
                for (int i = c1; i <= c2; ++i)
                    ex.refl_intensity[static_cast<std::size_t>(i - 1)] = trial[static_cast<std::size_t>(i - r1)];
            }
        }
    }
    rebuild(std::vector<float>(ex.refl_intensity.begin() + (r1 - 1), ex.refl_intensity.begin() + r2));
}

}  // namespace

namespace {

// num / den, or `fallback` when the sum it divides by is zero or the
// quotient is not finite (an entry whose sums vanish).
double partition_sum_ratio(double num, double den, double fallback) {
    if (den == 0.0) return fallback;
    const double q = num / den;
    return std::isfinite(q) ? q : fallback;
}

// Multiplicity times Lorentz-polarisation factor of reflection i (1-based).
double partition_weight_of(int i) {
    const auto& ex = extraction_module();
    return static_cast<double>(std::max(1, riflessi_module().refl_multiplicity(i))) *
           static_cast<double>(ex.refl_lp[static_cast<std::size_t>(i - 1)]);
}

// First cycle of a repeat with supplied intensities: the supplied values
// on the scale of the earlier intensities; in a difference procedure also
// the earlier intensities on the same scale, the part the model explains
// and the structure's expected intensity.
void scale_supplied_intensities() {
    auto& ex = extraction_module();
    const int n = ex.n_reflections;
    double sw = 0.0, si = 0.0, sk = 0.0, sf = 0.0;
    for (int i = 1; i <= n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i - 1);
        const double ml = partition_weight_of(i);
        if (ml > 0.0) sw += ex.refl_expected_intensity[u] / ml;
        si += ex.refl_intensity[u];
        sk += (1.0 - ex.refl_input_fraction[u]) * ex.refl_input_value[u] + ex.refl_supplied_intensity[u];
        sf += static_cast<double>(ex.refl_calc_f[u]) * ex.refl_calc_f[u];
    }
    const double to_earlier = partition_sum_ratio(sw, si, 1.0);
    const double expected = partition_sum_ratio(sw, sk, 0.0);
    const double model = partition_sum_ratio(sw, sf, 0.0);
    for (int i = 1; i <= n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i - 1);
        const double ml = partition_weight_of(i);
        if (ex.difference_mode >= 1)
            ex.refl_expected_scaled[u] = static_cast<float>(
                ml * expected *
                ((1.0 - ex.refl_input_fraction[u]) * ex.refl_input_value[u] + ex.refl_supplied_intensity[u]));
        if (ex.difference_mode == 2) {
            ex.refl_scaled_intensity[u] = static_cast<float>(ml * to_earlier * ex.refl_intensity[u]);
            ex.refl_intensity[u] = ex.refl_combined_intensity[u] = ex.refl_input_fraction[u] * ex.refl_scaled_intensity[u];
        } else {
            ex.refl_input_fraction[u] = 1.0f;
            ex.refl_intensity[u] = ex.refl_combined_intensity[u] = static_cast<float>(ml * to_earlier * ex.refl_intensity[u]);
        }
        if (ex.calc_file_given >= 1)
            ex.refl_model_intensity[u] =
                static_cast<float>(static_cast<double>(ex.refl_calc_f[u]) * ex.refl_calc_f[u] * ml * model);
    }
}

void write_r_effe_line() {
    const auto& ex = extraction_module();
    if (ex.verbose_listing < 1 || ex.calc_file_given < 1) return;
    write_listing("");
    write_listing(" R-effe from the external file " + fio::fmt_f(ex.r_factor, 8, 3));
    write_listing("");
}

}  // namespace

namespace {

// R-effe of an entry (per cent): the amplitudes of its extracted intensities
// (the combined ones in a difference procedure) against the calculated
// amplitudes, on the scale of their sums; 0 for entry 1.
float intensity_agreement_of_entry(int entry) {
    auto& ex = extraction_module();
    const auto& rf = riflessi_module();
    const int N = ex.interval_entries, n = ex.n_reflections;
    if (entry < 2 || entry > N || n < 1) return 0.0f;
    std::vector<cycle_interval> intervals(static_cast<std::size_t>(N));
    for (int k = 0; k < N; ++k) {
        auto& iv = intervals[static_cast<std::size_t>(k)];
        const std::size_t u = static_cast<std::size_t>(k);
        iv.low_2theta = ex.interval_start_2theta[u], iv.high_2theta = ex.interval_end_2theta[u];
        iv.first_point = ex.interval_first_point[u], iv.last_point = ex.interval_last_point[u];
        iv.first_reflection = ex.interval_first_reflection[u], iv.last_reflection = ex.interval_last_reflection[u];
    }
    std::vector<std::int32_t> multiplicity(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) multiplicity[static_cast<std::size_t>(i - 1)] = std::max(1, rf.refl_multiplicity(i));
    std::vector<float> ratio(static_cast<std::size_t>(N), 1.0f);
    std::vector<float> counts(static_cast<std::size_t>(ex.n_points), 0.0f);
    cycle_agreement_data data;
    data.working_counts = counts;
    data.intervals = intervals;
    data.interval_ratio = ratio;
    data.intensity = std::span<float>(ex.refl_intensity.data(), static_cast<std::size_t>(n));
    data.difference_intensity = std::span<const float>(ex.refl_combined_intensity.data(), static_cast<std::size_t>(n));
    data.multiplicity = multiplicity;
    data.lp = std::span<const float>(ex.refl_lp.data(), static_cast<std::size_t>(n));
    data.calculated_amplitude = std::span<const float>(ex.refl_calc_f.data(), static_cast<std::size_t>(n));
    data.profile_kind = ex.profile_kind;
    cycle_agreement_flags flags;
    flags.difference_mode = ex.difference_mode;
    flags.calculated_amplitudes = true;
    flags.space_group_pass = true;  // no run-information rows from here
    int status = 0;
    float rp = 0.0f, scale = ex.scale_factor;
    agreement_record record;
    std::string name;
    evaluate_cycle_agreement(data, flags, 1, entry, status, 2, rp, scale, record, name, false);
    return record.rf;
}

// Rp, Rwp and Rp' of the entry's points and the convergence state of the
// cycle (0 go on, 1 worsened once, 2 stop); flag 2 only refreshes R-effe.
void evaluate_agreement(int cycle, int entry, int& state, int flag, float& r_prime) {
    auto& ex = extraction_module();
    // R-effe: the extracted amplitudes against the calculated ones.
    if (ex.calc_file_given >= 1 && entry > 1) ex.r_factor = intensity_agreement_of_entry(entry);
    if (flag != 1) return;
    const std::size_t e = static_cast<std::size_t>(entry - 1);
    double sa = 0.0, sy = 0.0, sw = 0.0, snet = 0.0;
    for (int p = ex.interval_first_point[e]; p <= ex.interval_last_point[e]; ++p) {
        const double y = pattern_at(p, 2), b = background_at(p, 1);
        const double d = y - ex.scale_factor * pattern_at(p, 3) - b;
        sa += std::fabs(d);
        sy += std::fabs(y);
        snet += std::fabs(y - b);
        if (y != 0.0) sw += d * d / std::fabs(y);
    }
    const float rp = sy > 0.0 ? static_cast<float>(100.0 * sa / sy) : 0.0f;
    ex.r_profile_weighted = sy > 0.0 ? static_cast<float>(100.0 * std::sqrt(sw / sy)) : 0.0f;
    r_prime = snet > 0.0 ? static_cast<float>(100.0 * sa / snet) : 0.0f;
    ex.extraction_rp_prime = r_prime;
    if (cycle > 1 && state != 3) {
        int limit = ex.entry_cycles;
        if (entry < ex.interval_entries && ex.cycles_requested == 0 && ex.prior_info_total == 0) limit /= 3;
        const float prev = ex.r_profile_previous;
        const float rise = rp - prev;
        if (cycle <= limit) {
            if (rise > 100.0f * prev) state = 2;
            else if (rise > 0.02f * prev) state = state == 0 ? 1 : 2;
            else state = 0;
        } else if (rise > 0.0f) {
            state = 2;
        }
    }
    ex.r_profile = rp;
    ex.r_profile_previous = rp;
}

}  // namespace

void partition_entry_intensities(int cycle, int state, int quiet) {
    auto& ex = extraction_module();
    const int e = ex.current_entry;
    const std::size_t eu = static_cast<std::size_t>(e - 1);
    const int N = ex.interval_entries;
    const int f = ex.interval_first_point[eu], l = ex.interval_last_point[eu];
    const int np = ex.n_points;
    entry_profiles ep = unit_profiles(e);
    const int r1 = ep.r1, r2 = ep.r2;
    const int dm = ex.difference_mode;
    const bool difference = dm >= 1;
    int odd = cycle % 2;
    int pass = state == 3 ? 1 : 0;
    const auto& rf = riflessi_module();
    // Difference procedures: the counts and background as the call found
    // them, Σ|I·φ| of the current pass, and the profiles of the earlier
    // intensities and of the expected ones (indices p - 1).
    std::vector<float> saved_counts, saved_background, abs_profile, profile_scaled, profile_expected;
    if (difference) {
        saved_counts.resize(static_cast<std::size_t>(np));
        saved_background.resize(static_cast<std::size_t>(np));
        for (int p = 1; p <= np; ++p) {
            saved_counts[static_cast<std::size_t>(p - 1)] = pattern_at(p, 2);
            saved_background[static_cast<std::size_t>(p - 1)] = background_at(p, 2);
        }
        abs_profile.assign(static_cast<std::size_t>(np), 0.0f);
        profile_scaled.assign(static_cast<std::size_t>(np), 0.0f);
        profile_expected.assign(static_cast<std::size_t>(np), 0.0f);
    }
    if (e == N && cycle == 1 && dm == 0) odd = 0;
    if (cycle == 1 && ex.intensity_input_mode > 0 && ex.restart_flag > 0 && pass == 0) scale_supplied_intensities();
    for (;;) {
        if (cycle == 1 && r1 > 0) {
            for (int i = r1; i <= r2; ++i) {
                const std::size_t u = static_cast<std::size_t>(i - 1);
                // Supplied |F|² become integrated intensities.
                if (ex.intensity_input_mode > 0 && e != N && pass == 0)
                    ex.refl_intensity[u] *= static_cast<float>(std::max(1, rf.refl_multiplicity(i))) * ex.refl_lp[u];
                if (ex.pseudo_info_given == 1) {
                    ex.pseudo_factor =
                        extraction_pseudo_factor(rf.refl_hkl_codes(i, 1), rf.refl_hkl_codes(i, 2), rf.refl_hkl_codes(i, 3));
                    ex.refl_intensity[u] *= ex.pseudo_factor;
                }
            }
        }
        const bool unit = cycle == 1 && e != N && pass == 0 && ex.intensity_input_mode == 0;
        build_profile(e, ep, unit);
        if (difference) {
            std::fill(abs_profile.begin(), abs_profile.end(), 0.0f);
            for (int i = r1; r1 > 0 && i <= r2; ++i) {
                const std::size_t k = static_cast<std::size_t>(i - r1), u = static_cast<std::size_t>(i - 1);
                const float w = unit ? 1.0f : ex.refl_intensity[u];
                const float* phi = ep.phi.data() + ep.offset[k];
                for (int p = ep.lo[k]; p <= ep.hi[k]; ++p) {
                    const float v = phi[p - ep.lo[k]];
                    abs_profile[static_cast<std::size_t>(p - 1)] += std::fabs(w * v);
                    if (pass == 1) {
                        profile_scaled[static_cast<std::size_t>(p - 1)] += ex.refl_scaled_intensity[u] * v;
                        profile_expected[static_cast<std::size_t>(p - 1)] += ex.refl_expected_scaled[u] * v;
                    }
                }
            }
        }
        if (odd == 1 && difference && pass == 0) {
            // The difference pattern: what the present intensities leave of
            // the counts, without background; the entry's background starts
            // again from the lowest point of the difference.
            float lowest = 9999999.0f;
            int at = 1;
            for (int p = 1; p <= np; ++p) {
                const float d = pattern_at(p, 2) - ex.scale_factor * pattern_at(p, 3) - background_at(p, 1);
                pattern_at(p, 2) = d;
                background_at(p, 1) = background_at(p, 2) = 0.0f;
                if (d < lowest) lowest = d, at = p;
            }
            ex.background_coeff.fill(0.0f);
            ex.interval_background_coeff[eu].fill(0.0f);
            ex.interval_background_terms[eu] = 3;
            ex.background_origin = ex.interval_background_origin[eu] = pattern_at(at, 7);
            ex.intensity_input_mode = 0;
            if (cycle == 1) {
                int s = state;
                float rp = ex.extraction_rp_prime;
                evaluate_agreement(cycle, e, s, 2, rp);
            }
        } else if (ex.intensity_input_mode > 0 && cycle == 1) {
            int s = state;
            float rp = ex.extraction_rp_prime;
            if (e != 1 && e != N) {
                evaluate_agreement(cycle, e, s, 2, rp);
                write_r_effe_line();
            }
            if (ex.restart_flag > 0) {
                evaluate_agreement(cycle, e, s, 2, rp);
                write_r_effe_line();
            }
        }
        if (odd == 1 && difference && pass == 0 && r1 > 0) {
            // The difference is shared out from the part the model leaves.
            for (int i = r1; i <= r2; ++i) {
                const std::size_t u = static_cast<std::size_t>(i - 1);
                ex.refl_intensity[u] = ex.refl_scaled_intensity[u] - ex.refl_combined_intensity[u];
            }
            ++pass;
            continue;
        }
        if (cycle == 1 && dm == 0 && e != N && pass == 0 && r1 > 0 && ex.intensity_input_mode == 0) {
            // Start intensities from the net count at each reflection's peak.
            for (int i = r1; i <= r2; ++i) {
                const int q = std::clamp(nearest_point(ex.reflection_2theta[static_cast<std::size_t>(i - 1)]), f, l);
                const float y = pattern_at(q, 2), b = background_at(q, 1), c = pattern_at(q, 3);
                ex.refl_intensity[static_cast<std::size_t>(i - 1)] =
                    (y > b && c > 0.0f) ? (y - b) / c : std::max(0.0f, y - b);
            }
            ++pass;
            continue;
        }
        break;
    }
    const bool share = odd == 1 && (state == 0 || difference);
    if (share && r1 > 0 && ex.random_decomposition == 1 && e != 1 && e != N) {
        // Clumps of overlapping reflections in the first cycle of an interval,
        // their random decomposition in the odd cycles 11 to 29.
        if (cycle == 1) {
            if (find_overlap_clumps(quiet)) {
                ep = unit_profiles(e);
                build_profile(e, ep, false);
            }
        } else if (cycle >= 11 && cycle <= 30) {
            random_clump_decomposition(e, ep);
        }
    }
    if (!share || r1 < 1) {
        if (difference && dm == 2) {
            for (int p = 1; p <= np; ++p) {
                pattern_at(p, 2) = saved_counts[static_cast<std::size_t>(p - 1)];
                background_at(p, 1) = background_at(p, 2) = saved_background[static_cast<std::size_t>(p - 1)];
            }
        }
    } else {
        // Share the net counts among the reflections by their calculated share.
        const std::size_t m = static_cast<std::size_t>(r2 - r1 + 1);
        std::vector<float> fresh(m, 0.0f), increment(m, 0.0f);
        for (int i = r1; i <= r2; ++i) {
            const std::size_t k = static_cast<std::size_t>(i - r1), u = static_cast<std::size_t>(i - 1);
            const float* phi = ep.phi.data() + ep.offset[k];
            const float I = ex.refl_intensity[u];
            double T = 0.0;
            if (!difference) {
                for (int p = ep.lo[k]; p <= ep.hi[k]; ++p) {
                    const float c = pattern_at(p, 3);
                    if (c > 1e-5f) T += static_cast<double>(pattern_at(p, 2) - background_at(p, 1)) * phi[p - ep.lo[k]] / c;
                }
                // The counts shared out cover both lines of a doublet; the
                // reflection's intensity is that of its first line.
                fresh[k] = std::max(0.0f, static_cast<float>(T) * I * ex.twotheta_step / ep.area[k]);
                continue;
            }
            // Difference procedures: the sign of the difference around the
            // reflection decides which points it takes a share of.
            const int q = std::clamp(nearest_point(ex.reflection_2theta[u]), f, l);
            double g = 0.0;
            for (int p = std::max(1, q - 3); p <= std::min(q + 3, np); ++p) g += pattern_at(p, 2);
            const float s = g >= 0.0 ? 1.0f : -1.0f;
            double U1 = 0.0, U2 = 0.0;
            bool has1 = false, has2 = false;
            for (int p = ep.lo[k]; p <= ep.hi[k]; ++p) {
                const std::size_t pu = static_cast<std::size_t>(p - 1);
                const float y = pattern_at(p, 2), b = background_at(p, 1), v = phi[p - ep.lo[k]];
                if (std::fabs(abs_profile[pu]) > 1e-5f && y * s > 0.0f && y != b)
                    T += static_cast<double>(y - b) * std::fabs(I * v) / abs_profile[pu];
                const double net = static_cast<double>(saved_counts[pu]) - saved_background[pu];
                if (profile_scaled[pu] > 1e-5f) {
                    U1 += net * ex.refl_scaled_intensity[u] * v / profile_scaled[pu];
                    has1 = true;
                }
                if (profile_expected[pu] > 1e-5f) {
                    U2 += net * ex.refl_expected_scaled[u] * v / profile_expected[pu];
                    has2 = true;
                }
            }
            const double step = static_cast<double>(ex.twotheta_step) / ep.area[k];
            const double v = T * step;
            if (ex.calc_file_given < 1) {
                fresh[k] = static_cast<float>(v);
                continue;
            }
            // With calculated structure factors the increment is the mean of
            // three estimates: the difference, and the counts shared by the
            // profiles of the earlier and of the expected intensities. An
            // estimate whose profile is empty there is not taken.
            const double K = ex.refl_combined_intensity[u];
            const double d1 = has1 ? U1 * step : v + K, d2 = has2 ? U2 * step : v + K;
            const double w = (v + K + d1 + d2) / 3.0 - K;
            ex.refl_combined_intensity[u] = static_cast<float>(K + w);
            increment[k] = static_cast<float>(w);
            fresh[k] = static_cast<float>(dm == 2 ? K + w : w);
        }
        for (int i = r1; i <= r2; ++i)
            ex.refl_intensity[static_cast<std::size_t>(i - 1)] = fresh[static_cast<std::size_t>(i - r1)];
        // The space-group ranking's run revises the whole range's background once.
        if (ex.background_fixed == 0 && e == N && cycle == 3 && quiet >= 1) adjust_background_by_regions();
        if (dm == 2) {
            // The scale that carries the profile of the increments onto the
            // present profile; then the counts come back.
            double s3 = 0.0, s4 = 0.0;
            for (int p = f; p <= l; ++p) s3 += pattern_at(p, 3);
            for (int i = r1; i <= r2; ++i) {
                const std::size_t k = static_cast<std::size_t>(i - r1);
                const float* phi = ep.phi.data() + ep.offset[k];
                for (int p = ep.lo[k]; p <= ep.hi[k]; ++p) s4 += static_cast<double>(increment[k]) * phi[p - ep.lo[k]];
            }
            const double scale = partition_sum_ratio(s3, s4, 0.0);
            if (scale != 0.0) ex.scale_factor = ex.entry_scale[eu] = static_cast<float>(scale);
            for (int p = 1; p <= np; ++p) {
                pattern_at(p, 2) = saved_counts[static_cast<std::size_t>(p - 1)];
                background_at(p, 1) = background_at(p, 2) = saved_background[static_cast<std::size_t>(p - 1)];
            }
        }
        build_profile(e, ep, false);
    }
    if (ex.calc_file_given == 1 && difference) {
        // The combined intensities as |F|² on the scale of the calculated ones.
        const int a = ex.interval_first_reflection[static_cast<std::size_t>(N - 1)];
        const int b = ex.interval_last_reflection[static_cast<std::size_t>(N - 1)];
        double sf = 0.0, sc = 0.0;
        for (int i = std::max(a, 1); a > 0 && i <= b; ++i) {
            const std::size_t u = static_cast<std::size_t>(i - 1);
            sf += static_cast<double>(ex.refl_calc_f[u]) * ex.refl_calc_f[u];
            const double ml = partition_weight_of(i);
            if (ml > 0.0) sc += ex.refl_combined_intensity[u] / ml;
        }
        const double k = partition_sum_ratio(sf, sc, 0.0);
        for (int i = std::max(a, 1); a > 0 && k != 0.0 && i <= b; ++i) {
            const std::size_t u = static_cast<std::size_t>(i - 1);
            const double ml = partition_weight_of(i);
            if (ml > 0.0)
                ex.refl_scaled_intensity[u] =
                    static_cast<float>(ex.difference_sigma * k * ex.refl_combined_intensity[u] / ml);
        }
    }
}

std::vector<overlap_diagnostic_row> intensity_overlap_diagnostic() {
    const auto& ex = extraction_module();
    const auto& rf = riflessi_module();
    const int N = ex.interval_entries;
    std::vector<overlap_diagnostic_row> rows;
    if (N < 1 || N > EXTRACTION_ENTRIES || ex.n_reflections < 1) return rows;
    const entry_profiles ep = unit_profiles(N);
    if (ep.r1 < 1 || ep.r2 < ep.r1) return rows;
    const float s = ex.entry_scale[static_cast<std::size_t>(N - 1)];
    const std::size_t m = static_cast<std::size_t>(ep.r2 - ep.r1 + 1);
    // The overlap of two profiles, weighted by the counting statistics.
    auto overlap = [&](std::size_t g, std::size_t h) {
        const int lo = std::max(ep.lo[g], ep.lo[h]), hi = std::min(ep.hi[g], ep.hi[h]);
        double c = 0.0;
        for (int p = lo; p <= hi; ++p) {
            const float y = pattern_at(p, 2);
            if (y <= 1e-5f) continue;
            c += static_cast<double>(ep.phi[ep.offset[g] + static_cast<std::size_t>(p - ep.lo[g])]) *
                 ep.phi[ep.offset[h] + static_cast<std::size_t>(p - ep.lo[h])] * s * s / y;
        }
        return c * ex.twotheta_step;
    };
    // The scale of the extracted intensities onto the model's: the ratio of
    // the pattern sums of the two calculated profiles.
    double model_sum = 0.0, extracted_sum = 0.0;
    std::vector<double> model(m, 0.0);
    for (std::size_t g = 0; g < m; ++g) {
        const int i = ep.r1 + static_cast<int>(g);
        const std::size_t u = static_cast<std::size_t>(i - 1);
        const double f = u < ex.refl_calc_f.size() ? ex.refl_calc_f[u] : 0.0;
        model[g] = f * f * std::max(1, rf.refl_multiplicity(i)) * ex.refl_lp[u];
        double area = 0.0;
        for (int p = ep.lo[g]; p <= ep.hi[g]; ++p) area += ep.phi[ep.offset[g] + static_cast<std::size_t>(p - ep.lo[g])];
        model_sum += model[g] * area;
        extracted_sum += static_cast<double>(ex.refl_intensity[u]) * area;
    }
    const double k = extracted_sum != 0.0 ? model_sum / extracted_sum : 0.0;
    write_listing("");
    write_listing("  Overlap of the extracted intensities: reflection, 1/C(g,g), C(g,g), model, scaled, |difference|/model");
    for (std::size_t g = 0; g < m; ++g) {
        const int i = ep.r1 + static_cast<int>(g);
        const std::size_t u = static_cast<std::size_t>(i - 1);
        overlap_diagnostic_row row;
        row.reflection = i;
        const double c = overlap(g, g);
        if (std::fabs(ex.refl_intensity[u]) > 1e-6f && c > 0.0) row.inverse_self_overlap = static_cast<float>(1.0 / c);
        if (row.inverse_self_overlap > 1e-6f) row.self_overlap = 1.0f / row.inverse_self_overlap;
        for (std::size_t h = g + 1; h < m && ep.lo[h] <= ep.hi[g]; ++h)
            row.neighbour_overlap += static_cast<float>(overlap(g, h));
        for (std::size_t h = g; h-- > 0;)
            if (ep.hi[h] >= ep.lo[g]) row.neighbour_overlap += static_cast<float>(overlap(g, h));
        row.model_intensity = static_cast<float>(model[g]);
        row.scaled_intensity = static_cast<float>(k * ex.refl_intensity[u]);
        if (model[g] > 0.0)
            row.relative_difference = static_cast<float>(std::fabs(model[g] - row.scaled_intensity) / model[g]);
        write_listing(fio::list_directed({i, row.inverse_self_overlap, row.self_overlap, row.model_intensity,
                                          row.scaled_intensity, row.relative_difference}));
        rows.push_back(row);
    }
    return rows;
}

void evaluate_cycle_agreement(int cycle, int interval, int& status, int mode, float& rp) {
    auto& ex = extraction_module();
    const auto& rf = riflessi_module();
    const auto& dm = data_modules();
    const int N = ex.interval_entries, n = ex.n_reflections, np = ex.n_points;
    if (N < 1 || N > EXTRACTION_ENTRIES || np < 1) return;
    std::vector<cycle_interval> intervals(static_cast<std::size_t>(N));
    for (int k = 0; k < N; ++k) {
        auto& iv = intervals[static_cast<std::size_t>(k)];
        const std::size_t u = static_cast<std::size_t>(k);
        iv.low_2theta = ex.interval_start_2theta[u], iv.high_2theta = ex.interval_end_2theta[u];
        iv.first_point = ex.interval_first_point[u], iv.last_point = ex.interval_last_point[u];
        iv.first_reflection = ex.interval_first_reflection[u], iv.last_reflection = ex.interval_last_reflection[u];
    }
    const std::size_t nr = static_cast<std::size_t>(std::max(n, 0)), npu = static_cast<std::size_t>(np);
    std::vector<std::int32_t> multiplicity(nr);
    for (int i = 1; i <= n; ++i) multiplicity[static_cast<std::size_t>(i - 1)] = std::max(1, rf.refl_multiplicity(i));
    // Arrays the difference procedures or calc leave unsized read as zeros.
    std::vector<float> zeros;
    auto reflection_view = [&](std::vector<float>& v) -> std::span<const float> {
        if (v.size() >= nr) return std::span<const float>(v.data(), nr);
        zeros.assign(nr, 0.0f);
        return zeros;
    };
    cycle_agreement_data data;
    data.working_counts = std::span<float>(&pattern_at(1, 2), npu);
    data.calculated = std::span<const float>(&pattern_at(1, 3), npu);
    data.two_theta = std::span<const float>(&pattern_at(1, 7), npu);
    data.background = std::span<const float>(&background_at(1, 1), npu);
    // The overlap clumps mark their points; clipping stays off them.
    if (dm.varnoindix.allocated() && dm.varnoindix.data.size() >= npu)
        data.point_marks = std::span<const float>(dm.varnoindix.data.data(), npu);
    data.intervals = intervals;
    data.interval_ratio = std::span<float>(ex.interval_amplitude_ratio.data(), static_cast<std::size_t>(N));
    data.intensity = std::span<float>(ex.refl_intensity.data(), std::min(nr, ex.refl_intensity.size()));
    data.difference_intensity = reflection_view(ex.refl_combined_intensity);
    data.multiplicity = multiplicity;
    data.lp = std::span<const float>(ex.refl_lp.data(), std::min(nr, ex.refl_lp.size()));
    std::vector<float> calc_zeros;
    if (ex.refl_calc_f.size() >= nr) {
        data.calculated_amplitude = std::span<const float>(ex.refl_calc_f.data(), nr);
    } else {
        calc_zeros.assign(nr, 0.0f);
        data.calculated_amplitude = calc_zeros;
    }
    data.two_theta_max = ex.twotheta_max;
    data.profile_kind = ex.profile_kind;
    data.cycles = ex.entry_cycles;
    cycle_agreement_flags flags;
    flags.difference_mode = ex.difference_mode;
    flags.calculated_amplitudes = ex.calc_file_given >= 1;
    flags.standard_peak_mode = ex.function_trial_mode;
    flags.no_single_peak = ex.no_single_peak != 0;
    flags.cycles_given = ex.cycles_requested != 0;
    flags.completed_extractions = extraction_setup().completed_runs;
    flags.prior_information = ex.prior_info_total;
    flags.no_ghost_clipping = ex.remove_ghost_peaks == 1;
    flags.space_group_pass = ex.space_group_pass != 0 || ex.silent_run != 0;
    agreement_record record{ex.r_profile, ex.r_profile_weighted, ex.r_profile_previous, ex.r_factor};
    const bool gui = user_request_module().gui_present > 0;
    const cycle_agreement_rows rows = evaluate_cycle_agreement(data, flags, cycle, interval, status, mode, rp,
                                                               ex.scale_factor, record, ex.profile_function_name, gui);
    if (mode != 2) {
        ex.r_profile = record.rp;
        ex.r_profile_weighted = record.rwp;
        ex.r_profile_previous = record.rp_previous;
        ex.extraction_rp_prime = rp;
    }
    ex.r_factor = record.rf;
    // The run-information rows (row 2 on) and the progress of the entry.
    const auto& fe = frontend();
    if (!rows.rows.empty() || rows.move_progress) {
        if (rows.row_count > 0 && fe.setInfoTableRowCount) fe.setInfoTableRowCount(rows.row_count, 0);
        for (std::size_t r = 0; r < rows.rows.size(); ++r)
            if (fe.setInfoTableText) fe.setInfoTableText(rows.rows[r], static_cast<int>(r) + 2, 0);
        if (rows.move_progress && fe.setProgress) fe.setProgress(cycle, ex.entry_cycles, 1);
    }
}

void shift_interval_parameters(int cycle, int entry) {
    auto& ex = extraction_module();
    auto& D = data_modules().graphicapp;
    const std::size_t eu = static_cast<std::size_t>(entry - 1);
    const int N = ex.interval_entries;
    const float G = ex.prior_info_total <= 0 ? 1.0f : (entry == N ? 0.5f : 1.2f);
    const float R = G * ex.shift_relaxation, Q = 0.005f * G, K = 0.01f * G;
    const int npar = 15 + ex.interval_background_terms[eu];
    std::array<double, 26> num{}, den{};
    double S = 0.0;
    const float L = ex.scale_factor;
    const float x0 = ex.background_origin != 0.0f ? ex.background_origin : 1.0f;
    const auto& c = ex.background_coeff;
    std::array<bool, 26> taken{};
    for (int j = 0; j < 26; ++j) taken[static_cast<std::size_t>(j)] = j < npar;
    if (ex.profile_kind == 2 || ex.profile_kind == 3) taken[6] = taken[7] = taken[8] = false;
    if (ex.profile_kind == 3) taken[4] = false;
    const bool whole = entry == N;
    for (int p = ex.interval_first_point[eu]; p <= ex.interval_last_point[eu]; ++p) {
        const float y = pattern_at(p, 2);
        const float r = y - background_at(p, 1) - L * pattern_at(p, 3);
        const float w = y != 0.0f ? 1.0f / std::fabs(y) : 0.0f;
        const float u = pattern_at(p, 7) / x0 - 1.0f;
        std::array<float, 26> d{};
        d[0] = pattern_at(p, 3);
        float dB = 0.0f;
        if (!ex.background_fixed && !whole) {
            float pw = 1.0f;
            for (int k = 1; k <= 10; ++k) {
                dB += static_cast<float>(k) * c[static_cast<std::size_t>(k)] * pw;
                pw *= u;
            }
            dB *= -2.0f / x0;
        }
        d[1] = L * D(p, 5) + dB;
        d[2] = L * D(p, 1), d[3] = L * D(p, 2), d[4] = L * D(p, 3);
        d[5] = L * D(p, 6);
        d[6] = L * D(p, 4), d[7] = L * D(p, 7), d[8] = L * D(p, 8);
        for (int k = 0; k < 6; ++k) d[static_cast<std::size_t>(9 + k)] = L * D(p, 9 + k);
        if (!whole) {
            float pw = 1.0f;
            for (int k = 15; k < 26; ++k) {
                d[static_cast<std::size_t>(k)] = pw;
                pw *= u;
            }
        }
        S += static_cast<double>(w) * r * r;
        for (int j = 0; j < 26; ++j) {
            if (!taken[static_cast<std::size_t>(j)]) continue;
            num[static_cast<std::size_t>(j)] += static_cast<double>(w) * r * d[static_cast<std::size_t>(j)];
            den[static_cast<std::size_t>(j)] += static_cast<double>(w) * d[static_cast<std::size_t>(j)] * d[static_cast<std::size_t>(j)];
        }
    }
    std::array<float, 26> shift{};
    ex.param_esd.fill(0.0f);
    for (int j = 0; j < 26; ++j) {
        const std::size_t u = static_cast<std::size_t>(j);
        if (!taken[u] || !(den[u] > 0.0)) continue;
        shift[u] = static_cast<float>(num[u] / den[u]);
        if (std::fabs(shift[u]) < 1e-20f) shift[u] = 0.0f;
        ex.param_esd[u] = static_cast<float>(std::sqrt(S / den[u]));
    }
    if (cycle == 1) {
        auto& v = ex.param_values;
        v[0] = ex.scale_factor, v[1] = ex.zero_shift;
        for (int k = 0; k < 3; ++k) v[static_cast<std::size_t>(2 + k)] = ex.fwhm_coeff[static_cast<std::size_t>(k)];
        v[5] = ex.asymmetry;
        for (int k = 0; k < 3; ++k) v[static_cast<std::size_t>(6 + k)] = ex.shape_coeff[static_cast<std::size_t>(k)];
        for (int k = 0; k < 6; ++k) v[static_cast<std::size_t>(9 + k)] = ex.recip_cell[static_cast<std::size_t>(k)];
        for (int k = 0; k < 11; ++k) v[static_cast<std::size_t>(15 + k)] = c[static_cast<std::size_t>(k)];
        for (int k = 0; k < 6; ++k) v[static_cast<std::size_t>(26 + k)] = ex.extraction_metric[static_cast<std::size_t>(k)];
    }
    ex.scale_factor += R * shift[0];
    if (!ex.background_fixed && !whole) ex.background_coeff[0] += Q * shift[15];
    if (entry == 1 && !ex.background_fixed) ex.background_coeff[1] += Q * shift[16];
    ex.fwhm_coeff_prev = ex.fwhm_coeff;
    ex.shape_coeff_prev = ex.shape_coeff;
    ex.zero_shift += R * shift[1];
    for (int k = 0; k < 3; ++k) ex.fwhm_coeff[static_cast<std::size_t>(k)] += R * shift[static_cast<std::size_t>(2 + k)];
    ex.asymmetry += R * shift[5];
    for (int k = 0; k < 3; ++k) ex.shape_coeff[static_cast<std::size_t>(k)] += R * shift[static_cast<std::size_t>(6 + k)];
    if (entry >= 2 && !ex.background_fixed) {
        if (!whole)
            for (int k = 1; k < ex.interval_background_terms[eu]; ++k)
                ex.background_coeff[static_cast<std::size_t>(k)] += Q * shift[static_cast<std::size_t>(15 + k)];
        if (!ex.cell_fixed) {
            ex.extraction_metric_prev = ex.extraction_metric;
            ex.recip_cell_prev = ex.recip_cell;
            for (int k = 0; k < 3; ++k) ex.recip_cell[static_cast<std::size_t>(k)] += K * shift[static_cast<std::size_t>(9 + k)];
            if (ex.lattice_system == 1)
                for (int k = 3; k < 6; ++k) ex.recip_cell[static_cast<std::size_t>(k)] += K * shift[static_cast<std::size_t>(9 + k)];
            else if (ex.lattice_system == 2)
                ex.recip_cell[4] += K * shift[13];
        }
        if (ex.cell_fixed || ex.lattice_system > 2) ex.param_esd[12] = ex.param_esd[14] = 0.0f;
        if (ex.cell_fixed || ex.lattice_system > 1) ex.param_esd[12] = ex.param_esd[14] = 0.0f;
        if (ex.cell_fixed || ex.lattice_system > 2) ex.param_esd[13] = 0.0f;
    } else {
        for (int k = 9; k < 15; ++k) ex.param_esd[static_cast<std::size_t>(k)] = 0.0f;
    }
    ex.extraction_metric = metric_from_reciprocal(ex.recip_cell);
}

void whole_range_starting_values(int& status) {
    auto& ex = extraction_module();
    auto& r = riflessi_module();
    status = 0;
    const int N = ex.interval_entries;
    if (N < 3) return;
    // Means of the zero shift, asymmetry and cell over the intervals.
    std::array<double, 32> sum{};
    for (int s = 3; s <= N; ++s)
        for (int w = 0; w < 32; ++w)
            sum[static_cast<std::size_t>(w)] += ex.entry_records[static_cast<std::size_t>(s - 1)][static_cast<std::size_t>(w)];
    const double m = static_cast<double>(N - 2);
    ex.zero_shift = static_cast<float>(sum[1] / m);
    ex.asymmetry = static_cast<float>(sum[5] / m);
    for (int k = 0; k < 6; ++k) {
        ex.recip_cell[static_cast<std::size_t>(k)] = static_cast<float>(sum[static_cast<std::size_t>(9 + k)] / m);
        ex.extraction_metric[static_cast<std::size_t>(k)] = static_cast<float>(sum[static_cast<std::size_t>(26 + k)] / m);
    }
    const int a = ex.interval_first_reflection[1], b = ex.interval_last_reflection[static_cast<std::size_t>(N - 2)];
    const bool lorentz = ex.profile_kind == 3;
    const int n = lorentz ? 2 : 3;
    // Weighted sums of the normal equations of the width law (all n terms).
    std::array<double, 9> A{};
    std::array<double, 3> rhs{};
    double sw2 = 0.0, ss = 0.0, sw = 0.0;
    int nw = 0, ns = 0;
    bool negative = false;
    float omega = 0.0f;
    for (int i = std::max(a, 1); a > 0 && i <= b; ++i) {
        for (int k = 2; k <= N - 1; ++k) {
            const int f = ex.interval_first_reflection[static_cast<std::size_t>(k - 1)];
            const int l = ex.interval_last_reflection[static_cast<std::size_t>(k - 1)];
            if (f > 0 && i >= f && i <= l) {
                omega = f < l ? 1.0f / static_cast<float>(l - f) : 1.0f;
                break;
            }
        }
        const float s = inverse_d_spacing(ex.extraction_metric, r.refl_hkl_codes(i, 1), r.refl_hkl_codes(i, 2),
                                          r.refl_hkl_codes(i, 3));
        const float tt = extraction_two_theta(s * s);
        ex.reflection_2theta[static_cast<std::size_t>(i - 1)] = tt;
        const float th = tt * 0.5f * DEG_TO_RAD, c = std::cos(th), t = std::tan(th);
        const float w = ex.refl_width_shape[static_cast<std::size_t>(i - 1)][0];
        const float sv = ex.refl_width_shape[static_cast<std::size_t>(i - 1)][1];
        if (w > 0.0f) ++nw, sw2 += static_cast<double>(w) * w, sw += w;
        if (std::fabs(sv) > 0.0f) ++ns, ss += sv, negative = negative || sv < 0.0f;
        if (ex.function_trial_mode == 3 || !(w > 0.0f)) continue;
        const double basis[3] = {lorentz ? t : 1.0, lorentz ? 1.0 / c : t, static_cast<double>(t) * t};
        const double y = lorentz ? w : static_cast<double>(w) * w;
        for (int p = 0; p < n; ++p) {
            rhs[static_cast<std::size_t>(p)] += omega * y * basis[p];
            for (int q = 0; q < n; ++q) A[static_cast<std::size_t>(p + q * 3)] += omega * basis[p] * basis[q];
        }
    }
    const float fallback = nw > 0 ? static_cast<float>(sw2 / nw) : ex.reference_width;
    // The law of the terms in `use`: its coefficients, whether it stays
    // non-negative over the range, its mean deviation from the widths.
    auto fit_law = [&](const std::array<bool, 3>& use, std::array<float, 3>& W, bool& ok, double& dev, int& st) {
        std::array<int, 3> idx{};
        int m = 0;
        for (int p = 0; p < n; ++p)
            if (use[static_cast<std::size_t>(p)]) idx[static_cast<std::size_t>(m++)] = p;
        std::array<float, 9> M{};
        std::array<float, 3> v{};
        for (int p = 0; p < m; ++p) {
            v[static_cast<std::size_t>(p)] = static_cast<float>(rhs[static_cast<std::size_t>(idx[static_cast<std::size_t>(p)])]);
            for (int q = 0; q < m; ++q)
                M[static_cast<std::size_t>(p + q * m)] = static_cast<float>(
                    A[static_cast<std::size_t>(idx[static_cast<std::size_t>(p)] + idx[static_cast<std::size_t>(q)] * 3)]);
        }
        std::array<int, 3> indx{};
        float d = 0.0f;
        st = 0;
        ludcmp(matrix_view<float>(M.data(), m, m), std::span<int>(indx.data(), static_cast<std::size_t>(m)), d, &st);
        if (st < 0) return;
        lubksb(matrix_view<const float>(M.data(), m, m), std::span<const int>(indx.data(), static_cast<std::size_t>(m)),
               std::span<float>(v.data(), static_cast<std::size_t>(m)));
        W = {0.0f, 0.0f, 0.0f};
        for (int p = 0; p < m; ++p) W[static_cast<std::size_t>(idx[static_cast<std::size_t>(p)])] = v[static_cast<std::size_t>(p)];
        ok = true;
        dev = 0.0;
        for (int i = std::max(a, 1); a > 0 && i <= b; ++i) {
            const float th = ex.reflection_2theta[static_cast<std::size_t>(i - 1)] * 0.5f * DEG_TO_RAD;
            const float t = std::tan(th), c = std::cos(th);
            const float h2 = lorentz ? (W[1] / c + W[0] * t) * (W[1] / c + W[0] * t) : W[0] + W[1] * t + W[2] * t * t;
            if (h2 < 0.0f) ok = false;
            const float w = ex.refl_width_shape[static_cast<std::size_t>(i - 1)][0];
            dev += std::fabs(w - std::sqrt(std::max(h2, 0.0f)));
        }
    };
    bool fitted = false;
    if (ex.function_trial_mode != 3) {
        std::array<float, 3> W{};
        bool ok = false;
        double dev = 0.0;
        int st = 0;
        fit_law({true, true, true}, W, ok, dev, st);
        if (st < 0) {
            show_message("ERROR", "Singular matrix in the width law of the whole range", MSG_ERROR);
            status = -1;
            return;
        }
        if (!ok) {
            // A law that turns negative within the range is fitted again
            // with fewer of its terms; the closest law that stays positive
            // is taken.
            double best = -1.0;
            for (int subset = 1; subset < (1 << n) - 1; ++subset) {
                const std::array<bool, 3> use{(subset & 1) != 0, (subset & 2) != 0, (subset & 4) != 0};
                std::array<float, 3> V{};
                bool okv = false;
                double devv = 0.0;
                int stv = 0;
                fit_law(use, V, okv, devv, stv);
                if (stv < 0 || !okv || (best >= 0.0 && devv >= best)) continue;
                best = devv, W = V, ok = true, dev = devv;
            }
        }
        double dev_constant = 0.0;
        for (int i = std::max(a, 1); a > 0 && i <= b; ++i)
            dev_constant += std::fabs(ex.refl_width_shape[static_cast<std::size_t>(i - 1)][0] -
                                      std::sqrt(std::max(fallback, 0.0f)));
        // A law that misses the widths by more than 10 % is still kept when
        // the constant width would miss them by more: the widths of a
        // pattern grow with the angle, and one width for the whole range
        // spoils every peak far from the mean.
        if (ok && sw > 0.0 && (dev / sw <= 0.1 || dev < dev_constant)) {
            ex.fwhm_coeff = W;
            fitted = true;
        }
    }
    if (!fitted) ex.fwhm_coeff = {fallback, 0.0f, 0.0f};
    const float mean_shape = ns > 0 ? static_cast<float>(ss / ns) : ex.reference_shape;
    ex.shape_coeff = {0.0f, 0.0f, 0.0f};
    if (ex.profile_kind == 4) {
        ex.shape_coeff[0] = negative ? 1.0f : mean_shape;
        if (ex.asymmetry < -1.0f) ex.asymmetry = 0.0f;
    } else if (ex.profile_kind == 1) {
        ex.shape_coeff[0] = mean_shape;
    }
    ex.fwhm_coeff_prev = ex.fwhm_coeff;
    ex.shape_coeff_prev = ex.shape_coeff;
}

namespace {

std::array<float, 32> entry_record() {
    const auto& ex = extraction_module();
    std::array<float, 32> v{};
    v[0] = ex.scale_factor, v[1] = ex.zero_shift;
    for (int k = 0; k < 3; ++k) v[static_cast<std::size_t>(2 + k)] = ex.fwhm_coeff[static_cast<std::size_t>(k)];
    v[5] = ex.asymmetry;
    for (int k = 0; k < 3; ++k) v[static_cast<std::size_t>(6 + k)] = ex.shape_coeff[static_cast<std::size_t>(k)];
    for (int k = 0; k < 6; ++k) v[static_cast<std::size_t>(9 + k)] = ex.recip_cell[static_cast<std::size_t>(k)];
    for (int k = 0; k < 11; ++k) v[static_cast<std::size_t>(15 + k)] = ex.background_coeff[static_cast<std::size_t>(k)];
    for (int k = 0; k < 6; ++k) v[static_cast<std::size_t>(26 + k)] = ex.extraction_metric[static_cast<std::size_t>(k)];
    return v;
}

void restore_record(const std::array<float, 32>& v) {
    auto& ex = extraction_module();
    ex.scale_factor = v[0], ex.zero_shift = v[1];
    for (int k = 0; k < 3; ++k) ex.fwhm_coeff[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(2 + k)];
    ex.asymmetry = v[5];
    for (int k = 0; k < 3; ++k) ex.shape_coeff[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(6 + k)];
    for (int k = 0; k < 6; ++k) ex.recip_cell[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(9 + k)];
    for (int k = 0; k < 11; ++k) ex.background_coeff[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(15 + k)];
    for (int k = 0; k < 6; ++k) ex.extraction_metric[static_cast<std::size_t>(k)] = v[static_cast<std::size_t>(26 + k)];
}

const char* shape_name(int kind) {
    switch (kind) {
        case 2: return "Gaussian";
        case 3: return "Lorentzian";
        case 4: return "Pvoigt";
        default: return "Pearson";
    }
}

int cycles_of_entry(int e) {
    const auto& ex = extraction_module();
    const int N = ex.interval_entries;
    if (e < N) return ex.cycles_requested ? ex.requested_cycles : (ex.prior_info_total >= 1 ? 20 : 60);
    if (ex.cycles_requested) return ex.restart_flag ? ex.requested_cycles : std::max(1, ex.requested_cycles / 3);
    if (ex.restart_flag) return ex.difference_mode != 0 && ex.difference_mode != 2 ? 6 : 20;
    return ex.prior_info_total >= 1 ? 4 : 8;
}

}  // namespace

namespace {

// The peak shape the cycle hands from trial to trial: the start record of
// each shape.
void take_shape_start(int kind, bool six) {
    auto& ex = extraction_module();
    const auto& r = ex.shape_start[static_cast<std::size_t>(kind - 1)];
    ex.peak_width_factor = r.peak_width_factor;
    // A shape not tried yet has no values of its own: the present ones stay.
    if (!six || !r.written) return;
    ex.reference_width = r.reference_width;
    ex.reference_shape = r.reference_shape;
    ex.asymmetry = r.asymmetry;
    ex.zero_shift = r.zero_shift;
    ex.extraction_metric = r.metric;
    ex.recip_cell = r.recip_cell;
}

void keep_shape_start(int kind) {
    auto& ex = extraction_module();
    auto& r = ex.shape_start[static_cast<std::size_t>(kind - 1)];
    r.reference_width = ex.reference_width;
    r.reference_shape = ex.reference_shape;
    r.asymmetry = ex.asymmetry;
    r.zero_shift = ex.zero_shift;
    r.peak_width_factor = ex.peak_width_factor;
    r.metric = ex.extraction_metric;
    r.recip_cell = ex.recip_cell;
    r.written = true;
}

// The pause between entries: the reflections as they stand go to the first
// phase, and a window shows them and waits for Next, another cycle or Stop.
// The request is the user's (0 in a batch run).
void pause_for_user(int quiet) {
    auto& ex = extraction_module();
    auto& rf = riflessi_module();
    const auto& fe = frontend();
    if (ex.silent_run == 0) {
        const int N = ex.interval_entries;
        const int a = ex.interval_first_reflection[static_cast<std::size_t>(N - 1)];
        const int b = std::min(ex.interval_last_reflection[static_cast<std::size_t>(N - 1)], rf.refl_count);
        for (int i = std::max(a, 1); a > 0 && i <= b; ++i) {
            const std::size_t u = static_cast<std::size_t>(i - 1);
            const float ml = static_cast<float>(std::max(1, rf.refl_multiplicity(i))) * ex.refl_lp[u];
            if (ml > 0.0f) rf.refl_intensities(i, 4) = ex.refl_intensity[u] / ml;
        }
        hand_extracted_reflections_to_phase();
        if (quiet == 0 && fe.setEnabledActionsFromEngine) fe.setEnabledActionsFromEngine(CYCLE_ACTION, 1);
        if (fe.setProgressVisible) fe.setProgressVisible(0, 0);
        // The request goes below the cycle's rows.
        const int row = fe.infoTableRowCount ? fe.infoTableRowCount() + 1 : 6;
        if (fe.setInfoTableRowCount) fe.setInfoTableRowCount(row, 0);
        if (fe.setInfoTableText) fe.setInfoTableText("Press \"Next\" to continue or \"File>>Exit\"", row, 0);
        ex.plot_source = 1;
        if (fe.setEnabledActionsFromEngine) fe.setEnabledActionsFromEngine(PATTERN_ACTION, 1);
        if (fe.setEnabledActionsFromEngine) fe.setEnabledActionsFromEngine(PROFILE_ACTION, 1);
        if (ex.automatic_run == 0 && fe.waitForNext) fe.waitForNext();
        ex.pause_answer = take_user_request();
        if (fe.setEnabledActionsFromEngine) fe.setEnabledActionsFromEngine(PROFILE_ACTION, 0);
    }
}

}  // namespace

void decomposition_cycle(int mode, int quiet, float initial_width, int& status) {
    (void)mode;
    auto& ex = extraction_module();
    const int N = ex.interval_entries;
    status = 0;
    ex.space_group_pass = quiet >= 1 ? 1 : 0;
    ex.pause_answer = 0;
    ex.resume_entry = 0;
    ex.graphics_enabled = user_request_module().gui_present > 0 ? 1 : 0;
    // The space-group determination runs the extraction once per candidate
    // group: those runs go through without pauses.
    const bool pauses = ex.graphics_enabled != 0 && quiet == 0;
    const int first = ex.restart_flag ? N : (ex.prior_info_total != 0 ? 2 : 1);
    // A fresh start: every shape starts from the present widths, metric and cell.
    for (int kind = 1; kind <= 4; ++kind) {
        auto& r = ex.shape_start[static_cast<std::size_t>(kind - 1)];
        r.peak_width_factor = ex.peak_width_factor;
        r.metric = ex.extraction_metric;
        r.recip_cell = ex.recip_cell;
    }
    ex.selected_function = ex.profile_kind;
    std::array<float, 32> saved_record = entry_record();
    std::vector<float> saved_intensity;
    std::vector<float> measured, kept_background;
    if (ex.difference_mode >= 1)
        for (int p = 1; p <= ex.n_points; ++p) {
            measured.push_back(pattern_at(p, 2));
            kept_background.push_back(background_at(p, 2));
        }
    // The difference procedures work on the counts: the measured counts and
    // the kept background are the pattern's again when the cycle ends.
    auto restore_counts = [&] {
        for (int p = 1; p <= static_cast<int>(measured.size()); ++p) {
            pattern_at(p, 2) = measured[static_cast<std::size_t>(p - 1)];
            background_at(p, 1) = background_at(p, 2) = kept_background[static_cast<std::size_t>(p - 1)];
        }
    };
    const bool listing = quiet == 0;
    const bool plotting = ex.graphics_enabled != 0 && ex.silent_run == 0;
    if (listing) {
        write_listing("");
        write_listing("  Whole-pattern decomposition: " + std::to_string(ex.n_reflections) + " reflections, " +
                      std::to_string(N - 2) + " intervals, peak width" + fio::fmt_f(initial_width, 6, 2) +
                      " * fwhm, profile " + shape_name(ex.profile_kind));
    }
    // Fits entry e; first_cycle 2 refits it after a request for another
    // cycle. Returns the entry's pause flag; status < 0 ends the cycle.
    auto fit_entry = [&](int e, int first_cycle) -> bool {
        ex.current_entry = e;
        const std::size_t eu = static_cast<std::size_t>(e - 1);
        bool pause = false;
        if (ex.remove_ghost_peaks == 1 && e == N && first_cycle == 1) {
            std::vector<float> widths(static_cast<std::size_t>(ex.n_reflections));
            for (int i = 0; i < ex.n_reflections; ++i) widths[static_cast<std::size_t>(i)] = ex.peak_coeff[static_cast<std::size_t>(i)][5];
            remove_impurity_peaks(widths);
        }
        if (!ex.restart_flag && e >= 3 && first_cycle == 1) {
            ex.entry_records[eu] = saved_record;
            const std::size_t pu = static_cast<std::size_t>(e - 2);
            const int r1 = ex.interval_first_reflection[pu], r2 = ex.interval_last_reflection[pu];
            const int prev2_last = e >= 4 ? ex.interval_last_reflection[static_cast<std::size_t>(e - 3)] : 0;
            for (int i = std::max(r1, 1); r1 > 0 && i <= r2; ++i) {
                const std::size_t u = static_cast<std::size_t>(i - 1);
                ex.refl_expected_intensity[u] =
                    (e >= 4 && i <= prev2_last) ? 0.5f * (ex.refl_expected_intensity[u] + ex.refl_intensity[u])
                                                : ex.refl_intensity[u];
                ex.refl_width_shape[u][0] = ex.peak_coeff[u][5];
                float h2, sh;
                profile_law(ex.reflection_2theta[u], h2, sh);
                ex.refl_width_shape[u][1] = ex.profile_kind == 4 ? sh : ex.peak_coeff[u][2];
            }
        }
        int state = 0;
        if (e < N) {
            ex.background_origin = ex.interval_background_origin[eu];
            ex.background_coeff.fill(0.0f);
            for (int k = 0; k < std::min(ex.interval_background_terms[eu], 11); ++k)
                ex.background_coeff[static_cast<std::size_t>(k)] = ex.interval_background_coeff[eu][static_cast<std::size_t>(k)];
        }
        if (e == N && !ex.restart_flag && N >= 3 && first_cycle == 1) {
            whole_range_starting_values(status);
            if (status < 0) return false;
        }
        const int r1 = ex.interval_wide_first_reflection[eu], r2 = ex.interval_wide_last_reflection[eu];
        auto save = [&] {
            saved_record = entry_record();
            saved_intensity.assign(ex.refl_intensity.begin() + std::max(r1 - 1, 0),
                                   ex.refl_intensity.begin() + std::max(r2, 0));
        };
        // One trial: the cycles of the entry with the present peak shape.
        auto run_trial = [&](int final_state, bool four_trials, int from_cycle) {
            ex.entry_cycles = final_state == 3 ? 1 : cycles_of_entry(e);
            state = final_state;
            ex.r_profile_previous = 0.0f;
            const bool with_r_effe = ex.calc_file_given >= 1 && e >= 2;
            if (listing) {
                write_listing("");
                if (e == N && ex.difference_mode >= 1)
                    write_listing(std::string(10, ' ') + "***** Profile fitting for the full input pattern *****   ");
                write_listing(e == 1 ? "  Standard peak" : e == N ? "  Full pattern" : "  Interval " + std::to_string(e - 1));
                write_listing(with_r_effe ? "  Cycle     Rp      Rwp      Rp'  R-effe" : "  Cycle     Rp      Rwp      Rp'");
            }
            if (plotting && frontend().setProgressVisible) frontend().setProgressVisible(1, 0);
            // The pause flag at the entry's last cycle.
            auto last_rule = [&] {
                if (e == N) return four_trials ? ex.extraction_speed == 2 : ex.extraction_speed != 1;
                return ex.extraction_speed == 2;
            };
            for (int c = std::min(from_cycle, ex.entry_cycles); c <= ex.entry_cycles; ++c) {
                if (e == 1 && c == ex.entry_cycles - 1 && ex.no_single_peak == 0) {
                    // Narrow the single-peak interval to its peak.
                    const int f = ex.interval_first_point[0], l = ex.interval_last_point[0];
                    const float rt = ex.reflection_2theta[static_cast<std::size_t>(ex.interval_first_reflection[0] - 1)];
                    float start = ex.interval_start_2theta[0], end = ex.interval_end_2theta[0];
                    for (int p = f; p <= l; ++p)
                        if (pattern_at(p, 3) > 1e-5f && pattern_at(p, 1) < rt) {
                            start = pattern_at(p, 1);
                            break;
                        }
                    for (int p = f; p <= l; ++p)
                        if (pattern_at(p, 3) < 1e-5f && pattern_at(p, 1) > rt) {
                            end = pattern_at(p, 1);
                            break;
                        }
                    const int a = nearest_point(start), b = nearest_point(end);
                    if (a + 1 < b - 1) {
                        ex.interval_first_point[0] = ex.interval_wide_first_point[0] = a;
                        ex.interval_last_point[0] = ex.interval_wide_last_point[0] = b;
                        ex.interval_start_2theta[0] = ex.interval_wide_start_2theta[0] = pattern_at(a, 7);
                        ex.interval_end_2theta[0] = ex.interval_wide_end_2theta[0] = pattern_at(b, 7);
                    }
                }
                if (state == 2) {
                    restore_record(saved_record);
                    std::copy(saved_intensity.begin(), saved_intensity.end(), ex.refl_intensity.begin() + std::max(r1 - 1, 0));
                    state = -3;
                }
                set_up_interval_peaks(c, e, state);
                partition_entry_intensities(c, state, quiet);
                float r_prime = 0.0f;
                evaluate_agreement(c, e, state, 1, r_prime);
                // dif1 takes the difference in the first cycle only.
                if (ex.difference_mode == 2) ex.difference_mode = 0;
                if (listing)
                    write_listing(fio::fmt_i(c, 7) + fio::fmt_f(ex.r_profile, 9, 2) + fio::fmt_f(ex.r_profile_weighted, 9, 2) +
                                  fio::fmt_f(r_prime, 9, 2) +
                                  (with_r_effe ? fio::fmt_f(ex.r_factor, 9, 2) : std::string()));
                if (state < 1 || state == 3) save();
                if (ex.graphics_enabled != 0) ex.entry_scale[eu] = ex.scale_factor;
                // The pause flag and the plot of the entry's calculated profile.
                bool plot = false;
                if (c == ex.entry_cycles) {
                    pause = last_rule();
                    plot = true;
                } else if (state != 3 && ex.difference_mode < 1) {
                    if (c == 1) pause = false;
                    plot = c == 1 || c % 10 == 0;
                } else {
                    pause = last_rule();
                    plot = c == 1 || state == 3 || c % 10 == 0;
                }
                if (ex.step_mode != 0 && ((c == ex.entry_cycles && !four_trials) || state == 3)) pause = true;
                if (plot && plotting) {
                    publish_request request;
                    request.mode = 4;
                    request.calc_first = ex.interval_first_point[eu];
                    request.calc_last = ex.interval_last_point[eu];
                    // A job that never drew its pattern shows all its
                    // observed counts with the interval's fit.
                    if (pattern_plot_module().plot_last_point <= 0 && !engine_datasets().empty()) {
                        request.plot_first = 1;
                        request.plot_last = dataset_point_count(engine_datasets().front());
                    }
                    publish_pattern(request);
                }
                if (c == ex.entry_cycles || state == 3) break;
                // dif2 refines the intensities of the difference only.
                if (state != 2 && ex.difference_mode != 1) {
                    interval_profile_derivatives(e);
                    shift_interval_parameters(c, e);
                }
            }
        };
        const int limit = ex.function_trial_mode == 1 ? 1 : ex.function_trial_mode == 2 ? 2 : e;
        if (ex.function_trial_mode > 0 && limit >= e) {
            // All four peak shapes, each from its own start record (on the
            // standard peak from the same start); the lowest R-prof (the
            // later one on ties) is kept.
            const auto start_record = entry_record();
            const std::vector<float> start_intensity = ex.refl_intensity;
            float best_r = 0.0f;
            int selected = 1;
            std::array<float, 32> best_record{};
            std::vector<float> best_intensity;
            for (int kind = 1; kind <= 4; ++kind) {
                restore_record(start_record);
                ex.refl_intensity = start_intensity;
                ex.profile_kind = kind;
                take_shape_start(kind, e >= 2 && !ex.restart_flag);
                ex.shape_coeff = {kind == 1 ? (ex.radiation_kind == 1 ? 1.6f : 1.5f) : kind == 4 ? 0.5f : 0.0f, 0.0f, 0.0f};
                ex.shape_coeff_prev = ex.shape_coeff;
                if (listing) write_listing(std::string("  Profile function ") + shape_name(kind) + " is tried");
                run_trial(0, true, first_cycle);
                keep_shape_start(kind);
                if (kind == 1 || ex.r_profile <= best_r) {
                    best_r = ex.r_profile;
                    selected = kind;
                    best_record = entry_record();
                    best_intensity = ex.refl_intensity;
                }
                if (status < 0) return false;
            }
            ex.best_trial_r = best_r;
            ex.selected_function = selected;
            if (e >= 2) {
                // The selected shape once more from its best state.
                restore_record(best_record);
                ex.refl_intensity = best_intensity;
                ex.profile_kind = selected;
                ex.shape_coeff_prev = ex.shape_coeff;
                ex.fwhm_coeff_prev = ex.fwhm_coeff;
                if (listing) write_listing(std::string("  Profile function ") + shape_name(selected) + " has been selected");
                run_trial(3, false, 1);
                keep_shape_start(selected);
            } else {
                // The standard peak is not fitted again: it takes the best
                // trial's state as it stands (its widths and shape values,
                // not those of the last shape tried).
                restore_record(best_record);
                ex.refl_intensity = best_intensity;
                ex.profile_kind = selected;
                ex.r_profile = best_r;
                ex.shape_coeff_prev = ex.shape_coeff;
                ex.fwhm_coeff_prev = ex.fwhm_coeff;
                if (listing) write_listing(std::string("  Profile function ") + shape_name(selected) + " has been selected");
            }
        } else {
            if (ex.function_trial_mode >= 1) {
                ex.profile_kind = ex.selected_function;
                take_shape_start(ex.selected_function, !ex.restart_flag && e >= 2);
            }
            run_trial(0, false, first_cycle);
            if (ex.function_trial_mode >= 1) keep_shape_start(ex.profile_kind);
            ex.best_trial_r = ex.r_profile;
        }
        ex.entry_r_profile[eu] = ex.r_profile;
        ex.entry_r_effe[eu] = ex.r_factor;
        ex.entry_r_weighted[eu] = ex.r_profile_weighted;
        if (e == 1 && ex.no_single_peak == 0) {
            if (ex.width_directive > 0.0f) {
                ex.peak_width_factor = ex.width_directive;
            } else {
                const float fw = ex.profile_kind == 3 ? ex.reference_width : std::sqrt(std::max(ex.reference_width, 0.0f));
                if (fw > 0.0f)
                    ex.peak_width_factor = std::min(15.0f, (ex.interval_end_2theta[0] - ex.interval_start_2theta[0]) / fw);
            }
        }
        if (e >= 2) {
            ex.entry_scale[eu] = ex.scale_factor;
            const int prev_last = (e >= 3 && e < N) ? ex.interval_last_point[static_cast<std::size_t>(e - 2)] : 0;
            for (int p = ex.interval_first_point[eu]; p <= ex.interval_last_point[eu]; ++p)
                background_at(p, 2) = p <= prev_last ? 0.5f * (background_at(p, 1) + background_at(p, 2)) : background_at(p, 1);
        }
        return pause;
    };
    int e = first, first_cycle = 1;
    for (;;) {
        bool paused = false;
        for (; e <= N; ++e, first_cycle = 1) {
            const bool pause = fit_entry(e, first_cycle);
            if (status < 0) return;
            if (pauses && pause) {
                paused = true;
                break;
            }
        }
        if (!paused) break;
        ex.resume_entry = -e;
        if (ex.silent_run == 0) pause_for_user(quiet);
        if (ex.exit_requested == 1 || ex.pause_answer == REQUEST_STOP) {
            // Stopped at the pause: no results.
            ex.exit_requested = 1;
            restore_counts();
            if (listing) write_listing("  The decomposition was stopped after entry " + std::to_string(e));
            return;
        }
        ex.resume_entry = 3;
        if (ex.pause_answer == REQUEST_NEXT_CYCLE) {
            ex.step_mode = 1;
            first_cycle = 2;
        } else {
            if (e >= N) break;
            ++e;
        }
    }
    if (listing) {
        write_listing("");
        const bool with_r_effe = ex.calc_file_given >= 1;
        write_listing(with_r_effe ? "  Entry            Rp      Rwp   R-effe" : "  Entry            Rp      Rwp");
        for (int k = first; k <= N; ++k)
            write_listing((k == 1 ? std::string("  Standard peak ") : k == N ? std::string("  Full pattern  ")
                                                                             : "  Interval" + fio::fmt_i(k - 1, 4) + "  ") +
                          fio::fmt_f(ex.entry_r_profile[static_cast<std::size_t>(k - 1)], 8, 2) +
                          fio::fmt_f(ex.entry_r_weighted[static_cast<std::size_t>(k - 1)], 9, 2) +
                          (with_r_effe && k >= 2 ? fio::fmt_f(ex.entry_r_effe[static_cast<std::size_t>(k - 1)], 9, 2)
                                                 : std::string()));
    }
    restore_counts();
    decomposition_results(quiet, status);
}

}  // namespace zarn
