// Phase-dependent figures of merit of a trial (alpha statistics, negative
// and psi-zero figures, enantiomorph-sensitive figures, the combined figure
// of merit), the keeping of the best sets in the phase-set list and the
// figure-of-merit table that ranks them.
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "base/bessel_ratio.h"
#include "crystal/unit_cell.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/sorting_3x3.h"
#include "reciprocal/dm_code.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/phasing.h"
#include "store/invariant_lists.h"
#include "store/list_store.h"
#include "store/phase_set_list.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

int class_of(int code) {
    const int a = std::abs(code);
    return a > 20 ? a - 20 : a;
}

float sine_of(const phasing_state&, int p) {
    return degree_sines()[static_cast<std::size_t>(p)];
}
float cosine_of(const phasing_state&, int p) {
    return degree_sines()[static_cast<std::size_t>(p + 90)];
}

int phase_sum(int shift, std::initializer_list<int> members) {
    const phasing_state& s = phasing_module();
    int sum = 15 * shift + 36000;
    for (int x : members) sum += (x < 0 ? -1 : 1) * s.current_phase[static_cast<std::size_t>(std::abs(x))];
    return ((sum % 360) + 360) % 360;
}

bool phased(int x) {
    const phasing_state& s = phasing_module();
    const int a = std::abs(x);
    return a >= 1 && a < static_cast<int>(s.current_phase.size()) && s.current_phase[static_cast<std::size_t>(a)] != 0;
}

void project(double& S, double& C, int code) {
    const int c = class_of(code);
    if (c == 1) return;
    const double t = static_cast<double>(15 * ((c - 1) % 12)) * DEG_TO_RAD;
    const double q = S * std::sin(t) + C * std::cos(t);
    S = q * std::sin(t);
    C = q * std::cos(t);
}

const char* const FIGURE_NAMES = "    mabs  nalf(1) nalf(2) nalf(3) nalf(4)    ss1     ss2     nqu     ntr   nps(0)  nps(1)  nps(2)  nps(3)   entr    enqu ";

}  // namespace

// ---------------------------------------------------------------------------
// Alpha statistics
// ---------------------------------------------------------------------------

