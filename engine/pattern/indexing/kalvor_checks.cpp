// The cell checks of the indexing core: a queued trial cell is indexed
// against the observed lines, refined by least squares, judged by its
// figures of merit and then discarded, stored, tested for a higher symmetry
// or refined again with all lines as a solution of the pass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/unit_cell.h"
#include "pattern/cell_refinement.h"
#include "pattern/indexing/kalvor.h"
#include "pattern/peak_util.h"

namespace zarn {

namespace {

constexpr double PI = 3.14159265358979;

/// Writes to the main listing when printing and to the condensed listing in
/// the final stage.
void staged(std::string_view line) {
    const auto& s = kalvor_module();
    if (s.printing) kalvor_printer(line);
    if (s.final_stage) kalvor_condensed(line);
}

std::string free_real(double v) {
    return fio::list_directed({static_cast<float>(v)});
}

/// One refinement of the checks.
struct check_refinement {
    bool refined = false;
    bool cell_failed = false;
    std::array<double, 6> cell{};   // a, b, c, α, β, γ (Å, degrees)
    std::array<double, 6> sigma{};  // same order
    double volume = 0.0;
    std::vector<indexed_line> lines;
    int n20c = 0, n30c = 0, nnc = 0;
    float q20 = 0.0f, q30 = 0.0f, qn = 0.0f;
};

bool record_indexed_line(std::vector<indexed_line>& list, double q, double q_obs, int h, int k, int l, int system) {
    for (auto& e : list) {
        if (e.q == static_cast<float>(q)) {
            if (!equivalent_triples(system, e.h, e.k, e.l, h, k, l)) e.single = 0;
            return false;
        }
    }
    indexed_line e;
    e.q = static_cast<float>(q);
    e.q_obs = static_cast<float>(q_obs);
    e.h = h;
    e.k = k;
    e.l = l;
    e.single = 1;
    list.push_back(e);
    return true;
}

bool equivalent_in_list(const std::vector<indexed_line>& list, double q, int h, int k, int l, int system) {
    for (const auto& e : list)
        if (e.q == static_cast<float>(q)) return equivalent_triples(system, e.h, e.k, e.l, h, k, l);
    return false;
}

void index_pass(const coefficients& p, int system, const std::vector<float>& q, bool refinement_pass,
                check_refinement& out) {
    const auto& s = kalvor_module();
    const int n = static_cast<int>(q.size()) - 1;
    out.lines.clear();
    out.n20c = out.n30c = out.nnc = 0;
    const double qn = q[static_cast<std::size_t>(n)];
    const double qmax = qn + 2.0 * s.d2p;
    auto largest = [&](double coef) {
        if (coef <= 0.0) return 0;
        int m = 0;
        while (coef * (m + 1) * (m + 1) <= qmax && m < 200) ++m;
        return m;
    };
    auto smallest_above = [&](double coef) {
        if (coef <= 0.0) return 0;
        int m = 0;
        while (coef * m * m <= qmax && m < 200) ++m;
        return m;
    };
    int hmax = largest(p[1]);
    int kmax = (system == 3 || system == 5 || system == 6) ? largest(p[2]) : hmax;
    int lmax = hmax;
    if (system == 3 || system == 5 || system == 6)
        lmax = smallest_above(p[3]);
    else if (system == 2 || system == 4)
        lmax = smallest_above(p[2]);
    if (system == 5 || system == 6) {
        // With cross terms P1 h² <= Qmax does not bound h: reflections of
        // larger |h| lie inside the range when hl (hk, kl) is negative, and
        // the lines they index would be reported unindexed. The exact bound
        // of each index is sqrt(Qmax (M⁻¹)ii) for the form matrix M.
        const double m11 = p[1], m22 = p[2], m33 = p[3];
        const double m13 = p[4] / 2.0, m12 = system == 6 ? p[5] / 2.0 : 0.0, m23 = system == 6 ? p[6] / 2.0 : 0.0;
        const double det = m11 * (m22 * m33 - m23 * m23) - m12 * (m12 * m33 - m23 * m13) + m13 * (m12 * m23 - m22 * m13);
        if (det > 0.0) {
            auto bound = [&](double cofactor) {
                const double v = qmax * cofactor / det;
                return v > 0.0 ? static_cast<int>(std::floor(std::sqrt(v))) : 0;
            };
            hmax = std::max(hmax, bound(m22 * m33 - m23 * m23));
            kmax = std::max(kmax, bound(m11 * m33 - m13 * m13));
            lmax = std::max(lmax, bound(m11 * m22 - m12 * m12) + 1);
        }
    }
    out.q20 = n >= 30 || n >= 20 ? q[20] : 0.0f;
    out.q30 = n >= 30 ? q[30] : 0.0f;
    out.qn = static_cast<float>(qn);
    int h = 0, k = 0, l = 0, more = 1;
    double qc = 0.0;
    for (;;) {
        next_reflection(p, system, hmax, kmax, lmax, h, k, l, qc, more);
        if (more == 0) break;
        if (qc > qmax) continue;
        const double t = qc < s.ssqtlp ? s.d1p : s.d2p;
        // The nearest observed line within the tolerance (the first of equal
        // distances): a reflection given to a farther line would leave an
        // exactly reproduced neighbour unindexed.
        int j = 0;
        double best = 0.0;
        for (int i = 1; i <= n; ++i) {
            const double dist = std::fabs(qc - q[static_cast<std::size_t>(i)]);
            if (dist <= t && (j == 0 || dist < best)) {
                j = i;
                best = dist;
            }
            if (q[static_cast<std::size_t>(i)] > qc + t) break;
        }
        const bool repeat = equivalent_in_list(out.lines, qc, h, k, l, system);
        if (qc <= qn && !repeat) ++out.nnc;
        if (!repeat) {
            if (out.q30 > 0.0f && qc <= out.q30) ++out.n30c;
            if (out.q20 > 0.0f && qc <= out.q20) ++out.n20c;
        }
        if (j != 0) {
            record_indexed_line(out.lines, refinement_pass ? q[static_cast<std::size_t>(j)] : qc,
                                q[static_cast<std::size_t>(j)], h, k, l, system);
            if (static_cast<int>(out.lines.size()) >= INDEXED_LINE_CAPACITY) break;
        }
    }
}

bool build_normal_equations(const std::vector<indexed_line>& list, int system,
                            std::array<std::array<double, 6>, 6>& a, std::array<double, 6>& r) {
    const int npar = parameter_count(system);
    for (auto& row : a) row.fill(0.0);
    r.fill(0.0);
    int used = 0;
    std::array<double, 6> f{};
    for (const auto& e : list) {
        if (e.single == 0) continue;
        index_functions(system, e.h, e.k, e.l, f);
        for (int i = 0; i < npar; ++i) {
            for (int j = 0; j < npar; ++j) a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] += f[static_cast<std::size_t>(i)] * f[static_cast<std::size_t>(j)];
            r[static_cast<std::size_t>(i)] += e.q * f[static_cast<std::size_t>(i)];
        }
        ++used;
    }
    static const int minimum[7] = {0, 2, 3, 4, 3, 5, 7};
    return system >= 1 && system <= 6 && used >= minimum[system];
}

/// Refinement of the checks: indexing passes and least-squares cycles, then
/// the final pass with the direct cell and its deviations.
void refine_cycles(coefficients& p, int system, const std::vector<float>& q, int& counter, check_refinement& out) {
    auto& s = kalvor_module();
    const double lambda = s.lambda;
    const int npar = parameter_count(system);
    std::array<std::array<double, 6>, 6> inverse{};
    bool solved_once = false;
    int cycles = counter;
    out.refined = false;
    out.cell_failed = false;
    while (counter != 0 && cycles > 0) {
        index_pass(p, system, q, true, out);
        std::array<std::array<double, 6>, 6> a{};
        std::array<double, 6> r{};
        if (!build_normal_equations(out.lines, system, a, r)) {
            for (auto w : {kalvor_printer, kalvor_condensed}) {
                w(" Number of eq less than number of parameters ");
                w(" May indicate a higher symmetry ");
                w(" Two almost identical parameters ? ");
                w("");
            }
            counter = 0;
            break;
        }
        if (!gauss_jordan_full_pivot(a, npar, r)) {
            counter = 0;
            break;
        }
        coefficients np{};
        for (int i = 0; i < npar; ++i) np[static_cast<std::size_t>(i + 1)] = r[static_cast<std::size_t>(i)];
        if (std::fabs(np[1] - p[1]) <= 0.001 && std::fabs(np[2] - p[2]) <= 0.001) {
            p = np;
            inverse = a;
            solved_once = true;
            --cycles;
            std::string line;
            for (int i = 1; i <= 6; ++i) line += fio::fmt_f(p[static_cast<std::size_t>(i)], 10, 6);
            staged(line);
        } else {
            counter = 0;
        }
    }
    if (!solved_once) return;
    // The final pass.
    counter = 0;
    index_pass(p, system, q, false, out);
    double ssum = 0.0;
    int nsingle = 0;
    for (const auto& e : out.lines) {
        if (e.single == 0) continue;
        const double qc = quadratic_form_value(p, system, e.h, e.k, e.l);
        ssum += (e.q_obs - qc) * (e.q_obs - qc);
        ++nsingle;
    }
    double variance = 0.0;
    if (nsingle != npar) variance = ssum / (nsingle - npar);
    if (variance < 0.0) variance = 1e-6;
    std::array<double, 6> c{};
    if (!direct_cell_from_quadratic_form(p, lambda, system, 1e9, 1e12, c)) {
        out.cell_failed = system == 6;
        if (system == 6) return;
    }
    std::array<std::array<double, 6>, 6> d{};
    if (system == 6) {
        double al = c[3], be = c[4], ga = c[5];
        std::array<double, 36> m{};
        cell_parameter_jacobian(c[0], c[1], c[2], al, be, ga, m);
        static const int coefficient_column[6] = {0, 1, 2, 4, 5, 3};
        for (int i = 0; i < 6; ++i)
            for (int l = 0; l < 6; ++l) d[static_cast<std::size_t>(i)][static_cast<std::size_t>(l)] = m[static_cast<std::size_t>(l + 6 * coefficient_column[i])];
    } else {
        cell_derivatives(c[0], c[1], c[2], c[4], d, system);
    }
    std::array<double, 6> sig{};
    const double factor = 4.0 * std::sqrt(variance) / (lambda * lambda);
    for (int l = 0; l < npar; ++l) {
        double sum = 0.0;
        for (int j = 0; j < npar; ++j)
            for (int k = 0; k < npar; ++k)
                sum += inverse[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] * d[static_cast<std::size_t>(j)][static_cast<std::size_t>(l)] * d[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)];
        sig[static_cast<std::size_t>(l)] = factor * std::sqrt(std::max(0.0, sum));
    }
    const double deg = RAD_TO_DEG;
    double a = c[0], b = c[1], cc = c[2], al = 90.0, be = 90.0, ga = 90.0, v = 0.0;
    std::array<double, 6> sg{};
    switch (system) {
        case 1:
            b = cc = a;
            v = a * a * a;
            sg = {sig[0], sig[0], sig[0], 0, 0, 0};
            break;
        case 2:
            b = a;
            cc = c[2];
            v = a * a * cc;
            sg = {sig[0], sig[0], sig[1], 0, 0, 0};
            break;
        case 4:
            b = a;
            cc = c[2];
            ga = 120.0;
            v = 0.8660254 * a * a * cc;
            sg = {sig[0], sig[0], sig[1], 0, 0, 0};
            break;
        case 3:
            v = a * b * cc;
            sg = {sig[0], sig[1], sig[2], 0, 0, 0};
            break;
        case 5:
            be = c[4] * deg;
            v = a * b * cc * std::sin(c[4]);
            sg = {sig[0], sig[1], sig[2], 0, sig[3] * deg, 0};
            break;
        case 6: {
            al = c[3] * deg;
            be = c[4] * deg;
            ga = c[5] * deg;
            const double ca = std::cos(c[3]), cb = std::cos(c[4]), cg = std::cos(c[5]);
            v = a * b * cc * std::sqrt(std::max(0.0, 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg));
            sg = {sig[0], sig[1], sig[2], sig[3] * deg, sig[4] * deg, sig[5] * deg};
            break;
        }
        default:
            break;
    }
    out.cell = {a, b, cc, al, be, ga};
    out.sigma = sg;
    out.volume = v;
    out.refined = true;
}

