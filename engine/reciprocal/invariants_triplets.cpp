// Triplet relationships: psi-zero triplets (one weak and two strong
// reflections, list 9) and positive triplets among the strongest
// reflections with their P3 strengths (list 8), found through the
// symmetry-equivalent images of the strong reflections and the reflection
// index table isr addressed by the super-index.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/bessel_ratio.h"
#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "reciprocal/dm_code.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/invariants.h"
#include "reciprocal/invariants_shared.h"
#include "store/dm_data_modules.h"
#include "store/invariant_lists.h"
#include "store/list_store.h"

namespace zarn {

namespace {

const char* restriction_name(int c) {
    static const char* const names[14] = {"         ", "   any   ", "         ", "  30,210 ", "  45,225 ",
                                          "  60,240 ", "         ", "  90,270 ", "         ", " 120,300 ",
                                          " 135,315 ", " 150,330 ", "         ", "   0,180 "};
    return c >= 1 && c <= 13 ? names[c] : names[0];
}

int nearest(float x) {
    return static_cast<int>(std::lround(x));
}

int mod_positive(int a, int m) {
    const int r = a % m;
    return r < 0 ? r + m : r;
}

constexpr std::array<float, 26> CENTRIC_KNOWN_LIMITS{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.4f, 1.6f,
                                                     2.0f, 2.4f, 2.8f, 3.2f, 3.4f, 3.8f, 4.2f, 4.6f, 5.0f,
                                                     5.5f, 6.0f, 6.5f, 7.0f, 7.5f, 8.0f, 8.5f, 9.0f};
constexpr std::array<float, 15> ACENTRIC_KNOWN_LIMITS{0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.2f, 1.6f, 2.0f,
                                                      2.6f, 3.2f, 4.0f, 5.5f, 8.0f, 15.0f, 20.0f};
/// One image of a reflection: its super-index, k', l' and shift (15 degree units).
struct image {
    int s = 0, k = 0, l = 0, tau = 0;
};

image image_at(int row, int op, int nsym) {
    const int pos = (row - 1) * nsym + op;
    const std::int32_t code = equivalent_code(pos);
    image im;
    im.s = equivalent_super_index(pos);
    im.tau = code % 32;
    im.l = (code / 32) % 128 - 64;
    im.k = (code / 32) / 128 - 64;
    return im;
}

/// The squared reciprocal spacing of h, k, l (the pseudo-translation estimate).
float reciprocal_spacing_squared(const invariants_state& s, int h, int k, int l) {
    const auto& r = s.reciprocal;
    return r[0] * r[0] * h * h + r[1] * r[1] * k * k + r[2] * r[2] * l * l + 2.0f * h * k * r[0] * r[1] * r[5] +
           2.0f * h * l * r[0] * r[2] * r[4] + 2.0f * k * l * r[1] * r[2] * r[3];
}

std::array<int, 3> times_rotation(const std::array<int, 3>& h, const std::array<std::array<int, 3>, 3>& R) {
    return {h[0] * R[0][0] + h[1] * R[1][0] + h[2] * R[2][0], h[0] * R[0][1] + h[1] * R[1][1] + h[2] * R[2][1],
            h[0] * R[0][2] + h[1] * R[1][2] + h[2] * R[2][2]};
}

bool obeys(const invariants_state& s, const std::array<int, 3>& h) {
    for (int p = 0; p < std::min(s.pseudo_count, 3); ++p) {
        const auto& c = s.pseudo_conditions[static_cast<std::size_t>(p)];
        if (c[3] != 0 && (c[0] * h[0] + c[1] * h[1] + c[2] * h[2]) % c[3] != 0) return false;
    }
    return true;
}

void reset_class_table(class_statistics_table& t, bool centric) {
    t = class_statistics_table{};
    if (centric) {
        t.bins = 26;
        std::copy(CENTRIC_KNOWN_LIMITS.begin(), CENTRIC_KNOWN_LIMITS.end(), t.limits.begin());
    } else {
        t.bins = 15;
        std::copy(ACENTRIC_KNOWN_LIMITS.begin(), ACENTRIC_KNOWN_LIMITS.end(), t.limits.begin());
    }
}

struct triplet_members {
    int p, q, r;        // rows of the invariant reflection table
    int sigma2, sigma3;
    int s_op, t_op;     // operators applied to the second and third reflection
    int e;              // shift, 15 degree units
};

/// The pseudo-translation estimate of a relation (and, with reference
/// phases, its entry in the weight-combination and known-structure tables).
/// Empty when the three images do not close (an internal fault of the search).
std::optional<float> pseudo_translation_estimate(invariants_state& s, const triplet_members& m, int phi, bool sigma2_mode) {
    auto row_hkl = [](int row) {
        return std::array<int, 3>{invariant_row(row, 1), invariant_row(row, 2), invariant_row(row, 3)};
    };
    std::array<std::array<int, 3>, 3> h{};
    h[0] = row_hkl(m.p);
    const auto hq = times_rotation(row_hkl(m.q), s.rot[static_cast<std::size_t>(m.s_op - 1)]);
    const auto hr = times_rotation(row_hkl(m.r), s.rot[static_cast<std::size_t>(m.t_op - 1)]);
    for (int i = 0; i < 3; ++i) {
        h[1][static_cast<std::size_t>(i)] = m.sigma2 * hq[static_cast<std::size_t>(i)];
        h[2][static_cast<std::size_t>(i)] = -m.sigma3 * hr[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < 3; ++i) {
        if (h[0][static_cast<std::size_t>(i)] + h[1][static_cast<std::size_t>(i)] + h[2][static_cast<std::size_t>(i)] == 0) continue;
        // The three images do not close: an internal fault of the search;
        // such a relation is not used.
        dm_listing_lines("(' rows',3I6,'  operators',2I4/' indices',9I5)",
                      {m.p, m.q, m.r, m.s_op, m.t_op, h[0][0], h[0][1], h[0][2], h[1][0], h[1][1], h[1][2], h[2][0],
                       h[2][1], h[2][2]});
        write_listing(" The images of a triplet do not add up to zero; the relation is skipped");
        return std::nullopt;
    }
    const int rows[3] = {m.p, m.q, m.r};
    float q[3], g[3];
    int n_w = 0;
    for (int j = 0; j < 3; ++j) {
        const auto& hj = h[static_cast<std::size_t>(j)];
        const float Q = reciprocal_spacing_squared(s, hj[0], hj[1], hj[2]);
        q[j] = std::min(0.99f, s.pseudo_slope * Q / 4.0f + s.pseudo_intercept);
        g[j] = static_cast<float>(invariant_row(rows[j], 6)) / 1000.0f;
        if (g[j] < 0.0001f) ++n_w;
    }
    const int c3 = n_w == 3 ? 1 : 0;
    const int c2 = n_w == 2 ? 1 : 0;
    int z = 0;
    for (int op = 0; op < s.w; ++op) {
        const auto& R = s.rot[static_cast<std::size_t>(op)];
        if (obeys(s, times_rotation(h[0], R)) && obeys(s, times_rotation(h[1], R)) && obeys(s, times_rotation(h[2], R)))
            ++z;
    }
    float d = 1.0f;
    for (int j = 0; j < 3; ++j) d *= q[j] + (1.0f - q[j]) * g[j];
    const float e = static_cast<float>(invariant_row(m.p, 4)) * static_cast<float>(invariant_row(m.q, 4)) *
                    static_cast<float>(invariant_row(m.r, 4)) * 1.0e-6f;
    const float I = s.pseudo_intercept;
    const float uu = static_cast<float>(s.u);
    float x = 0.0f;
    if (d > 0.0f)
        x = e * s.rho / std::sqrt(d) *
            ((1.0f - I) * static_cast<float>(s.u2) * static_cast<float>(z) / static_cast<float>(s.w) +
             I * (1.0f + static_cast<float>(c3) * s.www_coefficient) +
             ((q[0] + q[1] + q[2]) / 3.0f - I) * ((uu - 1.0f) / uu) * static_cast<float>(c2));
    if (s.known == 1) {
        std::array<int, 5> combination{static_cast<int>(1000.0f * g[0]), static_cast<int>(1000.0f * g[1]),
                                       static_cast<int>(1000.0f * g[2]), 1000 * z, 0};
        const int sum = combination[0] + combination[1] + combination[2] + combination[3];
        combination[4] = sum;
        bool seen = false;
        for (int k = 0; k < s.weight_combination_count; ++k)
            if (s.weight_combinations[static_cast<std::size_t>(k)][4] == sum) seen = true;
        if (!seen && s.weight_combination_count < 10)
            s.weight_combinations[static_cast<std::size_t>(s.weight_combination_count++)] = combination;
        if (sigma2_mode) {
            class_statistics_table& t = s.centric == 1 ? s.known_centric : s.known_acentric;
            const float xx = s.centric == 1 ? x : 2.0f * x;
            const float cphi = std::cos(static_cast<float>(phi) * DEG_TO_RAD);
            const int folded = phi > 180 ? 360 - phi : phi;
            for (int b = 0; b < t.bins; ++b) {
                if (t.limits[static_cast<std::size_t>(b)] > std::fabs(xx)) continue;
                ++t.no[static_cast<std::size_t>(n_w)][static_cast<std::size_t>(b)];
                if (cphi * xx >= 0.0f) t.nc[static_cast<std::size_t>(n_w)][static_cast<std::size_t>(b)] += 1.0f;
                if (s.centric == 0) t.phi_sum[static_cast<std::size_t>(n_w)][static_cast<std::size_t>(b)] += static_cast<float>(folded);
            }
        }
    }
    return x;
}

void print_known_structure_report(const invariants_state& s) {
    dm_listing_lines("(/5X,' number of relationships(nr), percentages(%) of ','correct signs'/"
                  "20X,'average errors in relationships'/)",
                  {});
    const class_statistics_table& t = s.centric == 1 ? s.known_centric : s.known_acentric;
    for (int pair = 0; pair < 2; ++pair) {
        const int a = 2 * pair, b = 2 * pair + 1;
        static const char* const names[4] = {"  S-S-S   ", "  S-S-W   ", "  S-W-W   ", "  W-W-W   "};
        write_listing(std::string("     ") + names[a] + std::string(30, ' ') + names[b]);
        for (int k = 0; k < t.bins; ++k) {
            const std::size_t kk = static_cast<std::size_t>(k);
            const int na = t.no[static_cast<std::size_t>(a)][kk], nb = t.no[static_cast<std::size_t>(b)][kk];
            if (na == 0 && nb == 0) continue;
            auto pct = [&](int c) {
                const int n = t.no[static_cast<std::size_t>(c)][kk];
                return n > 0 ? 100.0f * t.nc[static_cast<std::size_t>(c)][kk] / static_cast<float>(n) : 0.0f;
            };
            auto mean = [&](int c) {
                const int n = t.no[static_cast<std::size_t>(c)][kk];
                return n > 0 ? t.phi_sum[static_cast<std::size_t>(c)][kk] / static_cast<float>(n) : 0.0f;
            };
            if (s.centric == 1)
                dm_listing_lines("(F5.1,2(5X,2I7,F7.1))",
                              {t.limits[kk], na, static_cast<int>(t.nc[static_cast<std::size_t>(a)][kk]), pct(a), nb,
                               static_cast<int>(t.nc[static_cast<std::size_t>(b)][kk]), pct(b)});
            else
                dm_listing_lines("(F5.1,2(5X,I7,F7.1,F9.3,9X))", {t.limits[kk], na, pct(a), mean(a), nb, pct(b), mean(b)});
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Statistics by concentration
// ---------------------------------------------------------------------------

void reset_g_statistics_centric() {
    g_statistics_table& t = invariants_module().g_centric;
    t = g_statistics_table{};
    t.bins = 19;
    std::copy(G_LIMITS.begin(), G_LIMITS.end(), t.limits.begin());
}

void reset_g_statistics_acentric() {
    g_statistics_table& t = invariants_module().g_acentric;
    t = g_statistics_table{};
    t.bins = 19;
    std::copy(G_LIMITS.begin(), G_LIMITS.end(), t.limits.begin());
}

void add_g_statistics_centric(float x, float sgn) {
    g_statistics_table& t = invariants_module().g_centric;
    for (int b = 0; b < t.bins; ++b) {
        const std::size_t bb = static_cast<std::size_t>(b);
        if (t.limits[bb] > std::fabs(x)) continue;
        ++t.no[bb];
        if (sgn >= 0.0f) t.nc[bb] += 1.0f;
    }
}

void add_g_statistics_acentric(float x, float r, float q, float phi) {
    invariants_state& s = invariants_module();
    g_statistics_table& t = s.g_acentric;
    for (int b = 0; b < t.bins; ++b) {
        const std::size_t bb = static_cast<std::size_t>(b);
        if (t.limits[bb] > std::fabs(x)) continue;
        ++t.no[bb];
        if (s.known == 1) t.phi_sum[bb] += phi;
        if (r * q >= 0.0f) t.nc[bb] += 1.0f;
    }
}

namespace {

void print_g_table(g_statistics_table& t, bool acentric) {
    const invariants_state& s = invariants_module();
    if (s.known != 1) {
        dm_listing_lines("(/29X,'g',8X,'no.',8X/)", {});
        for (int b = 0; b < t.bins; ++b)
            if (t.no[static_cast<std::size_t>(b)] != 0)
                dm_listing_lines("(25X,F6.1,4X,I6,4X)", {t.limits[static_cast<std::size_t>(b)], t.no[static_cast<std::size_t>(b)]});
        return;
    }
    for (int b = 0; b < t.bins; ++b) {
        const std::size_t bb = static_cast<std::size_t>(b);
        if (t.no[bb] <= 0) continue;
        t.nc[bb] = 100.0f * t.nc[bb] / static_cast<float>(t.no[bb]);
        if (acentric) t.phi_sum[bb] = t.phi_sum[bb] / static_cast<float>(t.no[bb]);
    }
    if (acentric)
        dm_listing_lines("(//24X,'g',9X,'no.',8X,'%',7X,'<|phi|>'/)", {});
    else
        dm_listing_lines("(//24X,'g',9X,'no.',7X,'%',7X/)", {});
    for (int b = 0; b < t.bins; ++b) {
        const std::size_t bb = static_cast<std::size_t>(b);
        if (t.no[bb] == 0) continue;
        if (acentric)
            dm_listing_lines("(20X,F6.1,5X,I6,4X,F6.1,3X,F9.3)", {t.limits[bb], t.no[bb], t.nc[bb], t.phi_sum[bb]});
        else
            dm_listing_lines("(20X,F6.1,5X,I6,4X,F6.1,2X)", {t.limits[bb], t.no[bb], t.nc[bb]});
    }
}

}  // namespace

void print_g_statistics_centric() {
    print_g_table(invariants_module().g_centric, false);
}
void print_g_statistics_acentric() {
    print_g_table(invariants_module().g_acentric, true);
}

// ---------------------------------------------------------------------------
// Storing the relation table
// ---------------------------------------------------------------------------

void store_relation_list(int mode, int value, int /*spare*/) {
    invariants_state& s = invariants_module();
    auto& table = dm_data_modules().invarstuff(4).ints;
    if (mode == 1) {
        const int n = s.positive_triplets;
        if (!store_invariant_list(0, 8, n, {n, s.opt.nrtr, s.opt.estimate_mode, value}, table)) return;
    } else if (mode == 2) {
        const int n = s.n_psi_zero;
        std::vector<std::int32_t> saved(static_cast<std::size_t>(std::max(n, 0)));
        int previous = 0;
        for (int j = 1; j <= n; ++j) {
            saved[static_cast<std::size_t>(j - 1)] = relation_word(j, 1);
            std::int32_t p = 0, q = 0, code = 0, r = 0, b = 0, e = 0;
            unpack_hkl(relation_word(j, 1), p, q, code);
            unpack_hkl(relation_word(j, 2), r, b, e);
            std::int32_t w = pack_dm_code(q, r, e);
            if (j == 1 || p != previous) w += DM_GROUP_MARK;
            previous = p;
            relation_word(j, 1) = w;
        }
        const bool stored = store_invariant_list(0, 9, n, {n, s.opt.nrps, 0, 0}, table);
        for (int j = 1; j <= n; ++j) relation_word(j, 1) = saved[static_cast<std::size_t>(j - 1)];
        if (!stored) return;
    } else if (mode == 3) {
        // The three classes of the P10 step.
        const int L = s.p10_loaded;
        if (s.p10_positive > 0 &&
            !store_invariant_list(0, 8, L, {s.p10_positive, s.opt.nrtr, s.opt.estimate_mode, value}, table))
            return;
        auto store_class = [&](int type, int first, int count) {
            if (count <= 0 || first < 1) return delete_list(type);
            std::span<const std::int32_t> part(table.data() + 3 * (first - 1), static_cast<std::size_t>(3 * count));
            return store_invariant_list(0, type, count, {count, s.opt.nrtr, s.opt.estimate_mode, value}, part);
        };
        if (!store_class(10, s.first_negative, s.p10_negative)) return;
        if (s.centric == 1)
            delete_list(11);
        else
            store_class(11, s.first_sensitive, s.p10_sensitive);
    }
}

// ---------------------------------------------------------------------------
// The search
// ---------------------------------------------------------------------------

void set_up_triplet_relations(int mode, int /*psie*/, int /*spare*/, std::array<int, 14>& counts, int& heading_done) {
    invariants_state& s = invariants_module();
    const invariant_options& o = s.opt;
    const bool sigma2 = mode == 0;
    const int nsym = s.nsym;
    const bool acentric = s.centric == 0;
    // Threshold of the sigma2 search.
    float a_min = 0.0f;
    if (sigma2) {
        const element_list& species = current_crystal().job_species;
        const int order = std::max(1, s.w * std::max(1, static_cast<int>(std::lround(symmetry_area().lattice_points))));
        float n_at = 0.0f;
        if (dm_job_words().patterson_route_flag != 0) {
            for (int k : dm_job_words().patterson_species)
                if (k >= 1 && k <= static_cast<int>(species.entries.size()))
                    n_at += species.entries[static_cast<std::size_t>(k - 1)].cell_count / static_cast<float>(nsym);
        } else {
            n_at = atoms_per_asymmetric_unit(species, order, dm_radiation_type() == 0);
        }
        int m = static_cast<int>(4.0f * n_at + 100.5f);
        if (s.centric == 1) m += 50;
        if (nsym == 1) m += 50;
        m = std::min(m, 499);
        m += std::min(100, 499 - m) / 2;
        m = std::min(m, o.nrtr);
        float e_lim = -1.0f;
        for (int r = m; r >= 1; --r)
            if (static_cast<float>(invariant_row(r, 4)) / 100.0f >= 1.0f) {
                e_lim = static_cast<float>(invariant_row(r, 4)) / 100.0f;
                break;
            }
        a_min = e_lim < 0.0f ? 0.0f : s.rho * e_lim * e_lim * e_lim;
        if (dm_job_words().anomalous_phasing_flag != 0) a_min = 0.6f;
        dm_listing_lines("(//' Sigma2 relationships estimated among the ',I4,' strongest reflections.'/' (Emin =',F5.2,')')",
                      {o.nrtr, o.emin});
    } else {
        dm_listing_lines("(/' Psizero relationships estimated among the ',I4,' strongest'/' and the ',I4,"
                      "'  weakest reflections'/)",
                      {o.nlar, o.nrps});
    }
    if (s.known == 1) {
        s.weight_combinations = {};
        s.weight_combination_count = 0;
    }
    if (s.centric == 1)
        reset_g_statistics_centric();
    else
        reset_g_statistics_acentric();
    // Images of the strong reflections and the index table.
    const int n_strong = s.strong_count;
    clear_equivalents(n_strong * nsym);
    alloc_isr_arrays(2);
    alloc_isr_arrays(1);
    std::fill(dm_data_modules().isr(1).ints.begin(), dm_data_modules().isr(1).ints.end(), 0);
    for (int i = 1; i <= n_strong; ++i) {
        const std::array<int, 3> h{invariant_row(i, 1), invariant_row(i, 2), invariant_row(i, 3)};
        for (int op = 1; op <= nsym; ++op) {
            const auto hp = times_rotation(h, s.rot[static_cast<std::size_t>(op - 1)]);
            const int sup = s.m1 * hp[0] + s.m2 * hp[1] + hp[2];
            const auto& t = s.trans[static_cast<std::size_t>(op - 1)];
            const int tau = mod_positive(nearest(24.0f * (h[0] * t[0] + h[1] * t[1] + h[2] * t[2])), 24);
            const int pos = (i - 1) * nsym + op;
            bool repeated = false;
            for (int e = 1; e < op; ++e)
                if (equivalent_super_index((i - 1) * nsym + e) == sup) repeated = true;
            equivalent_super_index(pos) = repeated ? 0 : sup;
            equivalent_code(pos) = ((hp[1] + 64) * 128 + (hp[2] + 64)) * 32 + tau;
            const int a = std::abs(sup);
            if (a >= 1 && a <= s.s_max && isr_entry(a) == 0) isr_entry(a) = (sup < 0 ? -1 : 1) * (100 * i + op);
        }
    }
    const int capacity = sigma2 ? RELATION_CAPACITY : PSI_ZERO_CAPACITY;
    const int D = sigma2 ? o.nrtr : o.nlar;
    dm_info_row(sigma2 ? "Set up sigma2 relationships" : "Set up psi-zero relationships", 2);
    if (o.print_level != 0) write_listing(sigma2 ? "\n set up sigma2 relationships" : "\n set up psizero relationships");
    if (s.pseudo_count > 0 && s.known == 1) {
        reset_class_table(s.known_centric, true);
        reset_class_table(s.known_acentric, false);
    }
    for (int j = 1; j <= RELATION_CAPACITY; ++j)
        for (int w = 1; w <= 3; ++w) relation_word(j, w) = 0;

    int held = 0, offered_full = 0, rejected = 0;
    bool sorted_once = false, ran_through = true;
    int weakest = capacity;
    float weakest_strength = 0.0f;
    s.strength_sum = 0.0;
    const int first_p = sigma2 ? 1 : o.nrtr + 1;
    const int last_p = sigma2 ? o.nrtr - 2 : o.nrtr + o.nrps;
    if (sigma2 && o.nrtr < 3) ran_through = false;
    for (int p = first_p; p <= last_p; ++p) {
        const float ep = static_cast<float>(invariant_row(p, 4)) / 100.0f;
        if (sigma2 && held >= capacity &&
            nearest(100.0f * s.rho * ep * ep * ep) < static_cast<int>(100.0f * relation_strength(capacity))) {
            ran_through = false;
            break;
        }
        int sp = 0, kp = 0, lp = 0;
        if (sigma2) {
            const image im = image_at(p, 1, nsym);
            sp = im.s;
            kp = im.k;
            lp = im.l;
        } else {
            kp = invariant_row(p, 2);
            lp = invariant_row(p, 3);
            sp = s.m1 * invariant_row(p, 1) + s.m2 * kp + lp;
        }
        const int phi_p = invariant_row(p, 5);
        if (o.print_level >= 2)
            dm_listing_lines("(/' reflection ',3I4,10X,'code = ',I4,10X,'e = ',F7.2,10X,'phase =',I7/)",
                          {invariant_row(p, 1), invariant_row(p, 2), invariant_row(p, 3), p, ep, phi_p});
        const int held_before = held;
        bool stop = false;
        for (int q = sigma2 ? p + 1 : 1; q <= D - 1 && !stop; ++q) {
            std::vector<int> thirds;
            for (int op = 1; op <= nsym && !stop; ++op) {
                const image iq = image_at(q, op, nsym);
                if (iq.s == 0) continue;
                for (int sigma2_sign : {-1, 1}) {
                    int S = sp + sigma2_sign * iq.s;
                    if (S == 0) continue;
                    const int sign_s = S < 0 ? -1 : 1;
                    S = std::abs(S);
                    if (S > s.s_max) continue;
                    const int code = isr_entry(S);
                    if (code == 0) continue;
                    if (std::abs(kp + sigma2_sign * iq.k) > s.kmax || std::abs(lp + sigma2_sign * iq.l) > s.lmax) continue;
                    const int r = std::abs(code) / 100;
                    if (!(q < r && r <= D)) continue;
                    if (std::find(thirds.begin(), thirds.end(), r) != thirds.end()) continue;
                    thirds.push_back(r);
                    const int sigma3 = sign_s * (code < 0 ? -1 : 1);
                    const int t_op = std::abs(code) % 100;
                    const image ir = image_at(r, t_op, nsym);
                    const int e = mod_positive(sigma3 * ir.tau - sigma2_sign * iq.tau + 48, 24);
                    const int phi = mod_positive(15 * e + phi_p + sigma2_sign * invariant_row(q, 5) - sigma3 * invariant_row(r, 5), 360);
                    if (acentric) {
                        const int cp = invariant_row(p, 7), cq = invariant_row(q, 7), cr = invariant_row(r, 7);
                        if (cp != 1 && cq != 1 && cr != 1 &&
                            (15 * (e + sigma2_sign * (cq - 1) + (cp - 1) - sigma3 * (cr - 1))) % 180 != 0) {
                            ++s.inconsistent_count;
                            if (s.inconsistent_count <= 10) {
                                if (heading_done == 0) {
                                    dm_listing_lines("(//'  The following triplets are symmetry inconsistent;'/"
                                                  "' they have been excluded from the procedure.'//10X,3('code',2X,'ph.rest.',5X)/)",
                                                  {});
                                    heading_done = 1;
                                }
                                write_listing(std::string(10, ' ') + " " + fio::fmt_i(p, 3) + " " + restriction_name(cp) +
                                              "     " + " " + fio::fmt_i(q, 3) + " " + restriction_name(cq) + "     " +
                                              " " + fio::fmt_i(r, 3) + " " + restriction_name(cr) + "     ");
                                if (s.inconsistent_count == 10) dm_listing_lines("(10X,' ..... and so on'/)", {});
                            }
                            continue;
                        }
                    }
                    const float eq = static_cast<float>(invariant_row(q, 4)) / 100.0f;
                    const float er = static_cast<float>(invariant_row(r, 4)) / 100.0f;
                    float x = s.rho * ep * eq * er;
                    if (sigma2 && x < a_min) continue;
                    if (s.pseudo_count > 0) {
                        const triplet_members mem{p, q, r, sigma2_sign, sigma3, op, t_op, e};
                        const std::optional<float> estimate = pseudo_translation_estimate(s, mem, phi, sigma2);
                        if (!estimate) continue;
                        x = *estimate;
                        if (sigma2 && std::fabs(x) < 0.001f) continue;
                        if (!sigma2 && invariant_row(p, 6) + invariant_row(q, 6) + invariant_row(r, 6) == 0) continue;
                    }
                    if (acentric) x = 2.0f * x;
                    if (sigma2) {
                        if (s.known == 1) {
                            const float cphi = std::cos(static_cast<float>(phi) * DEG_TO_RAD);
                            if (s.centric == 1) {
                                add_g_statistics_centric(x, cphi * x);
                            } else {
                                float rr = 0.0f;
                                bessel_ratio_rational(x, rr);
                                add_g_statistics_acentric(x, rr, cphi, static_cast<float>(phi > 180 ? 360 - phi : phi));
                            }
                        } else if (s.centric == 1) {
                            add_g_statistics_centric(x, -1.0f);
                        } else {
                            add_g_statistics_acentric(x, 1.0f, -1.0f, 0.0f);
                        }
                    }
                    if (!sigma2 && s.pseudo_count > 0 && x > 0.2f) {
                        ++rejected;
                        continue;
                    }
                    const int g100 = nearest(100.0f * std::clamp(x, -20.47f, 20.47f));
                    const std::int32_t w1 = pack_dm_code(p, sigma2_sign * q, phi / 15);
                    const std::int32_t w2 = pack_dm_code(-sigma3 * r, g100, e);
                    const std::int32_t w3 = pack_dm_code(32 * op + t_op - 2048, g100, phi % 15);
                    if (held < capacity) {
                        ++held;
                        relation_word(held, 1) = w1;
                        relation_word(held, 2) = w2;
                        relation_word(held, 3) = w3;
                        relation_strength(held) = x;
                        s.strength_sum += x;
                    } else if (!sigma2) {
                        stop = true;
                        ran_through = false;
                        break;
                    } else {
                        ++offered_full;
                        if (!sorted_once) {
                            sort_relations_by_strength(capacity);
                            sorted_once = true;
                            weakest = capacity;
                            weakest_strength = relation_strength(weakest);
                        }
                        if (x >= weakest_strength) {
                            s.strength_sum += x - relation_strength(weakest);
                            relation_word(weakest, 1) = w1;
                            relation_word(weakest, 2) = w2;
                            relation_word(weakest, 3) = w3;
                            relation_strength(weakest) = x;
                            int best = std::max(weakest - 1, 1);
                            for (int j = best + 1; j <= capacity; ++j)
                                if (relation_strength(j) < relation_strength(best)) best = j;
                            weakest = best;
                            weakest_strength = relation_strength(best);
                        }
                    }
                }
            }
        }
        if (o.print_level >= 2 && held > held_before) {
            std::string line;
            int in_line = 0;
            for (int j = held_before + 1; j <= held; ++j) {
                std::int32_t a = 0, b = 0, c = 0, r = 0, g = 0, e = 0;
                unpack_hkl(relation_word(j, 1), a, b, c);
                unpack_hkl(relation_word(j, 2), r, g, e);
                line += "  " + fio::fmt_i(-b, 4) + fio::fmt_i(-r, 4) + fio::fmt_f(relation_strength(j), 7, 2) +
                        fio::fmt_i(15 * (c) + relation_word(j, 3) % 32 - 1, 5);
                if (++in_line == 3) {
                    write_listing(line);
                    line.clear();
                    in_line = 0;
                }
            }
            if (in_line > 0) write_listing(line);
            dm_listing_lines("(' number of contributors =',I6)", {held - held_before});
        }
        if (stop) break;
    }
    if (sigma2) {
        counts[0] = held + offered_full;
        counts[7] = held;
        if (ran_through || o.print_level >= 1)
            dm_listing_lines("(I8,' triplet(s) calculated and',I6,' stored')", {held + offered_full, held});
        sort_relations_by_strength(held);
        s.positive_triplets = held;
        const int threshold = held > 0 ? static_cast<int>(1000.0f * relation_strength(held)) : 0;
        store_relation_list(1, threshold, 0);
        if (s.pseudo_count > 0 && s.known == 1) print_known_structure_report(s);
        dm_listing_lines("(/17X,'***    P3 triplets statistic    ***'/)", {});
        if (s.centric == 1)
            print_g_statistics_centric();
        else
            print_g_statistics_acentric();
    } else {
        counts[3] = held;
        counts[10] = held;
        s.n_psi_zero = held;
        dm_listing_lines("(I8,' psizero triplet(s) calculated and',I6,' stored',I6,' rejected')", {held, held, rejected});
        store_relation_list(2, 0, 0);
    }
}

}  // namespace zarn