void alpha_statistics(float scale) {
    phasing_state& s = phasing_module();
    const int n = s.nref;
    const bool acentric = s.centric_flag < 1;
    const float c3 = acentric ? 2.0f * scale : scale;
    const float c4 = acentric ? 2.0f * scale * scale : scale * scale;
    const bool known = dm_known_structure() >= 1;
    s.phase_error = 0.0f;
    s.weighted_phase_error = 0.0f;
    s.undetermined_count = 0;
    s.alpha_ratio = 0.0f;
    double sum_alpha = 0.0, sum_expected = 0.0, err = 0.0, werr = 0.0;
    int n1 = 0;
    for (int r = 1; r <= n; ++r) {
        const std::size_t rr = static_cast<std::size_t>(r);
        s.contributor_count[rr] = 0;
        s.alpha_per_relation[rr] = 0.0f;
        if (std::fabs(phase_weight(r)) <= 0.1f) {
            ++s.undetermined_count;
            phase_weight(r) = 0.0f;
            s.current_phase[rr] = 0;
            continue;
        }
        phase_weight(r) = std::fabs(phase_weight(r));
        const int first = s.relation_index[rr - 1], last = s.relation_index[rr];
        if (last <= first) {
            s.alpha_from_phases[rr] = 0.0f;
            continue;
        }
        double S = 0.0, C = 0.0;
        for (int link = first + 1; link <= last; ++link) {
            float kappa = 0.0f;
            int shift = 0, words = 0;
            depacc(r, s.relation_link[static_cast<std::size_t>(link - 1)], kappa, shift, words);
            const auto& m = s.member_slots;
            if (m[1] == 0) continue;
            auto usable = [](int x) { return std::fabs(phase_weight(std::abs(x))) > 0.1f; };
            float k = 0.0f;
            int p = 0;
            if (words == 2) {
                if (!usable(m[0]) || !usable(m[1])) continue;
                k = c3 * e_modulus(std::abs(m[0])) * e_modulus(std::abs(m[1]));
                p = phase_sum(shift, {m[0], m[1]});
            } else {
                if (!usable(m[0]) || !usable(m[1]) || !usable(m[2])) continue;
                k = c4 * e_modulus(std::abs(m[0])) * e_modulus(std::abs(m[1])) * e_modulus(std::abs(m[2]));
                p = phase_sum(shift, {m[0], m[1], m[2]});
            }
            ++s.contributor_count[rr];
            S += k * sine_of(s, p);
            C += k * cosine_of(s, p);
        }
        project(S, C, restriction_code(r));
        if (std::fabs(S) < 1e-16) S = 0.0;
        if (std::fabs(C) < 1e-16) C = 0.0;
        const float a = static_cast<float>(std::sqrt(S * S + C * C));
        s.alpha_from_phases[rr] = a;
        ++n1;
        sum_alpha += a;
        sum_expected += s.alpha_expected[rr];
        if (known) {
            int dphi = std::abs(s.reference_phase[rr] - s.current_phase[rr]) % 360;
            dphi = std::min(dphi, 360 - dphi);
            err += dphi;
            werr += a * dphi;
        }
    }
    if (s.undetermined_count >= n / 2) return;
    // Psi-zero reflections.
    const int npz = static_cast<int>(s.psi_zero_reflection.size());
    std::vector<int> pz_count(static_cast<std::size_t>(npz), 0);
    std::vector<float> pz_magnitude(static_cast<std::size_t>(npz), 0.0f);
    double D = s.variance_total;
    int n0 = 0;
    for (int j = 0; j < npz; ++j) {
        const std::size_t jj = static_cast<std::size_t>(j);
        if (!(s.psi_zero_expected[jj] >= 1e-6f || s.psi_zero_sum[jj] >= 1e-6f)) continue;
        double S = 0.0, C = 0.0;
        for (int w = s.psi_zero_first[jj]; w <= s.psi_zero_last[jj]; ++w) {
            std::int32_t a = 0, b = 0, t = 0;
            unpack_hkl(s.psi_zero_words[static_cast<std::size_t>(w - 1)] % DM_GROUP_MARK, a, b, t);
            if (!phased(a) || !phased(b)) continue;
            const float k = c3 * e_modulus(std::abs(a)) * e_modulus(std::abs(b));
            const int p = phase_sum(t, {a, b});
            S += k * sine_of(s, p);
            C += k * cosine_of(s, p);
            ++pz_count[jj];
        }
        if (s.psi_zero_last[jj] >= s.psi_zero_first[jj]) {
            const int refl = s.psi_zero_reflection[jj];
            if (refl >= 1 && refl <= n + s.n_weak) project(S, C, restriction_code(refl));
            if (std::fabs(S) < 1e-16) S = 0.0;
            if (std::fabs(C) < 1e-16) C = 0.0;
            pz_magnitude[jj] = static_cast<float>(std::sqrt(S * S + C * C));
            if (pz_count[jj] == 0)
                D -= static_cast<double>(s.psi_zero_sum[jj]) * s.psi_zero_sum[jj];
            else
                ++n0;
        }
    }
    s.alpha_ratio = sum_expected > 1e-4 ? static_cast<float>(sum_alpha / sum_expected) : 0.0f;
    // Deviations.
    double d2 = 0, z2 = 0, za = 0, z21 = 0;
    double pd2 = 0, pz2 = 0, pza = 0, pz21 = 0;
    std::vector<std::pair<float, float>> xy;  // per-relation value, |E|
    for (int r = 1; r <= n; ++r) {
        const std::size_t rr = static_cast<std::size_t>(r);
        if (!(phase_weight(r) > 0.1f) || s.contributor_count[rr] < 1) {
            D -= static_cast<double>(s.alpha_sigma[rr]) * s.alpha_sigma[rr];
            continue;
        }
        s.alpha_per_relation[rr] = s.alpha_from_phases[rr] / static_cast<float>(s.contributor_count[rr]);
        float a = s.alpha_from_phases[rr];
        if (s.alpha_ratio > 1e-4f) {
            a /= s.alpha_ratio;
            s.alpha_from_phases[rr] = a;
        }
        const double diff = s.alpha_expected[rr] - a;
        d2 += diff * diff;
        const float sigma = s.alpha_sigma[rr];
        if (sigma >= 1e-4f) {
            const double z = diff / sigma;
            z2 += z * z;
            za += std::fabs(z);
            z21 += std::fabs(z * z - 1.0);
        }
        xy.emplace_back(s.alpha_per_relation[rr], e_modulus(r));
    }
    std::vector<float> pz_per(static_cast<std::size_t>(npz), 0.0f);
    for (int j = 0; j < npz; ++j) {
        const std::size_t jj = static_cast<std::size_t>(j);
        if (pz_count[jj] < 1) continue;
        pz_per[jj] = pz_magnitude[jj] / static_cast<float>(pz_count[jj]);
        const double diff = s.psi_zero_expected[jj] - pz_magnitude[jj];
        pd2 += diff * diff;
        const float sigma = s.psi_zero_sum[jj];
        if (sigma >= 1e-4f) {
            const double z = diff / sigma;
            pz2 += z * z;
            pza += std::fabs(z);
            pz21 += std::fabs(z * z - 1.0);
        }
        const int refl = s.psi_zero_reflection[jj];
        xy.emplace_back(pz_per[jj], refl >= 1 && refl <= n + s.n_weak ? e_modulus(refl) : 0.0f);
    }
    const double f = s.alpha_ratio > 1e-4f ? 1.0 / s.alpha_ratio : 1.0;
    d2 += f * pd2;
    z2 += f * pz2;
    za += f * pza;
    z21 += f * pz21;
    const int K = n1 + n0;
    s.nalf2 = D > 1e-4 ? static_cast<float>(d2 / D) : 1e-5f;
    s.nalf3 = K > 0 ? static_cast<float>(z2 / K) : 0.0f;
    s.nalf4 = K > 0 ? static_cast<float>(z21 / K) : 0.0f;
    s.nalf1 = K > 0 ? static_cast<float>(za / K) : 0.0f;
    // Correlation of the per-relation alpha with |E|.
    if (K > 0 && !xy.empty()) {
        double mx = 0, my = 0;
        for (const auto& [x, y] : xy) {
            mx += x;
            my += y;
        }
        mx /= K;
        my /= K;
        double sxy = 0, sxx = 0, syy = 0;
        for (const auto& [x, y] : xy) {
            sxy += (x - mx) * (y - my);
            sxx += (x - mx) * (x - mx);
            syy += (y - my) * (y - my);
        }
        s.alpha_correlation = sxx * syy > 0.0 ? static_cast<float>(sxy / std::sqrt(sxx * syy)) : -9999.0f;
    } else {
        s.alpha_correlation = -9999.0f;
    }
    for (int r = 1; r <= n; ++r) {
        const std::size_t rr = static_cast<std::size_t>(r);
        if (s.contributor_count[rr] > 0 && s.triplet_ratio > 0.0f)
            s.alpha_per_relation[rr] = s.alpha_from_phases[rr] / (s.triplet_ratio * static_cast<float>(s.contributor_count[rr]));
    }
    // Errors.
    s.weighted_phase_error = sum_alpha > 1e-5 ? static_cast<float>(werr / sum_alpha) : static_cast<float>(werr);
    s.phase_error = n1 > 0 ? static_cast<float>(err / n1) : 0.0f;
}