/// The crystal system that the cell's values show, by exact equalities.
int system_from_cell(const std::array<double, 6>& c, int system) {
    int result = system;
    if (c[3] == 90.0 && c[4] == 90.0 && c[5] == 90.0) {
        result = 3;
        if (c[0] == c[1]) result = 2;
    }
    if (c[3] == 90.0 && c[4] == 90.0 && c[5] == 120.0 && c[0] == c[1]) result = 4;
    if (c[3] == 90.0 && c[4] == 90.0 && c[5] == 90.0 && c[0] == c[1] && c[1] == c[2]) result = 1;
    if (c[3] == 90.0 && c[5] == 90.0 && c[4] != 90.0) result = 5;
    return result;
}

void result_block(const check_refinement& r, int nlines) {
    int nsingle = 0;
    for (const auto& e : r.lines) nsingle += e.single != 0 ? 1 : 0;
    staged(" " + std::string("  Number of single indexed lines =") + fio::fmt_i(nsingle, 5));
    staged(" " + std::string("  Total number of lines =") + fio::fmt_i(nlines, 5));
    staged(" " + std::string("  A =") + fio::fmt_f(r.cell[0], 10, 6) + fio::fmt_f(r.sigma[0], 10, 6) + " A  alpha =" +
           fio::fmt_f(r.cell[3], 10, 6) + fio::fmt_f(r.sigma[3], 10, 6) + " deg");
    staged(" " + std::string("  B =") + fio::fmt_f(r.cell[1], 10, 6) + fio::fmt_f(r.sigma[1], 10, 6) + " A   beta =" +
           fio::fmt_f(r.cell[4], 10, 6) + fio::fmt_f(r.sigma[4], 10, 6) + " deg");
    staged(" " + std::string("  C =") + fio::fmt_f(r.cell[2], 10, 6) + fio::fmt_f(r.sigma[2], 10, 6) + " A  gamma =" +
           fio::fmt_f(r.cell[5], 10, 6) + fio::fmt_f(r.sigma[5], 10, 6) + " deg");
    staged(" " + std::string("  Unit cell volume =") + fio::fmt_f(r.volume, 10, 2) + " A**3");
}

