// The pseudo-translation test of the normalisation: which class of
// reflections a partial sub-structure repeated by a fractional translation
// makes systematically strong, and how much scattering power obeys it.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "pattern/normalisation.h"

namespace zarn {

namespace {

pseudo_translation_class one(int a, int b, int c, int m) {
    pseudo_translation_class k;
    k.conditions[0] = {a, b, c, m};
    k.count = 1;
    return k;
}

pseudo_translation_class many(std::initializer_list<class_condition> conditions) {
    pseudo_translation_class k;
    for (const auto& c : conditions) k.conditions[static_cast<std::size_t>(k.count++)] = c;
    return k;
}

std::vector<pseudo_translation_class> build_catalogue() {
    std::vector<pseudo_translation_class> t;
    t.push_back(pseudo_translation_class{});  // slot 1: every reflection
    const int singles[][4] = {
        {1, 0, 0, 2},  {0, 1, 0, 2},  {0, 0, 1, 2},  {1, 1, 1, 2},  {1, 1, 0, 2},  {1, 0, 1, 2},  {0, 1, 1, 2},
        {1, 0, 0, 3},  {0, 1, 0, 3},  {0, 0, 1, 3},  {1, 1, 0, 3},  {1, 0, 1, 3},  {0, 1, 1, 3},  {1, 1, 1, 3},
        {1, 1, 2, 3},  {1, 2, 1, 3},  {2, 1, 1, 3},  {1, 2, 0, 3},  {1, 0, 2, 3},  {0, 1, 2, 3},  {0, 0, 1, 4},
        {0, 1, 0, 4},  {1, 0, 0, 4},  {1, 1, 0, 4},  {1, 0, 1, 4},  {0, 1, 1, 4},  {1, 1, 1, 4},  {2, 2, 1, 4},
        {2, 1, 2, 4},  {1, 2, 2, 4},  {2, 1, 1, 4},  {1, 2, 1, 4},  {1, 1, 2, 4},  {1, 2, 0, 4},  {1, 0, 2, 4},
        {0, 1, 2, 4},  {2, 1, 0, 4},  {2, 0, 1, 4},  {0, 2, 1, 4},  {3, 3, 1, 4},  {3, 1, 3, 4},  {1, 3, 3, 4},
        {1, 2, 3, 4},  {1, 3, 2, 4},  {3, 1, 2, 4},  {1, 3, 0, 4},  {1, 0, 3, 4},  {0, 1, 3, 4},  {0, 3, 2, 6},
        {0, 2, 3, 6},  {2, 3, 0, 6},  {3, 2, 0, 6},  {3, 0, 2, 6},  {2, 0, 3, 6},  {2, 2, 3, 6},  {3, 2, 3, 6},
        {3, 3, 2, 6},  {0, 4, 3, 12}, {4, 0, 3, 12}, {4, 3, 0, 12}, {0, 3, 4, 12}, {3, 4, 0, 12}, {3, 0, 4, 12}};
    for (const auto& s : singles) t.push_back(one(s[0], s[1], s[2], s[3]));
    const class_condition h2{1, 0, 0, 2}, k2{0, 1, 0, 2}, l2{0, 0, 1, 2};
    const class_condition hk2{1, 1, 0, 2}, hl2{1, 0, 1, 2}, kl2{0, 1, 1, 2};
    t.push_back(many({h2, k2}));
    t.push_back(many({h2, l2}));
    t.push_back(many({k2, l2}));
    t.push_back(many({h2, kl2}));
    t.push_back(many({k2, hl2}));
    t.push_back(many({l2, hk2}));
    t.push_back(many({hk2, hl2}));
    t.push_back(many({h2, k2, l2}));
    return t;
}

bool satisfies(const pseudo_translation_class& c, std::int32_t h, std::int32_t k, std::int32_t l) {
    for (int i = 0; i < c.count; ++i) {
        const auto& q = c.conditions[static_cast<std::size_t>(i)];
        if (q[3] == 0) continue;
        if ((q[0] * h + q[1] * k + q[2] * l) % q[3] != 0) return false;
    }
    return true;
}

int modulus_product(const pseudo_translation_class& c) {
    int p = 1;
    for (int i = 0; i < c.count; ++i)
        if (c.conditions[static_cast<std::size_t>(i)][3] != 0) p *= c.conditions[static_cast<std::size_t>(i)][3];
    return p;
}

std::vector<std::array<std::int32_t, 3>> equivalents(const normalisation_column& col,
                                                     const std::vector<rotation_matrix>& ops, bool centro) {
    std::vector<std::array<std::int32_t, 3>> e;
    const std::vector<rotation_matrix> identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    for (const auto& r : ops.empty() ? identity : ops) {
        const std::int32_t h = col.h * r[0] + col.k * r[3] + col.l * r[6];
        const std::int32_t k = col.h * r[1] + col.k * r[4] + col.l * r[7];
        const std::int32_t l = col.h * r[2] + col.k * r[5] + col.l * r[8];
        e.push_back({h, k, l});
        if (centro) e.push_back({-h, -k, -l});
    }
    return e;
}

struct multiplier_group {
    double x = 0.0, sum = 0.0, weight = 0.0;
};

struct slot_sums {
    double in_w = 0.0, in_s = 0.0, out_w = 0.0, out_s = 0.0;
    std::vector<multiplier_group> groups;
    void add_group(double x, double w, double e) {
        for (auto& g : groups)
            if (std::fabs(g.x - x) < 0.001) {
                g.sum += w * e;
                g.weight += w;
                return;
            }
        if (groups.size() < 12) groups.push_back({x, w * e, w});
    }
    /// The estimate of 1 − FSP from the groups, and whether it is defined.
    bool fraction(double& f) const {
        double m = 0.0, v = 0.0;
        for (const auto& g : groups) {
            if (g.weight < 0.00001 || 1.0 - g.x < 0.00001) continue;
            m += g.weight * (g.sum / g.weight - g.x) / (1.0 - g.x);
            v += g.weight;
        }
        if (std::fabs(v) < 0.00001) return false;
        f = m / v;
        return true;
    }
};

/// The fraction 1 − FSP of the chosen class against s²: the class estimate
/// from the slot's multiplier groups, then per resolution shell the same
/// estimate (groups above x = 1 included), shells 1 and 2 dropped, each
/// point merging a shell with the next, and a weighted straight line.
void fit_non_pseudo_fraction(const std::vector<normalisation_column>& table, const std::vector<rotation_matrix>& ops,
                             bool centro, const slot_sums& chosen_sums, pseudo_translation_result& result) {
    double o = 0.0, a = 0.0;
    for (const auto& g : chosen_sums.groups) {
        if (g.weight < 0.00001 || 1.0 - g.x < 0.00001) continue;
        o += g.weight * (g.sum / g.weight - g.x) / (1.0 - g.x);
        a += g.weight;
    }
    result.class_fraction = a > 0.0 ? static_cast<float>(o / a) : 0.0f;

    const int nsh = wilson_shell_count(static_cast<int>(table.size()));
    float s2max = 0.0f;
    for (const auto& col : table) s2max = std::max(s2max, col.s2);
    result.s2_max = s2max;
    std::vector<double> count(static_cast<std::size_t>(nsh + 2), 0.0), s2sum(count), tot(count);
    std::vector<slot_sums> shells(static_cast<std::size_t>(nsh + 2));
    const double p = modulus_product(result.chosen);
    for (const auto& col : table) {
        const double w = statistical_weight(col.multiplicity);
        const int shell =
            s2max > 0.0f ? std::min(nsh, 1 + static_cast<int>(static_cast<float>(nsh) * col.s2 / s2max)) : 1;
        const auto eq = equivalents(col, ops, centro);
        int nin = 0;
        for (const auto& x : eq) nin += satisfies(result.chosen, x[0], x[1], x[2]) ? 1 : 0;
        const auto i = static_cast<std::size_t>(shell);
        count[i] += w;
        s2sum[i] += w * col.s2;
        shells[i].add_group(p * nin / static_cast<double>(eq.size()), w, col.e2);
    }
    for (int i = 1; i <= nsh; ++i) {
        double t = 0.0, sum = 0.0;
        for (const auto& g : shells[static_cast<std::size_t>(i)].groups) {
            if (g.weight < 0.00001 || std::fabs(1.0 - g.x) < 0.00001) continue;
            t += g.weight * (g.sum / g.weight - g.x) / (1.0 - g.x);
            sum += g.weight;
        }
        // The raw weighted sum: each point divides the sums of its two
        // shells by their weight, which makes it the weighted mean estimate.
        tot[static_cast<std::size_t>(i)] = sum > 0.001 ? t : 0.0;
    }
    for (int i = 1; i <= std::min(2, nsh); ++i) count[static_cast<std::size_t>(i)] = s2sum[static_cast<std::size_t>(i)] =
        tot[static_cast<std::size_t>(i)] = 0.0;
    double v = 0.0, sx = 0.0, sxx = 0.0, sy = 0.0, sxy = 0.0;
    for (int i = 2; i <= nsh; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double n = count[k] + count[k + 1];
        const double x = (s2sum[k] + s2sum[k + 1]) / std::max(1.0, n);
        const double y = (tot[k] + tot[k + 1]) / std::max(1.0, n);
        result.shell_x.push_back(static_cast<float>(x));
        result.shell_y.push_back(static_cast<float>(y));
        v += n;
        sx += n * x;
        sxx += n * x * x;
        sy += n * y;
        sxy += n * x * y;
    }
    const double d = sxx * v - sx * sx;
    const double b = d != 0.0 ? (v * sxy - sx * sy) / d : std::nan("");
    if (b >= 0.0) {
        result.slope = static_cast<float>(b);
        result.intercept = static_cast<float>(std::max(0.0, (sxx * sy - sx * sxy) / d));
    } else {
        result.slope = 0.0f;
        result.intercept = result.class_fraction;
    }
}

}  // namespace

const std::vector<pseudo_translation_class>& pseudo_translation_catalogue() {
    static const std::vector<pseudo_translation_class> catalogue = build_catalogue();
    return catalogue;
}

std::string pseudo_translation_class::label() const {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const auto& q = conditions[static_cast<std::size_t>(i)];
        std::string terms;
        const char* axis = "hkl";
        for (int a = 0; a < 3; ++a) {
            if (q[static_cast<std::size_t>(a)] == 0) continue;
            if (!terms.empty()) terms += "+";
            if (q[static_cast<std::size_t>(a)] != 1) terms += std::to_string(q[static_cast<std::size_t>(a)]);
            terms += axis[a];
        }
        if (!text.empty()) text += " &  ";
        text += terms + " =" + fio::fmt_i(q[3], 2) + "n";
    }
    return fio::fmt_a(text, 36);
}