// ---------------------------------------------------------------------------
// The figures and the combined figure of merit
// ---------------------------------------------------------------------------

namespace {

void load_fom_buffers(phasing_state& s) {
    s.negative_quartets.clear();
    s.ens_quartets.clear();
    s.negative_triplets.clear();
    s.ens_triplets.clear();
    auto load = [](int type, int cap, std::vector<std::int32_t>& words, int& rows, int& stride) {
        rows = 0;
        if (list_address(type) <= 0) return false;
        std::array<std::int32_t, 5> w{};
        std::vector<std::int32_t> none;
        const int k0 = list_store().ws_next_free;
        if (!load_invariant_list(-1, type, w, 1, none)) return false;
        stride = std::max(ws_trunc(k0 + 6), 1);
        rows = std::min(w[0], cap);
        // The loader reads the whole list; the callers keep the first `cap` records.
        rows = w[0];
        words.assign(static_cast<std::size_t>(rows + 1) * static_cast<std::size_t>(stride), 0);
        return load_invariant_list(0, type, w, 1, words);
    };
    std::vector<std::int32_t> words;
    int rows = 0, stride = 0;
    if (load(20, 3500, words, rows, stride))
        for (int q = 0; q < std::min(rows, FOM_BUFFER_CAPACITY); ++q)
            s.negative_quartets.push_back({words[static_cast<std::size_t>(stride * q)], words[static_cast<std::size_t>(stride * q + 1)],
                                           words[static_cast<std::size_t>(stride * q + 2)]});
    if (load(21, 3500, words, rows, stride))
        for (int q = 0; q < std::min(rows, 3500); ++q)
            s.ens_quartets.push_back({words[static_cast<std::size_t>(stride * q)], words[static_cast<std::size_t>(stride * q + 1)],
                                      words[static_cast<std::size_t>(stride * q + 2)]});
    if (load(11, 30000, words, rows, stride))
        for (int q = 0; q < std::min(rows, 30000); ++q)
            s.ens_triplets.push_back({words[static_cast<std::size_t>(stride * q)], words[static_cast<std::size_t>(stride * q + 1)]});
    if (load(10, 30000, words, rows, stride))
        for (int q = 0; q < std::min(rows, 30000); ++q)
            s.negative_triplets.push_back({words[static_cast<std::size_t>(stride * q)], words[static_cast<std::size_t>(stride * q + 1)]});
    s.negative_count = static_cast<int>(s.negative_triplets.size() + s.negative_quartets.size());
    s.enantiomorph_invariant_count = static_cast<int>(s.ens_quartets.size() + s.ens_triplets.size());
}

struct quartet_members {
    int m[4];
    int g100;
    int shift;
};

quartet_members decode_quartet(const std::array<std::int32_t, 3>& w) {
    quartet_members q{};
    std::int32_t a, b, c, d, e, f, x, g, t;
    unpack_hkl(w[0], a, b, c);
    unpack_hkl(w[1], d, e, f);
    unpack_hkl(w[2], x, g, t);
    q.m[0] = a;
    q.m[1] = b;
    q.m[2] = d;
    q.m[3] = e;
    q.g100 = g;
    q.shift = t;
    return q;
}

void update_extremes(phasing_state& s) {
    std::array<float, 21> v{};
    for (int k = 0; k < 15; ++k) v[static_cast<std::size_t>(k)] = s.figures[static_cast<std::size_t>(k)];
    v[15] = s.alcomb;
    v[16] = s.alpha_correlation;
    v[17] = s.comb_a;
    v[18] = s.comb_p;
    v[19] = s.comb_n;
    v[20] = s.current_cfom;
    for (std::size_t k = 0; k < 21; ++k) {
        s.fom_max[k] = std::max(s.fom_max[k], v[k]);
        s.fom_min[k] = std::min(s.fom_min[k], v[k]);
    }
}

}  // namespace

