// Reflection enumeration, line indexing and the least-squares algebra of the
// indexing core's cell refinement.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "crystal/unit_cell.h"
#include "pattern/cell_refinement.h"

namespace zarn {

namespace {
}

double two_theta_of_q(double q) {
    if (q <= 0.0) return 0.0;
    if (q >= 1.0) return 180.0;
    return 114.59156 * std::atan(std::sqrt(q / (1.0 - q)));
}

int parameter_count(int system) {
    switch (system) {
        case 1:
            return 1;
        case 2:
        case 4:
            return 2;
        case 3:
            return 3;
        case 5:
            return 4;
        case 6:
            return 6;
        default:
            return 0;
    }
}

void index_functions(int system, int h, int k, int l, std::array<double, 6>& f) {
    f.fill(0.0);
    switch (system) {
        case 1:
            f[0] = h * h + k * k + l * l;
            break;
        case 2:
            f[0] = h * h + k * k;
            f[1] = l * l;
            break;
        case 4:
            f[0] = h * h + h * k + k * k;
            f[1] = l * l;
            break;
        default:
            f[0] = h * h;
            f[1] = k * k;
            f[2] = l * l;
            f[3] = h * l;
            f[4] = h * k;
            f[5] = k * l;
            break;
    }
}

double quadratic_form_value(const coefficients& p, int system, int h, int k, int l) {
    switch (system) {
        case 1:
            return p[1] * static_cast<double>(h * h + k * k + l * l);
        case 2:
            return p[1] * static_cast<double>(h * h + k * k) + p[2] * static_cast<double>(l * l);
        case 3:
            return p[1] * static_cast<double>(h * h) + p[2] * static_cast<double>(k * k) +
                   p[3] * static_cast<double>(l * l);
        case 4:
            return p[1] * static_cast<double>(h * h + h * k + k * k) + p[2] * static_cast<double>(l * l);
        case 5:
            return p[1] * static_cast<double>(h * h) + p[2] * static_cast<double>(k * k) +
                   p[3] * static_cast<double>(l * l) + p[4] * static_cast<double>(h * l);
        case 6:
            return p[1] * static_cast<double>(h * h) + p[2] * static_cast<double>(k * k) +
                   p[3] * static_cast<double>(l * l) + p[4] * static_cast<double>(h * l) +
                   p[5] * static_cast<double>(h * k) + p[6] * static_cast<double>(k * l);
        default:
            return 0.0;
    }
}

void next_reflection(const coefficients& p, int system, int hmax, int kmax, int lmax, int& h, int& k, int& l,
                     double& q, int& more) {
    more = 1;
    switch (system) {
        case 1:
            if (h < hmax) {
                ++h;
            } else if (k < kmax) {
                ++k;
                h = k;
            } else if (l < lmax) {
                ++l;
                h = k = l;
            } else {
                more = 0;
            }
            break;
        case 2:
        case 4:
            if (h < hmax) {
                ++h;
            } else if (k < kmax) {
                ++k;
                h = k;
            } else if (l < lmax) {
                ++l;
                h = k = 0;
            } else {
                more = 0;
            }
            break;
        case 3:
            if (h < hmax) {
                ++h;
            } else if (k < kmax) {
                ++k;
                h = 0;
            } else if (l < lmax) {
                ++l;
                h = k = 0;
            } else {
                more = 0;
            }
            break;
        case 5:
            if (h * l > 0) {
                h = -h;
            } else {
                const int m = std::abs(h);
                if (m < hmax) {
                    h = m + 1;
                } else if (k < kmax) {
                    ++k;
                    h = 0;
                } else if (l < lmax) {
                    ++l;
                    h = k = 0;
                } else {
                    more = 0;
                }
            }
            break;
        case 6:
            if (h > 0 && !(k == 0 && l == 0)) {
                h = -h;
            } else {
                const int m = std::abs(h);
                if (m < hmax) {
                    h = m + 1;
                } else {
                    h = 0;
                    if (k > 0 && l > 0) {
                        k = -k;
                    } else if (std::abs(k) < kmax) {
                        k = std::abs(k) + 1;
                    } else if (l < lmax) {
                        k = 0;
                        ++l;
                    } else {
                        more = 0;
                    }
                }
            }
            break;
        default:
            more = 0;
            break;
    }
    if (more == 1) q = quadratic_form_value(p, system, h, k, l);
}

bool lattice_allows(int h, int k, int l, int centring) {
    auto even = [](int v) { return v % 2 == 0; };
    switch (centring) {
        case 2:
            return even(h + k + l);
        case 3:
            return even(h + k) && even(k + l) && even(h + l);
        case 4:
            return even(k + l);
        case 5:
            return even(h + l);
        case 6:
            return even(h + k);
        case 7:
            return (-h + k + l) % 3 == 0 || (h - k + l) % 3 == 0;
        default:
            return true;
    }
}

bool equivalent_triples(int system, int h, int k, int l, int h2, int k2, int l2) {
    switch (system) {
        case 1:
            return h * h + k * k + l * l == h2 * h2 + k2 * k2 + l2 * l2;
        case 2:
            return h * h + k * k == h2 * h2 + k2 * k2 && l * l == l2 * l2;
        case 3:
            return h * h == h2 * h2 && k * k == k2 * k2 && l * l == l2 * l2;
        case 4:
            return h * h + h * k + k * k == h2 * h2 + h2 * k2 + k2 * k2 && l * l == l2 * l2;
        case 5:
            return h * l == h2 * l2 && h * h == h2 * h2 && k * k == k2 * k2 && l * l == l2 * l2;
        case 6:
            return h * k == h2 * k2 && k * l == k2 * l2 && h * l == h2 * l2 && h * h == h2 * h2 &&
                   k * k == k2 * k2 && l * l == l2 * l2;
        default:
            return false;
    }
}

void cell_to_coefficients(const std::array<double, 7>& s, int system, double lambda, coefficients& p) {
    const double v = lambda * lambda / 4.0;
    p.fill(0.0);
    auto inv2 = [](double x) { return x != 0.0 ? 1.0 / (x * x) : 0.0; };
    switch (system) {
        case 1:
            p[1] = v * inv2(s[1]);
            break;
        case 2:
            p[1] = v * inv2(s[1]);
            p[2] = v * inv2(s[2]);
            break;
        case 3:
            p[1] = v * inv2(s[1]);
            p[2] = v * inv2(s[2]);
            p[3] = v * inv2(s[3]);
            break;
        case 4: {
            const double t = s[1] != 0.0 ? 2.0 / (s[1] * 1.7320508) : 0.0;
            p[1] = v * t * t;
            p[2] = v * inv2(s[2]);
            break;
        }
        case 5: {
            const double b = s[4] * DEG_TO_RAD;
            const double sb = std::sin(b);
            p[1] = v * inv2(s[1] * sb);
            p[2] = v * inv2(s[2]);
            p[3] = v * inv2(s[3] * sb);
            const double den = s[1] * s[3] * sb * sb;
            p[4] = den != 0.0 ? -2.0 * v * std::cos(b) / den : 0.0;
            break;
        }
        case 6: {
            const double a = s[1], b = s[2], c = s[3];
            const double al = s[4] * DEG_TO_RAD, be = s[5] * DEG_TO_RAD, ga = s[6] * DEG_TO_RAD;
            const double ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga);
            const double sa = std::sin(al), sb = std::sin(be), sg = std::sin(ga);
            const double root = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
            const double w = a * b * c * std::sqrt(std::max(root, 0.0));
            if (w <= 0.0 || sa == 0.0 || sb == 0.0 || sg == 0.0) break;
            const double as = b * c * sa / w, bs = a * c * sb / w, cs = a * b * sg / w;
            const double cas = (cb * cg - ca) / (sb * sg);
            const double cbs = (ca * cg - cb) / (sa * sg);
            const double cgs = (ca * cb - cg) / (sa * sb);
            p[1] = v * as * as;
            p[2] = v * bs * bs;
            p[3] = v * cs * cs;
            p[4] = 2.0 * v * as * cs * cbs;
            p[5] = 2.0 * v * as * bs * cgs;
            p[6] = 2.0 * v * bs * cs * cas;
            break;
        }
        default:
            break;
    }
}

