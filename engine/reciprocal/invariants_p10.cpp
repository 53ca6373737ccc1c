// The P10 formula: the strengths of the positive triplets re-estimated from
// the cross-vectors of free vectors, rescaled, sorted and split into
// positive, negative and enantiomorph-sensitive triplets (lists 8, 10, 11);
// and the statistics of the triplet strengths by magnitude, compared with
// the reference phases of a known structure.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/bessel_ratio.h"
#include "crystal/unit_cell.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "reciprocal/dm_code.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/invariants.h"
#include "reciprocal/invariants_shared.h"
#include "store/dm_data_modules.h"
#include "store/invariant_lists.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

/// One triplet decoded from its three words.
struct triplet {
    std::array<int, 3> row{}, sign{}, op{};
    float g = 0.0f;  // strength of word 3 (its magnitude)
    int phi = 0;     // reference phase of the triplet (degrees)
};

triplet decode_triplet(int i) {
    triplet t;
    const std::int32_t w1 = relation_word(i, 1), w2 = relation_word(i, 2), w3 = relation_word(i, 3);
    const int n1 = w1 / DM_TOP - DM_OFFSET;
    const int n2 = (w1 / DM_MID) % 4096 - DM_OFFSET;
    const int n3 = w2 / DM_TOP - DM_OFFSET;
    const int q = w3 / DM_TOP;
    const int n[3] = {n1, n2, n3};
    for (int r = 0; r < 3; ++r) {
        t.row[static_cast<std::size_t>(r)] = std::abs(n[r]);
        t.sign[static_cast<std::size_t>(r)] = n[r] < 0 ? -1 : 1;
    }
    t.op = {1, std::max(q / 32, 1), std::max(q % 32, 1)};
    t.g = static_cast<float>((w3 / DM_MID) % 4096 - DM_OFFSET) / 100.0f;
    t.phi = (w1 % 32) * 15 + (w3 % 32) - 16;
    return t;
}

float epsilon_of_row(int row) {
    const float e = static_cast<float>(invariant_row(row, 4)) / 100.0f;
    return e * e - 1.0f;
}

/// The P10 term of free vector q for triplet tr; `skip` marks operators left out.
float p10_term(const invariants_state& s, const triplet& tr, const std::array<float, 3>& eps, int q,
               const std::array<bool, MAX_DM_OPERATORS>& skip) {
    const int nsym = s.nsym;
    const float eu = epsilon_of_row(q);
    const float rho2 = s.rho * s.rho;
    double A = 0.0, B = 0.0;
    for (int t = 1; t <= nsym; ++t) {
        if (skip[static_cast<std::size_t>(t - 1)]) continue;
        const int pos_u = (q - 1) * nsym + t;
        const int su = equivalent_super_index(pos_u);
        if (su == 0) continue;
        const int cu = equivalent_code(pos_u);
        const int ku = cu / 128 - 64, lu = cu % 128 - 64;
        // The six cross vectors h_r* -+ u' (r = 1, 2, 3): [r][0] minus, [r][1] plus.
        float e[3][2] = {{0, 0}, {0, 0}, {0, 0}};
        bool dropped = false;
        for (int r = 0; r < 3 && !dropped; ++r) {
            const int row = tr.row[static_cast<std::size_t>(r)];
            const int sr = tr.sign[static_cast<std::size_t>(r)];
            const int pos = (row - 1) * nsym + tr.op[static_cast<std::size_t>(r)];
            const int sh = sr * equivalent_super_index(pos);
            const int ch = equivalent_code(pos);
            const int kh = sr * (ch / 128 - 64), lh = sr * (ch % 128 - 64);
            for (int side = 0; side < 2 && !dropped; ++side) {
                const int sg = side == 0 ? -1 : 1;
                const int sup = std::abs(sh + sg * su);
                if (sup == 0 || sup > s.s_max) continue;
                if (std::abs(kh + sg * ku) > s.kmax || std::abs(lh + sg * lu) > s.lmax) continue;
                const std::int32_t code = isr_entry(sup);
                float E = 0.0f;
                if (code < 0) {
                    const int j = -code;
                    if (j == q || j == tr.row[0] || j == tr.row[1] || j == tr.row[2]) {
                        dropped = true;
                        break;
                    }
                    E = static_cast<float>(invariant_row(j, 4)) / 100.0f;
                } else if (code > 0) {
                    E = static_cast<float>(code) / 100.0f;
                } else {
                    continue;
                }
                const float eps_x = E * E - 1.0f;
                e[r][side] = eps_x;
                if (eps_x > eu) dropped = true;
            }
        }
        if (dropped) continue;
        const float e1p = e[0][1], e1m = e[0][0], e2p = e[1][1], e2m = e[1][0], e3p = e[2][1], e3m = e[2][0];
        A += rho2 * eu * ((e2m + e3m) * e1p + (e1m + e3m) * e2p + (e1m + e2m) * e3p);
        B += 0.5 * rho2 *
             (eps[0] * (eu * (e1p + e1m) + e3m * e2p + e2m * e3p) + eps[1] * (eu * (e2p + e2m) + e3m * e1p + e1m * e3p) +
              eps[2] * (eu * (e3p + e3m) + e2m * e1p + e1m * e2p));
    }
    const double denominator = 1.0 + std::max(0.0, 0.5 * rho2 * eps[0] * eps[1] * eps[2] + B);
    return static_cast<float>(A / denominator);
}