void phase_dependent_foms(int trial, float scale, int centric, phase_run_parameters& p) {
    phasing_state& s = phasing_module();
    phase_directives& d = s.dir;
    const bool acentric = centric < 1;
    const float c3 = acentric ? 2.0f * scale : scale;
    // The first trial of a run.
    if (trial <= 1) {
        s.sets_held = 0;
        dm_job_words().protected_sets = 0;
        s.fom_max.fill(-1.0e20f);
        s.fom_min.fill(1.0e20f);
        load_fom_buffers(s);
        s.too_many_undetermined_count = 0;
    }
    if (d.all) {
        for (int k = 0; k < 6; ++k) write_listing("");
        write_listing(std::string(10, ' ') + "numerators and denominators of phase dependant foms");
        write_listing("");
        write_listing(" trial         ss1fom            ss2fom            nquest            ntrest            fentrs            fenqus");
        std::string l = "     ";
        for (int k = 0; k < 6; ++k) l += "       num     den";
        write_listing(l);
    }
    s.current_cfom = 0.0f;
    s.figures.fill(0.0f);
    s.alcomb = s.pscomb = s.pscomb_overlap = s.weight_n = s.comb_a = s.comb_p = s.comb_n = 0.0f;
    s.enantiomorph_angle = 0.0f;
    const bool rejected = s.undetermined_count >= s.nref / 2;
    float num_q = 0, den_q = 0, num_t = 0, den_t = 0;
    double ens_t_sum = 0, ens_q_sum = 0;
    int ens_t_n = 0, ens_q_n = 0;
    if (!rejected) {
        // Alpha figures.
        s.nalf4 /= 0.968f;
        s.nalf1 /= 0.798f;
        s.figures[0] = s.alpha_ratio;
        s.figures[1] = s.nalf1;
        s.figures[2] = s.nalf2;
        s.figures[3] = s.nalf3;
        s.figures[4] = s.nalf4;
        s.alcomb = (std::sqrt(std::max(s.nalf4, 0.0f)) + s.nalf1 + std::sqrt(std::max(s.nalf3, 0.0f)) + std::sqrt(std::max(s.nalf2, 0.0f))) / 4.0f;
        // Negative quartets.
        int n_neg = 0;
        double sum_g = 0.0;
        for (const auto& w : s.negative_quartets) {
            const quartet_members q = decode_quartet(w);
            if (!phased(q.m[0]) || !phased(q.m[1]) || !phased(q.m[2]) || !phased(q.m[3])) continue;
            const int ph = phase_sum(q.shift, {q.m[0], q.m[1], q.m[2], q.m[3]});
            const float G = std::fabs(static_cast<float>(q.g100)) / 100.0f;
            num_q -= G * cosine_of(s, ph);
            den_q += bessel_i1_i0_ratio(G) * G;
            ++n_neg;
            sum_g += G;
        }
        s.figures[7] = den_q >= 1e-5f ? num_q / den_q : num_q;
        // Psi-zero figures.
        const int npz = static_cast<int>(s.psi_zero_reflection.size());
        if (npz > 0) {
            const float m = acentric ? 0.886f : 0.798f;
            double sum_root = 0, sum_r = 0, s_r2 = 0, s_dev = 0, s_abs = 0;
            for (int j = 0; j < npz; ++j) {
                const std::size_t jj = static_cast<std::size_t>(j);
                if (s.psi_zero_last[jj] < s.psi_zero_first[jj]) continue;
                double a2 = 0, S = 0, C = 0;
                for (int w = s.psi_zero_first[jj]; w <= s.psi_zero_last[jj]; ++w) {
                    std::int32_t a = 0, b = 0, t = 0;
                    unpack_hkl(s.psi_zero_words[static_cast<std::size_t>(w - 1)] % DM_GROUP_MARK, a, b, t);
                    if (!phased(a) || !phased(b)) continue;
                    const float A = c3 * e_modulus(std::abs(a)) * e_modulus(std::abs(b));
                    const int ph = phase_sum(t, {a, b});
                    a2 += A * A;
                    S += A * sine_of(s, ph);
                    C += A * cosine_of(s, ph);
                }
                const double root = std::sqrt(a2), R = std::sqrt(S * S + C * C);
                sum_root += root;
                sum_r += R;
                const double ratio = root > 1e-4 ? R / root : 0.0;
                s_r2 += ratio * ratio;
                s_dev += (ratio - m) * (ratio - m);
                s_abs += std::fabs(ratio * ratio - 1.0);
            }
            s.figures[9] = std::fabs(sum_root) > 1e-4 ? static_cast<float>(sum_r / (0.886 * sum_root)) : 0.0f;
            s.figures[10] = static_cast<float>(s_r2 / npz);
            s.figures[11] = static_cast<float>(s_abs / (0.736 * npz));
            s.figures[12] = static_cast<float>(s_dev / (0.215 * npz));
            s.pscomb = s.figures[0] > 1e-4f
                           ? (std::sqrt(std::max(s.figures[12], 0.0f)) + std::sqrt(std::max(s.figures[11], 0.0f)) +
                              std::sqrt(std::max(s.figures[10], 0.0f)) + s.figures[9]) /
                                 (4.0f * s.figures[0])
                           : 0.0f;
        }
        // The overlap diagnostic needs the overlap groups of the pattern.
        if (dm_job_words().weak_overlap_switch != 0) dm_link_missing("The overlap groups of the weak reflections");
        // Negative triplets.
        for (const auto& w : s.negative_triplets) {
            std::int32_t m1, m2, c, m3, g, t;
            unpack_hkl(w[0], m1, m2, c);
            unpack_hkl(w[1], m3, g, t);
            if (!phased(m1) || !phased(m2) || !phased(m3)) continue;
            const int ph = phase_sum(t, {std::abs(m1), m2, m3});
            const float G = std::fabs(static_cast<float>(g)) / 100.0f;
            num_t -= G * cosine_of(s, ph);
            den_t += bessel_i1_i0_ratio(G) * G;
            ++n_neg;
            sum_g += G;
        }
        s.figures[8] = den_t >= 1e-5f ? num_t / den_t : num_t;
        s.weight_n = n_neg >= 1 ? std::sqrt(std::max(bessel_i1_i0_ratio(static_cast<float>(sum_g / n_neg)), 0.0f)) : 0.0f;
        const float n0 = den_q + den_t > 1e-5f ? (num_q + num_t) / (den_q + den_t) : 0.0f;
        // Enantiomorph-sensitive figures.
        if (acentric) {
            for (const auto& w : s.ens_triplets) {
                std::int32_t m1, m2, c, m3, g, t;
                unpack_hkl(w[0], m1, m2, c);
                unpack_hkl(w[1], m3, g, t);
                if (!phased(m1) || !phased(m2) || !phased(m3)) continue;
                ens_t_sum += std::fabs(sine_of(s, phase_sum(t, {std::abs(m1), m2, m3})));
                ++ens_t_n;
            }
            for (const auto& w : s.ens_quartets) {
                const quartet_members q = decode_quartet(w);
                if (!phased(q.m[0]) || !phased(q.m[1]) || !phased(q.m[2]) || !phased(q.m[3])) continue;
                ens_q_sum += std::fabs(sine_of(s, phase_sum(q.shift, {q.m[0], q.m[1], q.m[2], q.m[3]})));
                ++ens_q_n;
            }
            s.figures[13] = ens_t_n > 0 ? static_cast<float>(ens_t_sum / ens_t_n) : 0.0f;
            s.figures[14] = ens_q_n > 0 ? static_cast<float>(ens_q_sum / ens_q_n) : 0.0f;
            const float fig = ens_t_n + ens_q_n > 0 ? static_cast<float>((ens_t_sum + ens_q_sum) / (ens_t_n + ens_q_n)) : 0.0f;
            s.enantiomorph_angle = std::asin(std::clamp(fig, 0.0f, 1.0f)) * RAD_TO_DEG;
        }
        // Combined figure of merit.
        if (s.alcomb <= 1.0f) {
            s.comb_a = 1.0f;
        } else {
            const float dd = s.alcomb - 1.0f;
            s.comb_a = dd * std::sqrt(dd) > 87.0f ? 0.0f : std::exp(-dd * std::sqrt(dd));
        }
        if (s.pscomb > 1.0f || s.pscomb_overlap > 1.0f) {
            // With only the overlap value above 1 the power of a negative
            // difference has no value: P is 0 then.
            const float dd = s.pscomb - 1.0f;
            s.comb_p = dd > 0.0f ? std::exp(-dd * std::sqrt(dd)) : 0.0f;
        } else {
            s.comb_p = npz > 0 ? 1.0f : 0.0f;
        }
        if (s.negative_count != 0 && std::fabs(n0) >= 1e-5f) {
            if (n0 >= 1.0f) {
                s.comb_n = 1.0f;
            } else {
                const float dd = 1.0f - n0;
                s.comb_n = std::exp(-dd * std::sqrt(dd));
            }
        } else {
            s.comb_n = n0;
        }
        s.current_cfom = std::min(0.999f, (s.comb_a + s.weight_n * s.comb_n) / (1.0f + s.weight_n));
        if (refl_param(RP_MODE) == 1) s.current_cfom = s.alpha_ratio;
        update_extremes(s);
    } else {
        // Too many undetermined phases.
        ++s.too_many_undetermined_count;
    }
    // Listings.
    if (d.all) {
        if (!rejected)
            write_listing(fio::fmt_i(trial, 5) + "  " + fio::fmt_f(num_q, 8, 2) + fio::fmt_f(den_q, 8, 2) + "  " +
                          fio::fmt_f(num_t, 8, 2) + fio::fmt_f(den_t, 8, 2) + "  " + fio::fmt_f(0.1 * ens_t_sum, 8, 2) +
                          fio::fmt_f(0.1 * ens_t_n, 8, 2) + "  " + fio::fmt_f(0.1 * ens_q_sum, 8, 2) +
                          fio::fmt_f(0.1 * ens_q_n, 8, 2));
        for (int k = 0; k < 3; ++k) write_listing("");
        write_listing(std::string(30, ' ') + "++++++++++  figures  of  merit  ++++++++++");
        write_listing("");
        write_listing(std::string(8, ' ') + FIGURE_NAMES);
        write_listing("");
        std::string mn = " min", mx = " max";
        for (int k = 0; k < 15; ++k) {
            const float lo = s.fom_min[static_cast<std::size_t>(k)] > 1.0e19f ? 0.0f : s.fom_min[static_cast<std::size_t>(k)];
            const float hi = s.fom_max[static_cast<std::size_t>(k)] < -1.0e19f ? 0.0f : s.fom_max[static_cast<std::size_t>(k)];
            mn += fio::fmt_f(lo, 8, 3);
            mx += fio::fmt_f(hi, 8, 3);
        }
        write_listing(mn);
        write_listing(mx);
        for (int k = 0; k < 3; ++k) write_listing("");
        write_listing(" trial  " + std::string(FIGURE_NAMES).substr(3));
        std::string row = " " + fio::fmt_i(trial, 3);
        for (int k = 0; k < 15; ++k) row += fio::fmt_f(s.figures[static_cast<std::size_t>(k)], 8, 3);
        write_listing(row);
    }
    // Keeping the set.
    s.current_trial = trial;
    ++s.evaluated_count;
    ++s.sets_held;
    float shown_max = s.fom_max[20] < -1.0e19f ? 0.0f : s.fom_max[20];
    if (trial <= s.total_trials) dm_trial_rows(trial, s.total_trials, s.current_cfom, shown_max);
    keep_phase_set(p.minfom_count + (s.reference_trial_mode ? 2 : 0));
}