void cycle_header() {
    staged("");
    staged("");
    staged(" Cycle results");
    staged("");
    staged("");
}

kcell to_kcell(const std::array<double, 6>& c) {
    return {static_cast<float>(c[0]), static_cast<float>(c[3]), static_cast<float>(c[1]),
            static_cast<float>(c[4]), static_cast<float>(c[2]), static_cast<float>(c[5])};
}

/// Steps of the end of a successful check from the run-control flag on:
/// the notes on unindexed lines, the next sweep's MERIT and NIX, the retry
/// counter and the solution flag. Also the way out of a failed check whose
/// orthorhombic restore was armed.
void end_of_check(int m, int unindexed, int first_stage_m, int system) {
    auto& s = kalvor_module();
    s.recheck = false;
    s.checks_end = true;
    if (unindexed > 0) {
        kalvor_both("");
        kalvor_both(" As a test you may decrease the parameter NIX ");
        kalvor_both(" (unless it is already 0) ");
        kalvor_both(" or increase the parameter MERIT above " + fio::fmt_i(m, 5));
        kalvor_both("....or perhaps this was the best solution...");
        if (s.alvor90) {
            if (s.nix > 0) {
                s.nix_override = true;
                s.nix_override_value = s.nix - 1;
            } else {
                s.merit_override = true;
                s.merit_override_value = std::max(first_stage_m, m) + 1;
            }
        }
    } else {
        kalvor_both("");
        kalvor_both(" If you want to look for a better solution you ");
        kalvor_both(" may try to increase the parameter MERIT above " + fio::fmt_i(m, 5));
        kalvor_both("....or perhaps this was the best solution...");
        if (s.alvor90) {
            s.merit_override = true;
            s.merit_override_value = std::max(first_stage_m, m) + 1;
        }
    }
    if (system == 6 && m <= 19 && !s.tolerances_widened) {
        s.tolerances_widened = true;
        s.cycle_state = -10;
        s.nix_override = true;
        s.nix_override_value = s.nix;
        s.merit_override = true;
        s.merit_override_value = s.merit;
    } else {
        ++s.cycle_state;
    }
    s.solution_found = true;
}

}  // namespace

// ---------------------------------------------------------------------------
// same_cell and the direct cell
// ---------------------------------------------------------------------------

bool same_cell(const std::array<float, 6>& c1, const std::array<float, 6>& c2) {
    auto edge_tol = [](float e) {
        if (e > 15.0f && e < 25.0f) return 0.018f;
        if (e > 25.0f && e < 35.0f) return 0.021f;
        if (e > 35.0f) return 0.024f;
        return 0.015f;
    };
    static const int perms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
    for (const auto& pm : perms) {
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            const float de = std::fabs(c1[static_cast<std::size_t>(i)] - c2[static_cast<std::size_t>(pm[i])]);
            const float da = std::fabs(c1[static_cast<std::size_t>(3 + i)] - c2[static_cast<std::size_t>(3 + pm[i])]);
            if (!(de < edge_tol(c1[static_cast<std::size_t>(i)])) || !(da < 0.1f)) ok = false;
        }
        if (ok) return true;
    }
    return false;
}