pseudo_translation_result pseudo_translation_test(const std::vector<normalisation_column>& table,
                                                  const std::vector<rotation_matrix>& ops, bool centro,
                                                  float effective_atoms, bool print,
                                                  const pseudo_translation_class* extra) {
    (void)effective_atoms;  // N scales the listed values only; the FSP does not depend on it
    std::vector<pseudo_translation_class> classes = pseudo_translation_catalogue();
    if (extra && extra->count > 0) classes.push_back(*extra);
    const int nslots = static_cast<int>(classes.size());
    std::vector<slot_sums> sums(static_cast<std::size_t>(nslots));
    double total_w = 0.0, total_s = 0.0;
    for (const auto& col : table) {
        const double w = statistical_weight(col.multiplicity);
        const double e = col.e2;
        total_w += w;
        total_s += w * e;
        const auto eq = equivalents(col, ops, centro);
        const double n = static_cast<double>(eq.size());
        for (int c = 0; c < nslots; ++c) {
            int nin = 0;
            for (const auto& x : eq) nin += satisfies(classes[c], x[0], x[1], x[2]) ? 1 : 0;
            const double x = modulus_product(classes[c]) * nin / n;
            auto& s = sums[static_cast<std::size_t>(c)];
            s.add_group(x, w, e);
            if (nin > 0) {
                s.in_w += w;
                s.in_s += w * e;
            } else {
                s.out_w += w;
                s.out_s += w * e;
            }
        }
    }
    pseudo_translation_result result;
    if (!(total_w > 0.0) || !(total_s > 0.0)) {
        if (print) write_listing("           ***  no pseudo-translational symmetry has been found   ***");
        return result;
    }
    const double mean = total_s / total_w;
    struct ranked {
        int slot;
        double figure, in_mean, fsp, in_w;
    };
    std::vector<ranked> candidates;
    for (int c = 1; c < nslots; ++c) {
        const auto& s = sums[static_cast<std::size_t>(c)];
        const double in_mean = s.in_s / (mean * std::max(1.0, s.in_w < 0.00001 ? 1.0 : s.in_w));
        if (!(s.out_w > 0.00001)) continue;
        const double out_mean = s.out_s / s.out_w;
        double f = 0.0;
        if (!s.fraction(f) || 1.0 - f < 0.0) continue;
        if (!(out_mean >= 0.001 && out_mean < 1.0)) continue;
        candidates.push_back({c + 1, in_mean / out_mean, in_mean, 1.0 - f, s.in_w});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ranked& a, const ranked& b) { return a.figure > b.figure; });
    const int shown = std::min<int>(static_cast<int>(candidates.size()), 10);
    bool header = false;
    for (int r = 0; r < shown; ++r) {
        const ranked& k = candidates[static_cast<std::size_t>(r)];
        const int percent = static_cast<int>(100.0 * k.fsp);
        if (percent <= 12) continue;
        if (!result.found) {
            result.found = true;
            result.slot = k.slot;
            result.chosen = classes[static_cast<std::size_t>(k.slot - 1)];
            result.fsp = static_cast<float>(k.fsp);
            result.mean_e2_in = static_cast<float>(k.in_mean);
            result.figure = static_cast<float>(k.figure);
        }
        if (print) {
            if (!header) {
                write_listing("    class(es) of reflections probably affected by pseudotranslational effects:");
                write_listing("");
                write_listing(std::string(27, ' ') + "condition   number of   <E**2>  figure   (m.f.s.p.)");
                write_listing(std::string(38, ' ') + "reflections         of merit");
                write_listing("");
                header = true;
            }
            write_listing(" " + classes[static_cast<std::size_t>(k.slot - 1)].label() + "   " +
                          fio::fmt_i(static_cast<long long>(k.in_w), 6) + "     " + fio::fmt_f(k.in_mean, 6, 3) +
                          "   " + fio::fmt_f(k.figure, 5, 2) + "    " + fio::fmt_i(percent, 5) + " %");
        }
    }
    if (!result.found) {
        if (print) {
            write_listing("");
            write_listing("           ***  no pseudo-translational symmetry has been found   ***");
            write_listing("");
        }
        return result;
    }
    fit_non_pseudo_fraction(table, ops, centro, sums[static_cast<std::size_t>(result.slot - 1)], result);
    result.displacive_test = displacive_deviation_test(result.intercept, result.slope, result.s2_max, result.fsp);
    result.displacive = result.displacive_test > 0.25f;
    if (result.displacive && print) {
        const float fsp0 = 1.0f - result.intercept;
        const float fspmax = 1.0f - result.intercept - result.slope * result.s2_max;
        const std::string pad(15, ' ');
        write_listing("");
        write_listing(pad + "remarkable deviations (of displacive type) from");
        write_listing(pad + "ideal pseudotranslational symmetry are present:");
        write_listing(pad + "      at s**2 = 0.0    m.f.s.p. =" + fio::fmt_i(static_cast<int>(100.0f * fsp0), 4) + " %     ");
        write_listing(pad + "      at s**2 = max    m.f.s.p. =" + fio::fmt_i(static_cast<int>(100.0f * fspmax), 4) +
                      " %     ");
        write_listing(pad + "                      <m.f.s.p.>=" + fio::fmt_i(static_cast<int>(100.0f * result.fsp), 4) +
                      " %     ");
        write_listing(pad + "                          test  =" + fio::fmt_f(result.displacive_test, 9, 3));
    }
    return result;
}