// ---------------------------------------------------------------------------
// Keeping the sets
// ---------------------------------------------------------------------------

namespace {

std::array<std::int32_t, SET_HEADER_WORDS> set_header(const kept_set& k) {
    const float v[SET_HEADER_WORDS] = {k.mabs, k.a, k.p, k.n, k.cfom, k.nund, k.error, k.werr, k.enantiomorph, k.trial, k.psi0_check};
    std::array<std::int32_t, SET_HEADER_WORDS> h{};
    for (int i = 0; i < SET_HEADER_WORDS; ++i) h[static_cast<std::size_t>(i)] = std::bit_cast<std::int32_t>(v[i]);
    return h;
}

void store_slot(phasing_state& s, int v, const kept_set& k) {
    s.kept[static_cast<std::size_t>(v - 1)] = k;
    if (dm_known_structure() == 1 && s.reference_trial_mode == 1 && s.dir.las == 0) return;
    std::vector<float> weights(static_cast<std::size_t>(s.nref));
    std::vector<std::int32_t> phases(static_cast<std::size_t>(s.nref));
    for (int i = 1; i <= s.nref; ++i) {
        weights[static_cast<std::size_t>(i - 1)] = phase_weight(i);
        phases[static_cast<std::size_t>(i - 1)] = s.current_phase[static_cast<std::size_t>(i)] % 512;
    }
    if (!write_phase_set(v, set_header(k), weights, phases)) return;
}

}  // namespace

