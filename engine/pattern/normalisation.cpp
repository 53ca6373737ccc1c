#include "pattern/normalisation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "base/text_fields.h"
#include "store/riflessi.h"

namespace zarn {

int wilson_shell_count(int n) {
    const double v = 8.0 * std::log10(0.05 * std::max(n, 100) + 0.5);
    return std::min(30, static_cast<int>(v));
}

float interpolate_expected_intensity(const expected_intensity_table& table, float s) {
    const float t = 100.0f * s;
    int i0 = std::max(1, static_cast<int>(std::lround(t)));
    i0 = std::min(i0, static_cast<int>(table.size()) - 2);  // beyond the table: its last three entries
    const float x = t - static_cast<float>(i0);
    const float f0 = table[static_cast<std::size_t>(i0 - 1)];
    const float f1 = table[static_cast<std::size_t>(i0)];
    const float f2 = table[static_cast<std::size_t>(i0 + 1)];
    const float c = 0.5f * (f2 - f0);
    return f1 + x * c + x * x * (c + f0 - f1);
}

int reflection_epsilon(std::int32_t h, std::int32_t k, std::int32_t l, const std::vector<rotation_matrix>& ops,
                       bool centrosymmetric) {
    int eps = 1;
    for (std::size_t i = 1; i < ops.size(); ++i) {
        const rotation_matrix& r = ops[i];
        // Indices transform with the transposed rotation: h' = h·R.
        const std::int32_t hp = h * r[0] + k * r[3] + l * r[6];
        const std::int32_t kp = h * r[1] + k * r[4] + l * r[7];
        const std::int32_t lp = h * r[2] + k * r[5] + l * r[8];
        if (hp == h && kp == k && lp == l) ++eps;
        if (centrosymmetric && hp == -h && kp == -k && lp == -l) ++eps;
    }
    return eps;
}

std::vector<std::int32_t> pack_group_words(const std::vector<std::int32_t>& codes) {
    const int n = static_cast<int>(codes.size());
    std::vector<float> weight(static_cast<std::size_t>(n), 0.0f);
    std::vector<std::int32_t> link(static_cast<std::size_t>(n), 0);
    int open = 0;  // position of the open group's first member, 0 none
    int size = 0;  // e: the last positive code met
    for (int j = 1; j <= n; ++j) {
        const std::int32_t c = codes[static_cast<std::size_t>(j - 1)];
        if (c < 0) {
            if (open) link[open - 1] = j - 1;
            link[j - 1] = -1;
            weight[j - 1] = 0.0f;
            open = 0;
            continue;
        }
        if (c > 0) size = c;
        // A first reflection with code 0 has no group yet: it counts as single.
        weight[j - 1] = size > 0 ? 1.0f / std::sqrt(static_cast<float>(size)) : 1.0f;
        if (c == 1) {
            link[j - 1] = 0;
            if (open) link[open - 1] = j - 1;
            open = 0;
        } else if (c == 0) {
            link[j - 1] = size > 0 ? j - 1 : 0;
        } else {
            if (open) link[open - 1] = j - 1;
            open = j;
        }
    }
    if (open) link[open - 1] = n;
    std::vector<std::int32_t> words(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        words[j] = static_cast<std::int32_t>(1000.0f * weight[j] + 1024.0f * static_cast<float>(link[j]));
    return words;
}

float compute_intensity_ratios(std::vector<normalisation_column>& table, const expected_intensity_table& sigma,
                               float p, const std::vector<rotation_matrix>& ops, bool centro, float fmax) {
    if (fmax <= 0.0f)
        for (const auto& c : table) fmax = std::max(fmax, c.f);
    std::array<float, 100> limit{};
    for (int k = 1; k <= 100; ++k) limit[k - 1] = static_cast<float>(k) * (fmax + 0.01f) / 100.0f;
    std::array<int, 100> count{};
    for (auto& c : table) {
        for (int k = 0; k < 100; ++k)
            if (c.f < limit[k]) {
                ++count[k];
                break;
            }
        const int eps = reflection_epsilon(c.h, c.k, c.l, ops, centro);
        const float s = std::sqrt(std::max(0.0f, c.s2));
        const float sig = interpolate_expected_intensity(sigma, s);
        const float den = p * static_cast<float>(eps) * sig;
        c.ratio = den > 0.0f ? c.f * c.f / den : 0.0f;
        c.ratio_pseudo = c.ratio;
        c.expected = static_cast<float>(eps) * sig;
        c.epsilon = static_cast<float>(eps);
    }
    const float wanted = 0.3f * static_cast<float>(table.size());
    int running = 0;
    for (int k = 0; k < 100; ++k) {
        running += count[k];
        if (static_cast<float>(running) >= wanted) return limit[k];
    }
    return limit[99];
}

wilson_fit fit_wilson_plot(const std::vector<normalisation_column>& table, float p, int nsh, int print_level,
                           bool sg_pass) {
    wilson_fit fit;
    nsh = std::clamp(nsh, 1, 30);
    float s2max = 0.0f;
    for (const auto& c : table) s2max = std::max(s2max, c.s2);
    std::array<double, 32> n{}, s1{}, s2{}, s3{}, s4{};
    auto bad = [&]() {
        if (!sg_pass) {
            write_listing("");
            write_listing("");
            write_listing(" ERROR : *** bad shell in Wilson-plot procedure ***");
            write_listing("           check your data! ");
            write_listing("");
        }
        fit.status = -1;
        return fit;
    };
    if (table.empty() || !(s2max > 0.0f)) return bad();
    for (const auto& c : table) {
        const int k = std::min(static_cast<int>(static_cast<float>(nsh) * c.s2 / s2max + 1.0f), nsh);
        const double w = statistical_weight(c.multiplicity);
        n[k] += w;
        s1[k] += w * c.ratio_pseudo;
        s2[k] += w * std::max(0.0f, c.ratio);
        s3[k] += w * c.s2;
        if (p * c.epsilon > 0.0f) s4[k] += w * std::max(0.0f, c.f * c.f) / (p * c.epsilon);
    }
    if (n[1] == 0.0) return bad();
    double sn = 0, snx = 0, snxx = 0, snxy = 0, sny = 0;
    if (print_level > 0 && !sg_pass) {
        write_listing("");
        write_listing("");
        write_listing("");
        write_listing(std::string(20, ' ') + "least squares plot");
        write_listing("");
        write_listing(" range      rho=(sinth/lam)**2      number      mean rho       mean i       mean i/(e**(-2b*rho)*e**2)   debye       wilson");
    }
    const double delta = s2max / nsh;
    for (int k = 1; k <= nsh; ++k) {
        if (n[k] == 0.0) return bad();
        if (s1[k] < 1e-10 || s2[k] < 1e-10) return bad();
        n[k] += n[k + 1];
        s1[k] += s1[k + 1];
        s2[k] += s2[k + 1];
        s3[k] += s3[k + 1];
        s4[k] += s4[k + 1];
        const double v = 1.0 / std::max(1.0, n[k]);
        const double x = v * s3[k];
        const double y = std::log(v * s2[k]);
        const double z = std::log(v * s1[k]);
        fit.x.push_back(static_cast<float>(x));
        fit.y1.push_back(static_cast<float>(z));
        fit.y2.push_back(static_cast<float>(y));
        if (print_level > 0 && !sg_pass)
            write_listing(" " + fio::fmt_i(k, 3) + fio::fmt_f((k - 1) * delta, 15, 4) + "  -" +
                          fio::fmt_f(std::min((k + 1) * delta, static_cast<double>(s2max)), 8, 4) +
                          fio::fmt_i(static_cast<long long>(n[k]), 11) + fio::fmt_f(x, 14, 4) +
                          fio::fmt_f(v * s4[k], 14, 1) + fio::fmt_f(v * s2[k], 23, 4) + fio::fmt_f(y, 15, 4) +
                          fio::fmt_f(z, 13, 4));
        sn += n[k];
        snx += n[k] * x;
        snxx += n[k] * x * x;
        snxy += n[k] * x * y;
        sny += n[k] * y;
    }
    const double d = sn * snxx - snx * snx;
    if (!(std::fabs(d) > 1e-30)) return bad();
    fit.points = nsh;
    fit.slope = static_cast<float>((sn * snxy - snx * sny) / d);
    fit.intercept = static_cast<float>((snxx * sny - snx * snxy) / d);
    fit.scale = std::exp(-fit.intercept);
    fit.b = -fit.slope / 2.0f;
    if (print_level > 0 && !sg_pass) {
        write_listing("");
        write_listing("slope =" + fio::fmt_f(fit.slope, 8, 4) + "    intercept =" + fio::fmt_f(fit.intercept, 8, 4) +
                      "    temperature factor (b) =" + fio::fmt_f(fit.b, 8, 4) + "    scale =" +
                      fio::fmt_f(fit.scale, 8, 4));
        write_listing(std::string(51, ' ') + "f(absolute)**2 = scale*f(observed)**2");
    }
    return fit;
}

bool apply_wilson_scale(std::vector<normalisation_column>& table, float& scale, float two_b, int flag) {
    double w = 0.0, s = 0.0;
    for (auto& c : table) {
        c.e2 = scale * std::exp(two_b * c.s2) * c.ratio;
        const double wt = statistical_weight(c.multiplicity);
        w += wt;
        s += wt * c.e2;
    }
    if (!(w > 0.0) || !(s > 0.0)) return false;
    const float f = static_cast<float>(w / s);
    if (flag >= 0) scale = f;
    for (auto& c : table)
        if (c.f > 0.0f) c.e2 *= f;
    return true;
}

// ---------------------------------------------------------------------------
// E statistics
// ---------------------------------------------------------------------------

const std::array<std::array<float, 3>, 10> E_MOMENT_THEORY = {{{0.886f, 0.798f, 0.718f},
                                                               {1.000f, 1.000f, 1.000f},
                                                               {1.329f, 1.596f, 1.916f},
                                                               {2.000f, 3.000f, 4.500f},
                                                               {3.323f, 6.383f, 12.26f},
                                                               {6.000f, 15.00f, 37.50f},
                                                               {0.736f, 0.968f, 1.145f},
                                                               {1.000f, 2.000f, 3.500f},
                                                               {2.000f, 8.000f, 26.00f},
                                                               {2.415f, 8.691f, 26.903f}}};

namespace {

constexpr std::array<float, 25> HYPERCENTRIC_NZ = {0.368f, 0.463f, 0.526f, 0.574f, 0.612f, 0.643f, 0.670f,
                                                   0.694f, 0.715f, 0.733f, 0.765f, 0.791f, 0.813f, 0.832f,
                                                   0.848f, 0.863f, 0.875f, 0.886f, 0.896f, 0.905f, 0.913f,
                                                   0.920f, 0.926f, 0.932f, 0.938f};

int choose_column(float observed, const std::array<float, 3>& theory) {
    float best = 9999.9f;
    int choice = 0;
    for (int c = 0; c < 3; ++c) {
        const float d = std::fabs(observed - theory[c]);
        if (d < best) {
            best = d;
            choice = c;
        }
    }
    return choice;
}

void print_e_statistics(const e_statistics& st, const e_statistics_settings& s) {
    write_listing("");
    write_listing(std::string(22, ' ') + "***   final statistics section   ***");
    write_listing("");
    write_listing(std::string(19, ' ') + "distribution of <E**2> with sin(theta)/lambda");
    write_listing("");
    write_listing(std::string(19, ' ') + "sinth/lam" + std::string(12, ' ') + "<E**2> " + std::string(12, ' ') + "number");
    write_listing("");
    for (int k = 0; k < 10; ++k)
        write_listing(std::string(19, ' ') + fio::fmt_f(st.shell_limit[k], 8, 4) + std::string(11, ' ') +
                      fio::fmt_f(st.shell_mean_e2[k], 8, 4) + std::string(10, ' ') +
                      fio::fmt_i(static_cast<long long>(st.shell_weight[k]), 8));
    auto header = [] {
        write_listing("");
        write_listing("");
        write_listing(std::string(5, ' ') + "average");
        write_listing(std::string(39, ' ') + "numeric" + std::string(21, ' ') + "graphic");
        write_listing("");
        write_listing(std::string(23, ' ') + "all data  acentric   centric  hypercentric  a. c. h.");
    };
    auto marks = [](int choice) {
        std::string m;
        for (int c = 0; c < 3; ++c) m += std::string(choice == c ? "*" : " ") + "  ";
        return m;
    };
    static const std::array<const char*, 10> labels = {"      mod(E)",      "       E**2",        "       E**3",
                                                       "       E**4",       "       E**5",        "       E**6",
                                                       "   mod(E**2-1)",    "   (E**2-1)**2",     "   (E**2-1)**3",
                                                       " (mod(E**2-1))**3"};
    write_listing("");
    write_listing("");
    write_listing("");
    write_listing(std::string(33, ' ') + "average values");
    header();
    for (int r = 0; r < 10; ++r) {
        std::string label = labels[r];
        label.resize(19, ' ');
        std::string line = label + fio::fmt_f(st.moments[r], 10, 3);
        for (int c = 0; c < 3; ++c) line += fio::fmt_f(E_MOMENT_THEORY[r][c], 10, 3);
        line += std::string(8, ' ') + (r == 1 ? std::string("   ") : marks(st.moment_choice[r]));
        write_listing(line);
    }
    write_listing("");
    write_listing("");
    write_listing(std::string(21, ' ') + "n(z) cumulative probability distribution");
    write_listing("");
    header();
    write_listing(" " + std::string(5, ' ') + "z");
    for (int k = 0; k < 25; ++k) {
        const float z = k < 10 ? 0.1f * (k + 1) : 0.2f * (k + 1) - 1.0f;
        std::string line = " " + fio::fmt_f(z, 7, 1) + std::string(11, ' ') + fio::fmt_f(st.n_z[k], 10, 3);
        for (int c = 0; c < 3; ++c) line += fio::fmt_f(st.n_z_theory[k][c], 10, 3);
        write_listing(line + std::string(8, ' ') + marks(st.n_z_choice[k]));
    }
    write_listing("");
    write_listing("");
    write_listing(std::string(21, ' ') + "distribution of E - number of E's .gt. limit");
    write_listing("");
    write_listing(std::string(36, ' ') + "E  " + std::string(7, ' ') + "no. ");
    write_listing("");
    for (int k = 7; k <= 25; ++k)
        write_listing(std::string(32, ' ') + fio::fmt_f(0.1 * k, 6, 1) + std::string(5, ' ') +
                      fio::fmt_i(st.e_above[k - 1], 6));
    write_listing("");
    write_listing("");
    write_listing("");
    write_listing(" " + fio::fmt_i(st.to_phase, 6) + "  largest E-values to phase");
    write_listing("");
    // With a known structure the entries carry its phase (the phase word / 32).
    auto entries = [&](int first, int last) {
        std::string line;
        int on_line = 0;
        for (int i = first; i <= last; ++i) {
            const auto& r = st.sorted[static_cast<std::size_t>(i - 1)];
            line += " " + fio::fmt_i(i, 5) + fio::fmt_i(r.h, 3) + fio::fmt_i(r.k, 3) + fio::fmt_i(r.l, 3) +
                    fio::fmt_f(r.e, 6, 3) + (s.known_phases ? fio::fmt_i(r.phase_word / 32, 5) + " " : std::string()) +
                    fio::fmt_i(r.group_word / 1024, 5) + " " + fio::fmt_f((r.group_word % 1024) / 1000.0, 6, 3) +
                    (s.known_phases ? "" : "  ");
            if (++on_line == 2) {
                write_listing(" " + line);
                line.clear();
                on_line = 0;
            }
        }
        if (!line.empty()) write_listing(" " + line);
    };
    const std::string group =
        s.known_phases ? "  code  h  k  l   E    phase   p    w  " : "  code  h  k  l   E     p    w    ";
    write_listing(group + group);
    entries(1, st.to_phase);
    if (st.smallest > 0) {
        write_listing("");
        write_listing(fio::fmt_i(st.smallest, 6) + "  smallest E-values for psi0 and negative quartets");
        write_listing("");
        write_listing(group + group);
        const int m = static_cast<int>(st.sorted.size());
        entries(m - st.smallest + 1, m);
    }
    if (s.pseudo_mode && s.pseudo_condition_count > 0) {
        // The reflections to phase against the class of the pseudo-translation:
        // W when a condition of modulus above 1 is broken, else S.
        write_listing("");
        write_listing(" substructure (S) and superstructure (W) reflections ");
        write_listing("");
        write_listing("");
        write_listing("");
        const std::string head = " code  h  k  l     E    ";
        write_listing(head + head + head);
        std::string line;
        for (int i = 1; i <= st.to_phase; ++i) {
            const auto& r = st.sorted[static_cast<std::size_t>(i - 1)];
            bool sub = true;
            for (int c = 0; c < std::min(s.pseudo_condition_count, 3); ++c) {
                const auto& q = s.pseudo_conditions[static_cast<std::size_t>(c)];
                if (q[3] > 1 && (q[0] * r.h + q[1] * r.k + q[2] * r.l) % q[3] != 0) sub = false;
            }
            line += fio::fmt_i(i, 4) + ")" + fio::fmt_i(r.h, 3) + fio::fmt_i(r.k, 3) + fio::fmt_i(r.l, 3) +
                    fio::fmt_f(r.e, 8, 3) + " " + (sub ? "S" : "W");
            if (i % 3 == 0) {
                write_listing(line);
                line.clear();
            }
        }
        if (!line.empty()) write_listing(line);
    }
}

}  // namespace

namespace {

e_statistics e_values_pass(const std::vector<normalisation_column>& table, const e_statistics_settings& s, bool print) {
    e_statistics st;
    const int n = static_cast<int>(table.size());
    float s2max = s.s2_max;
    if (!(s2max > 0.0f))
        for (const auto& c : table) s2max = std::max(s2max, c.s2);
    const float root_k = s.unscaled_amplitudes ? 1.0f : std::sqrt(std::max(0.0f, s.scale));
    std::array<double, 10> shell_w{}, shell_s{};
    std::array<double, 10> mom{};
    std::array<double, 25> zbin{};
    std::array<int, 26> ebin{};
    std::vector<phasing_reflection> window;
    for (int j = 0; j < n; ++j) {
        const auto& c = table[static_cast<std::size_t>(j)];
        const float e2 = std::max(0.0f, s.pseudo_mode ? c.ratio_pseudo : c.e2);
        const float e = std::sqrt(e2);
        if (s.s2_low < c.s2 && c.s2 <= s.s2_high) {
            phasing_reflection r;
            r.h = c.h;
            r.k = c.k;
            r.l = c.l;
            r.e = e;
            // The table keeps the unscaled |F|: the scale is applied here only.
            r.f = c.f * root_k;
            r.phase_word = c.phase_word;
            r.key = reflection_key(c.h, c.k, c.l);
            r.link = c.group_word / 1024;
            r.group_weight = static_cast<float>(c.group_word % 1024) / 1000.0f;
            r.column = j + 1;
            r.known_e = c.known_f;  // the known amplitude until the E values below
            window.push_back(r);
            const bool strong = c.sign >= 0.0f && e > s.threshold;
            if (strong) ++st.strong;
            else if (e <= s.weak_limit) ++st.weak;
        }
        const double w = statistical_weight(c.multiplicity);
        st.total_weight += w;
        if (s2max > 0.0f) {
            const int k = std::min(static_cast<int>(1.0f + 10.0f * std::sqrt(c.s2 / s2max)), 10);
            shell_w[k - 1] += w;
            shell_s[k - 1] += w * e2;
        }
        const double d = e2 - 1.0;
        const double values[10] = {e, e2, e2 * e, e2 * e2, e2 * e2 * e, e2 * e2 * e2, std::fabs(d), d * d, d * d * d,
                                   std::fabs(d * d * d)};
        for (int r = 0; r < 10; ++r) mom[r] += w * values[r];
        const int t = static_cast<int>(10.0f * e2);
        const int bin = t + 1 <= 10 ? t + 1 : 10 + (t - 8) / 2;
        if (bin <= 25) zbin[bin - 1] += w;
        const int eb = std::min(static_cast<int>(10.0f * e), 25);
        if (eb != 0) ++ebin[eb];
    }
    // E values of the known structure: its amplitudes on the observed scale
    // (the ratio of the sums), normalised with the Wilson K and B and
    // rescaled to a weighted mean E² of 1.
    if (s.known_phases && !s.unscaled_amplitudes && !window.empty()) {
        double sum_f = 0.0, sum_known = 0.0;
        for (const auto& r : window) {
            sum_f += r.f;
            sum_known += r.known_e;
        }
        const double ratio = sum_known > 0.0 ? sum_f / sum_known : 0.0;
        double wk = 0.0, sk = 0.0;
        for (auto& r : window) {
            const auto& c = table[static_cast<std::size_t>(r.column - 1)];
            const double den = static_cast<double>(c.expected) * s.lattice;
            const double q = den > 0.0 ? std::exp(2.0 * s.b * c.s2) / den : 0.0;
            const double y = ratio * r.known_e * ratio * r.known_e * q;
            r.known_e = static_cast<float>(y);
            const double w = statistical_weight(c.multiplicity);
            wk += w;
            sk += w * y;
        }
        const double rescale = sk > 0.0 ? wk / sk : 1.0;
        for (auto& r : window) r.known_e = static_cast<float>(std::sqrt(std::max(0.0, r.known_e * rescale)));
    } else {
        for (auto& r : window) r.known_e = 0.0f;
    }

    // Statistics.
    for (int k = 0; k < 10; ++k) {
        st.shell_weight[k] = static_cast<float>(shell_w[k]);
        st.shell_mean_e2[k] = shell_w[k] > 0.0 ? static_cast<float>(shell_s[k] / shell_w[k]) : 0.0f;
        st.shell_limit[k] = static_cast<float>(k + 1) * std::sqrt(std::max(0.0f, s2max)) / 10.0f;
    }
    const double wt = st.total_weight;
    double cumulative = 0.0;
    for (int r = 0; r < 10; ++r) st.moments[r] = static_cast<float>(wt > 0.0 ? mom[r] / wt : mom[r]);
    for (int k = 0; k < 25; ++k) {
        cumulative += wt > 0.0 ? zbin[k] / wt : zbin[k];
        st.n_z[k] = static_cast<float>(cumulative);
        const double z = k < 10 ? 0.1 * (k + 1) : 0.2 * (k + 1) - 1.0;
        const double t = 1.0 / (1.0 + 0.47047 * std::sqrt(z / 2.0));
        const double erf = 1.0 - t * (0.34802 + t * (-0.09588 + 0.74786 * t)) * std::exp(-z / 2.0);
        st.n_z_theory[k] = {static_cast<float>(1.0 - std::exp(-z)), static_cast<float>(erf), HYPERCENTRIC_NZ[k]};
    }
    st.n_z_theory[0] = {1.0f - 0.9048374f, 1.0f - 0.7518342f, 0.368f};
    st.moment_choice.fill(0);
    for (int r = 0; r < 10; ++r) {
        if (r == 1) {
            st.moment_choice[r] = -1;
            continue;
        }
        st.moment_choice[r] = choose_column(st.moments[r], E_MOMENT_THEORY[r]);
    }
    for (int k = 0; k < 25; ++k) st.n_z_choice[k] = choose_column(st.n_z[k], st.n_z_theory[k]);
    for (int r = 0; r < 10; ++r) {
        if (st.moment_choice[r] == 0) ++st.acentric_votes;
        else if (st.moment_choice[r] > 0) ++st.centric_votes;
    }
    for (int k = 0; k < 25; ++k) {
        if (st.n_z_choice[k] == 0) ++st.acentric_votes;
        else ++st.centric_votes;
    }
    int above = 0;
    for (int k = 25; k >= 1; --k) {
        above += ebin[k];
        st.e_above[k - 1] = above;
    }

    // Overlap groups whose summed E is below 1 become single reflections.
    const int m = static_cast<int>(window.size());
    std::vector<char> head(static_cast<std::size_t>(m), 1);
    for (int j = 0; j < m; ++j) {
        if (!head[j] || !(window[j].group_weight > 0.0f)) continue;
        const int size = static_cast<int>(1.0f / (window[j].group_weight * window[j].group_weight) + 1e-4f);
        if (size < 2) continue;
        for (int q = j + 1; q < std::min(j + size, m); ++q) head[q] = 0;
    }
    for (int j = 0; j < m; ++j) {
        if (!head[j] || !(window[j].group_weight > 0.0f)) continue;
        const int size = static_cast<int>(1.0f / (window[j].group_weight * window[j].group_weight) + 1e-4f);
        if (size < 2) continue;
        const int last = std::min(j + size, m);
        float sum = 0.0f;
        for (int q = j; q < last; ++q) sum += window[q].e;
        if (sum < 1.0f)
            for (int q = j; q < last; ++q) {
                window[q].group_weight = 1.0f;
                window[q].link = 0;
            }
    }
    // Descending E; links renumbered from table columns to sorted positions.
    std::stable_sort(window.begin(), window.end(),
                     [](const phasing_reflection& a, const phasing_reflection& b) { return a.e > b.e; });
    std::vector<int> sorted_position(static_cast<std::size_t>(n + 1), 0);
    for (int i = 0; i < m; ++i) sorted_position[static_cast<std::size_t>(window[i].column)] = i + 1;
    for (auto& r : window) {
        const int l = r.link;
        r.link = (l >= 1 && l <= n) ? sorted_position[static_cast<std::size_t>(l)] : 0;
        r.group_word = r.link * 1024 + static_cast<std::int32_t>(1000.0f * r.group_weight);
    }
    st.sorted = std::move(window);
    int nlarge = std::min({s.automatic ? static_cast<int>(st.sorted.size()) : s.requested, st.strong, 499});
    nlarge = std::max(nlarge, 0);
    st.smallest = std::min({static_cast<int>(std::lround(nlarge / 3.0)), s.smallest, st.weak});
    st.smallest = std::max(st.smallest, 0);
    st.to_phase = s.pseudo_mode ? std::max(0, std::min({st.strong, 499, m - st.smallest})) : nlarge;
    if (print) print_e_statistics(st, s);
    return st;
}

}  // namespace

automatic_size e_selection_size_rule(int zmax, int atoms, float d_min, int radiation, int reflections) {
    automatic_size a;
    int factor = 15;
    a.elimination = 45;
    if (radiation != 0) {
        factor = 12, a.elimination = 40;
    } else if (d_min < 1.65f && atoms < 35) {
        if (zmax >= 26) factor = 12, a.elimination = atoms <= 15 ? 30 : atoms <= 25 ? 40 : 45;
        else if (zmax >= 12) factor = 12, a.elimination = 30;
        else if (atoms >= 15) factor = 12, a.elimination = 30;
        else if (atoms >= 11) factor = 12, a.elimination = 40;
        else factor = 15, a.elimination = 20;
    }
    a.strong = factor * atoms;
    if (a.strong >= reflections) {
        write_listing(" ATTENZ Num. di rifl. da fasare > num. di rifl. totali, ridotto numero forti");
        a.strong = reflections - 1;
    }
    return a;
}

e_statistics analyze_e_values(const std::vector<normalisation_column>& table, const e_statistics_settings& s,
                              bool print) {
    if (!s.automatic) return e_values_pass(table, s, print);
    const automatic_size size =
        e_selection_size_rule(s.heaviest_z, s.atoms, s.d_min, s.radiation, static_cast<int>(table.size()));
    e_statistics_settings run = s;
    int elimination = size.elimination;
    // The threshold from the sorted E values of a pass.
    auto threshold = [&](const e_statistics& st) {
        if (st.sorted.empty()) return run.threshold;
        const std::size_t at = static_cast<std::size_t>(std::clamp(size.strong, 0, static_cast<int>(st.sorted.size()) - 1));
        float emin = st.sorted[at].e;
        if (s.d_min >= 1.65f) {
            emin = std::max(0.8f, emin);
        } else {
            if (s.heaviest_z > 11) emin = 0.99f;
            if (emin < 0.99f) {
                if (s.atoms < 10) emin = 0.9f, elimination = 15;
                else emin = 0.99f;
            }
            if (s.d_min > 1.4f && s.atoms >= 25) emin = 0.9f;
        }
        return emin;
    };
    e_statistics st = e_values_pass(table, run, print);
    const float emin = threshold(st);
    float x = emin;
    bool again = false;
    for (int k = 1; k <= size.strong - 1 && k <= static_cast<int>(st.sorted.size()); ++k) {
        const float ek = st.sorted[static_cast<std::size_t>(k - 1)].e;
        if (ek > emin) {
            x = ek;
            continue;
        }
        x = emin;
        write_listing(" Imposto en=eminsoglia= " + std::to_string(emin) + " essendo i ex(i) = " + std::to_string(k) + " " +
                     std::to_string(ek));
        again = true;
        break;
    }
    if (!again && st.strong < size.strong && x >= emin) {
        write_listing("Ricalcolo Numbforti con en= " + std::to_string(x));
        write_listing("Essendo Eminsoglia " + std::to_string(emin));
        write_listing("nl = " + std::to_string(st.strong) + " nlsoglia x natomi =  " + std::to_string(size.strong));
        x = emin;
        again = true;
    }
    run.threshold = x;
    if (again) {
        st = e_values_pass(table, run, print);
        run.threshold = threshold(st);
    } else if (st.strong > size.strong) {
        // The strong count follows the new threshold; the listing stays that of the one pass.
        run.threshold = emin;
        st = e_values_pass(table, run, false);
    }
    st.threshold = run.threshold;
    st.elimination = elimination;
    st.strong_target = size.strong;
    return st;
}

int reflections_to_phase(float atoms, float emin, bool centro, int operators) {
    int v = static_cast<int>(100.5f + (emin >= 1.0f ? 4.0f : 9.0f) * atoms);
    if (centro) v += 50;
    if (operators == 1) v += 50;
    v = std::min(v, 499);
    return v + std::min(100, 499 - v) / 2;
}

}  // namespace zarn

// ---------------------------------------------------------------------------
// Directives and module state
// ---------------------------------------------------------------------------

namespace zarn {

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trimmed(const std::string& s) {
    std::size_t e = s.size();
    while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
    std::size_t b = 0;
    while (b < e && s[b] == ' ') ++b;
    return s.substr(b, e - b);
}

}  // namespace

bool read_normalisation_directives(const std::vector<std::string>& lines, normalisation_settings& st,
                                   std::string& message) {
    const float keep_g = st.plane_g;
    st = normalisation_settings{};
    st.plane_g = keep_g;
    for (const std::string& original : lines) {
        std::string line = original;
        for (char& c : line)
            if (static_cast<unsigned char>(c) < 32) c = ' ';
        const std::string text = trimmed(line);
        if (text.empty()) continue;
        const std::size_t blank = text.find(' ');
        const std::string word = lower(text.substr(0, blank));
        std::string rest = blank == std::string::npos ? std::string() : trimmed(text.substr(blank));
        const std::string key = word.substr(0, 4);
        auto fail = [&](const std::string& head) {
            message = head + text;
            return false;
        };
        if (key == "yesp") { st.below_threshold = 1; continue; }
        if (key == "nops") { st.below_threshold = 0; continue; }
        if (key == "nopr") { st.no_preferred_orientation = true; continue; }
        if (key == "newp") { st.emin = 0.99f; st.automatic = true; continue; }
        std::array<float, SCAN_REAL_CAPACITY> reals{};
        std::array<int, SCAN_REAL_CAPACITY> ints{};
        int count = 0, status = 1;
        if (!rest.empty()) {
            std::string scan = rest;
            scan_real_value(scan, reals, ints, count, status);
            if (status == -1) return fail("Error in directive: ");
        }
        if (word.substr(0, 5) == "syste") {
            st.systematic_only = true;
            st.below_threshold = 0;
        } else if (key == "nref") {
            if (count != 1) return fail("Error in directive: ");
            st.to_phase = ints[0];
            st.to_phase_given = true;
        } else if (key == "emin") {
            if (count != 1) return fail("Error in directive: ");
            st.emin = reals[0];
        } else if (key == "nzro") {
            if (count != 1) return fail("Error in directive: ");
            st.smallest = ints[0];
        } else if (key == "npla") {
            if (count != 1 || ints[0] < 1 || ints[0] > 30) return fail("Error in directive: ");
            st.planes = ints[0];
        } else if (key == "plan") {
            if (count != 4) return fail("Error in directive: ");
            st.plane = {ints[0], ints[1], ints[2]};
            st.plane_g = reals[3];
            st.plane_given = true;
        } else if (key == "prin") {
            if (count != 1) return fail("Error in directive: ");
            st.print_level = ints[0];
        } else if (key == "bfac") {
            if (count != 1) return fail("Error in directive: ");
            st.b = reals[0];
            st.b_given = true;
        } else if (key == "tria") {
            if (count < 1) return fail("Error in directive: ");
            for (int i = 0; i < count; ++i) st.trial_levels.push_back(static_cast<float>(ints[i]));
        } else if (key == "thrp") {
            if (count != 1 || reals[0] > 1.0f || reals[0] <= 0.0f) return fail("Error in directive: ");
            st.fsp_threshold = reals[0];
        } else if (key == "pseu") {
            st.conditions = {};
            st.condition_count = 0;
            if (count == 0) {
                st.pseudo_state = 0;
            } else if (count == 1) {
                st.pseudo_state = (ints[0] >= 2 && ints[0] <= 72) ? ints[0] : -1;
            } else if (count <= 12) {
                for (int i = 0; i < count; ++i)
                    st.conditions[static_cast<std::size_t>(i / 4)][static_cast<std::size_t>(i % 4)] = ints[i];
                for (const auto& c : st.conditions)
                    if (c[3] != 0) ++st.condition_count;
                if (st.condition_count > 0) {
                    st.pseudo_state = 74;
                } else {
                    st.pseudo_state = -2;
                    return fail("Error in directive: ");
                }
            } else {
                st.pseudo_state = 0;
                return fail("Error in directive: ");
            }
        } else {
            return fail("Wrong directive in NORMAL modulus: ");
        }
    }
    return true;
}

normalisation_state& normalisation_module() {
    static normalisation_state state;
    return state;
}

void normalisation_release() { normalisation_module() = normalisation_state{}; }

void clear_prior_information_passes() {
    normalisation_state& nm = normalisation_module();
    nm.orientation.passes = 0;
    nm.orientation.flag = 0;
    nm.pseudo_passes = 0;
}

}  // namespace zarn