bool gauss_jordan_full_pivot(std::array<std::array<double, 6>, 6>& a, int n, std::array<double, 6>& r) {
    // Gauss-Jordan elimination with full pivoting (a later candidate replaces
    // the current choice only when strictly larger). A matrix without a
    // nonzero pivot left is reported as singular instead of divided by.
    std::array<int, 6> indxc{}, indxr{}, ipiv{};
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        int irow = -1, icol = -1;
        for (int j = 0; j < n; ++j) {
            if (ipiv[j] == 1) continue;
            for (int k = 0; k < n; ++k) {
                if (ipiv[k] != 0) continue;
                if (std::fabs(a[j][k]) > big) {
                    big = std::fabs(a[j][k]);
                    irow = j;
                    icol = k;
                }
            }
        }
        if (icol < 0 || big == 0.0 || !std::isfinite(big)) return false;
        ++ipiv[icol];
        if (irow != icol) {
            std::swap(a[irow], a[icol]);
            std::swap(r[irow], r[icol]);
        }
        indxr[i] = irow;
        indxc[i] = icol;
        const double pivinv = 1.0 / a[icol][icol];
        a[icol][icol] = 1.0;
        for (int l = 0; l < n; ++l) a[icol][l] *= pivinv;
        r[icol] *= pivinv;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == icol) continue;
            const double dum = a[ll][icol];
            a[ll][icol] = 0.0;
            for (int l = 0; l < n; ++l) a[ll][l] -= a[icol][l] * dum;
            r[ll] -= r[icol] * dum;
        }
    }
    for (int l = n - 1; l >= 0; --l) {
        if (indxr[l] != indxc[l])
            for (int k = 0; k < n; ++k) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    }
    return true;
}