void keep_phase_set(int max_sets) {
    phasing_state& s = phasing_module();
    const int H = s.sets_held;
    const int M = max_sets;
    const int P = dm_job_words().protected_sets;
    kept_set k;
    k.mabs = s.figures[0];
    k.a = s.comb_a;
    k.p = s.comb_p;
    k.n = s.comb_n;
    k.cfom = s.current_cfom;
    k.nund = static_cast<float>(s.undetermined_count);
    k.error = s.phase_error;
    k.werr = s.weighted_phase_error;
    k.enantiomorph = s.enantiomorph_angle;
    k.trial = static_cast<float>(s.current_trial);
    k.psi0_check = dm_job_words().weak_overlap_switch != 0 ? s.pscomb_overlap : 0.0f;
    k.correlation = s.alpha_correlation;
    const float c = k.cfom;
    int candidate = 0;
    if (H <= M) {
        if (H == P + 1) {
            s.lowest_kept_cfom = 9.0f;
            s.slot_counter = M;
        }
        if (s.reference_trial_mode == 1) return store_slot(s, H, k);
        s.lowest_kept_cfom = std::min(s.lowest_kept_cfom, c);
        if (c < 0.01f && H > 1) {
            s.sets_held = H - 1;
            ++s.low_cfom_sets_rejected;
            return;
        }
        candidate = H;
    } else {
        if (s.reference_trial_mode == 1 && H > s.slot_counter) {
            ++s.slot_counter;
            if (s.slot_counter > KEPT_SET_SLOTS) {
                s.sets_held = H - 1;
                return;
            }
            return store_slot(s, s.slot_counter, k);
        }
        int lowest = 0;
        for (int i = P + 1; i <= M && i <= KEPT_SET_SLOTS; ++i)
            if (lowest == 0 || s.kept[static_cast<std::size_t>(i - 1)].cfom < s.kept[static_cast<std::size_t>(lowest - 1)].cfom) lowest = i;
        if (lowest == 0) {
            s.sets_held = H - 1;
            return;
        }
        s.lowest_kept_cfom = s.kept[static_cast<std::size_t>(lowest - 1)].cfom;
        if (s.lowest_kept_cfom > c) {
            s.sets_held = H - 1;
            if (c < 0.01f) ++s.low_cfom_sets_rejected;
            return;
        }
        candidate = lowest;
    }
    // Equivalence with a kept set.
    if (!s.one_phase_reflections.empty()) {
        for (int i = P + 1; i <= std::min(H - 1, M); ++i) {
            const kept_set& o = s.kept[static_cast<std::size_t>(i - 1)];
            if (!(std::fabs(c - o.cfom) < 0.009f &&
                  (std::fabs(k.mabs - o.mabs) + std::fabs(k.a - o.a) + std::fabs(k.n - o.n)) / 3.0f <= 0.009f))
                continue;
            std::array<std::int32_t, SET_HEADER_WORDS> header{};
            std::vector<float> weights(static_cast<std::size_t>(s.nref));
            std::vector<std::int32_t> phases(static_cast<std::size_t>(s.nref));
            if (!read_phase_set(i, header, weights, phases)) continue;
            bool differ = false;
            for (int r : s.one_phase_reflections) {
                if (r < 1 || r > s.nref) continue;
                const float w_new = phase_weight(r), w_old = weights[static_cast<std::size_t>(r - 1)];
                if (!(w_new > 0.01f && w_old > 0.01f)) continue;
                const int phi = s.current_phase[static_cast<std::size_t>(r)];
                const int old = phases[static_cast<std::size_t>(r - 1)];
                if (std::abs(phi - old) >= 4 && std::abs(static_cast<int>(360 - phi) - old) >= 4) differ = true;
            }
            if (differ) continue;
            s.sets_held = H - 1;
            ++s.equivalent_sets_rejected;
            if (c > o.cfom) store_slot(s, i, k);
            return;
        }
    }
    store_slot(s, candidate, k);
}

