// Metric operations of the cell reduction: volume, normalisation, sorting,
// Niggli reduction, transformations, the space-diagonal search and the
// identification of the reduced form.
#include "pattern/reduced_forms.h"

#include <algorithm>
#include <cmath>

#include "crystal/unit_cell.h"

namespace zarn {

namespace {

// Metric slots
constexpr int A_ = 0, D_ = 1, B_ = 2, E_ = 3, C_ = 4, F_ = 5;

double sgn(double x) {
    return x < 0.0 ? -1.0 : 1.0;
}

}  // namespace

double cell_volume_from_metric(const metric6& g) {
    const double a = g[A_], b = g[B_], c = g[C_], d = g[D_], e = g[E_], f = g[F_];
    return std::sqrt(std::max(0.0, a * b * c + 2.0 * d * e * f - a * d * d - b * e * e - c * f * f));
}

int normalise_metric(metric6& g) {
    auto elem = [&](int slot, int s1, int s2) {
        const double root = std::sqrt(std::max(0.0, g[s1] * g[s2]));
        if (root > 0.0 && std::fabs(g[slot] / root) <= 1e-4) g[slot] = 1e-4;
        if (std::fabs(g[slot]) < 0.001) g[slot] = 0.0;
    };
    elem(D_, B_, C_);
    elem(E_, A_, C_);
    elem(F_, A_, B_);
    const double d = g[D_], e = g[E_], f = g[F_];
    if (d != 0.0 && e != 0.0 && f != 0.0 && d * e * f > 0.0) {
        g[D_] = std::fabs(d);
        g[E_] = std::fabs(e);
        g[F_] = std::fabs(f);
        return 1;
    }
    g[D_] = -std::fabs(d);
    g[E_] = -std::fabs(e);
    g[F_] = -std::fabs(f);
    return 2;
}

void sort_metric(metric6& g) {
    // Swapping two axes carries the off-diagonal terms: the term between the
    // two swapped axes stays, the other two exchange.
    auto swap_ab = [&]() {
        std::swap(g[A_], g[B_]);
        std::swap(g[D_], g[E_]);
    };
    auto swap_bc = [&]() {
        std::swap(g[B_], g[C_]);
        std::swap(g[E_], g[F_]);
    };
    for (int pass = 0; pass < 3; ++pass) {
        if (g[A_] > g[B_]) swap_ab();
        if (g[B_] > g[C_]) swap_bc();
    }
}

void reduce_metric(metric6& g, double tolerance) {
    // Niggli reduction (Krivy and Gruber) on A, B, C and xi = 2D, eta = 2E, zeta = 2F.
    double a = g[A_], b = g[B_], c = g[C_];
    double xi = 2.0 * g[D_], eta = 2.0 * g[E_], zeta = 2.0 * g[F_];
    const double eps = tolerance;
    for (int iter = 0; iter < 1000; ++iter) {
        if (a > b + eps || (std::fabs(a - b) <= eps && std::fabs(xi) > std::fabs(eta) + eps)) {
            std::swap(a, b);
            std::swap(xi, eta);
        }
        if (b > c + eps || (std::fabs(b - c) <= eps && std::fabs(eta) > std::fabs(zeta) + eps)) {
            std::swap(b, c);
            std::swap(eta, zeta);
            continue;
        }
        auto sign_of = [&](double v) { return v < -eps ? -1 : (v > eps ? 1 : 0); };
        const int l = sign_of(xi), m = sign_of(eta), n = sign_of(zeta);
        if (l * m * n == 1) {
            xi = std::fabs(xi);
            eta = std::fabs(eta);
            zeta = std::fabs(zeta);
        } else {
            xi = -std::fabs(xi);
            eta = -std::fabs(eta);
            zeta = -std::fabs(zeta);
        }
        if (std::fabs(xi) > b + eps || (std::fabs(xi - b) <= eps && 2.0 * eta < zeta - eps) ||
            (std::fabs(xi + b) <= eps && zeta < -eps)) {
            const double s = sgn(xi);
            c = b + c - xi * s;
            eta = eta - zeta * s;
            xi = xi - 2.0 * b * s;
            continue;
        }
        if (std::fabs(eta) > a + eps || (std::fabs(eta - a) <= eps && 2.0 * xi < zeta - eps) ||
            (std::fabs(eta + a) <= eps && zeta < -eps)) {
            const double s = sgn(eta);
            c = a + c - eta * s;
            xi = xi - zeta * s;
            eta = eta - 2.0 * a * s;
            continue;
        }
        if (std::fabs(zeta) > a + eps || (std::fabs(zeta - a) <= eps && 2.0 * xi < eta - eps) ||
            (std::fabs(zeta + a) <= eps && eta < -eps)) {
            const double s = sgn(zeta);
            b = a + b - zeta * s;
            xi = xi - eta * s;
            zeta = zeta - 2.0 * a * s;
            continue;
        }
        const double sum = xi + eta + zeta + a + b;
        if (sum < -eps || (std::fabs(sum) <= eps && 2.0 * (a + eta) + zeta > eps)) {
            c = a + b + c + xi + eta + zeta;
            xi = 2.0 * b + xi + zeta;
            eta = 2.0 * a + eta + zeta;
            continue;
        }
        break;
    }
    g = {a, xi / 2.0, b, eta / 2.0, c, zeta / 2.0};
}

metric6 transform_metric(const metric6& g, const std::array<int, 9>& m) {
    const double gm[3][3] = {{g[A_], g[F_], g[E_]}, {g[F_], g[B_], g[D_]}, {g[E_], g[D_], g[C_]}};
    double r[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l) s += m[static_cast<std::size_t>(3 * i + k)] * gm[k][l] * m[static_cast<std::size_t>(3 * j + l)];
            r[i][j] = s;
        }
    return {r[0][0], r[1][2], r[1][1], r[0][2], r[2][2], r[0][1]};
}