float displacive_deviation_test(float intercept, float slope, float s2_max, float fsp) {
    if (!(fsp > 0.0f)) return 0.0f;
    const float fsp0 = 1.0f - intercept;
    const float fspmax = 1.0f - intercept - slope * s2_max;
    return (fsp0 - fspmax) / fsp;
}

float renormalize_by_pseudo_translation(std::vector<normalisation_column>& table, const pseudo_translation_class& c,
                                        const std::vector<rotation_matrix>& ops, bool centro, float intercept,
                                        float slope) {
    const double p = modulus_product(c);
    double w_sum = 0.0, s_sum = 0.0;
    for (auto& col : table) {
        const auto eq = equivalents(col, ops, centro);
        int nin = 0;
        for (const auto& x : eq) nin += satisfies(c, x[0], x[1], x[2]) ? 1 : 0;
        const double f = std::min(0.99, static_cast<double>(intercept) + slope * col.s2);
        const double expected = f + (1.0 - f) * p * nin / static_cast<double>(eq.size());
        col.ratio_pseudo = expected > 0.0 ? static_cast<float>(col.e2 / expected) : col.e2;
        const double w = statistical_weight(col.multiplicity);
        w_sum += w;
        s_sum += w * col.ratio_pseudo;
    }
    if (!(w_sum > 0.0) || !(s_sum > 0.0)) return 1.0f;
    const float scale = static_cast<float>(w_sum / s_sum);
    for (auto& col : table) col.ratio_pseudo *= scale;
    return scale;
}