constexpr std::array<float, 26> CENTRIC_LIMITS{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f,
                                               2.0f, 2.4f, 2.8f, 3.2f, 3.4f, 3.8f, 4.2f, 4.6f, 5.0f,
                                               5.5f, 6.0f, 6.5f, 7.0f, 7.5f, 8.0f, 8.5f, 9.0f};
constexpr std::array<float, 15> ACENTRIC_LIMITS{0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.6f, 2.0f,
                                                2.6f, 3.2f, 4.0f, 5.5f, 8.0f, 15.0f, 20.0f};

}  // namespace

void apply_p10_formula(std::array<int, 14>& counts) {
    invariants_state& s = invariants_module();
    invariant_options& o = s.opt;
    const int nsym = s.nsym;
    // Class limits.
    if (o.numk < 1) {
        s.sensitive_limit = -10000.0f;
        s.negative_limit = 0.0f;
    } else if (s.centric == 1) {
        s.sensitive_limit = -10000.0f;
    }
    const float negative_limit_at_entry = s.negative_limit;
    // The positive triplets.
    std::array<std::int32_t, 5> w{};
    auto& table = dm_data_modules().invarstuff(4).ints;
    int L = 0;
    if (list_address(8) > 0) {
        if (!load_invariant_list(-1, 8, w, 1, table)) return;
        if (w[0] > RELATION_CAPACITY) {
            show_message("ERROR",
                         "The positive-triplet list holds " + std::to_string(w[0]) + " triplets; at most " +
                             std::to_string(RELATION_CAPACITY) + " can be strengthened",
                         MSG_ERROR);
            // The step fails as a whole: the list and its counts stay as they are.
            list_store().failed = true;
            return;
        }
        if (!load_invariant_list(0, 8, w, 1, table)) return;
        L = w[0];
    }
    s.p10_loaded = L;
    if (o.pten == 0 || o.pten > L) o.pten = L;
    const int pten = o.pten;
    if (o.numk >= 0 && o.print_level > 0)
        dm_listing_lines("('0   ',I5,'  ( over ',I5,')  triplet relationships'/'strengthned by means of ',I4,'  free vectors'/)",
                      {pten, L, o.numk});
    // The initial strengths.
    double sum_g = 0.0;
    for (int i = 1; i <= L; ++i) {
        relation_strength_initial(i) = decode_triplet(i).g;
        relation_strength(i) = relation_strength_initial(i);
        if (i <= pten) sum_g += relation_strength_initial(i);
    }
    // Images of the strong reflections and the index table.
    clear_equivalents(o.nrtr * nsym);
    auto& isr = dm_data_modules().isr;
    if (isr.arrays.empty() || !isr(1).present || static_cast<int>(isr(1).ints.size()) < s.s_max) {
        alloc_isr_arrays(2);
        alloc_isr_arrays(1);
    }
    std::fill(isr(1).ints.begin(), isr(1).ints.end(), 0);
    auto image = [&](int h, int k, int l, int t) {
        const auto& R = s.rot[static_cast<std::size_t>(t - 1)];
        return std::array<int, 3>{h * R[0][0] + k * R[1][0] + l * R[2][0], h * R[0][1] + k * R[1][1] + l * R[2][1],
                                  h * R[0][2] + k * R[1][2] + l * R[2][2]};
    };
    for (int j = 1; j <= o.nrtr; ++j)
        for (int t = 1; t <= nsym; ++t) {
            const auto hp = image(invariant_row(j, 1), invariant_row(j, 2), invariant_row(j, 3), t);
            int sup = s.m1 * hp[0] + s.m2 * hp[1] + hp[2];
            for (int e = 1; e < t; ++e)
                if (std::abs(equivalent_super_index((j - 1) * nsym + e)) == std::abs(sup)) sup = 0;
            const int pos = (j - 1) * nsym + t;
            equivalent_super_index(pos) = sup;
            equivalent_code(pos) = (hp[1] + 64) * 128 + (hp[2] + 64);
            if (sup != 0 && std::abs(sup) <= s.s_max) isr_entry(std::abs(sup)) = -j;
        }
    if (!reflection_list_to_phasing_table()) return;
    riflessi_state& rf = riflessi_module();
    for (int n = 1; n <= rf.refl_count; ++n)
        for (int t = 1; t <= nsym; ++t) {
            const auto hp = image(rf.refl_hkl_copy(1, n), rf.refl_hkl_copy(2, n), rf.refl_hkl_copy(3, n), t);
            const int a = std::abs(s.m1 * hp[0] + s.m2 * hp[1] + hp[2]);
            if (a >= 1 && a <= s.s_max && isr_entry(a) == 0)
                isr_entry(a) = static_cast<std::int32_t>(0.05f + 100.0f * std::max(0.01f, rf.refl_e(n)));
        }
    dm_info_row("Apply P-10 formula", 0, 2);
    dm_show_progress(100);
    const int step = pten / 100;
    int counter = 0, next = step;
    // Strengthening.
    double sum_abs = 0.0;
    for (int i = 1; i <= pten; ++i) {
        if (step > 0 && i >= next) {
            next += step;
            if (++counter % 10 == 0) dm_set_progress(counter, 100);
        }
        const triplet tr = decode_triplet(i);
        const std::array<float, 3> eps{epsilon_of_row(tr.row[0]), epsilon_of_row(tr.row[1]), epsilon_of_row(tr.row[2])};
        std::array<bool, MAX_DM_OPERATORS> skip{};
        for (int t = 1; t <= nsym; ++t) {
            bool all_zero = true;
            for (int r = 0; r < 3; ++r)
                if (equivalent_super_index((tr.row[static_cast<std::size_t>(r)] - 1) * nsym + t) != 0) all_zero = false;
            skip[static_cast<std::size_t>(t - 1)] = all_zero;
        }
        if (o.print_level >= 2)
            dm_listing_lines("(1X,9I4,I10)", {tr.row[0], 1, tr.sign[0], tr.row[1], tr.op[1], -tr.sign[1], tr.row[2], tr.op[2],
                                           -tr.sign[2], 0});
        float h = 0.0f;
        if (o.numk >= 1) {
            for (int q = 1; q <= o.numk; ++q) {
                if (q == tr.row[0] || q == tr.row[1] || q == tr.row[2]) continue;
                h += p10_term(s, tr, eps, q, skip);
                if (o.print_level >= 2) dm_listing_lines("(' sum+( suma/(1+sumb) ) = ',F15.5)", {h});
            }
        }
        const float g1 = relation_strength_initial(i) * (1.0f + h);
        relation_strength(i) = g1;
        sum_abs += std::fabs(g1);
    }
    dm_hide_progress();
    // Scale.
    s.p10_scale = (o.numk >= 1 && sum_abs > 0.0) ? static_cast<float>(sum_g / sum_abs) : 1.0f;
    for (int i = 1; i <= pten; ++i) {
        const float g2 = std::clamp(s.p10_scale * relation_strength(i), -20.47f, 20.47f);
        relation_strength(i) = g2;
        std::int32_t& w3 = relation_word(i, 3);
        w3 = (w3 / DM_TOP) * DM_TOP + (std::abs(static_cast<int>(100.0f * g2)) + DM_OFFSET) * DM_MID + (w3 % DM_MID);
    }
    sort_relations_by_strength(pten);
    // Classes.
    int positive = 0, sensitive = 0, negative = 0, first_sens = 0, first_neg = 0;
    for (int i = 1; i <= pten; ++i) {
        const float g = relation_strength(i);
        if (g >= o.gmin) ++positive;
        if (std::fabs(g) <= s.sensitive_limit) {
            if (first_sens == 0) first_sens = i;
            ++sensitive;
        }
        if (g <= s.negative_limit) {
            if (first_neg == 0) first_neg = i;
            ++negative;
        }
    }
    const int sensitive_estimated = sensitive, negative_estimated = negative;
    while (sensitive > s.sensitive_cap) {
        s.sensitive_limit -= 0.05f;
        const int from = first_sens, to = first_sens + sensitive - 1;
        first_sens = 0;
        sensitive = 0;
        for (int i = from; i <= to; ++i)
            if (std::fabs(relation_strength(i)) <= s.sensitive_limit) {
                if (first_sens == 0) first_sens = i;
                ++sensitive;
            }
    }
    while (negative > s.negative_cap) {
        s.negative_limit -= 0.05f;
        const int from = first_neg;
        first_neg = 0;
        negative = 0;
        for (int i = from; i <= pten; ++i)
            if (relation_strength(i) <= s.negative_limit) {
                if (first_neg == 0) first_neg = i;
                ++negative;
            }
    }
    s.p10_positive = positive;
    s.p10_sensitive = sensitive;
    s.p10_negative = negative;
    s.first_sensitive = first_sens;
    s.first_negative = first_neg;
    if (o.print_level > 0) {
        dm_listing_lines("(//I8,' positive estimated triplets     ',5X,'(',I5,' stored)'/"
                      "I8,' negative estimated triplets     ',5X,'(',I5,' stored)')",
                      {positive, positive, negative_estimated, negative});
        if (s.centric == 0)
            dm_listing_lines("(I8,' enantiomorph sensitive triplets ',5X,'(',I5,' stored)')", {sensitive_estimated, sensitive});
        write_listing(" ");
    }
    counts[0] = positive;
    counts[7] = positive;
    counts[1] = negative_estimated;
    counts[8] = negative;
    counts[2] = sensitive_estimated;
    counts[9] = sensitive;
    // The threshold stored with lists 10 and 11 is 0 when no triplet is positive.
    const int threshold = positive > 0 ? static_cast<int>(1000.0f * relation_strength(positive)) : 0;
    store_relation_list(3, threshold, 0);
    // Widened class ranges of a centrosymmetric P10 run.
    if (o.numk >= 1 && s.centric == 1) {
        int last = 0;
        for (int i = 1; i <= pten; ++i) {
            const float g = relation_strength(i);
            if (g > 0.0f && g <= o.gmin) last = i;
        }
        if (last > positive) s.first_sensitive = last + 1;
        int first = 0;
        for (int i = 1; i <= pten && first == 0; ++i) {
            const float g = relation_strength(i);
            if (g < 0.0f && std::fabs(g) <= std::fabs(negative_limit_at_entry)) first = i;
        }
        if (first > 0 && (s.first_negative == 0 || first < s.first_negative)) {
            if (s.first_negative > 0) s.p10_negative += s.first_negative - first;
            s.first_negative = first;
        }
    }
    p10_triplet_statistics();
    if (o.numk >= 1) {
        counts[0] = s.p10_totals[0];
        counts[1] = s.p10_totals[1];
    }
}

