// Trial-cell tests of the indexing core: cubic, tetragonal, hexagonal and
// orthorhombic base-line tests, the monoclinic test in its phases, the
// triclinic base-line test, the dominant-zone tests and the 2008 method.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/fortran_io.h"
#include "pattern/indexing/kalvor.h"

namespace zarn {

namespace {

std::string shortest2(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

std::string i5(int v) {
    return fio::fmt_i(v, 5);
}

double qv(int i) {
    return kalvor_module().q[static_cast<std::size_t>(i)];
}

double tol_of(double x) {
    const auto& s = kalvor_module();
    return x > s.ssqtlp ? s.d2p : s.d1p;
}

/// Adds an accepted cell's volume to the self-tightening limit.
void tighten_volume(float volume, float weight, bool report, std::string_view text) {
    auto& s = kalvor_module();
    if (!s.alvor90) return;
    s.tight.sum += volume;
    ++s.tight.count;
    if (s.tight.count >= 25) {
        s.tight.limit = weight * (s.tight.sum / static_cast<float>(s.tight.count) + s.tight.limit);
        s.tight.sum = 0.0f;
        s.tight.count = 0;
        if (report) kalvor_printer(std::string(text) + fio::fmt_f(s.tight.limit, 7, 0) + " A**3");
    }
}

/// The monoclinic limit is a product P_lim; the volumes are averaged.
void tighten_product(double product, bool report) {
    auto& s = kalvor_module();
    if (!s.alvor90 || product <= 0.0) return;
    s.tight.sum += static_cast<float>(std::sqrt(s.k_v / product));
    ++s.tight.count;
    if (s.tight.count >= 25) {
        const double lim_v = s.tight.limit > 0.0f ? std::sqrt(s.k_v / s.tight.limit) : 0.0;
        const double v = 0.5 * (lim_v + s.tight.sum / s.tight.count);
        s.tight.limit = v > 0.0 ? static_cast<float>(s.k_v / (v * v)) : s.tight.limit;
        s.tight.sum = 0.0f;
        s.tight.count = 0;
        if (report) kalvor_printer(" New monoclinic volume limit=" + fio::fmt_f(v, 7, 0) + " A**3");
    }
}

void base_line_header(std::string_view which, int h, int k, int l, int s, void (*writer)(std::string_view)) {
    writer(std::string(" Base line ") + std::string(which) + ".(HKL)-Max=" + i5(h) + i5(k) + i5(l) + " Max H+K+L=" + i5(s));
}

long long det3(long long a11, long long a12, long long a13, long long a21, long long a22, long long a23, long long a31,
               long long a32, long long a33) {
    return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31);
}

double det3d(double a11, double a12, double a13, double a21, double a22, double a23, double a31, double a32,
             double a33) {
    return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31);
}

/// Solves Q_n = A h_n² + C l_n² + D h_n l_n (n = 1..3) by Cramer's rule.
bool solve_zone(const int h[3], const int l[3], const double q[3], double& a, double& c, double& d) {
    const long long det = det3(h[0] * h[0], l[0] * l[0], h[0] * l[0], h[1] * h[1], l[1] * l[1], h[1] * l[1], h[2] * h[2],
                               l[2] * l[2], h[2] * l[2]);
    if (det == 0) return false;
    const double dd = static_cast<double>(det);
    a = det3d(q[0], l[0] * l[0], h[0] * l[0], q[1], l[1] * l[1], h[1] * l[1], q[2], l[2] * l[2], h[2] * l[2]) / dd;
    c = det3d(h[0] * h[0], q[0], h[0] * l[0], h[1] * h[1], q[1], h[1] * l[1], h[2] * h[2], q[2], h[2] * l[2]) / dd;
    d = det3d(h[0] * h[0], l[0] * l[0], q[0], h[1] * h[1], l[1] * l[1], q[1], h[2] * h[2], l[2] * l[2], q[2]) / dd;
    return true;
}

bool monoclinic_cell_acceptable(double p1, double p2, double p3, double p4, double min_coefficient, double cem) {
    const auto& s = kalvor_module();
    if (!(p1 > 0.0 && p2 > 0.0 && p3 > 0.0 && p4 > 0.0)) return false;
    const double x = p4 * p4 / (p1 * p3);
    if (x > s.beta_bound) return false;
    const double c = 1.0 - x / 4.0;
    const double prod = p1 * p2 * p3 * c;
    if (prod < s.p_min) return false;
    if (!density_windows_pass(prod)) return false;
    if (!(p1 * c > min_coefficient && p3 * c > min_coefficient)) return false;
    return p2 >= s.lambda * s.lambda / (4.0 * cem * cem);
}

/// Tries a triclinic trial form; true when it was queued with K >= N.
bool try_triclinic(const std::array<double, 7>& p, bool density, bool method2008) {
    auto& s = kalvor_module();
    std::array<double, 6> cell{};
    if (!direct_cell_from_quadratic_form(p, s.lambda, 6, s.cem, s.tight.limit, cell)) return false;
    const double ca = std::cos(cell[3]), cb = std::cos(cell[4]), cg = std::cos(cell[5]);
    const double v = cell[0] * cell[1] * cell[2] * std::sqrt(std::max(0.0, 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg));
    if (v <= 0.0) return false;
    if (density && !density_windows_pass(s.k_v / (v * v))) return false;
    const float x_top = static_cast<float>(qv(s.n) + s.d1p + s.d2p);
    const int k = count_indexed_lines(s.q.data(), s.n, p[1], p[2], p[3], p[5], p[4], p[6], x_top, s.d1p, s.d2p,
                                      s.ssqtlp, s.iq);

    if (k < s.iq) return false;
    if (method2008)
        tighten_volume(static_cast<float>(v), 0.25f, false, "");
    else
        tighten_volume(static_cast<float>(v), 0.5f, true, " New triclinic volume limit=");
    ++s.table_triclinic;
    queue_triclinic_cell(static_cast<float>(v), p[1], p[2], p[3], p[5], p[4], p[6], k);
    return k >= s.n;
}

}  // namespace