metric6 metric_from_cell(const std::array<double, 6>& c) {
    const double ca = std::cos(c[3] * DEG_TO_RAD), cb = std::cos(c[4] * DEG_TO_RAD), cg = std::cos(c[5] * DEG_TO_RAD);
    return {c[0] * c[0], c[1] * c[2] * ca, c[1] * c[1], c[0] * c[2] * cb, c[2] * c[2], c[0] * c[1] * cg};
}

std::array<double, 6> cell_from_metric(const metric6& g, int lattice) {
    const double a = std::sqrt(std::max(0.0, g[A_])), b = std::sqrt(std::max(0.0, g[B_])),
                 c = std::sqrt(std::max(0.0, g[C_]));
    auto angle = [](double elem, double x, double y) {
        if (x <= 0.0 || y <= 0.0) return 90.0;
        const double cs = std::clamp(elem / (x * y), -1.0, 1.0);
        if (std::fabs(cs) < 1e-4) return 90.0;
        double t = std::atan(std::sqrt(1.0 - cs * cs) / cs) * RAD_TO_DEG;
        if (t < 0.0) t += 180.0;
        return t;
    };
    std::array<double, 6> cell{a, b, c, angle(g[D_], b, c), angle(g[E_], a, c), angle(g[F_], a, b)};
    auto is90 = [](double v) { return std::fabs(v - 90.0) < 1e-6; };
    auto swap_axes = [&](int i, int j) {
        // exchanging two edges exchanges the angles opposite them
        std::swap(cell[static_cast<std::size_t>(i)], cell[static_cast<std::size_t>(j)]);
        std::swap(cell[static_cast<std::size_t>(3 + i)], cell[static_cast<std::size_t>(3 + j)]);
    };
    if (lattice == 7 || lattice == 14) {
        if (!is90(cell[3]) && is90(cell[4]))
            swap_axes(0, 1);  // α to β
        else if (!is90(cell[5]) && is90(cell[4]))
            swap_axes(1, 2);  // γ to β
    } else if (lattice == 9) {
        if (std::fabs(cell[3] - 120.0) < 1.0 || std::fabs(cell[3] - 60.0) < 1.0)
            swap_axes(0, 2);
        else if (std::fabs(cell[4] - 120.0) < 1.0 || std::fabs(cell[4] - 60.0) < 1.0)
            swap_axes(1, 2);
    }
    return cell;
}

bool space_diagonal_test(const metric6& g, double t, int& type, metric6& out) {
    static const int diag[3] = {1, 2, -2};
    static const int off[7] = {0, 1, -1, 2, -2, 3, -3};
    for (int x1 : diag)
        for (int x2 : diag)
            for (int x3 : diag)
                for (int m12 : off)
                    for (int m13 : off)
                        for (int m21 : off)
                            for (int m23 : off)
                                for (int m31 : off)
                                    for (int m32 : off) {
                                        const std::array<int, 9> m{x1, m12, m13, m21, x2, m23, m31, m32, x3};
                                        const int det = x1 * (x2 * x3 - m23 * m32) - m12 * (m21 * x3 - m23 * m31) +
                                                        m13 * (m21 * m32 - x2 * m31);
                                        if (det != 1 && det != -1) continue;
                                        metric6 h = transform_metric(g, m);
                                        type = normalise_metric(h);
                                        sort_metric(h);
                                        bool ok = std::fabs(h[F_]) <= h[A_] / 2.0 + t && std::fabs(h[E_]) <= h[A_] / 2.0 + t &&
                                                  std::fabs(h[D_]) <= h[B_] / 2.0 + t;
                                        if (ok && type == 2)
                                            ok = std::fabs(h[D_]) + std::fabs(h[E_]) + std::fabs(h[F_]) <=
                                                 (h[A_] + h[B_]) / 2.0 + t;
                                        if (ok) {
                                            out = h;
                                            return true;
                                        }
                                    }
    return false;
}

int identify_reduced_form(const metric6& g, int type, double tol) {
    const double a = g[A_], b = g[B_], c = g[C_];
    const double d = g[D_], e = g[E_], f = g[F_];
    const double ad = std::fabs(d), ae = std::fabs(e), af = std::fabs(f);
    auto value = [&](const std::array<float, 5>& k) { return k[0] * a + k[1] * b + k[2] * ad + k[3] * ae + k[4] * af; };
    const bool ab = std::fabs(a - b) <= tol, bc = std::fabs(b - c) <= tol;
    // The conditions of a special form include those of more general ones
    // (D = E = F = -A/3 also meets D = E = F): of the forms that fit, the one
    // of the highest lattice symmetry is taken, the table order deciding
    // between equal symmetries.
    static const int order[15] = {0, 48, 12, 48, 48, 16, 8, 4, 16, 24, 8, 2, 8, 8, 4};
    int best = 0;
    for (const reduced_form& rf : reduced_forms) {
        if (rf.type != type) continue;
        if (rf.diagonal == 1 && !(ab && bc)) continue;
        if (rf.diagonal == 2 && !ab) continue;
        if (rf.diagonal == 3 && !bc) continue;
        if (std::fabs(d - value(rf.d)) > tol) continue;
        if (std::fabs(e - value(rf.e)) > tol) continue;
        if (std::fabs(f - value(rf.f)) > tol) continue;
        if (best == 0 || order[rf.lattice] > order[reduced_forms[static_cast<std::size_t>(best - 1)].lattice])
            best = rf.number;
    }
    return best;
}

}  // namespace zarn