void coefficients_to_cell(const coefficients& p, double lambda, int system, std::array<double, 6>& cell) {
    cell.fill(0.0);
    auto edge = [&](double q) { return q > 0.0 ? lambda / (2.0 * std::sqrt(q)) : 0.0; };
    switch (system) {
        case 1:
            cell[0] = edge(p[1]);
            break;
        case 2:
            cell[0] = edge(p[1]);
            cell[2] = edge(p[2]);
            break;
        case 3:
            cell[0] = edge(p[1]);
            cell[1] = edge(p[2]);
            cell[2] = edge(p[3]);
            break;
        case 4:
            cell[0] = p[1] > 0.0 ? lambda / std::sqrt(3.0 * p[1]) : 0.0;
            cell[2] = edge(p[2]);
            break;
        case 5: {
            if (p[1] <= 0.0 || p[3] <= 0.0) break;
            const double cbs = p[4] / (2.0 * std::sqrt(p[1] * p[3]));
            const double sbs = std::sqrt(std::max(0.0, 1.0 - cbs * cbs));
            // The signed cosine is tested: a negative one also gives 90 degrees.
            cell[4] = cbs < 0.0005 ? 1.570796 : 3.141593 - std::atan(sbs / cbs);
            if (sbs > 0.0) {
                cell[0] = lambda / (2.0 * sbs * std::sqrt(p[1]));
                cell[1] = edge(p[2]);
                cell[2] = lambda / (2.0 * sbs * std::sqrt(p[3]));
            }
            break;
        }
        case 6: {
            if (p[1] <= 0.0 || p[2] <= 0.0 || p[3] <= 0.0) break;
            const double cbs = p[4] / (2.0 * std::sqrt(p[1] * p[3]));
            const double cgs = p[5] / (2.0 * std::sqrt(p[1] * p[2]));
            const double cas = p[6] / (2.0 * std::sqrt(p[2] * p[3]));
            const double sas = std::sqrt(std::max(0.0, 1.0 - cas * cas));
            const double sbs = std::sqrt(std::max(0.0, 1.0 - cbs * cbs));
            const double sgs = std::sqrt(std::max(0.0, 1.0 - cgs * cgs));
            if (sas == 0.0 || sbs == 0.0 || sgs == 0.0) break;
            const double ca = (cbs * cgs - cas) / (sbs * sgs);
            const double cb = (cas * cgs - cbs) / (sas * sgs);
            const double cg = (cas * cbs - cgs) / (sas * sbs);
            auto angle = [](double c) {
                if (std::fabs(c) < 0.0005) return 1.570796;
                return std::atan(std::sqrt(std::max(0.0, 1.0 - c * c)) / c);
            };
            cell[3] = angle(ca);
            cell[4] = angle(cb);
            cell[5] = angle(cg);
            const double as = std::sqrt(4.0 * p[1] / (lambda * lambda));
            const double bs = std::sqrt(4.0 * p[2] / (lambda * lambda));
            const double cs = std::sqrt(4.0 * p[3] / (lambda * lambda));
            const double root = 1.0 - cas * cas - cbs * cbs - cgs * cgs + 2.0 * cas * cbs * cgs;
            const double vs = as * bs * cs * std::sqrt(std::max(root, 0.0));
            if (vs <= 0.0) break;
            cell[0] = bs * cs * sas / vs;
            cell[1] = as * cs * sbs / vs;
            cell[2] = as * bs * sgs / vs;
            break;
        }
        default:
            break;
    }
}