// ---------------------------------------------------------------------------
// The figure-of-merit table
// ---------------------------------------------------------------------------

void fom_table(int& n_sets, int n_enantiomorph, int& status) {
    phasing_state& s = phasing_module();
    const bool known = dm_known_structure() == 1;
    int n = std::max(n_sets, 0);
    // The reference sets.
    if (known) {
        n += 2;
        n_sets = n;
        if (n >= 2 && s.kept[static_cast<std::size_t>(n - 2)].trial > s.kept[static_cast<std::size_t>(n - 1)].trial)
            std::swap(s.kept[static_cast<std::size_t>(n - 2)], s.kept[static_cast<std::size_t>(n - 1)]);
    }
    n = std::min(n, KEPT_SET_SLOTS);
    // Rescaled figures of an anomalous data set.
    float cmax = s.fom_max[20], cmin = s.fom_min[20];
    if (refl_param(RP_MODE) == 1) {
        const float lo = cmin, hi = cmax;
        float new_max = -9.0f, new_min = 9.0f;
        for (int i = 0; i < n; ++i) {
            float& c = s.kept[static_cast<std::size_t>(i)].cfom;
            c = hi - lo > 0.0f ? (c - lo) / (hi - lo) : c;
            new_max = std::max(new_max, c);
            new_min = std::min(new_min, c);
        }
        s.fom_max[20] = cmax = new_max;
        s.fom_min[20] = cmin = new_min;
    }
    // Rows sorted by cfom.
    const int sorted = known ? std::max(n - 2, 0) : n;
    std::vector<float> rows(static_cast<std::size_t>(12 * std::max(n, 1)));
    for (int i = 0; i < n; ++i) {
        const kept_set& k = s.kept[static_cast<std::size_t>(i)];
        const float v[12] = {k.mabs, k.a, k.p, k.n, k.cfom, k.nund, k.error, k.werr, k.enantiomorph, k.trial, k.correlation,
                             static_cast<float>(i + 1)};
        for (int w = 0; w < 12; ++w) rows[static_cast<std::size_t>(12 * i + w)] = v[w];
    }
    if (sorted > 1) shell_sort_rows(rows, 1, sorted, 12, -5);
    s.ranked_cfom.assign(static_cast<std::size_t>(n), 0.0f);
    s.ranked_slots.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        s.ranked_cfom[static_cast<std::size_t>(i)] = rows[static_cast<std::size_t>(12 * i + 4)];
        s.ranked_slots[static_cast<std::size_t>(i)] = static_cast<int>(std::lround(rows[static_cast<std::size_t>(12 * i + 11)]));
    }
    // No trial passed the undetermined-phase test.
    auto all_failed = [&] {
        const dm_job_words_type& jw = dm_job_words();
        write_listing("");
        write_listing("");
        std::string text = "        ***   error   ***   all sets";
        if (jw.systematic_decomposition_run == 0)
            text += " have undetermined phases. Zarn stops";
        else if (jw.decomposition_number < jw.decomposition_total)
            text += " have undetermined phases. The Program moves to the next  Decomposition";
        else
            text += " have undetermined phases.";
        write_listing(text);
        write_listing("");
        // What to try next: more relations per reflection, or another road.
        write_listing("  The phases stay undetermined when too few relations link the");
        write_listing("  reflections (few independent observations, high symmetry). Try:");
        write_listing("   - more reflections: a larger 2-theta range, or in invariants a lower");
        write_listing("     emin or a larger nrtr;");
        write_listing("   - a lower figure-of-merit threshold: in invariants a lower gmin (more");
        write_listing("     triplets kept), in phase a lower minfom;");
        write_listing("   - Patterson methods: the patterson (or pemvo) command.");
        write_listing("");
        write_listing("");
        show_message("ERROR",
                     "All phase sets have undetermined phases: try more reflections, a lower figure-of-merit "
                     "threshold (gmin, minfom) or Patterson methods",
                     MSG_ERROR);
    };
    if (cmax < 0.0f) {
        status = -1;
        all_failed();
        open_reflection_list();  // the step ends in error already
        return;
    }
    // Heading.
    auto val = [](float x, bool is_max) { return is_max ? (x < -1.0e19f ? 0.0f : x) : (x > 1.0e19f ? 0.0f : x); };
    for (int k = 0; k < 3; ++k) write_listing("");
    write_listing(std::string(10, ' ') + "+++++++++++++  Figures  of  merit  ++++++++++++");
    write_listing("");
    write_listing(std::string(14, ' ') + "  mabs  alcomb pscomb R(x,y) cphase  cfom      ");
    const int idx[6] = {0, 17, 18, 16, 19, 20};
    for (int which = 0; which < 2; ++which) {
        std::string line = std::string(10, ' ') + (which == 0 ? "min" : "max");
        for (int q : idx) line += fio::fmt_f(val(which == 0 ? s.fom_min[static_cast<std::size_t>(q)] : s.fom_max[static_cast<std::size_t>(q)], which == 1), 7, 3);
        write_listing(line);
    }
    for (int k = 0; k < 3; ++k) write_listing("");
    write_listing(std::string(" set  (trial) ") + "  mabs  alcomb pscomb R(x,y) cphase  cfom" + (known ? "  nund   error   w-err" : "   nund"));
    // Rows.
    std::vector<int> failed_trials;
    int failed = 0;
    bool loss = false;
    for (int k = 1; k <= n; ++k) {
        float* r = &rows[static_cast<std::size_t>(12 * (k - 1))];
        const bool is_failed = k <= sorted && r[5] >= static_cast<float>(s.nref / 2) && r[4] <= 1.0f;
        if (is_failed) {
            for (int w : {0, 1, 2, 3, 4, 6, 7, 8, 10}) r[w] = 0.0f;
            failed_trials.push_back(static_cast<int>(std::lround(r[9])));
            ++failed;
        }
        if (dm_job_words().systematic_switches[0] != 0 || dm_job_words().systematic_switches[1] != 0)
            if (!known) dm_job_words().per_set_list.push_back(s.nref - static_cast<int>(r[5]));
        std::string text = fio::fmt_i(k, 4) + "  (" + fio::fmt_i(std::lround(r[9]), 5) + ")" + fio::fmt_f(r[0], 7, 3) +
                           fio::fmt_f(r[1], 7, 3) + fio::fmt_f(r[2], 7, 3) + fio::fmt_f(r[10], 7, 3) + fio::fmt_f(r[3], 7, 3) +
                           fio::fmt_f(r[4], 7, 3) + fio::fmt_i(static_cast<int>(r[5]), 5);
        if (known) text += "  " + fio::fmt_f(r[6], 7, 2) + " " + fio::fmt_f(r[7], 7, 2);
        const std::size_t column = known ? 77 : 65;
        float u = r[8];
        if (std::fabs(u) < 1e-4f) u = 99.0f;
        std::string mark;
        if (u < 30.0f && n_enantiomorph >= 70) {
            loss = true;
            if (r[4] <= 1.0f) mark = fio::fmt_f(u, 4, 1) + " (*)";
        }
        if (is_failed) mark = "(**)";
        if (!mark.empty()) {
            if (text.size() < column) text.resize(column, ' ');
            text = text.substr(0, column) + mark;
        }
        write_listing(text);
    }
    if (sorted > 0 && failed == sorted) status = -1;
    if (loss) {
        write_listing("");
        write_listing("");
        write_listing("  (*)   ***  Warning  ***   Possible loss of enantiomorph.");
        write_listing("        The written figure is the average value of the");
        write_listing("        enantiomorphic sensitive triplet and quartet phase values.");
        write_listing("");
        write_listing("");
    }
    if (failed > 0) {
        write_listing("");
        write_listing("");
        write_listing("  (**)  ***  warning  ***   " + fio::fmt_i(failed, 3) + " set(s) with a number of undetermined phases too hight");
        write_listing("  (**)  ***  warning  ***   the number of undetermined phases is too hight");
        write_listing("");
        write_listing("");
        if (status == -1) all_failed();
    }
    // Failed sets rewritten with zero figures.
    if (failed > 0) {
        const int to = (s.dir.las && known) ? n : sorted;
        for (int k = 1; k <= to; ++k) {
            const int slot = s.ranked_slots[static_cast<std::size_t>(k - 1)];
            std::array<std::int32_t, SET_HEADER_WORDS> header{};
            std::vector<float> weights(static_cast<std::size_t>(s.nref));
            std::vector<std::int32_t> phases(static_cast<std::size_t>(s.nref));
            if (!read_phase_set(slot, header, weights, phases)) continue;
            const int trial = static_cast<int>(std::lround(std::bit_cast<float>(header[9])));
            if (std::find(failed_trials.begin(), failed_trials.end(), trial) == failed_trials.end()) continue;
            for (int w : {0, 1, 2, 3, 4, 6, 7, 8, 10}) header[static_cast<std::size_t>(w)] = 0;
            if (!write_phase_set(slot, header, weights, phases)) {
                status = -1;
                return;
            }
        }
    }
    // The ranking into the phase-set list.
    const int ranked = (s.dir.las && known) ? n : sorted;
    if (!store_phase_set_ranking(std::span<const float>(s.ranked_cfom.data(), static_cast<std::size_t>(ranked)),
                                 std::span<const std::int32_t>(s.ranked_slots.data(), static_cast<std::size_t>(ranked)),
                                 ranked) ||
        !flush_store_pages()) {
        status = -1;
        return;
    }
    {
        std::vector<float> figures(KEPT_SET_SLOTS);
        std::vector<std::int32_t> numbers(KEPT_SET_SLOTS);
        int count = 0;
        if (!open_phase_set_list(figures, numbers, count)) {
            status = -1;
            return;
        }
    }
    // A failed run.
    if (status == -1) end_failed_phasing();
}

void end_failed_phasing() {
    if (list_address(REFLECTIONS_LIST_TYPE) > 0 && !open_reflection_list()) return;
    dm_job_words_type& jw = dm_job_words();
    if (jw.decomposition_number < 0 || jw.decomposition_number >= jw.decomposition_total) {
        if (!delete_list(15) || !delete_list(16)) return;
    } else if (jw.systematic_decomposition_run == 1) {
        if (jw.decomposition_number == 1)
            ++jw.decomposition_counter;
        else if (jw.decomposition_counter == 0) {
            jw.decomposition_line_flag = 1;
        }
    }
}

}  // namespace zarn