pseudo_translation_class pseudo_translation_search_result::as_class() const {
    pseudo_translation_class c;
    for (auto& k : c.conditions) k = {1, 1, 1, 1};
    for (const auto& k : conditions)
        if (k[3] != 0) c.conditions[static_cast<std::size_t>(c.count++)] = k;
    return c;
}

int condition_is_trivial(const std::array<std::int32_t, 3>& v, std::int32_t m) {
    int g = 1;
    for (int d = 9; d >= 2; --d)
        if (v[0] % d == 0 && v[1] % d == 0 && v[2] % d == 0) {
            g = d;
            break;
        }
    return (g > 1 && m != 0 && g % m == 0) ? 0 : 1;
}

namespace {

constexpr int max_index = 256;
constexpr std::size_t max_strong = 1000;
constexpr std::size_t max_candidates = 6;

using axis_sums = std::array<std::array<double, max_index + 1>, 3>;

struct search_candidate {
    class_condition c{};  // a, b, c, m; m = 0 removed
    std::int64_t violating = 0;  // trunc(f·10⁶)
    int stage = 0;               // 1 single axis, 2 axis pair, 3 three axes
};

std::int32_t lcm3(std::int32_t a, std::int32_t b, std::int32_t c) {
    return std::lcm(std::lcm(a, b), c);
}

// Periods of the index values along each axis; returns the axes with a period above 1.
int find_axial_periods(axis_sums& t, std::array<std::int32_t, 3>& period, const std::vector<search_candidate>& table,
                       float acceptance) {
    const double limit = 0.6 * acceptance;
    int found = 0;
    for (int i = 0; i < 3; ++i) {
        auto& row = t[static_cast<std::size_t>(i)];
        double total = 0.0;
        for (int v = 1; v <= max_index; ++v) total += row[static_cast<std::size_t>(v)];
        if (total <= 0.0) continue;
        std::array<double, max_index + 1> w{};
        for (int q = 2; q <= max_index; ++q) {
            if (row[static_cast<std::size_t>(q)] < 0.01) continue;
            for (int v = 1; v <= max_index; ++v)
                if (row[static_cast<std::size_t>(v)] >= 0.01 && v % q != 0) w[static_cast<std::size_t>(q)] += row[static_cast<std::size_t>(v)];
        }
        for (const auto& c : table)
            if (c.c[3] > 1 && c.c[3] <= max_index && c.c[static_cast<std::size_t>(i)] == 1)
                row[static_cast<std::size_t>(c.c[3])] = 0.0;
        int best = 1;
        double best_w = 0.0;
        for (int q = 2; q <= max_index; ++q) {
            if (row[static_cast<std::size_t>(q)] < 0.01) continue;
            const double wq = w[static_cast<std::size_t>(q)];
            if (wq / total < limit) {
                if (best == 1 || wq <= best_w) best = q, best_w = wq;
            } else {
                row[static_cast<std::size_t>(q)] = 0.0;
            }
        }
        if (best > 1)
            for (int b = 2; b <= max_index; ++b)
                if (row[static_cast<std::size_t>(b)] >= 0.01 && b % best == 0) best = b;
        period[static_cast<std::size_t>(i)] = best;
        if (best > 1) ++found;
    }
    return found;
}

}  // namespace