void cell_derivatives(double a, double b, double c, double beta, std::array<std::array<double, 6>, 6>& d,
                      int system) {
    for (auto& row : d) row.fill(0.0);
    switch (system) {
        case 1:
            d[0][0] = -a * a * a / 2.0;
            break;
        case 2:
            d[0][0] = -a * a * a / 2.0;
            d[1][1] = -c * c * c / 2.0;
            break;
        case 3:
            d[0][0] = -a * a * a / 2.0;
            d[1][1] = -b * b * b / 2.0;
            d[2][2] = -c * c * c / 2.0;
            break;
        case 4:
            d[0][0] = -0.375 * a * a * a;
            d[1][1] = -c * c * c / 2.0;
            break;
        case 5: {
            const double cb = std::cos(beta), sb = std::sin(beta), s2b = std::sin(2.0 * beta);
            d[0][0] = -a * a * a / 2.0;
            d[0][2] = -a * a * c * cb * cb / 2.0;
            d[0][3] = a * a * s2b / 4.0;
            d[1][1] = -b * b * b / 2.0;
            d[2][0] = -a * c * c * cb * cb / 2.0;
            d[2][2] = -c * c * c / 2.0;
            d[2][3] = c * c * s2b / 4.0;
            d[3][0] = -a * a * c * cb / 2.0;
            d[3][2] = -a * c * c * cb / 2.0;
            d[3][3] = a * c * sb / 2.0;
            break;
        }
        default:
            break;
    }
}

void cell_parameter_jacobian(double a, double b, double c, double& alpha, double& beta, double& gamma,
                             std::array<double, 36>& m) {
    if (alpha == 0.0) alpha = 1e-5;
    if (beta == 0.0) beta = 1e-5;
    if (gamma == 0.0) gamma = 1e-5;
    const double ca = std::cos(alpha), cb = std::cos(beta), cg = std::cos(gamma);
    const double sa = std::sin(alpha), sb = std::sin(beta), sg = std::sin(gamma);
    auto set = [&](int i, int j, double v) { m[static_cast<std::size_t>(i + 6 * j)] = v; };
    // row a
    set(0, 0, -a * a * a / 2.0);
    set(0, 1, -(a * b * b / 2.0) * cg * cg);
    set(0, 2, -(a * c * c / 2.0) * cb * cb);
    set(0, 3, -(a * b * c / 2.0) * cb * cg);
    set(0, 4, -(a * a * c / 2.0) * cb);
    set(0, 5, -(a * a * b / 2.0) * cg);
    // row b
    set(1, 0, -(a * a * b / 2.0) * cg * cg);
    set(1, 1, -b * b * b / 2.0);
    set(1, 2, -(b * c * c / 2.0) * ca * ca);
    set(1, 3, -(b * b * c / 2.0) * ca);
    set(1, 4, -(a * b * c / 2.0) * ca * cg);
    set(1, 5, -(a * b * b / 2.0) * cg);
    // row c
    set(2, 0, -(a * a * c / 2.0) * cb * cb);
    set(2, 1, -(b * b * c / 2.0) * ca * ca);
    set(2, 2, -c * c * c / 2.0);
    set(2, 3, -(b * c * c / 2.0) * ca);
    set(2, 4, -(a * c * c / 2.0) * cb);
    set(2, 5, -(a * b * c / 2.0) * ca * cb);
    // row alpha
    set(3, 0, a * a * (2.0 * cb * cg - ca * (cb * cb + cg * cg)) / (2.0 * sa));
    set(3, 1, (b * b / 4.0) * std::sin(2.0 * alpha));
    set(3, 2, (c * c / 4.0) * std::sin(2.0 * alpha));
    set(3, 3, (b * c / 2.0) * sa);
    set(3, 4, (a * c / 2.0) * sa * cg);
    set(3, 5, (a * b / 2.0) * sa * cb);
    // row beta
    set(4, 0, (a * a / 4.0) * std::sin(2.0 * beta));
    set(4, 1, b * b * (2.0 * cg * ca - cb * (cg * cg + ca * ca)) / (2.0 * sb));
    set(4, 2, (c * c / 4.0) * std::sin(2.0 * beta));
    set(4, 3, (b * c / 2.0) * sb * cg);
    set(4, 4, (a * c / 2.0) * sb);
    set(4, 5, (a * b / 2.0) * sb * ca);
    // row gamma
    set(5, 0, (a * a / 4.0) * std::sin(2.0 * gamma));
    set(5, 1, (b * b / 4.0) * std::sin(2.0 * gamma));
    set(5, 2, c * c * (2.0 * ca * cb - cg * (ca * ca + cb * cb)) / (2.0 * sg));
    set(5, 3, (b * c / 2.0) * sg * cb);
    set(5, 4, (a * c / 2.0) * sg * ca);
    set(5, 5, (a * b / 2.0) * sg);
}

int first_nonblank_position(std::string_view text) {
    const std::size_t n = std::min<std::size_t>(text.size(), 80);
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] != ' ') return static_cast<int>(i) + 1;
    return 81;
}

}  // namespace zarn