bool direct_cell_from_quadratic_form(const std::array<double, 7>& p, double lambda, int system, double max_edge,
                                     double max_volume, std::array<double, 6>& cell) {
    cell = {0, 0, 0, PI / 2, PI / 2, PI / 2};
    auto edge = [&](double coef, double& out) {
        if (!(coef > 0.0)) return false;
        out = lambda / (2.0 * std::sqrt(coef));
        return true;
    };
    switch (system) {
        case 1:
            if (!edge(p[1], cell[0])) return false;
            cell[1] = cell[2] = cell[0];
            return true;
        case 2:
            if (!edge(p[2], cell[2]) || !edge(p[1], cell[0])) return false;
            cell[1] = cell[0];
            return true;
        case 3:
            return edge(p[1], cell[0]) && edge(p[2], cell[1]) && edge(p[3], cell[2]);
        case 4:
            if (!(p[1] > 0.0) || !edge(p[2], cell[2])) return false;
            cell[0] = cell[1] = lambda / std::sqrt(3.0 * p[1]);
            cell[5] = 2.0 * PI / 3.0;
            return true;
        case 5: {
            if (!(p[1] > 0.0 && p[2] > 0.0 && p[3] > 0.0)) return false;
            const double t = p[4] / (2.0 * std::sqrt(p[1] * p[3]));
            if (std::fabs(t) >= 1.0) return false;
            const double st = std::sqrt(1.0 - t * t);
            cell[4] = t < 5e-4 ? PI / 2 : PI - std::atan(st / t);
            cell[0] = lambda / (2.0 * st * std::sqrt(p[1]));
            cell[1] = lambda / (2.0 * std::sqrt(p[2]));
            cell[2] = lambda / (2.0 * st * std::sqrt(p[3]));
            return true;
        }
        case 6: {
            if (!(p[1] > 0.0 && p[2] > 0.0 && p[3] > 0.0)) return false;
            const double cas = p[6] / (2.0 * std::sqrt(p[2] * p[3]));
            const double cbs = p[4] / (2.0 * std::sqrt(p[1] * p[3]));
            const double cgs = p[5] / (2.0 * std::sqrt(p[1] * p[2]));
            if (std::fabs(cas) >= 1.0 || std::fabs(cbs) >= 1.0 || std::fabs(cgs) >= 1.0) return false;
            const double term = 1.0 - cas * cas - cbs * cbs - cgs * cgs + 2.0 * cas * cbs * cgs;
            if (!(term > 0.0)) return false;
            const double w = std::sqrt(term);
            const double sas = std::sqrt(1.0 - cas * cas), sbs = std::sqrt(1.0 - cbs * cbs), sgs = std::sqrt(1.0 - cgs * cgs);
            // Direct edges: a = λ sin α* / (2 √P1 W), and so on.
            cell[0] = lambda * sas / (2.0 * std::sqrt(p[1]) * w);
            cell[1] = lambda * sbs / (2.0 * std::sqrt(p[2]) * w);
            cell[2] = lambda * sgs / (2.0 * std::sqrt(p[3]) * w);
            auto angle = [](double cs) {
                if (std::fabs(cs) < 5e-4) return PI / 2;
                double a = std::atan(std::sqrt(std::max(0.0, 1.0 - cs * cs)) / cs);
                if (a < 0.0) a += PI;
                return a;
            };
            cell[3] = angle((cbs * cgs - cas) / (sbs * sgs));
            cell[4] = angle((cas * cgs - cbs) / (sas * sgs));
            cell[5] = angle((cas * cbs - cgs) / (sas * sbs));
            const double v = lambda * lambda * lambda / (8.0 * std::sqrt(p[1] * p[2] * p[3]) * w);
            if (v > max_volume) return false;
            if (cell[0] > max_edge || cell[1] > max_edge || cell[2] > max_edge) return false;
            return true;
        }
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// Figures of merit and the line table
// ---------------------------------------------------------------------------

merit_result list_lines_and_merit(std::vector<indexed_line>& lines, int n20c, int n30c, int nnc, float q20,
                                  float q30, float qn, int system) {
    auto& s = kalvor_module();
    merit_result res;
    const peak_array& peaks = peak_util_module().peak_list;
    float imax = 0.0f;
    for (const auto& pk : peaks) imax = std::max(imax, pk.area);
    // Selection sort by ascending sin²θ (of equal values the last one met first).
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count; ++i) {
        int best = i;
        for (int j = i + 1; j < count; ++j)
            if (lines[static_cast<std::size_t>(j)].q <= lines[static_cast<std::size_t>(best)].q) best = j;
        if (best != i) std::swap(lines[static_cast<std::size_t>(i)], lines[static_cast<std::size_t>(best)]);
    }
    staged(" " + std::string("   H   K   L SST-OBS  SST-CALC   DELTA   2TH-OBS ") + "2TH-CALC D-OBS     100*I/Imax");
    const int n = s.n;
    auto tt = [](double q) { return 114.5916 * std::asin(std::sqrt(std::clamp(q, 0.0, 1.0))); };
    auto dval = [&](double q) { return q > 0.0 ? s.lambda / (2.0 * std::sqrt(q)) : 0.0; };
    auto intensity = [&](int j) {
        if (j < 1 || j > peaks.size() || imax <= 0.0f) return 0.0f;
        return 100.0f * peaks(j).area / imax;
    };
    // Each calculated entry belongs to the observed line it was matched with
    // by the indexing pass: the nearest within its tolerance.
    std::vector<int> owner(static_cast<std::size_t>(count), 0);
    for (int e = 0; e < count; ++e) {
        const double qc = lines[static_cast<std::size_t>(e)].q;
        const double t = qc < s.ssqtlp ? s.d1p : s.d2p;
        double best = 0.0;
        for (int j = 1; j <= n; ++j) {
            const double dist = std::fabs(qc - s.q[static_cast<std::size_t>(j)]);
            if (dist <= t && (owner[static_cast<std::size_t>(e)] == 0 || dist < best)) {
                owner[static_cast<std::size_t>(e)] = j;
                best = dist;
            }
        }
    }
    int c20 = 0, c30 = 0, cn = 0;
    double e20 = 0, e30 = 0, en = 0, d20 = 0, d30 = 0, dn = 0;
    int next_entry = 0;
    auto calc_only = [&](int e) {
        const auto& le = lines[static_cast<std::size_t>(e)];
        staged(" " + fio::fmt_i(le.h, 4) + fio::fmt_i(le.k, 4) + fio::fmt_i(le.l, 4) + std::string(9, ' ') +
               fio::fmt_f(le.q, 9, 6) + std::string(18, ' ') + fio::fmt_f(tt(le.q), 8, 3));
    };
    for (int j = 1; j <= n; ++j) {
        const double qo = s.q[static_cast<std::size_t>(j)];
        // entries of earlier positions that no line owns
        while (next_entry < count && owner[static_cast<std::size_t>(next_entry)] == 0 &&
               lines[static_cast<std::size_t>(next_entry)].q < qo) {
            calc_only(next_entry);
            ++next_entry;
        }
        double best = -1.0, best_t = 0.0;
        for (int e = 0; e < count; ++e) {
            if (owner[static_cast<std::size_t>(e)] != j) continue;
            const auto& le = lines[static_cast<std::size_t>(e)];
            const double dq = qo - le.q;
            staged(" " + fio::fmt_i(le.h, 4) + fio::fmt_i(le.k, 4) + fio::fmt_i(le.l, 4) + fio::fmt_f(qo, 9, 6) +
                   fio::fmt_f(le.q, 9, 6) + " " + fio::fmt_f(dq, 10, 6) + " " + fio::fmt_f(tt(qo), 9, 3) + " " +
                   fio::fmt_f(tt(le.q), 9, 3) + fio::fmt_f(dval(qo), 8, 4) + std::string(6, ' ') +
                   fio::fmt_f(intensity(j), 8, 3));
            if (best < 0.0 || std::fabs(dq) < best) {
                best = std::fabs(dq);
                best_t = std::fabs(tt(qo) - tt(le.q));
            }
            if (e >= next_entry) next_entry = e + 1;
        }
        if (best < 0.0) {
            ++res.unindexed;
            if (!(q20 > 0.0f) || qo <= q20) ++res.unindexed_in_test;
            std::string row = " " + std::string(12, ' ') + fio::fmt_f(qo, 9, 6) + std::string(19, ' ') +
                              fio::fmt_f(tt(qo), 8, 3) + std::string(8, ' ') + fio::fmt_f(dval(qo), 8, 4);
            if (s.marks_present)
                row += std::string(8, ' ') + fio::fmt_f(intensity(j), 8, 3);
            else
                row += fio::fmt_f(intensity(j), 9, 3);
            staged(row);
            continue;
        }
        if (q20 > 0.0f && qo <= q20) ++c20, e20 += best, d20 += best_t;
        if (q30 > 0.0f && qo <= q30) ++c30, e30 += best, d30 += best_t;
        if (qo <= qn) ++cn, en += best, dn += best_t;
    }
    for (; next_entry < count; ++next_entry)
        if (owner[static_cast<std::size_t>(next_entry)] == 0) calc_only(next_entry);
    staged(" " + std::string("NUMBER OF OBS. LINES =") + fio::fmt_i(n, 5));
    staged(" " + std::string("NUMBER OF CALC. LINES =") + fio::fmt_i(count, 5));
    // Figures of merit; a mean difference of 0 gives the largest merit shown.
    auto merit = [&](int nl, float qlim, int c, double esum, double dsum, int ncalc, int& mout) {
        if (c <= 0 || ncalc <= 0) return false;
        const double eps = esum / c, del = dsum / c;
        const double mv = eps > 0.0 ? qlim / (2.0 * eps * ncalc) + 0.5 : 9999.0;
        const double fv = del > 0.0 ? nl / (ncalc * del) + 0.5 : 9999.0;
        mout = static_cast<int>(std::min(mv, 9999.0));
        staged(" M(" + fio::fmt_i(nl, 3) + ")=" + fio::fmt_i(mout, 4) + "  AV.EPS.=" + fio::fmt_f(eps, 10, 7));
        staged(" F" + fio::fmt_i(nl, 3) + " =" + fio::fmt_f(std::min(fv, 99999.0), 5, 0) + "(" + fio::fmt_f(del, 9, 6) +
               "," + fio::fmt_i(ncalc, 5) + ")");
        return true;
    };
    int m20 = 0, m30 = 0, mn = 0;
    merit(20, q20, c20, e20, d20, n20c, m20);
    merit(30, q30, c30, e30, d30, n30c, m30);
    if (n < 20) merit(n, qn, cn, en, dn, nnc, mn);
    res.m = n >= 20 ? m20 : mn;
    res.print_request = (res.m > 5 && res.unindexed < 4) ? 1 : 0;
    staged(" " + fio::fmt_i(res.unindexed, 5) + "  lines are unindexed ");
    staged(" " + std::string(" M   CF. J.Appl.Crystallogr. 1(1968)108 "));
    staged(" " + std::string(" F  CF. J.Appl.Crystallogr. 12(1979)60 "));
    staged(" M-test=" + fio::fmt_i(res.m, 5) + " unindexed in the test=" + fio::fmt_i(res.unindexed, 5) +
           "  Two-theta-zero=" +
           fio::fmt_f(2.0f * s.pass_theta_shift[static_cast<std::size_t>(std::clamp(s.pass, 1, KALVOR_STORE_PASSES))], 8, 5));
    staged("");
    staged("");
    if (s.printing && res.unindexed >= 0 && res.unindexed <= s.tested_max_unindexed && res.m >= s.tested_min_m &&
        s.current_volume > 40.0f) {
        tested_cell_entry t;
        t.cell = s.current_cell;
        t.m = res.m;
        t.weighted = res.m * system_merit_factor(system);
        t.zero = 2.0f * s.pass_theta_shift[static_cast<std::size_t>(std::clamp(s.pass, 1, KALVOR_STORE_PASSES))];
        t.unindexed = res.unindexed;
        t.volume = s.current_volume;
        t.system = system;
        bool found = false;
        for (auto& o : s.tested) {
            if (same_cell(kcell_to_abc(o.cell), kcell_to_abc(t.cell))) {
                found = true;
                if (t.m > o.m) o = t;
                break;
            }
        }
        if (!found && static_cast<int>(s.tested.size()) < TESTED_CELL_CAPACITY) s.tested.push_back(t);
    }
    if (s.final_stage) {
        res.accept = 1;
        res.print_request = 0;
    }
    return res;
}

// ---------------------------------------------------------------------------
// The checks
// ---------------------------------------------------------------------------

void refine_and_check_cell() {
    auto& s = kalvor_module();
    s.current_cell.fill(0.0f);
    s.current_volume = 0.0f;
    s.recheck = true;
    s.checks_end = false;
    const double ratio = s.lambda / 1.5405982;
    const double tol_eq = 1.5e-4 * ratio * ratio;
    coefficients p{};
    for (int i = 1; i <= 6; ++i) p[static_cast<std::size_t>(i)] = s.p[static_cast<std::size_t>(i)];
    int system = s.system;
    bool mono_changed = false;
    if (system == 5 && std::fabs(p[4]) <= 0.2 * s.d1p) {
        system = 3;
        p[4] = 0.0;
        mono_changed = true;
    }
    std::vector<float> lines_use(static_cast<std::size_t>(s.n + 1));
    for (int i = 1; i <= s.n; ++i) lines_use[static_cast<std::size_t>(i)] = s.q[static_cast<std::size_t>(i)];
    const int saved_n = s.n;
    const auto saved_q = s.q;
    s.printing = false;
    s.final_stage = false;
    int counter = std::max(s.refine_counter, 0) == 0 ? 3 : s.refine_counter;
    struct backup_t {
        bool present = false;
        coefficients p{};
        std::array<double, 6> cell{};
        int m = 0, unindexed = 0;
    } backup;
    bool restore_armed = false;
    bool from_higher_symmetry = false;
    int first_stage_m = 0;
    bool ambiguous = false;
    auto restore_lines = [&]() {
        s.n = saved_n;
        s.q = saved_q;
    };
    // The failure exit; with the orthorhombic restore armed the check ends
    // as a successful one does from its run-control flag on.
    auto failure = [&](int m, int unindexed) {
        if (s.final_stage) restore_lines();
        s.final_stage = false;
        s.printing = false;
        if (restore_armed) {
            end_of_check(m, unindexed, first_stage_m, system);
            return;
        }
        if (mono_changed) s.system = 5;
    };
    for (int guard = 0; guard < 20; ++guard) {
        check_refinement r;
        coefficients work = p;
        int ctr = counter;
        refine_cycles(work, system, lines_use, ctr, r);
        if (r.cell_failed) {
            failure(0, 0);
            return;
        }
        if (!r.refined) {
            // Not refined: the cell of the trial form, reported and given up.
            std::array<double, 6> c{};
            direct_cell_from_quadratic_form(work, s.lambda, system, 1e9, 1e12, c);
            const double deg = RAD_TO_DEG;
            const double ca = std::cos(c[3]), cb = std::cos(c[4]), cg = std::cos(c[5]);
            double root = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
            if (root <= 0.0) root = 1e-4;
            const double v = c[0] * c[1] * c[2] * std::sqrt(root);
            kalvor_printer(" Not refined unit cell ");
            if (s.final_stage) kalvor_condensed(" Not refined unit cell ");
            const std::string l1 = "  A=" + fio::fmt_f(c[0], 7, 3) + "  B=" + fio::fmt_f(c[1], 7, 3) + "  C=" + fio::fmt_f(c[2], 7, 3);
            const std::string l2 = " AL=" + fio::fmt_f(c[3] * deg, 7, 3) + " BE=" + fio::fmt_f(c[4] * deg, 7, 3) +
                                   " GA=" + fio::fmt_f(c[5] * deg, 7, 3) + "  Cell volume=" + fio::fmt_f(v, 7, 2) + " A**3";
            kalvor_printer(l1);
            kalvor_printer(l2);
            if (s.final_stage) {
                kalvor_condensed(l1);
                kalvor_condensed(l2);
            }
            failure(0, 0);
            return;
        }
        p = work;
        s.current_cell = to_kcell(r.cell);
        s.current_volume = static_cast<float>(r.volume);
        system = system_from_cell(r.cell, system);
        ambiguous = false;
        if (s.final_stage && r.cell[0] == r.cell[1] && r.cell[3] == 90.0 && r.cell[4] == 90.0 && r.cell[5] == 120.0) {
            ambiguous = true;
            kalvor_condensed("");
            kalvor_condensed("   The corresponding possible orthorhombic cell is ");
            kalvor_condensed("    A=" + fio::fmt_f(r.cell[0] / 2, 10, 6) + " B=" + fio::fmt_f(r.cell[0] / 2 * 1.7320508, 10, 6) + " C=" +
                 fio::fmt_f(r.cell[2], 10, 6));
            kalvor_condensed("    Unit cell volume =" + fio::fmt_f(r.volume / 2, 10, 2) + " A**3");
            kalvor_condensed("");
            kalvor_condensed("  The hexagonal symmetry is usually the correct one.");
            kalvor_condensed("  KALVOR will automatically choose the hexagonal one.");
            kalvor_condensed("  You may choose the small orthorhombic cell on your own risk.");
            kalvor_condensed("");
        }
        // Judge.
        merit_result res = list_lines_and_merit(r.lines, r.n20c, r.n30c, r.nnc, r.q20, r.q30, r.qn, system);
        if (res.print_request == 1 && !s.printing) {
            s.printing = true;
            result_block(r, s.n);
            res = list_lines_and_merit(r.lines, r.n20c, r.n30c, r.nnc, r.q20, r.q30, r.qn, system);
        }
        const bool positive = r.cell[0] >= 0.001 && r.cell[1] >= 0.001 && r.cell[2] >= 0.001 && r.cell[3] >= 0.001 &&
                              r.cell[4] >= 0.001 && r.cell[5] >= 0.001;
        // NIX limits the unindexed lines of the figure-of-merit test (the
        // first 20 lines), as the found-cell table reports them: the final
        // stage uses every line, and the weak, broad lines beyond the 20th
        // (placed less surely) must not discard a cell its first 20 lines
        // index.
        const bool good = positive && res.m >= s.merit && res.unindexed_in_test <= s.nix;
        if (s.final_stage) {
            if (!(good && res.accept == 1)) {
                failure(res.m, res.unindexed);
                return;
            }
            // Store the cell.
            if (r.volume < 40.0) {
                for (auto w : {kalvor_printer, kalvor_condensed}) {
                    w(" volume less than minimum allowed. =" + free_real(40.0));
                    w(" the cell has been discarded");
                }
                write_listing(" volume less than minimum allowed. =" + free_real(40.0));
                write_listing(" the cell has been discarded");
                failure(res.m, res.unindexed);
                return;
            }
            const int w = res.m * system_merit_factor(system);
            const int pass = std::clamp(s.pass, 1, KALVOR_STORE_PASSES);
            auto& stored = s.pass_cells[static_cast<std::size_t>(pass)];
            int& count = s.pass_cell_count[static_cast<std::size_t>(pass)];
            const kcell cell = to_kcell(r.cell);
            const auto abc = kcell_to_abc(cell);
            int hit = 0;
            if (count >= 1) {
                for (int k = 1; k <= std::min(count, KALVOR_CELLS_PER_PASS) && hit == 0; ++k)
                    if (same_cell(kcell_to_abc(stored[static_cast<std::size_t>(k)].cell), abc)) hit = k;
                for (int k = 1; k <= std::min(count, KALVOR_CELLS_PER_PASS) && hit == 0; ++k)
                    if (s.warnings[static_cast<std::size_t>(k)].mark != 0 &&
                        same_cell(kcell_to_abc(s.warnings[static_cast<std::size_t>(k)].cell), abc))
                        hit = k;
            }
            const int nl_calc = s.n >= 20 ? r.n20c : r.nnc;
            bool newly_stored = false;
            if (hit != 0) {
                auto& sc = stored[static_cast<std::size_t>(hit)];
                if (w > sc.merit_word) {
                    sc.merit_word = w;
                    sc.volume = static_cast<float>(r.volume);
                    auto& warn = s.warnings[static_cast<std::size_t>(hit)];
                    if (warn.mark > 0) warn.mark = 0;
                    s.matched_index = hit;
                    kcell reduced = cell;
                    int sys = system;
                    auto reduced_abc = kcell_to_abc(reduced);
                    reduce_and_test_cell(reduced_abc, std::max(0.8f, 5e-4f * (2.0f / s.lambda) * (2.0f / s.lambda)), res.m,
                                         sys, res.unindexed);
                    if (warn.mark == 0) sc.cell = abc_to_kcell(reduced_abc);
                    sc.merit_word = std::max(sc.merit_word, w);
                    sc.unindexed = res.unindexed;
                    sc.system = sys;
                    sc.volume = static_cast<float>(r.volume);
                    sc.observed = s.n;
                    sc.calculated = nl_calc;
                    s.matched_index = 0;
                }
            } else {
                if (ambiguous) {
                    write_listing("");
                    write_listing(" " + std::string(62, '-'));
                    write_listing("               Geometrical Ambiguity Occurrence:");
                    write_listing(" " + std::string(62, '-'));
                    write_listing("");
                    write_listing("   A geometrical  ambiguity  between  orthorhombic and hexagonal");
                    write_listing("   cells  has  been  found.  ");
                    write_listing("   KALVOR  will  automatically  choose  the  hexagonal  one:");
                    write_listing("          A=" + fio::fmt_f(r.cell[0], 10, 6) + "," + " C=" + fio::fmt_f(r.cell[2], 10, 6));
                    write_listing("          Unit cell volume =" + fio::fmt_f(r.volume, 10, 2) + " A**3.");
                    write_listing("   The corresponding possible orthorhombic cell is:");
                    write_listing("          A=" + fio::fmt_f(r.cell[0] / 2, 10, 6) + " B=" +
                                  fio::fmt_f(r.cell[0] / 2 * 1.7320508, 10, 6) + " C=" + fio::fmt_f(r.cell[2], 10, 6));
                    write_listing("          Unit cell volume =" + fio::fmt_f(r.volume / 2, 10, 2) + " A**3.");
                    write_listing("");
                    write_listing(" You may choose the smallest orthorhombic cell on your own risk.");
                    write_listing("");
                }
                if (count < KALVOR_CELLS_PER_PASS) {
                    ++count;
                    auto& sc = stored[static_cast<std::size_t>(count)];
                    sc.cell = cell;
                    sc.merit_word = w;
                    sc.unindexed = res.unindexed;
                    sc.system = system;
                    sc.volume = static_cast<float>(r.volume);
                    sc.observed = s.n;
                    sc.calculated = nl_calc;
                    s.warnings[static_cast<std::size_t>(count)] = pass_cell_warning{};
                    newly_stored = true;
                    if (s.job.cell_stored != nullptr) s.job.cell_stored(cell, system, s.job.cell_stored_context);
                } else {
                    // The pass keeps at most ten cells: a further cell is
                    // reported instead of being counted without a place.
                    const std::string text = " WARNING: this pass already holds " + std::to_string(KALVOR_CELLS_PER_PASS) +
                                             " cells; the cell found is not stored.";
                    write_listing(text);
                    kalvor_condensed(text);
                }
            }
            // End of a successful run.
            for (auto wr : {kalvor_printer, kalvor_condensed}) {
                wr("");
                wr(" Any common factor in the quadratic forms ? ?");
                wr(" Check convergence in the refinement");
                wr(" (cf. Program PIRUM )");
                wr("");
                wr("");
            }
            ++s.run_counter;
            ++s.plausible_count;
            if (s.kalvor_mode && system != 6) ++s.solution_count_nontriclinic;
            if (s.deleted_lines == 1) {
                kalvor_both(" Do not forget to add the deleted line in the final refinements");
                kalvor_both("");
            } else if (s.deleted_lines > 1) {
                kalvor_both(" Do not forget to add the " + fio::fmt_i(s.deleted_lines, 2) + " deleted lines in the");
                kalvor_both(" final refinements.");
                kalvor_both("");
            }
            if (system == 1) {
                kalvor_both("");
                kalvor_both(" Set KS=0 to check the solution..... ");
                kalvor_both(" and run ALVOR once more. ");
                s.advice_code = 1;
            } else if (system == 2 || system == 4) {
                kalvor_both("");
                kalvor_both(" Set KS=0 and THS=0 to check the solution.... ");
                kalvor_both(" and run ALVOR once more. ");
                s.advice_code = 2;
            }
            if (newly_stored && (system == 5 || system == 6) && count >= 1) {
                s.matched_index = 0;
                auto abc2 = kcell_to_abc(stored[static_cast<std::size_t>(count)].cell);
                int sys = system;
                reduce_and_test_cell(abc2, std::max(0.8f, 5e-4f * (2.0f / s.lambda) * (2.0f / s.lambda)), res.m, sys,
                                     res.unindexed);
            }
            restore_lines();
            s.final_stage = false;
            s.printing = false;
            end_of_check(res.m, res.unindexed, first_stage_m, system);
            return;
        }
        // First stage.
        if (from_higher_symmetry && res.m < s.merit && res.m < 10 && backup.present && backup.m >= s.merit &&
            backup.unindexed <= res.unindexed) {
            kalvor_printer(" The orthorhombic cell has been restored");
            kalvor_printer(" Restored cell:" + fio::list_directed({static_cast<float>(backup.cell[0]),
                                                             static_cast<float>(backup.cell[3]),
                                                             static_cast<float>(backup.cell[1]),
                                                             static_cast<float>(backup.cell[4]),
                                                             static_cast<float>(backup.cell[2]),
                                                             static_cast<float>(backup.cell[5])}));
            p = backup.p;
            system = 3;
            from_higher_symmetry = false;
            goto final_stage;
        }
        if (system == 3) {
            if (good && !backup.present) {
                backup.present = true;
                backup.p = p;
                backup.cell = r.cell;
                backup.m = res.m;
                backup.unindexed = res.unindexed;
                restore_armed = true;
            }
            const double p1 = p[1], p2 = p[2], p3 = p[3];
            auto eq = [&](double x, double y) { return std::fabs(x - y) <= tol_eq; };
            int new_system = 0;
            coefficients np = p;
            if (eq(p1, p2) && eq(p1, p3)) {
                new_system = 1;
                np[1] = (p1 + p2 + p3) / 3.0;
            } else if (eq(p1, p2)) {
                new_system = 2;
                np[1] = (p1 + p2) / 2.0;
                np[2] = p3;
            } else if (eq(p1, p3)) {
                new_system = 2;
                np[1] = (p1 + p3) / 2.0;
                np[2] = p2;
            } else if (eq(p2, p3)) {
                new_system = 2;
                np[1] = (p2 + p3) / 2.0;
                np[2] = p1;
            } else if (eq(p1, 3 * p2)) {
                new_system = 4, np[1] = (p1 + 3 * p2) / 6.0, np[2] = p3;
            } else if (eq(p2, 3 * p1)) {
                new_system = 4, np[1] = (p2 + 3 * p1) / 6.0, np[2] = p3;
            } else if (eq(p1, 3 * p3)) {
                new_system = 4, np[1] = (p1 + 3 * p3) / 6.0, np[2] = p2;
            } else if (eq(p3, 3 * p1)) {
                new_system = 4, np[1] = (p3 + 3 * p1) / 6.0, np[2] = p2;
            } else if (eq(p2, 3 * p3)) {
                new_system = 4, np[1] = (p2 + 3 * p3) / 6.0, np[2] = p1;
            } else if (eq(p3, 3 * p2)) {
                new_system = 4, np[1] = (p3 + 3 * p2) / 6.0, np[2] = p1;
            }
            if (new_system != 0) {
                np[3] = 0.0;
                if (new_system == 1) np[2] = 0.0;
                p = np;
                system = new_system;
                const char* text = new_system == 1   ? " Test of cubic symmetry"
                                   : new_system == 2 ? " Test of tetragonal symmetry"
                                                     : " Test of hexagonal symmetry";
                kalvor_printer(text);
                if (s.final_stage) kalvor_condensed(text);
                counter = 3;
                from_higher_symmetry = true;
                cycle_header();
                continue;
            }
        }
        if (good) goto final_stage;
        failure(res.m, res.unindexed);
        return;
    final_stage:
        first_stage_m = std::max(first_stage_m, res.m);
        for (auto wr : {kalvor_printer, kalvor_condensed}) {
            wr(" This may be the solution !!! ");
            wr(" Refinement of the cell will now be repeated ");
            wr(" three cycles more. --- !");
        }
        s.n = s.n_full;
        for (int i = 1; i <= s.n_full; ++i) s.q[static_cast<std::size_t>(i)] = s.q_full[static_cast<std::size_t>(i)];
        lines_use.assign(static_cast<std::size_t>(s.n + 1), 0.0f);
        for (int i = 1; i <= s.n; ++i) lines_use[static_cast<std::size_t>(i)] = s.q[static_cast<std::size_t>(i)];
        counter = 3;
        s.final_stage = true;
        cycle_header();
    }
    failure(0, 0);
}

}  // namespace zarn