pseudo_translation_search_result search_pseudo_translation(const std::vector<normalisation_column>& table,
                                                           char lattice_letter, float emin, bool print,
                                                           float acceptance) {
    pseudo_translation_search_result out;
    if (print) {
        write_listing("");
        write_listing("");
        write_listing(std::string(11, ' ') + "*** program searched for pseudo-translational symmetry ***");
        write_listing("");
    }
    std::vector<class_condition> centring;
    switch (lattice_letter) {
    case 'A': centring = {{0, 1, 1, 2}}; break;
    case 'B': centring = {{1, 0, 1, 2}}; break;
    case 'C': centring = {{1, 1, 0, 2}}; break;
    case 'I': centring = {{1, 1, 1, 2}}; break;
    case 'F': centring = {{0, 1, 1, 2}, {1, 0, 1, 2}, {1, 1, 0, 2}}; break;
    case 'R': centring = {{-1, 1, 1, 3}}; break;
    default: break;
    }

    // Strong reflections and the sums of their E² over each axis's index values.
    axis_sums t{};
    std::vector<const normalisation_column*> strong;
    for (const auto& c : table) {
        ++out.scanned;
        if (!(c.e2 >= 0.0f) || std::sqrt(c.e2) < emin) continue;
        const std::array<std::int32_t, 3> hkl{c.h, c.k, c.l};
        for (std::size_t a = 0; a < 3; ++a) {
            const std::int32_t v = std::abs(hkl[a]);
            if (v != 0 && v <= max_index) t[a][static_cast<std::size_t>(v)] += c.e2;
        }
        strong.push_back(&c);
        if (strong.size() >= max_strong) break;
    }
    if (strong.empty()) return out;

    double strong_total = 0.0;
    for (const auto* c : strong) strong_total += c->e2;
    std::vector<search_candidate> cand;
    const double limit = 0.6 * acceptance;
    auto test = [&](const class_condition& k, int stage) {
        if (lattice_letter != 'P')
            for (const auto& z : centring)
                if (z == k) return false;
        if (strong_total <= 0.0 || k[3] == 0 || cand.size() >= max_candidates) return false;
        double bad = 0.0;
        for (const auto* c : strong)
            if ((static_cast<std::int64_t>(k[0]) * c->h + static_cast<std::int64_t>(k[1]) * c->k +
                 static_cast<std::int64_t>(k[2]) * c->l) % k[3] != 0)
                bad += c->e2;
        const double f = bad / strong_total;
        if (f > limit) return false;
        cand.push_back({k, static_cast<std::int64_t>(f * 1e6), stage});
        return true;
    };

    // First pass: periods of the index values; single-axis conditions.
    std::array<std::int32_t, 3> period{1, 1, 1};
    find_axial_periods(t, period, cand, acceptance);
    for (std::size_t a = 0; a < 3; ++a) {
        if (period[a] > 1 && cand.size() < max_candidates) {
            class_condition k{0, 0, 0, period[a]};
            k[a] = 1;
            cand.push_back({k, 0, 1});
        }
        period[a] = 1;
    }

    // Difference pass: periods of the index differences along one axis.
    t = axis_sums{};
    for (std::size_t i = 0; i < strong.size(); ++i)
        for (std::size_t j = i + 1; j < strong.size(); ++j) {
            const std::array<std::int32_t, 3> d{strong[j]->h - strong[i]->h, strong[j]->k - strong[i]->k,
                                                strong[j]->l - strong[i]->l};
            int axis = -1, nonzero = 0;
            for (int a = 0; a < 3; ++a)
                if (d[static_cast<std::size_t>(a)] != 0) ++nonzero, axis = a;
            if (nonzero != 1) continue;
            const std::int32_t v = std::abs(d[static_cast<std::size_t>(axis)]);
            if (v <= max_index) t[static_cast<std::size_t>(axis)][static_cast<std::size_t>(v)] += strong[i]->e2 + strong[j]->e2;
        }
    const int axes = find_axial_periods(t, period, cand, acceptance);
    if (axes >= 2) {
        // Mixed conditions of two axes, then of all three.
        int pairs = 0;
        const int pair_axes[3][2] = {{0, 1}, {0, 2}, {1, 2}};
        for (const auto& pa : pair_axes) {
            if (pairs >= 2) break;
            const auto i = static_cast<std::size_t>(pa[0]), j = static_cast<std::size_t>(pa[1]);
            if (period[i] < 2 || period[j] < 2) continue;
            const std::int32_t big = lcm3(period[i], period[j], 1);
            for (int s : {1, -1}) {
                class_condition k{0, 0, 0, big};
                k[i] = big / period[i];
                k[j] = s * big / period[j];
                if (test(k, 2)) {
                    ++pairs;
                    break;
                }
                if (big == 2) break;
            }
        }
        bool triple = false;
        if (axes == 3) {
            const std::int32_t big = lcm3(period[0], period[1], period[2]);
            for (int s1 : {1, -1}) {
                for (int s2 : {1, -1}) {
                    class_condition k{s1 * big / period[0], s2 * big / period[1], big / period[2], big};
                    if ((triple = test(k, 3))) break;
                }
                if (triple) break;
            }
        }
        if (triple && pairs > 0) {
            const std::int64_t f3 = cand.back().violating;
            bool below = true;
            for (const auto& c : cand)
                if (c.stage == 2 && c.violating <= f3) below = false;
            for (auto& c : cand)
                if (c.stage == (below ? 2 : 3)) c.c = {0, 0, 0, 0};
        }
        // A single-axis condition implied by a combined one is dropped.
        for (auto s = cand.rbegin(); s != cand.rend(); ++s) {
            if (s->stage != 1 || s->c[3] == 0) continue;
            std::size_t axis = 0;
            while (axis < 3 && s->c[axis] == 0) ++axis;
            for (const auto& r : cand) {
                if (r.stage == 1 || r.c[3] == 0 || axis >= 3 || r.c[axis] == 0) continue;
                std::array<std::int32_t, 3> v{};
                std::size_t n = 0;
                for (std::size_t a = 0; a < 3; ++a)
                    if (a != axis) v[n++] = r.c[a];
                v[2] = r.c[3];
                if (condition_is_trivial(v, r.c[axis]) == 0) {
                    s->c = {0, 0, 0, 0};
                    break;
                }
            }
        }
    }

    for (const auto& c : cand) {
        if (c.c[3] == 0) continue;
        if (out.count >= 3) break;
        out.conditions[static_cast<std::size_t>(out.count++)] = c.c;
    }
    return out;
}

}  // namespace zarn