int first_line_outside_zone(double x, double y, double w, int first) {
    const auto& s = kalvor_module();
    if (first > s.n || first < 1) return 0;
    double calc[64];
    int nc = 0;
    for (int v = 0; v <= 4; ++v) {
        if (v == 0) {
            for (int u = 1; u <= 4; ++u) calc[nc++] = x * u * u;
        } else {
            for (int uu = 0; uu <= 8; ++uu) {
                const int u = uu == 0 ? 0 : ((uu % 2 == 1) ? (uu + 1) / 2 : -(uu / 2));
                if (std::abs(u) + v > 6) continue;
                calc[nc++] = x * u * u + y * v * v + w * u * v;
            }
        }
    }
    for (int i = first; i <= s.n; ++i) {
        bool ok = false;
        for (int c = 0; c < nc && !ok; ++c)
            if (std::fabs(qv(i) - calc[c]) <= tol_of(calc[c])) ok = true;
        if (!ok) return i;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Cubic, tetragonal, hexagonal, orthorhombic
// ---------------------------------------------------------------------------

void cubic_test() {
    auto& s = kalvor_module();
    const auto& kw = s.kw;
    kalvor_both(" ** CUBIC test ********************* Max. volume=" + shortest2(s.v_max));
    kalvor_both(" Selected base lines (1) (2)");
    base_line_header("one", kw.kh, kw.kk, kw.kl, kw.ks, kalvor_both);
    s.queue_count = 0;
    const double a_min = std::min(std::pow(static_cast<double>(s.p_min), 0.3333), static_cast<double>(s.q_min));
    for (int b = 1; b <= std::min(2, s.n); ++b) {
        int h = 0, k = 0, l = 0, more = 1;
        for (;;) {
            next_ordered_index_triple(kw.kh, kw.kk, kw.kl, kw.ks, 0, more, h, k, l);
            if (more == 0) break;
            const int sigma = h * h + k * k + l * l;
            if (sigma == 0) continue;
            const double p1 = qv(b) / sigma;
            if (!(p1 > a_min)) continue;
            if (queued_orthogonal_duplicate(1, p1, p1, p1)) continue;
            const int kk = count_indexed_lines_uniaxial(p1, 0.0, 1);
            if (kk >= s.iq) queue_trial_cell(kk, 1, p1, p1, p1);
        }
    }
}

void uniaxial_test(int system) {
    auto& s = kalvor_module();
    const auto& kw = s.kw;
    double bound = s.p_min;
    if (system == 2) {
        kalvor_both(" ** TETRAGONAL test **************** Max. volume=" + shortest2(s.v_max));
    } else {
        s.work_min = s.q_min43;
        bound = 16.0 / 9.0 * s.p_min;
        kalvor_both(" ** HEXAGONAL test ***************** Max. volume=" + shortest2(s.v_max));
    }
    for (auto writer : {kalvor_printer, kalvor_condensed}) {
        writer(" Selected base lines (1,2) (1,3) (2,3)");
        base_line_header("one", kw.thh, kw.thk, kw.thl, kw.ths, writer);
        base_line_header("two", kw.thh, kw.thk, kw.thl, kw.ths, writer);
    }
    s.queue_count = 0;
    auto sigma_of = [&](int h, int k) { return system == 4 ? h * h + h * k + k * k : h * h + k * k; };
    static const int pairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};
    for (const auto& pr : pairs) {
        if (pr[1] > s.n) continue;
        const double q1 = qv(pr[0]), q2 = qv(pr[1]);
        int h1 = 0, k1 = 0, l1 = 0, m1 = 1;
        for (;;) {
            next_ordered_index_triple(kw.thh, kw.thk, kw.thl, kw.ths, 1, m1, h1, k1, l1);
            if (m1 == 0) break;
            int h2 = 0, k2 = 0, l2 = 0, m2 = 1;
            for (;;) {
                next_ordered_index_triple(kw.thh, kw.thk, kw.thl, kw.ths, 1, m2, h2, k2, l2);
                if (m2 == 0) break;
                const int s1 = sigma_of(h1, k1), s2 = sigma_of(h2, k2);
                if (!(l1 < l2 || s2 > s1)) continue;
                const int delta = s1 * l2 * l2 - s2 * l1 * l1;
                if (delta == 0) continue;
                const double p1 = (q1 * l2 * l2 - l1 * l1 * q2) / delta;
                const double p2 = (s1 * q2 - s2 * q1) / delta;
                if (!(p1 > s.work_min && p2 > s.q_min)) continue;
                if (!(p1 * p1 * p2 > bound)) continue;
                if (queued_orthogonal_duplicate(system, p1, p2, p1)) continue;
                const int kk = count_indexed_lines_uniaxial(p1, p2, system);
                if (kk >= s.iq) queue_trial_cell(kk, system, p1, p2, p1);
            }
        }
    }
}

void orthorhombic_test() {
    auto& s = kalvor_module();
    const auto& kw = s.kw;
    kalvor_both(" ** ORTHORHOMBIC test ************** Max. volume=" + shortest2(s.v_max));
    if (s.select == 0) {
        kalvor_both(" Selected base lines (1,2,3) (1,2,4) (1,2,5) (1,3,4) (2,3,4) (1,2,6) ");
    } else {
        const std::string sel = fio::fmt_i(s.select, 2);
        kalvor_both(" Selected base lines (" + sel + ",1,2) (" + sel + ",1,3) (" + sel + ",2,3)");
    }
    for (auto writer : {kalvor_printer, kalvor_condensed}) {
        base_line_header("one", kw.oh1, kw.ok1, kw.ol1, kw.os1, writer);
        base_line_header("two", kw.oh2, kw.ok2, kw.ol2, kw.os2, writer);
        base_line_header("three", kw.oh3, kw.ok3, kw.ol3, kw.os3, writer);
    }
    s.p_min = s.v_max > 0.0f ? s.k_v / (s.v_max * s.v_max) : 0.0f;
    s.queue_count = 0;
    if (kw.os1 == 0) return;
    // Dominant-zone pre-test: the first two lines as hk0 reflections.
    bool first_beyond_six = true;
    {
        int h1 = 0, k1 = 0, l1 = 0, m1 = 1;
        for (;;) {
            next_ordered_index_triple(3, 2, 0, 4, 0, m1, h1, k1, l1);
            if (m1 == 0) break;
            int h2 = 0, k2 = 0, l2 = 0, m2 = 1;
            for (;;) {
                next_index_triple(4, 4, 0, 6, 1, m2, h2, k2, l2);
                if (m2 == 0) break;
                const int delta = h1 * h1 * k2 * k2 - k1 * k1 * h2 * h2;
                if (delta == 0) continue;
                const double p1 = (k2 * k2 * qv(1) - k1 * k1 * qv(2)) / delta;
                const double p2 = (h1 * h1 * qv(2) - h2 * h2 * qv(1)) / delta;
                if (!(p1 > 0.0 && p2 > 0.0)) continue;
                int j = 0;
                for (int i = 3; i <= s.n && j == 0; ++i) {
                    bool ok = false;
                    for (int k = 0; k <= 10 && !ok; ++k)
                        for (int h = (k == 0 ? 1 : 0); h <= 10 && h + k <= 15 && !ok; ++h) {
                            const double x = p1 * h * h + p2 * k * k;
                            if (std::fabs(qv(i) - x) <= tol_of(x)) ok = true;
                        }
                    if (!ok) j = i;
                }
                if (j == 0 || j < 5) continue;
                if (j > 6 && first_beyond_six) {
                    first_beyond_six = false;
                    if (!s.impurity_flag) {
                        s.impurity_flag = true;
                        s.impurity_d = static_cast<float>(s.lambda / (2.0 * std::sqrt(qv(j))));
                    }
                }
                int h3 = 0, k3 = 0, l3 = 0, m3 = 1;
                for (;;) {
                    next_index_triple(4, 4, 2, 6, 1, m3, h3, k3, l3);
                    if (m3 == 0) break;
                    if (l3 < 1) continue;
                    const double p3 = (qv(j) - h3 * h3 * p1 - k3 * k3 * p2) / (l3 * l3);
                    if (!(p3 > 0.0) || p1 * p2 * p3 < s.p_min || !density_windows_pass(p1 * p2 * p3)) continue;
                    if (queued_orthogonal_duplicate(3, p1, p2, p3)) continue;
                    const int kk = count_indexed_lines_orthorhombic(p1, p2, p3);
                    if (kk >= s.iq) queue_trial_cell(kk, 3, p1, p2, p3);
                }
            }
        }
    }
    // Base-line test over the selections of three lines.
    int counter = 1;
    for (;;) {
        int i1 = 0, i2 = 0, i3 = 0;
        next_base_line_triple(i1, i2, i3, counter, s.select);
        if (counter == 0) break;
        if (std::max({i1, i2, i3}) > s.n || std::min({i1, i2, i3}) < 1) continue;
        const double q1 = qv(i1), q2 = qv(i2), q3 = qv(i3);
        int h1 = 0, k1 = 0, l1 = 0, m1 = 1;
        for (;;) {
            next_ordered_index_triple(kw.oh1, kw.ok1, kw.ol1, kw.os1, 0, m1, h1, k1, l1);
            if (m1 == 0) break;
            int h2 = 0, k2 = 0, l2 = 0, m2 = 1;
            for (;;) {
                next_index_triple(kw.oh2, kw.ok2, kw.ol2, kw.os2, 1, m2, h2, k2, l2);
                if (m2 == 0) break;
                if ((k1 == h1 && h2 < k2) || (l1 == k1 && k2 < l2)) continue;
                if (!(h1 < h2 || k1 < k2 || l1 < l2)) continue;
                int h3 = 0, k3 = 0, l3 = 0, m3 = 1;
                for (;;) {
                    next_index_triple(kw.oh3, kw.ok3, kw.ol3, kw.os3, 1, m3, h3, k3, l3);
                    if (m3 == 0) break;
                    if (!(h2 < h3 || k2 < k3 || l2 < l3)) continue;
                    const long long a1 = h1 * h1, b1 = k1 * k1, c1 = l1 * l1;
                    const long long a2 = h2 * h2, b2 = k2 * k2, c2 = l2 * l2;
                    const long long a3 = h3 * h3, b3 = k3 * k3, c3 = l3 * l3;
                    const long long det = (b1 * c2 - c1 * b2) * a3 + (c1 * a2 - c2 * a1) * b3 + (b2 * a1 - b1 * a2) * c3;
                    if (det == 0) continue;
                    const double dd = static_cast<double>(det);
                    const double p1 = det3d(q1, b1, c1, q2, b2, c2, q3, b3, c3) / dd;
                    const double p2 = det3d(a1, q1, c1, a2, q2, c2, a3, q3, c3) / dd;
                    const double p3 = det3d(a1, b1, q1, a2, b2, q2, a3, b3, q3) / dd;
                    if (!(p1 > s.work_min && p2 > s.work_min && p3 > s.work_min)) continue;
                    const double prod = p1 * p2 * p3;
                    if (prod < s.p_min || !density_windows_pass(prod)) continue;
                    if (queued_orthogonal_duplicate(3, p1, p2, p3)) continue;
                    const int kk = count_indexed_lines_orthorhombic(p1, p2, p3);
                    if (kk >= s.iq) queue_trial_cell(kk, 3, p1, p2, p3);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Monoclinic
// ---------------------------------------------------------------------------

namespace {

void monoclinic_020_search(bool& complete) {
    auto& s = kalvor_module();
    complete = false;
    const int n = s.n;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            if (j == i) continue;
            for (int k = 1; k <= n; ++k) {
                if (k == i || k == j) continue;
                if (std::fabs(2.0 * qv(i) + qv(j) - qv(k)) > s.d2p) continue;
                const double p2 = qv(i) / 4.0;
                for (int nn = 1; nn <= 3; ++nn) {
                    const double p1 = (qv(j) - p2) / (nn * nn);
                    if (!(p1 > 0.0)) continue;
                    int start = 1, m1 = 0;
                    for (;;) {
                        m1 = first_line_outside_zone(p1, p2, 0.0, start);
                        if (m1 == k && m1 != 0) {
                            start = m1 + 1;
                            continue;
                        }
                        break;
                    }
                    if (m1 == 0) continue;
                    int processed = 0;
                    for (int e = m1 + 1; e <= n && processed < 3; ++e) {
                        const int m2 = first_line_outside_zone(p1, p2, 0.0, e);
                        if (m2 == 0) break;
                        if (m2 == k) continue;
                        ++processed;
                        int h1 = 0, k1 = 0, l1 = 0, mo1 = 1;
                        for (;;) {
                            next_index_triple(2, 2, 2, 3, 2, mo1, h1, k1, l1);
                            if (mo1 == 0) break;
                            int h2 = 0, k2 = 0, l2 = 0, mo2 = 1;
                            for (;;) {
                                next_index_triple(2, 2, 2, 4, 2, mo2, h2, k2, l2);
                                if (mo2 == 0) break;
                                const long long delta = static_cast<long long>(l1) * l2 * (h2 * l1 - l2 * h1);
                                if (delta == 0) continue;
                                const double r1 = qv(m1) - p1 * h1 * h1 - p2 * k1 * k1;
                                const double r2 = qv(m2) - p1 * h2 * h2 - p2 * k2 * k2;
                                const double p3 = (r1 * h2 * l2 - r2 * l1 * h1) / static_cast<double>(delta);
                                const double p4 = (r2 * l1 * l1 - r1 * l2 * l2) / static_cast<double>(delta);
                                if (!(p3 > 0.0) || p4 < 0.0) continue;
                                const double x = p4 * p4 / (p1 * p3);
                                if (x > s.beta_bound) continue;
                                const double c = 1.0 - x / 4.0;
                                const double prod = p1 * p2 * p3 * c;
                                if (prod < s.p_min || p1 * c < s.q_min || p3 * c < s.q_min) continue;
                                if (!density_windows_pass(prod)) continue;
                                const int kk = count_indexed_lines_monoclinic(p1, p2, p3, p4);
                                if (kk < s.iq) continue;
                                tighten_product(prod, false);
                                ++s.table_mono020;
                                queue_monoclinic_cell(kk, p1, p2, p3, p4);
                                if (kk >= n - 1) complete = true;
                            }
                        }
                    }
                }
            }
        }
    }
}

/// Partial results of the four-line monoclinic solve that depend only on the
/// first three lines: the 3×3 minors of rows 1-3 (without column c) of the
/// index matrix and of the matrices with column j replaced by the sin²θ values.
struct mono_minors {
    double m[4];
    double n[4][4];  // n[j][c]
};

void monoclinic_minors(const int t[4][3], const double q[4], mono_minors& mm) {
    double a[3][4];
    for (int r = 0; r < 3; ++r) {
        const double h = t[r][0], k = t[r][1], l = t[r][2];
        a[r][0] = h * h;
        a[r][1] = k * k;
        a[r][2] = l * l;
        a[r][3] = h * l;
    }
    auto minor_of = [&](int skip, int replace) {
        double sub[3][3];
        for (int r = 0; r < 3; ++r) {
            int cc = 0;
            for (int c = 0; c < 4; ++c) {
                if (c == skip) continue;
                sub[r][cc++] = c == replace ? q[r] : a[r][c];
            }
        }
        return det3d(sub[0][0], sub[0][1], sub[0][2], sub[1][0], sub[1][1], sub[1][2], sub[2][0], sub[2][1], sub[2][2]);
    };
    for (int c = 0; c < 4; ++c) {
        mm.m[c] = minor_of(c, -1);
        for (int j = 0; j < 4; ++j) mm.n[j][c] = c == j ? 0.0 : minor_of(c, j);
    }
}

/// Solves the four-line monoclinic system by Cramer's rule, expanding along
/// the fourth line, and checks the form; P is the product.
bool solve_monoclinic_four_lines(const mono_minors& mm, const int t4[3], const double q4, double p_lim, double& p1,
                                 double& p2, double& p3, double& p4, double& prod) {
    const auto& s = kalvor_module();
    const double h = t4[0], k = t4[1], l = t4[2];
    const double a4[4] = {h * h, k * k, l * l, h * l};
    static const double sign[4] = {-1.0, 1.0, -1.0, 1.0};  // (-1)^(4+c+1) for row 4
    double det = 0.0;
    for (int c = 0; c < 4; ++c) det += sign[c] * a4[c] * mm.m[c];
    if (det == 0.0) return false;
    double res[4];
    for (int j = 0; j < 4; ++j) {
        double num = 0.0;
        for (int c = 0; c < 4; ++c) num += sign[c] * (c == j ? q4 * mm.m[c] : a4[c] * mm.n[j][c]);
        res[j] = num / det;
    }
    p1 = res[0], p2 = res[1], p3 = res[2], p4 = res[3];
    if (p4 < 0.0 || p1 < s.q_min || p2 < s.q_min || p3 < s.q_min) return false;
    const double x = p4 * p4 / (p1 * p3);
    if (x > s.beta_bound) return false;
    const double c = 1.0 - x / 4.0;
    prod = p1 * p2 * p3 * c;
    if (prod < p_lim) return false;
    if (p1 * c < s.q_min || p3 * c < s.q_min) return false;
    return density_windows_pass(prod);
}

/// The triples of one limit set in the generator's order (mode 2).
std::vector<std::array<int, 3>> limit_set_triples(int hm, int km, int lm, int sm) {
    std::vector<std::array<int, 3>> v;
    int h = 0, k = 0, l = 0, more = 1;
    for (;;) {
        next_index_triple(hm, km, lm, sm, 2, more, h, k, l);
        if (more == 0) break;
        v.push_back({h, k, l});
    }
    return v;
}

inline bool dominated(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return index_not_dominated(a[0], a[1], a[2], b[0], b[1], b[2]) == 0;
}

void monoclinic_general_selection(const int lines[4]) {
    auto& s = kalvor_module();
    const auto& kw = s.kw;
    const double q[4] = {qv(lines[0]), qv(lines[1]), qv(lines[2]), qv(lines[3])};
    const bool f = q[0] < q[1];
    // Each inner generator restarts from (0, 0, 0) for every outer triple, so
    // the four runs of triples are the same lists every time.
    const auto t1s = limit_set_triples(kw.mh1, kw.mk1, kw.ml1, kw.ms1);
    const auto t2s = limit_set_triples(kw.mh2, kw.mk2, kw.ml2, kw.ms2);
    const auto t3s = limit_set_triples(kw.mh3, kw.mk3, kw.ml3, kw.ms3);
    const auto t4s = limit_set_triples(kw.mh4, kw.mk4, kw.ml4, kw.ms4);
    int t[4][3];
    for (const auto& a : t1s) {
        if (a[0] >= 0 && a[0] < a[2]) continue;
        for (const auto& b : t2s) {
            if (f && dominated(a, b)) continue;
            for (const auto& c : t3s) {
                if (dominated(b, c) || (f && dominated(a, c))) continue;
                for (int i = 0; i < 3; ++i) {
                    t[0][i] = a[static_cast<std::size_t>(i)];
                    t[1][i] = b[static_cast<std::size_t>(i)];
                    t[2][i] = c[static_cast<std::size_t>(i)];
                }
                mono_minors mm;
                monoclinic_minors(t, q, mm);
                for (const auto& d : t4s) {
                    if (dominated(c, d) || dominated(b, d) || (f && dominated(a, d))) continue;
                    const int t4[3] = {d[0], d[1], d[2]};
                    double p1, p2, p3, p4, prod = 0.0;
                    if (!solve_monoclinic_four_lines(mm, t4, q[3], s.tight.limit, p1, p2, p3, p4, prod)) continue;
                    if (!(prod > 0.0)) continue;
                    const int kk = count_indexed_lines_monoclinic(p1, p2, p3, p4);
                    if (kk < s.iq) continue;
                    tighten_product(prod, true);
                    ++s.table_monogeneral;
                    queue_monoclinic_cell(kk, p1, p2, p3, p4);
                }
            }
        }
    }
}

void end_monoclinic_test() {
    auto& s = kalvor_module();
    s.monogam = 0;
    if (s.alvor90 && s.mono_restart_state == 1) s.mono_restart_state = 2;
}

}  // namespace

void monoclinic_test(int& search_flag) {
    (void)search_flag;
    auto& s = kalvor_module();
    const auto& kw = s.kw;
    ++s.mono_phase;
    int phase = s.mono_phase;
    if (phase == 1) {
        if (s.mono != 0) {
            kalvor_both(" ** MONOCLINIC test **************** Max. volume=" + shortest2(s.v_max));
            s.tight = {s.k_v / (s.v_max * s.v_max), 0.0f, 0};
            kalvor_both(" Max beta allowed=" + i5(s.mono) + " deg.");
            if (s.mono > 0) {
                kalvor_both(" (020)-search");
                bool complete = false;
                monoclinic_020_search(complete);
                if (complete) return;
            }
        }
        phase = s.mono_phase = 2;
    }
    if (phase == 2) {
        if (s.mono == 0) {
            end_monoclinic_test();
            return;
        }
        const bool negative = s.mono < 0;
        s.mono = std::abs(s.mono);
        if (s.short_test) {
            monoclinic_zone_test();
            if (negative) s.mono = -s.mono;
            s.short_test = false;
            return;
        }
        phase = s.mono_phase = 3;
    }
    if (s.mono < 1) {
        end_monoclinic_test();
        return;
    }
    for (;;) {
        if (s.mono_selection == 0) {
            s.mono_selection = 1;
            if (s.select < 6) {
                kalvor_both(" Selected base lines (1,2,3,4) (1,2,3,5) (1,2,4,5)");
            } else {
                const std::string sel = fio::fmt_i(s.select, 2);
                kalvor_both(" Selected base lines (" + sel + ",1,2,3) (" + sel + ",1,2,4) (" + sel + ",1,3,4)");
            }
            for (auto writer : {kalvor_printer, kalvor_condensed}) {
                base_line_header("one", kw.mh1, kw.mk1, kw.ml1, kw.ms1, writer);
                base_line_header("two", kw.mh2, kw.mk2, kw.ml2, kw.ms2, writer);
                base_line_header("three", kw.mh3, kw.mk3, kw.ml3, kw.ms3, writer);
                base_line_header("four", kw.mh4, kw.mk4, kw.ml4, kw.ms4, writer);
            }
            s.tight = {s.k_v / (s.v_max * s.v_max), 0.0f, 0};
        }
        const int c = s.mono_selection;
        int lines[4] = {0, 0, 0, 0};
        if (c <= 3) {
            static const int plain[3][4] = {{1, 2, 3, 4}, {1, 2, 3, 5}, {1, 2, 4, 5}};
            static const int sel[3][3] = {{1, 2, 3}, {1, 2, 4}, {1, 3, 4}};
            if (s.select < 6) {
                for (int i = 0; i < 4; ++i) lines[i] = plain[c - 1][i];
            } else {
                lines[0] = s.select;
                for (int i = 0; i < 3; ++i) lines[i + 1] = sel[c - 1][i];
            }
        } else {
            static const int later[6][4] = {{1, 3, 4, 5}, {1, 2, 3, 6}, {2, 3, 4, 5},
                                            {1, 2, 3, 7}, {1, 2, 4, 6}, {1, 2, 5, 6}};
            if (s.monoset < c || c >= 10) {
                s.mono_selection = 0;
                end_monoclinic_test();
                return;
            }
            for (int i = 0; i < 4; ++i) lines[i] = later[c - 4][i];
            kalvor_both(" Selected base lines=" + fio::fmt_i(lines[0], 3) + fio::fmt_i(lines[1], 3) + fio::fmt_i(lines[2], 3) +
                 fio::fmt_i(lines[3], 3));
        }
        ++s.mono_selection;
        if (*std::max_element(lines, lines + 4) <= s.n) monoclinic_general_selection(lines);
        if (s.monogam != 0) return;
    }
}

void monoclinic_zone_test() {
    auto& s = kalvor_module();
    const float saved_cem = s.cem;
    const float saved_min = s.work_min;
    if (s.cem < 100.0f) {
        s.cem = 100.0f;
        s.work_min = static_cast<float>(s.lambda * s.lambda / 40000.0);
    }
    if (s.n < 6) {
        s.cem = saved_cem;
        s.work_min = saved_min;
        return;
    }
    const double t4 = tol_of(qv(4)), t5 = tol_of(qv(5)), t6 = tol_of(qv(6));
    struct zone {
        double x, y, w;
    };
    std::vector<zone> zones;
    auto precedes = [](const zone& a, const zone& b) {
        if (a.w != b.w) return a.w < b.w;
        if (a.x != b.x) return a.x > b.x;
        return a.y > b.y;
    };
    auto reproduced = [&](double a, double c, double d, double q, double t, int hm, int lm, int sm) {
        int h = 0, l = 0, more = 1;
        for (;;) {
            next_zone_index_pair(hm, lm, sm, 2, more, h, l);
            if (more == 0) return false;
            if (std::fabs(a * h * h + c * l * l + d * h * l - q) <= t) return true;
        }
    };
    int h[3], l[3];
    int mo1 = 1;
    h[0] = l[0] = 0;
    for (;;) {
        next_zone_index_pair(2, 2, 4, 2, mo1, h[0], l[0]);
        if (mo1 == 0) break;
        if (std::abs(h[0]) < l[0]) continue;
        int mo2 = 1;
        h[1] = l[1] = 0;
        for (;;) {
            next_zone_index_pair(2, 2, 4, 2, mo2, h[1], l[1]);
            if (mo2 == 0) break;
            if (h[1] == h[0] && l[1] == l[0]) continue;
            int mo3 = 1;
            h[2] = l[2] = 0;
            for (;;) {
                next_zone_index_pair(2, 2, 4, 2, mo3, h[2], l[2]);
                if (mo3 == 0) break;
                if ((h[2] == h[0] && l[2] == l[0]) || (h[2] == h[1] && l[2] == l[1])) continue;
                const double q[3] = {qv(1), qv(2), qv(3)};
                double a, c, d;
                if (!solve_zone(h, l, q, a, c, d)) continue;
                if (a <= 0.0 || c <= 0.0 || (d < 0.0 && std::fabs(d) > s.d2p)) continue;
                if (d <= s.d2p) d = 0.0;
                if (!reproduced(a, c, d, qv(4), t4, 4, 4, 6)) continue;
                if (!reproduced(a, c, d, qv(5), t5, 4, 4, 6)) continue;
                if (!reproduced(a, c, d, qv(6), t6, 5, 5, 6)) continue;
                const zone z{std::max(a, c), std::min(a, c), d};
                bool dup = false;
                for (const auto& o : zones)
                    if (o.x == z.x && o.y == z.y && o.w == z.w) dup = true;
                if (dup) continue;
                auto it = std::find_if(zones.begin(), zones.end(), [&](const zone& o) { return precedes(z, o); });
                zones.insert(it, z);
                if (zones.size() > 25) zones.resize(25);
            }
        }
    }
    auto try_cell = [&](double p1, double p2, double p3, double p4, bool counted) {
        if (!monoclinic_cell_acceptable(p1, p2, p3, p4, s.work_min, s.cem)) return;
        const int kk = count_indexed_lines_monoclinic(p1, p2, p3, p4);
        if (kk < s.iq) return;
        if (counted || s.list != 0) ++s.table_monozone;
        queue_monoclinic_cell(kk, p1, p2, p3, p4);
    };
    for (const zone& z : zones) {
        const int i1 = first_line_outside_zone(z.x, z.y, z.w, 7);
        if (i1 == 0) continue;
        const int i2 = first_line_outside_zone(z.x, z.y, z.w, i1 + 1);
        bool path_a = false;
        int i3 = 0;
        if (i2 == 0) {
            if (z.w >= s.d1p)
                path_a = true;
            else
                continue;
        } else {
            i3 = first_line_outside_zone(z.x, z.y, z.w, i2 + 1);
            if (i3 == 0) continue;
            path_a = z.w > s.d1p;
        }
        if (path_a) {
            const double p1 = z.x, p3 = z.y, p4 = z.w;
            for (int ll = 0; ll <= 4; ++ll)
                for (int hh = 0; hh <= 4 && hh + ll <= 6; ++hh) {
                    const double p2 = qv(i1) - hh * hh * p1 - ll * ll * p3 - hh * ll * p4;
                    if (p2 >= p1) try_cell(p1, p2, p3, p4, false);
                }
            continue;
        }
        const int pair_lines[3][2] = {{i1, i2}, {i1, i3}, {i2, i3}};
        // Path B: the zone is hk0.
        {
            const double p1 = z.x, p2 = z.y;
            int ha = 0, ka = 0, ma = 1;
            bool first_a = true;
            for (;;) {
                if (!first_a) {
                    next_zone_index_pair(4, 4, 6, 2, ma, ha, ka);
                    if (ma == 0) break;
                }
                first_a = false;
                int hb = 0, kb = 0, mb = 1;
                bool first_b = true;
                for (;;) {
                    if (!first_b) {
                        next_zone_index_pair(4, 4, 6, 2, mb, hb, kb);
                        if (mb == 0) break;
                    }
                    first_b = false;
                    if (!(hb > ha)) continue;
                    for (int pr = 0; pr < 3; ++pr) {
                        const double r1 = qv(pair_lines[pr][0]) - ha * ha * p1 - ka * ka * p2;
                        const double r2 = qv(pair_lines[pr][1]) - hb * hb * p1 - kb * kb * p2;
                        const double p3 = (r1 * hb - r2 * ha) / (hb - ha);
                        const double p4 = (r2 - r1) / (hb - ha);
                        try_cell(p1, p2, p3, p4, pr < 2);
                    }
                }
            }
        }
        // Path C: the zone is 0kl.
        {
            const double p2 = z.x, p3 = z.y;
            int ha = 0, ka = 0, la = 0, ma = 1;
            for (;;) {
                next_index_triple(1, 4, 4, 6, 2, ma, ha, ka, la);
                if (ma == 0) break;
                int hb = 0, kb = 0, lb = 0, mb = 1;
                for (;;) {
                    next_index_triple(1, 4, 4, 6, 2, mb, hb, kb, lb);
                    if (mb == 0) break;
                    const double delta = static_cast<double>(lb * hb * ha * ha - la * ha * hb * hb);
                    if (std::fabs(delta) <= 0.00001) continue;
                    for (int pr = 0; pr < 3; ++pr) {
                        const double r1 = qv(pair_lines[pr][0]) - ka * ka * p2 - la * la * p3;
                        const double r2 = qv(pair_lines[pr][1]) - kb * kb * p2 - lb * lb * p3;
                        const double p1 = (hb * lb * r1 - ha * la * r2) / delta;
                        const double p4 = (ha * ha * r2 - hb * hb * r1) / delta;
                        try_cell(p1, p2, p3, p4, false);
                    }
                }
            }
        }
    }
    s.cem = saved_cem;
    s.work_min = saved_min;
}

// ---------------------------------------------------------------------------
// Triclinic
// ---------------------------------------------------------------------------

namespace {

const int tri_table[13][3] = {{0, 0, 0},  {0, 1, 0},  {0, 0, 1},  {1, 1, 0},  {1, -1, 0}, {0, 1, 1}, {0, 1, -1},
                              {1, 0, 1},  {1, 0, -1}, {1, 1, 1},  {-1, 1, 1}, {1, -1, 1}, {1, 1, -1}};
const int tri_sets[9][6] = {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 7}, {1, 2, 3, 4, 5, 8},
                            {1, 2, 3, 4, 6, 7}, {1, 2, 3, 4, 6, 8}, {1, 2, 3, 5, 6, 8},
                            {1, 2, 3, 5, 6, 7}, {1, 2, 3, 4, 5, 9}, {1, 2, 3, 5, 7, 8}};

/// Next assignment of rows to base lines 2..6; false when none is left.
bool next_assignment(std::array<int, 7>& r) {
    if (r[2] == 0) {
        r = {0, 0, 1, 2, 3, 4, 5};
        return true;
    }
    for (;;) {
        int pos = 6;
        for (;;) {
            if (pos == 2) {
                r[2] += 2;
                if (r[2] > 7) return false;
                r[3] = r[4] = r[5] = r[6] = 1;
                break;
            }
            if (++r[static_cast<std::size_t>(pos)] <= 12) {
                for (int p = pos + 1; p <= 6; ++p) r[static_cast<std::size_t>(p)] = 1;
                break;
            }
            --pos;
        }
        bool distinct = true;
        for (int i = 2; i <= 6 && distinct; ++i)
            for (int j = 2; j < i; ++j)
                if (r[static_cast<std::size_t>(i)] == r[static_cast<std::size_t>(j)]) distinct = false;
        if (distinct) return true;
    }
}

void base_rhs(const std::array<int, 7>& r, int set, std::array<double, 5>& rhs) {
    const double p1 = qv(1);
    for (int j = 2; j <= 6; ++j) {
        const int* t = tri_table[r[static_cast<std::size_t>(j)]];
        rhs[static_cast<std::size_t>(j - 2)] = qv(tri_sets[set][j - 1]) - t[0] * t[0] * p1;
    }
}

}  // namespace

void triclinic_base_line_test() {
    auto& s = kalvor_module();
    if (s.tri_rows[2] == 99) return;
    for (;;) {
        if (!s.tri_under_way) {
            if (!next_assignment(s.tri_rows)) {
                s.tri_rows[2] = 99;
                s.tri_under_way = false;
                s.tri_complete = false;
                return;
            }
            // k² P2 + l² P3 + hk P5 + hl P4 + kl P6 = Q_j - h² P1
            std::array<double, 36> a{};
            for (int j = 2; j <= 6; ++j) {
                const int* t = tri_table[s.tri_rows[static_cast<std::size_t>(j)]];
                const int row = j - 2;
                const double f[5] = {static_cast<double>(t[1] * t[1]), static_cast<double>(t[2] * t[2]),
                                     static_cast<double>(t[0] * t[1]), static_cast<double>(t[0] * t[2]),
                                     static_cast<double>(t[1] * t[2])};
                for (int c = 0; c < 5; ++c) a[static_cast<std::size_t>(row + 6 * c)] = f[c];
            }
            std::array<double, 5> rhs{};
            base_rhs(s.tri_rows, 0, rhs);
            if (!solve_five_equations(a, rhs)) continue;
            s.tri_inverse = a;
            s.tri_set_counter = 0;
            s.tri_under_way = true;
            s.tri_rhs = rhs;  // the solution of set S0
        } else {
            ++s.tri_set_counter;
            if (s.tri_set_counter > 8) {
                s.tri_under_way = false;
                continue;
            }
            if (tri_sets[s.tri_set_counter][5] > s.n) continue;
            std::array<double, 5> rhs{};
            base_rhs(s.tri_rows, s.tri_set_counter, rhs);
            for (int i = 0; i < 5; ++i) {
                double v = 0.0;
                for (int j = 0; j < 5; ++j) v += s.tri_inverse[static_cast<std::size_t>(i + 6 * j)] * rhs[static_cast<std::size_t>(j)];
                s.tri_rhs[static_cast<std::size_t>(i)] = v;
            }
        }
        std::array<double, 7> p{};
        p[1] = qv(1);
        p[2] = s.tri_rhs[0];
        p[3] = s.tri_rhs[1];
        p[5] = s.tri_rhs[2];
        p[4] = s.tri_rhs[3];
        p[6] = s.tri_rhs[4];
        if (try_triclinic(p, true, false)) {
            s.tri_complete = true;
            return;
        }
    }
}

void triclinic_zone_test() {
    auto& s = kalvor_module();
    s.tight = {s.v_max, 0.0f, 0};
    kalvor_both(" Triclinic dominant zone test ");
    if (s.n < 6) return;
    struct zone {
        double x, y, w, v;
    };
    std::vector<zone> zones;
    auto precedes = [](const zone& a, const zone& b) {
        if (a.v != b.v) return a.v > b.v;
        if (a.x != b.x) return a.x > b.x;
        return a.y > b.y;
    };
    int h[3], l[3];
    int m1 = 1;
    h[0] = l[0] = 0;
    for (;;) {
        next_zone_index_pair(2, 2, 2, 2, m1, h[0], l[0]);
        if (m1 == 0) break;
        if (l[0] > std::abs(h[0])) continue;
        int m2 = 1;
        h[1] = l[1] = 0;
        for (;;) {
            next_zone_index_pair(2, 2, 3, 2, m2, h[1], l[1]);
            if (m2 == 0) break;
            if (h[1] == h[0] && l[1] == l[0]) continue;
            int m3 = 1;
            h[2] = l[2] = 0;
            for (;;) {
                next_zone_index_pair(2, 2, 3, 2, m3, h[2], l[2]);
                if (m3 == 0) break;
                if (h[2] == h[1] && l[2] == l[1]) continue;
                const double q[3] = {qv(1), qv(2), qv(3)};
                double a, c, d;
                if (!solve_zone(h, l, q, a, c, d)) continue;
                if (a <= 0.0 || c <= 0.0) continue;
                if (std::fabs(d) <= s.d1p) d = 0.0;
                const zone z{std::max(a, c), std::min(a, c), d, 4.0 * std::max(a, c) * std::min(a, c) - d * d};
                bool dup = false;
                for (const auto& o : zones)
                    if (o.v == z.v && o.x == z.x && o.y == z.y) dup = true;
                if (dup) continue;
                auto it = std::find_if(zones.begin(), zones.end(), [&](const zone& o) { return precedes(z, o); });
                zones.insert(it, z);
                if (zones.size() > 25) zones.resize(25);
            }
        }
    }
    for (const zone& z : zones) {
        std::array<double, 7> p{};
        p[1] = z.x;
        p[2] = z.y;
        p[5] = z.w;
        const int i1 = first_line_outside_zone(p[1], p[2], p[5], 4);
        if (i1 == 0) continue;
        const int i2 = first_line_outside_zone(p[1], p[2], p[5], i1 + 1);
        if (i2 == 0) continue;
        const int i3 = first_line_outside_zone(p[1], p[2], p[5], i2 + 1);
        if (i3 == 0) continue;
        const int lines[3] = {i1, i2, i3};
        bool give_up = false;
        int ha = 0, ka = 0, la = 0, ma = 0;
        for (;;) {
            next_signed_index_triple(2, 2, 1, 0, 6, ma, ha, ka, la);
            if (ma == 0 || give_up) break;
            int hb = 0, kb = 0, lb = 0, mb = 0;
            for (;;) {
                next_signed_index_triple(2, 2, 1, 0, 6, mb, hb, kb, lb);
                if (mb == 0 || give_up) break;
                if (hb == ha && kb == ka) continue;
                int hc = 0, kc = 0, lc = 0, mc = 0;
                for (;;) {
                    next_signed_index_triple(2, 2, 1, 0, 9, mc, hc, kc, lc);
                    if (mc == 0 || give_up) break;
                    if ((hc == ha && kc == ka) || (hc == hb && kc == kb)) continue;
                    const int hh[3] = {ha, hb, hc}, kk[3] = {ka, kb, kc};
                    double r[3];
                    for (int n = 0; n < 3; ++n)
                        r[n] = qv(lines[n]) - p[1] * hh[n] * hh[n] - p[2] * kk[n] * kk[n] - p[5] * hh[n] * kk[n];
                    int kind = 0;
                    std::array<double, 7> t = p;
                    if (ha == 0 && hb == 0 && hc == 0) {
                        if (!(kb > ka)) continue;
                        t[6] = (r[1] - r[0]) / (kb - ka);
                        t[3] = (kb * r[0] - ka * r[1]) / (kb - ka);
                        kind = 1;
                    } else if (ka == 0 && kb == 0 && kc == 0) {
                        if (!(hb > ha)) continue;
                        t[4] = (r[1] - r[0]) / (hb - ha);
                        t[3] = (hb * r[0] - ha * r[1]) / (hb - ha);
                        kind = 2;
                    } else {
                        // r_n = P3 + P4 h_n + P6 k_n
                        const double det = det3d(1, ha, ka, 1, hb, kb, 1, hc, kc);
                        if (det == 0.0) continue;
                        t[3] = det3d(r[0], ha, ka, r[1], hb, kb, r[2], hc, kc) / det;
                        t[4] = det3d(1, r[0], ka, 1, r[1], kb, 1, r[2], kc) / det;
                        t[6] = det3d(1, ha, r[0], 1, hb, r[1], 1, hc, r[2]) / det;
                        if (t[3] < 0.0) continue;
                    }
                    if (kind == 0) {
                        try_triclinic(t, true, false);
                        continue;
                    }
                    // The first line from i3 on that the partial form cannot reproduce.
                    int u = 0;
                    for (int i = i3; i <= s.n && u == 0; ++i) {
                        bool ok = false;
                        int h = 0, k = 0, l = 0, mo = 0;
                        // from (1,0,0): start mode 1
                        for (;;) {
                            next_signed_index_triple(3, 3, 1, 1, 10, mo, h, k, l);
                            if (mo == 0) break;
                            if (kind == 1 && h * l != 0) continue;
                            if (kind == 2 && k * l != 0) continue;
                            const double x = t[1] * h * h + t[2] * k * k + t[3] * l * l + t[5] * h * k +
                                             (kind == 2 ? t[4] * h * l : 0.0) + (kind == 1 ? t[6] * k * l : 0.0);
                            if (std::fabs(qv(i) - x) <= tol_of(x)) {
                                ok = true;
                                break;
                            }
                        }
                        if (!ok) u = i;
                    }
                    if (u == 0) {
                        give_up = true;
                        break;
                    }
                    int h = 0, k = 0, l = 0, mo = 0;
                    for (;;) {
                        next_signed_index_triple(3, 3, 1, 1, 9, mo, h, k, l);
                        if (mo == 0) break;
                        std::array<double, 7> v = t;
                        if (kind == 1) {
                            if (h * l == 0) continue;
                            v[4] = (qv(u) - v[1] * h * h - v[2] * k * k - v[3] * l * l - v[5] * h * k - v[6] * k * l) /
                                   (h * l);
                        } else {
                            if (k * l == 0) continue;
                            v[6] = (qv(u) - v[1] * h * h - v[2] * k * k - v[3] * l * l - v[5] * h * k - v[4] * h * l) /
                                   (k * l);
                        }
                        try_triclinic(v, true, false);
                    }
                }
            }
        }
    }
}

void triclinic_method_2008() {
    auto& s = kalvor_module();
    if (s.queue_count > 5) {
        for (int i = 6; i <= s.queue_count; ++i) s.queue[static_cast<std::size_t>(i)] = trial_cell_entry{};
        s.queue_count = 5;
    }
    s.tight = {s.v_max, 0.0f, 0};
    s.system = 6;
    kalvor_both(" New method 2008 ");
    if (s.n < 6) return;
    struct base_set {
        int p[3];
        int u[3];
    };
    const base_set sets[2] = {{{1, 2, 3}, {4, 5, 6}}, {{1, 2, 4}, {3, 5, 6}}};
    // The index triples of the three lines, generated once.
    auto triples = [](int hm, int sm) {
        std::vector<std::array<int, 3>> v;
        int h = 0, k = 0, l = 0, mo = 0;
        for (;;) {
            next_signed_index_triple(hm, hm, hm, 1, sm, mo, h, k, l);
            if (mo == 0) break;
            v.push_back({h, k, l});
        }
        return v;
    };
    const auto t1 = triples(2, 9), t2 = triples(3, 12), t3 = triples(4, 16);
    for (const auto& bs : sets) {
        std::array<double, 7> p{};
        p[1] = qv(bs.p[0]);
        p[2] = qv(bs.p[1]);
        p[3] = qv(bs.p[2]);
        for (const auto& a : t1) {
            if (a[2] > 2) continue;
            const double ra = qv(bs.u[0]) - a[0] * a[0] * p[1] - a[1] * a[1] * p[2] - a[2] * a[2] * p[3];
            for (const auto& b : t2) {
                const double rb = qv(bs.u[1]) - b[0] * b[0] * p[1] - b[1] * b[1] * p[2] - b[2] * b[2] * p[3];
                for (const auto& c : t3) {
                    const double rc = qv(bs.u[2]) - c[0] * c[0] * p[1] - c[1] * c[1] * p[2] - c[2] * c[2] * p[3];
                    // r = hk P5 + hl P4 + kl P6
                    const long long det = det3(a[0] * a[1], a[0] * a[2], a[1] * a[2], b[0] * b[1], b[0] * b[2],
                                               b[1] * b[2], c[0] * c[1], c[0] * c[2], c[1] * c[2]);
                    if (det == 0) continue;
                    const double dd = static_cast<double>(det);
                    const double p5 = det3d(ra, a[0] * a[2], a[1] * a[2], rb, b[0] * b[2], b[1] * b[2], rc, c[0] * c[2],
                                            c[1] * c[2]) / dd;
                    if (p5 < 0.0) continue;
                    const double p4 = det3d(a[0] * a[1], ra, a[1] * a[2], b[0] * b[1], rb, b[1] * b[2], c[0] * c[1], rc,
                                            c[1] * c[2]) / dd;
                    if (p4 < 0.0) continue;
                    const double p6 = det3d(a[0] * a[1], a[0] * a[2], ra, b[0] * b[1], b[0] * b[2], rb, c[0] * c[1],
                                            c[0] * c[2], rc) / dd;
                    if (p6 < 0.0) continue;
                    std::array<double, 7> v = p;
                    v[5] = p5;
                    v[4] = p4;
                    v[6] = p6;
                    try_triclinic(v, false, true);
                }
            }
        }
    }
}

}  // namespace zarn