void p10_triplet_statistics() {
    invariants_state& s = invariants_module();
    const invariant_options& o = s.opt;
    const bool centric = s.centric == 1;
    const bool free_vectors = o.numk >= 1;
    const bool known = s.known == 1;
    // Tables.
    class_statistics_table& p10 = centric ? s.known_centric : s.known_acentric;
    p10 = class_statistics_table{};
    if (centric) {
        p10.bins = 26;
        std::copy(CENTRIC_LIMITS.begin(), CENTRIC_LIMITS.end(), p10.limits.begin());
    } else {
        p10.bins = 15;
        std::copy(ACENTRIC_LIMITS.begin(), ACENTRIC_LIMITS.end(), p10.limits.begin());
    }
    g_statistics_table& g19 = centric ? s.g_centric : s.g_acentric;
    g19 = g_statistics_table{};
    g19.bins = 19;
    std::copy(G_LIMITS.begin(), G_LIMITS.end(), g19.limits.begin());
    s.p10_first_wrong = 0;
    s.class_errors = {};
    // The classes.
    struct range {
        int first, count;
    };
    int end1 = s.p10_positive;
    if (free_vectors && s.first_sensitive >= 2) end1 = s.first_sensitive - 1;
    const range classes[3] = {{1, end1},
                              {s.first_sensitive, centric ? 0 : s.p10_sensitive},
                              {s.first_negative, s.p10_negative}};
    for (int c = 0; c < 3; ++c) {
        const range rg = classes[c];
        if (rg.count <= 0 || rg.first < 1) continue;
        double sum_d = 0.0, sum_abs = 0.0;
        for (int i = rg.first; i < rg.first + rg.count; ++i) {
            const triplet tr = decode_triplet(i);
            const float g = relation_strength(i);
            const float cphi = std::cos(static_cast<float>(tr.phi) * DEG_TO_RAD);
            const bool correct = cphi * g >= 0.0f;
            float t = 0.0f;
            if (centric) {
                t = g < 0.0f ? -1.0f : 1.0f;
            } else {
                bessel_ratio_rational(g, t);
            }
            const float folded = static_cast<float>(tr.phi > 180 ? 360 - tr.phi : tr.phi);
            if (c != 1) {
                const int side = centric ? (g > 0.0f ? 0 : 1) : (g >= 0.0f ? 0 : 1);
                for (int b = 0; b < p10.bins; ++b) {
                    const std::size_t bb = static_cast<std::size_t>(b);
                    if (p10.limits[bb] > std::fabs(g)) continue;
                    ++p10.no[static_cast<std::size_t>(side)][bb];
                    if (correct) p10.nc[static_cast<std::size_t>(side)][bb] += 1.0f;
                    if (!centric) p10.phi_sum[static_cast<std::size_t>(side)][bb] += folded;
                }
                for (int b = 0; b < g19.bins; ++b) {
                    const std::size_t bb = static_cast<std::size_t>(b);
                    if (g19.limits[bb] > std::fabs(g)) continue;
                    ++g19.no[bb];
                    if (correct) g19.nc[bb] += 1.0f;
                    if (!centric && known) g19.phi_sum[bb] += folded;
                }
            }
            if (c == 0 && !correct && s.p10_first_wrong == 0) s.p10_first_wrong = i;
            float d = std::acos(std::clamp(t, -1.0f, 1.0f)) - static_cast<float>(tr.phi) * DEG_TO_RAD;
            if (std::fabs(d) > 3.1415927f) d = std::fabs(d) - 6.2831853f;
            sum_d += d;
            sum_abs += std::fabs(d);
        }
        s.class_errors[static_cast<std::size_t>(c)] = {static_cast<float>(RAD_TO_DEG * sum_d / rg.count),
                                                       static_cast<float>(RAD_TO_DEG * sum_abs / rg.count)};
    }
    // Totals of the first bin.
    s.p10_totals = {p10.no[0][0], p10.no[1][0]};
    // Report.
    if (known) dm_listing_lines("(//1X,'serial number of the first wrong triplet =',I5)", {s.p10_first_wrong});
    auto pct = [&](int side, std::size_t b) {
        const int n = p10.no[static_cast<std::size_t>(side)][b];
        return n > 0 ? 100.0f * p10.nc[static_cast<std::size_t>(side)][b] / static_cast<float>(n) : 0.0f;
    };
    auto mean_phi = [&](int side, std::size_t b) {
        const int n = p10.no[static_cast<std::size_t>(side)][b];
        return n > 0 ? p10.phi_sum[static_cast<std::size_t>(side)][b] / static_cast<float>(n) : 0.0f;
    };
    auto summary = [&] {
        const int n_class[3] = {classes[0].count, classes[1].count, classes[2].count};
        dm_listing_lines("(/48X,'<dphi>',3X,'</dphi/>'/2X,I6,' positive relationships ',12X,2F10.3/"
                      "2X,I6,' enantiomorph sensitive rel. ',7X,2F10.3/2X,I6,' negative relationships ',12X,2F10.3/)",
                      {std::max(n_class[0], 0), s.class_errors[0][0], s.class_errors[0][1], std::max(n_class[1], 0),
                       s.class_errors[1][0], s.class_errors[1][1], std::max(n_class[2], 0), s.class_errors[2][0],
                       s.class_errors[2][1]});
    };
    if (free_vectors) {
        dm_listing_lines("(/17X,'***    P10 triplets statistics    ***'/)", {});
        if (centric && !known) {
            dm_listing_lines("(16X,'positive rel.',8X,'negative rel.'//5X,'  g  ',2(12X,'no.',6X)/)", {});
            for (int b = 0; b < p10.bins; ++b) {
                const std::size_t bb = static_cast<std::size_t>(b);
                if (p10.no[0][bb] + p10.no[1][bb] > 0)
                    dm_listing_lines("(4X,F5.1,2(9X,I7,5X))", {p10.limits[bb], p10.no[0][bb], p10.no[1][bb]});
            }
        } else if (centric) {
            dm_listing_lines("(18X,'positive rel.',15X,'negative rel.'//5X,'  g  ',2(9X,'no.',4X,'nc.',6X,'%',2X)/)", {});
            for (int b = 0; b < p10.bins; ++b) {
                const std::size_t bb = static_cast<std::size_t>(b);
                if (p10.no[0][bb] + p10.no[1][bb] > 0)
                    dm_listing_lines("(4X,F5.1,2(6X,2I7,F8.1))",
                                  {p10.limits[bb], p10.no[0][bb], static_cast<int>(p10.nc[0][bb]), pct(0, bb), p10.no[1][bb],
                                   static_cast<int>(p10.nc[1][bb]), pct(1, bb)});
            }
        } else if (!known) {
            dm_listing_lines("(18X,'positive rel.',7X,'negative rel.'/)", {});
            dm_listing_lines("(10X,'g',2(11X,'no.',6X)/)", {});
            for (int b = 0; b < p10.bins; ++b) {
                const std::size_t bb = static_cast<std::size_t>(b);
                if (p10.no[0][bb] + p10.no[1][bb] > 0)
                    dm_listing_lines("(7X,F5.1,2(6X,I7,7X))", {p10.limits[bb], p10.no[0][bb], p10.no[1][bb]});
            }
        } else {
            summary();
            dm_listing_lines("(17X,'positive rel.',19X,'negative rel.'/)", {});
            dm_listing_lines("(3X,'g ',1X,2(8X,'no.     %    <|phi|>    ')/)", {});
            for (int b = 0; b < p10.bins; ++b) {
                const std::size_t bb = static_cast<std::size_t>(b);
                if (p10.no[0][bb] + p10.no[1][bb] > 0)
                    dm_listing_lines("(F5.1,2(5X,I7,F7.1,F9.3,4X))", {p10.limits[bb], p10.no[0][bb], pct(0, bb),
                                                                     mean_phi(0, bb), p10.no[1][bb], pct(1, bb), mean_phi(1, bb)});
            }
        }
    } else {
        if (!centric && known) summary();
        if (centric)
            print_g_statistics_centric();
        else
            print_g_statistics_acentric();
    }
}

}  // namespace zarn
