// Least-squares cell refinement of the indexing core: the attempts with
// their adaptive tolerance, the line table with the figures of merit, the
// lattice step, the stored results and the duplicate check.
#include "pattern/cell_refinement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/engine_channel.h"
#include "base/fortran_io.h"
#include "crystal/unit_cell.h"
#include "pattern/peak_util.h"

namespace zarn {

namespace {


void cond(std::string_view line) {
    fio::write_line(kalvor_module().condensed_unit, line);
}
void lst(std::string_view line) {
    write_listing(line);
}
void both_listing_first(std::string_view line) {
    lst(line);
}

double cell_volume_deg(double a, double b, double c, double al, double be, double ga) {
    const double ca = std::cos(al * DEG_TO_RAD), cb = std::cos(be * DEG_TO_RAD), cg = std::cos(ga * DEG_TO_RAD);
    const double root = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
    return a * b * c * std::sqrt(std::max(root, 0.0));
}

/// State of one call of refine_cell_ls.
struct refinement_run {
    int system = 0;
    coefficients p{};
    std::array<double, 7> start{};  // starting direct cell in the slots of the conversion
    bool convert = true;
    double dt = 0.03;
    double lambda = 1.54056;
    int centring = 1;
    bool centred = false;
    int cycles_req = 0;
    int phase = 0;
    int stop = 0;
    bool refine = false, widen = false, narrow = false;
    int u = 0;
    bool second_lattice = false;
    coefficients saved{};
    bool saved_set = false;
    int n20 = 0, n30 = 0, nn = 0;
    double qmax = 0.0, q20 = 0.0, q30 = 0.0, qn = 0.0;
    bool list_full = false;
    int n_single = 0;
    double s_q = 0.0, s_2t = 0.0;
    std::array<double, 6> cell{};  // a, b, c, α, β, γ (Å, degrees) of the last cell computed
    bool cell_set = false;
    int m = 0;
    int unindexed_first = 0;
    int weighted = 0;
    bool narrow_repeat = false;
    bool volume_fresh = false;
};

void problem_block(std::string_view text, bool extra_blank, bool to_condensed, bool to_listing) {
    const std::string stars = " " + std::string(46, '*');
    auto emit = [&](auto writer) {
        if (extra_blank) writer(" ");
        writer(stars);
        writer(" ");
        writer(text);
        writer("  The refinement procedure has been stopped. ");
        writer(" ");
        writer(stars);
    };
    if (to_condensed) emit(cond);
    if (to_listing) emit(both_listing_first);
}

/// Lines 1..n of the observed list for the current attempt.
void recompute_two_theta() {
    auto& r = cell_refinement_module();
    for (int i = 1; i <= r.n; ++i) r.tt_obs[static_cast<std::size_t>(i)] = two_theta_of_q(r.q_obs[static_cast<std::size_t>(i)]);
}

bool match_observed_line(double qc, double dt, double& matched) {
    const auto& r = cell_refinement_module();
    if (r.n <= 0 || qc >= 1.0) return false;
    // The nearest observed line within the tolerance (the first of equal
    // distances), so that a reflection never takes a farther line while an
    // exactly reproduced one stays unindexed.
    const double ttc = two_theta_of_q(qc);
    int found = 0;
    double best = 0.0;
    for (int j = 1; j <= r.n; ++j) {
        const double dist = std::fabs(ttc - r.tt_obs[static_cast<std::size_t>(j)]);
        if (dist <= dt && (found == 0 || dist < best)) {
            found = j;
            best = dist;
        }
    }
    if (found == 0) return false;
    matched = r.q_obs[static_cast<std::size_t>(found)];
    return true;
}

bool is_equivalent_reflection(double qc, int h, int k, int l, int system) {
    const auto& r = cell_refinement_module();
    for (const auto& line : r.lines) {
        if (line.q == qc) return equivalent_triples(system, line.h, line.k, line.l, h, k, l);
    }
    return false;
}

/// Stores a line or marks an existing one; true when a line was appended.
bool store_list_line(double q, int h, int k, int l, int system) {
    auto& r = cell_refinement_module();
    for (auto& line : r.lines) {
        if (line.q == q) {
            if (!equivalent_triples(system, line.h, line.k, line.l, h, k, l)) line.single = 0;
            return false;
        }
    }
    refinement_line line;
    line.q = q;
    line.tt = two_theta_of_q(q);
    const double s2 = 4.0 * q * (1.0 - q);
    line.weight = s2 > 0.0 ? 1.0 / s2 : 1.0;
    line.h = h;
    line.k = k;
    line.l = l;
    line.single = 1;
    r.lines.push_back(line);
    return true;
}

void indexing_pass(refinement_run& run, bool refinement_pass) {
    auto& r = cell_refinement_module();
    r.lines.clear();
    run.n20 = run.n30 = run.nn = 0;
    run.list_full = false;
    int h = 0, k = 0, l = 0, more = 1;
    double qc = 0.0;
    for (;;) {
        next_reflection(run.p, run.system, 15, 15, 15, h, k, l, qc, more);
        if (more == 0) break;
        if (qc > run.qmax) continue;
        if (run.centred && !lattice_allows(h, k, l, run.centring)) continue;
        double matched = 0.0;
        const bool found = match_observed_line(qc, run.dt, matched);
        if (qc <= run.qn) {
            if (!is_equivalent_reflection(qc, h, k, l, run.system)) {
                ++run.nn;
                if (qc <= run.q30) ++run.n30;
                if (qc <= run.q20) ++run.n20;
            }
        } else {
            if (qc <= run.q30) ++run.n30;
            if (qc <= run.q20) ++run.n20;
        }
        if (found) {
            if (store_list_line(refinement_pass ? matched : qc, h, k, l, run.system) &&
                static_cast<int>(r.lines.size()) >= REFINEMENT_LIST_CAPACITY) {
                run.list_full = true;
                break;
            }
        }
    }
}

/// Normal equations over the singly indexed lines; the number of lines used,
/// or 0 when fewer than the parameters plus one.
int accumulate_normal_equations(int system, std::array<std::array<double, 6>, 6>& nm, std::array<double, 6>& rhs) {
    const auto& r = cell_refinement_module();
    const int npar = parameter_count(system);
    for (auto& row : nm) row.fill(0.0);
    rhs.fill(0.0);
    int used = 0;
    std::array<double, 6> f{};
    for (const auto& line : r.lines) {
        if (line.single == 0) continue;
        index_functions(system, line.h, line.k, line.l, f);
        for (int j = 0; j < npar; ++j) {
            for (int k = 0; k < npar; ++k) nm[j][k] += line.weight * f[j] * f[k];
            rhs[j] += line.weight * line.q * f[j];
        }
        ++used;
    }
    return used < npar + 1 ? 0 : used;
}

void refinement_residuals(refinement_run& run) {
    const auto& r = cell_refinement_module();
    run.n_single = 0;
    run.s_q = run.s_2t = 0.0;
    for (const auto& line : r.lines) {
        if (line.single == 0) continue;
        const double qc = quadratic_form_value(run.p, run.system, line.h, line.k, line.l);
        const double d = line.tt - two_theta_of_q(qc);
        ++run.n_single;
        run.s_2t += d * d;
        run.s_q += line.weight * (line.q - qc) * (line.q - qc);
    }
}

/// The direct cell, its standard deviations and volume from the last
/// normal matrix (inverse in nm).
void cell_standard_deviations(refinement_run& run, const std::array<std::array<double, 6>, 6>& inverse) {
    auto& r = cell_refinement_module();
    const int npar = parameter_count(run.system);
    std::array<double, 6> c{};
    coefficients_to_cell(run.p, run.lambda, run.system, c);
    std::array<std::array<double, 6>, 6> d{};
    if (run.system == 6) {
        // The Jacobian is laid out by the coefficients A, B, C, D (kl), E (hl), F (hk);
        // the refinement's order is h², k², l², hl, hk, kl.
        double al = c[3], be = c[4], ga = c[5];
        if (al < 0.0) al += 3.14159265;
        if (be < 0.0) be += 3.14159265;
        if (ga < 0.0) ga += 3.14159265;
        std::array<double, 36> m{};
        cell_parameter_jacobian(c[0], c[1], c[2], al, be, ga, m);
        static const int coefficient_column[6] = {0, 1, 2, 4, 5, 3};
        for (int i = 0; i < 6; ++i)
            for (int l = 0; l < 6; ++l)
                d[i][l] = m[static_cast<std::size_t>(l + 6 * coefficient_column[i])];
    } else {
        cell_derivatives(c[0], c[1], c[2], c[4], d, run.system);
    }
    // The divisor n - npar is guarded: with no more lines than parameters the
    // deviations are not defined and are reported as 0.
    const double dof = static_cast<double>(run.n_single - npar);
    const double s = dof > 0.0 ? std::sqrt(std::max(run.s_q, 0.0) / dof) * 4.0 / (run.lambda * run.lambda) : 0.0;
    std::array<double, 6> sig{};
    for (int l = 0; l < npar; ++l) {
        double sum = 0.0;
        for (int i = 0; i < npar; ++i)
            for (int k = 0; k < npar; ++k) sum += d[i][l] * inverse[i][k] * d[k][l];
        sig[l] = s * std::sqrt(std::max(sum, 0.0));
    }
    const double todeg = RAD_TO_DEG;
    double a = c[0], b = c[1], cc = c[2], al = 90.0, be = 90.0, ga = 90.0;
    kcell sg{};  // σ(a), σ(α), σ(b), σ(β), σ(c), σ(γ)
    switch (run.system) {
        case 1:
            b = cc = a;
            sg = {static_cast<float>(sig[0]), 0, static_cast<float>(sig[0]), 0, static_cast<float>(sig[0]), 0};
            break;
        case 2:
            b = a;
            cc = c[2];
            sg = {static_cast<float>(sig[0]), 0, static_cast<float>(sig[0]), 0, static_cast<float>(sig[1]), 0};
            break;
        case 3:
            sg = {static_cast<float>(sig[0]), 0, static_cast<float>(sig[1]), 0, static_cast<float>(sig[2]), 0};
            break;
        case 4:
            b = a;
            cc = c[2];
            ga = 120.0;
            sg = {static_cast<float>(sig[0]), 0, static_cast<float>(sig[0]), 0, static_cast<float>(sig[1]), 0};
            break;
        case 5:
            be = c[4] * todeg;
            sg = {static_cast<float>(sig[0]), 0, static_cast<float>(sig[1]), static_cast<float>(todeg * sig[3]),
                  static_cast<float>(sig[2]), 0};
            break;
        case 6:
            al = c[3] * todeg;
            be = c[4] * todeg;
            ga = c[5] * todeg;
            if (al < 0.0) al += 180.0;
            if (be < 0.0) be += 180.0;
            if (ga < 0.0) ga += 180.0;
            sg = {static_cast<float>(sig[0]), static_cast<float>(todeg * sig[3]), static_cast<float>(sig[1]),
                  static_cast<float>(todeg * sig[4]), static_cast<float>(sig[2]), static_cast<float>(todeg * sig[5])};
            break;
        default:
            break;
    }
    auto rel = [](double s1, double x) { return x != 0.0 ? (s1 / x) * (s1 / x) : 0.0; };
    const double rr = rel(sg[0], a) + rel(sg[2], b) + rel(sg[4], cc);
    double v = 0.0, sv = 0.0;
    switch (run.system) {
        case 1:
        case 2:
        case 3:
            v = a * b * cc;
            sv = v * std::sqrt(rr);
            break;
        case 4:
            v = 0.8660254 * a * a * cc;
            sv = v * std::sqrt(2.0 * rel(sg[0], a) + rel(sg[4], cc));
            break;
        case 5: {
            const double br = be * DEG_TO_RAD;
            v = a * b * cc * std::sin(br);
            const double sbr = sg[3] / todeg;
            sv = std::sqrt(v * v * rr + std::pow(a * b * cc * std::cos(br) * sbr, 2));
            break;
        }
        case 6: {
            const double ar = al * DEG_TO_RAD, br = be * DEG_TO_RAD, gr = ga * DEG_TO_RAD;
            const double ca = std::cos(ar), cb = std::cos(br), cg = std::cos(gr);
            v = cell_volume_deg(a, b, cc, al, be, ga);
            const double ta = (sg[1] / todeg) * std::sin(ar) * (ca - cb * cg);
            const double tb = (sg[3] / todeg) * std::sin(br) * (cb - ca * cg);
            const double tg = (sg[5] / todeg) * std::sin(gr) * (cg - ca * cb);
            const double abc = a * b * cc;
            sv = v > 0.0 ? std::sqrt(v * v * rr + (ta * ta + tb * tb + tg * tg) * std::pow(abc, 4) / (v * v)) : 0.0;
            break;
        }
        default:
            break;
    }
    r.sigma = sg;
    r.volume = static_cast<float>(v);
    r.volume_sigma = static_cast<float>(sv);
    run.cell = {a, b, cc, al, be, ga};
    run.cell_set = true;
    run.volume_fresh = true;
    r.last_cell = {static_cast<float>(a), static_cast<float>(al), static_cast<float>(b),
                   static_cast<float>(be), static_cast<float>(cc), static_cast<float>(ga)};
}

std::string coefficient_line(const coefficients& p) {
    std::string s;
    for (int i = 1; i <= 6; ++i) s += fio::fmt_f(p[static_cast<std::size_t>(i)], 10, 6);
    return s;
}

// ---------------------------------------------------------------------------
// Line table and figures of merit
// ---------------------------------------------------------------------------

void list_refinement_lines(refinement_run& run) {
    auto& r = cell_refinement_module();
    auto& lines = r.lines;
    const int count = static_cast<int>(lines.size());
    // R lattice: the listed triples are shown in the obverse setting.
    if (run.centring == 7) {
        for (auto& line : lines) {
            if ((-line.h + line.k + line.l) % 3 != 0 && (line.h - line.k + line.l) % 3 == 0) std::swap(line.h, line.k);
        }
    }
    // Selection sort by ascending Q (the later of equal values first).
    for (int i = 0; i < count; ++i) {
        int best = i;
        for (int j = i + 1; j < count; ++j)
            if (lines[static_cast<std::size_t>(j)].q <= lines[static_cast<std::size_t>(best)].q) best = j;
        if (best != i) std::swap(lines[static_cast<std::size_t>(i)], lines[static_cast<std::size_t>(best)]);
    }
    const peak_array& peaks = peak_util_module().peak_list;
    float imax = -3.4028235e38f;
    for (const auto& pk : peaks) imax = std::max(imax, pk.area);
    auto intensity = [&](int j) {
        if (j < 1 || j > peaks.size() || imax == 0.0f) return 0.0f;
        return 100.0f * peaks(j).area / imax;
    };
    cond(" " + std::string("   H   K   L SST-OBS  SST-CALC   DELTA   2TH-OBS") + " 2TH-CALC D-OBS   100*I/Imax ");
    const int n = r.n;
    int c20 = 0, c30 = 0, cn = 0;
    double e20 = 0, e30 = 0, en = 0, t20 = 0, t30 = 0, tn = 0;
    int n_u = 0;
    int unindexed_first = 0;
    const double first_limit = run.q20 > 0.0 ? run.q20 : run.qn;
    auto d_obs = [&](int j) {
        const double q = r.q_obs[static_cast<std::size_t>(j)];
        return q > 0.0 ? run.lambda / (2.0 * std::sqrt(q)) : 0.0;
    };
    auto unindexed_row = [&](int j) {
        const double qo = r.q_obs[static_cast<std::size_t>(j)];
        cond(" " + std::string(12, ' ') + fio::fmt_f(qo, 9, 6) + std::string(19, ' ') +
             fio::fmt_f(two_theta_of_q(qo), 8, 3) + std::string(8, ' ') + fio::fmt_f(d_obs(j), 8, 4));
        ++n_u;
        if (qo <= first_limit) ++unindexed_first;
    };
    int j = 1;
    for (int e = 0; e < count; ++e) {
        const auto& le = lines[static_cast<std::size_t>(e)];
        bool indexed = false;
        while (j <= n) {
            const double d = r.tt_obs[static_cast<std::size_t>(j)] - le.tt;
            if (e + 1 < count &&
                std::fabs(d) > std::fabs(r.tt_obs[static_cast<std::size_t>(j)] - lines[static_cast<std::size_t>(e + 1)].tt))
                break;
            if (std::fabs(d) <= run.dt) {
                const double qo = r.q_obs[static_cast<std::size_t>(j)];
                const double tto = two_theta_of_q(qo), ttc = two_theta_of_q(le.q);
                cond(" " + fio::fmt_i(le.h, 4) + fio::fmt_i(le.k, 4) + fio::fmt_i(le.l, 4) + fio::fmt_f(qo, 9, 6) +
                     fio::fmt_f(le.q, 9, 6) + fio::fmt_f(tto - ttc, 10, 3) + fio::fmt_f(tto, 8, 3) +
                     fio::fmt_f(ttc, 8, 3) + fio::fmt_f(d_obs(j), 8, 4) + "  " + fio::fmt_f(intensity(j), 10, 2));
                if (j <= RECORDED_LINE_CAPACITY) {
                    r.rec_h[static_cast<std::size_t>(j)] = le.h;
                    r.rec_k[static_cast<std::size_t>(j)] = le.k;
                    r.rec_l[static_cast<std::size_t>(j)] = le.l;
                    r.rec_mark[static_cast<std::size_t>(j)] = 1;
                }
                const double dq = std::fabs(qo - le.q), dt2 = std::fabs(tto - ttc);
                if (qo <= run.q20) ++c20, e20 += dq, t20 += dt2;
                if (qo <= run.q30) ++c30, e30 += dq, t30 += dt2;
                if (qo <= run.qn) ++cn, en += dq, tn += dt2;
                ++j;
                indexed = true;
                break;
            }
            if (d > 0.0) break;
            unindexed_row(j);
            ++j;
        }
        if (!indexed) {
            cond(" " + fio::fmt_i(le.h, 4) + fio::fmt_i(le.k, 4) + fio::fmt_i(le.l, 4) + std::string(9, ' ') +
                 fio::fmt_f(le.q, 9, 6) + std::string(18, ' ') + fio::fmt_f(two_theta_of_q(le.q), 8, 3));
        }
    }
    for (; j <= n; ++j) unindexed_row(j);
    cond(" ");
    cond(" Number of obs. lines  =" + fio::fmt_i(n, 5));
    cond(" Number of calc. lines =" + fio::fmt_i(count, 5));
    // Figures of merit. A count of calculated lines of 0 leaves the merit
    // out; a mean difference of 0 (exact data) gives the largest merit the
    // listing can show instead of a division by zero.
    auto merit = [&](int nlines, double qlim, int nncalc, int c, double esum, double tsum, int& mout) {
        if (c <= 0) return false;
        cond(" ");
        if (nncalc <= 0) return false;
        const double eps = esum / c, del = tsum / c;
        const double mv = eps > 0.0 ? qlim / (2.0 * eps * nncalc) + 0.5 : 9999.0;
        const double fv = del > 0.0 ? nlines / (del * nncalc) + 0.5 : 9999.0;
        mout = static_cast<int>(std::min(mv, 9999.0));
        cond(" M(" + fio::fmt_i(nlines, 3) + ") =" + fio::fmt_i(mout, 4) + "  AV.EPS.=" + fio::fmt_f(eps, 10, 7));
        cond(" F(" + fio::fmt_i(nlines, 3) + ") =" + fio::fmt_f(std::min(fv, 99999.0), 5, 0) + "(" +
             fio::fmt_f(del, 9, 6) + "," + fio::fmt_i(nncalc, 5) + ")");
        return true;
    };
    int m20 = 0, m30 = 0, mn = 0;
    const bool has20 = merit(20, run.q20, run.n20, c20, e20, t20, m20);
    merit(30, run.q30, run.n30, c30, e30, t30, m30);
    const bool hasn = merit(n, run.qn, run.nn, cn, en, tn, mn);
    run.m = 0;
    if (c20 > 0 && has20)
        run.m = m20;
    else if (cn > 0 && hasn)
        run.m = mn;
    cond(" ");
    cond(" HESS weights used ");
    cond(" ");
    cond(" M  cf. J.Appl.Cryst.  1 (1968) 108 ");
    cond(" F  cf. J.Appl.Cryst. 12 (1979)  60 ");
    cond(" ");
    const int w = n_u < 10 ? 1 : n_u < 100 ? 2 : n_u < 1000 ? 3 : n_u < 10000 ? 4 : 5;
    cond(" " + fio::fmt_i(n_u, w) + " lines are unindexed. ");
    // Rules for the next attempt.
    if (run.phase > 0) r.recorded_dt = static_cast<float>(run.dt);
    if (run.phase == 2) run.stop = 2;
    cond("  ");
    if (n_u == 0) {
        if (run.phase == 0)
            run.refine = true;
        else
            run.stop = 2;
        run.unindexed_first = 0;
        return;
    }
    if (n_u < run.u) {
        if (n_u > 2) {
            run.widen = true;
        } else {
            run.refine = true;
            if (run.phase > 0) {
                if (run.dt < 0.06)
                    run.dt += 0.01;
                else
                    run.stop = 2;
            }
        }
    } else {
        if (run.phase == 0) {
            run.narrow = true;
        } else {
            run.refine = true;
            if (run.dt < 0.06)
                run.dt += 0.01;
            else
                run.stop = 2;
            if (run.phase > 1) run.stop = 2;
            ++run.phase;
        }
    }
    run.u = n_u;
    run.unindexed_first = unindexed_first;
}

// ---------------------------------------------------------------------------
// Starting cell, lattice warnings, results
// ---------------------------------------------------------------------------

void start_cell_from_pass(int system, std::array<double, 7>& s) {
    const auto& in = cell_refinement_module().input;
    const double a = in.cell[0], al = in.cell[1], b = in.cell[2], be = in.cell[3], c = in.cell[4], ga = in.cell[5];
    std::array<std::pair<double, int>, 3> e{{{a, 0}, {b, 1}, {c, 2}}};
    std::stable_sort(e.begin(), e.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    const double angles[3] = {al, be, ga};
    switch (system) {
        case 1:
            s[1] = a;
            break;
        case 2:
        case 4:
            s[1] = a;
            s[2] = c;
            break;
        case 3:
            s[1] = e[1].first;
            s[2] = e[0].first;
            s[3] = e[2].first;
            s[4] = s[5] = s[6] = 0.0;
            break;
        case 5:
            s[1] = c > a ? c : a;
            s[2] = b;
            s[3] = c > a ? a : c;
            s[4] = be;
            break;
        case 6:
            for (int i = 0; i < 3; ++i) {
                s[static_cast<std::size_t>(1 + i)] = e[static_cast<std::size_t>(i)].first;
                s[static_cast<std::size_t>(4 + i)] = angles[e[static_cast<std::size_t>(i)].second];
            }
            break;
        default:
            break;
    }
}

void start_cell_from_additional(int system, std::array<double, 7>& s) {
    const auto& ks = kalvor_module();
    const auto& in = cell_refinement_module().input;
    if (in.record < 1 || in.record > static_cast<int>(ks.tested.size())) return;
    const kcell& t = ks.tested[static_cast<std::size_t>(in.record - 1)].cell;
    const double a = t[0], al = t[1], b = t[2], be = t[3], c = t[4], ga = t[5];
    switch (system) {
        case 1:
            s[1] = a;
            break;
        case 2:
        case 4:
            s[1] = a;
            s[2] = c;
            break;
        case 3:
            s[1] = a, s[2] = b, s[3] = c;
            break;
        case 5:
            s[1] = a, s[2] = b, s[3] = c, s[4] = be;
            break;
        case 6:
            s[1] = a, s[2] = b, s[3] = c, s[4] = al, s[5] = be, s[6] = ga;
            break;
        default:
            break;
    }
}

void load_start_cell(refinement_run& run) {
    run.start.fill(0.0);
    if (cell_refinement_module().input.additional)
        start_cell_from_additional(run.system, run.start);
    else
        start_cell_from_pass(run.system, run.start);
}

std::string pad80(std::string s) {
    if (s.size() < 80) s.resize(80, ' ');
    return s;
}

void apply_lattice_findings(refinement_run& run, bool& reload) {
    auto& ks = kalvor_module();
    auto& in = cell_refinement_module().input;
    reload = false;
    std::string warning, probable, title, considering;
    const char letter = ks.lattice_symbol.empty() ? 'P' : ks.lattice_symbol[0];
    auto block = [&]() {
        lst("");
        lst(pad80(warning));
        lst(pad80(probable));
        lst("");
        lst(pad80(title));
        lst(pad80(considering));
    };
    if (letter == 'P') {
        title = "             ****   Refined cell parameters  obtained    ****";
        considering = "                  considering  the  lattice as primitive  ";
        lst("");
        lst(pad80(title));
        lst(pad80(considering));
    } else {
        static const std::string letters = "IFABCR";
        const auto pos = letters.find(letter);
        if (pos != std::string::npos) {
            run.centring = static_cast<int>(pos) + 2;
            warning = "                     *********   WARNING *********      ";
            probable = std::string("                        Probable ") + letter + "-centred cell        ";
            title = "             ****   Refined cell parameters  obtained    ****";
            if (letter == 'R')
                considering = "            considering  the  lattice as R-centred (hexagonal)";
            else
                considering = std::string("                  considering  the  lattice as ") + letter + "-centred ";
            block();
        }
    }
    const std::string axis = ks.lattice_symbol.size() >= 4 ? ks.lattice_symbol.substr(1, 3) : "   ";
    if (axis == "A/2" || axis == "B/2" || axis == "C/2") {
        const int idx = axis[0] == 'A' ? 0 : axis[0] == 'B' ? 2 : 4;
        in.cell[static_cast<std::size_t>(idx)] /= 2.0f;
        ks.lattice_symbol.replace(1, 3, "   ");
        reload = true;
        warning = "                     ********   WARNING *******         ";
        probable = "                        Probable double cell            ";
        title = "             ****   Refined cell parameters  obtained starting   ****";
        considering = std::string("                  from the New ") + axis[0] + " axis =";
        considering.resize(43, ' ');
        considering += fio::fmt_f(in.cell[static_cast<std::size_t>(idx)], 9, 4);
        block();
    }
    run.centred = run.centring != 1;
}

refined_cell_slot& store_entry(int pass, int cell) {
    auto& ks = kalvor_module();
    pass = std::clamp(pass, 1, KALVOR_STORE_PASSES);
    cell = std::clamp(cell, 1, KALVOR_CELLS_PER_PASS);
    return ks.refined[static_cast<std::size_t>(pass)][static_cast<std::size_t>(cell)][1];
}

void write_slot_entry(const refinement_run& run, int weighted, int m, const kcell& cell, float volume,
                      const kcell& sigma, float volume_sigma) {
    auto& ks = kalvor_module();
    auto& r = cell_refinement_module();
    r.slot_merit[1] = weighted;
    r.slot_cell[1] = cell;
    refined_cell_slot& e = store_entry(ks.pass, r.input.cell_number);
    e.cell = cell;
    e.used = weighted;
    e.m20 = m;
    e.unindexed = run.unindexed_first;
    e.lattice = ks.lattice_symbol.empty() ? 'P' : ks.lattice_symbol[0];
    e.sigma = sigma;
    e.volume = volume;
    e.volume_sigma = volume_sigma;
    e.system = run.system;
}

void result_store(refinement_run& run) {
    auto& ks = kalvor_module();
    auto& r = cell_refinement_module();
    const int w = run.weighted;
    if (!r.input.additional) {
        if (run.phase == 0) {
            r.stored = false;
        } else {
            r.stored = true;
            if (!run.second_lattice) {
                r.slot_merit[1] = w;
                r.slot1_theta_shift = ks.pass_theta_shift[static_cast<std::size_t>(ks.pass)];
                store_entry(ks.pass, r.input.cell_number).shift = 2.0f * r.slot1_theta_shift;
            }
        }
        if (ks.d_divided && run.volume_fresh) {
            const float f = ks.d_division_factor;
            r.volume *= f * f * f;
            run.volume_fresh = false;
        }
        if (run.phase > 0 && (!run.second_lattice || r.slot_merit[1] <= w)) {
            kcell cell = r.last_cell;
            write_slot_entry(run, w, run.m, cell, r.volume, r.sigma, r.volume_sigma);
        }
        if (run.phase > 0) {
            r.input.cell = r.slot_cell[1];
            r.input.weighted = r.slot_merit[1];
            r.input.theta_shift = r.slot1_theta_shift;
        }
    } else {
        if (r.input.record < 1 || r.input.record > static_cast<int>(ks.tested.size())) return;
        tested_cell_entry& t = ks.tested[static_cast<std::size_t>(r.input.record - 1)];
        if (run.phase > 0 && !run.second_lattice) {
            t.m = run.m;
            t.weighted = w;
        }
        if (run.phase > 0 && (!run.second_lattice || t.weighted <= w)) {
            t.cell = r.last_cell;
            t.unindexed = run.unindexed_first;
            t.volume = r.volume;
            t.m = run.m;
            t.weighted = w;
        }
    }
}

void duplicate_check() {
    auto& ks = kalvor_module();
    auto& r = cell_refinement_module();
    r.deleted_cell = 0;
    const int cur = std::clamp(ks.pass, 1, KALVOR_STORE_PASSES);
    const int current_cell = std::min(r.input.cell_number, KALVOR_CELLS_PER_PASS);
    for (int p = cur; p >= 1; --p) {
        const int ncells = std::min(ks.pass_cell_count[static_cast<std::size_t>(p)], KALVOR_CELLS_PER_PASS);
        for (int j = 1; j <= current_cell; ++j) {
            for (int l = 1; l <= KALVOR_SLOTS; ++l) {
                refined_cell_slot& ce = ks.refined[static_cast<std::size_t>(cur)][static_cast<std::size_t>(j)][static_cast<std::size_t>(l)];
                if (ce.used < 0) continue;
                // Once the current entry has been deleted it is compared no
                // further, so each removal is counted once.
                bool deleted_current = false;
                for (int i = 1; i <= ncells && !deleted_current; ++i) {
                    if (p == cur && i == j) continue;
                    for (int v = 1; v <= KALVOR_SLOTS && !deleted_current; ++v) {
                        refined_cell_slot& oe =
                            ks.refined[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)][static_cast<std::size_t>(v)];
                        if (oe.used < 0) continue;
                        if (!same_cell(kcell_to_abc(ce.cell), kcell_to_abc(oe.cell))) continue;
                        if (p == cur) {
                            lst("");
                            lst("");
                            lst(" WARNING: cell #" + fio::fmt_i(j, 3) + " and cell #" + fio::fmt_i(i, 3) +
                                " are similar, only one of them will be stored.");
                            lst("");
                            lst("");
                        } else {
                            lst("");
                            lst("");
                            lst(std::string(58, '*'));
                            lst(" WARNING: The cell # " + fio::fmt_i(j, 3) + " is similar to a cell    ");
                            lst("          found in a previous run of KALVOR.");
                            lst("          Only one of them will be considered.");
                            lst(std::string(58, '*'));
                            lst("");
                            lst("");
                        }
                        ++r.duplicate_pairs;
                        if (oe.used < ce.used || (oe.used == ce.used && ce.unindexed <= oe.unindexed)) {
                            oe.used = -9999;
                            oe.m20 = -9999;
                        } else {
                            ce.used = -9999;
                            ce.m20 = -9999;
                            r.deleted_cell = j;
                            deleted_current = true;
                        }
                    }
                }
            }
        }
    }
}

void write_cell_lines(const std::array<double, 6>& c, bool with_blank) {
    const std::string lead = with_blank ? " " : "";
    lst(lead + "    A " + " =" + fio::fmt_f(c[0], 10, 5) + "   " + "    B " + " =" + fio::fmt_f(c[1], 10, 5) + "   " +
        "    C " + " =" + fio::fmt_f(c[2], 10, 5));
    lst(lead + " Alpha" + " =" + fio::fmt_f(c[3], 10, 5) + "   " + " Beta " + " =" + fio::fmt_f(c[4], 10, 5) + "   " +
        " Gamma" + " =" + fio::fmt_f(c[5], 10, 5));
}

void final_summary(const refinement_run& run) {
    const auto& r = cell_refinement_module();
    if (!run.second_lattice) {
        lst("");
        lst(std::string(11, ' ') + "  **** PIRUM: refined cell parameters **** ");
        lst("");
    } else {
        lst("");
        lst("");
    }
    write_cell_lines(run.cell, true);
    lst("");
    lst("  Unit cell volume =" + fio::fmt_f(r.volume, 10, 2) + " A**3");
    lst("");
    const int m = std::min(r.n, 20);
    lst(" M(" + fio::fmt_i(m, 2) + ") =" + fio::fmt_i(run.m, 7) + std::string(6, ' ') + "M'(" + fio::fmt_i(m, 2) +
        ") =" + fio::fmt_i(run.weighted, 7));
    lst("");
    lst("  Total number of observed lines =" + fio::fmt_i(r.n, 7));
    lst("");
    lst("  Number of unindexed lines (among the first " + fio::fmt_i(m, 2) + " ones) =" +
        fio::fmt_i(run.unindexed_first, 9));
    lst("");
    lst("  Number of calculated lines (up to the " + fio::fmt_i(m, 2) + "th observed d)=" +
        fio::fmt_i(r.n >= 20 ? run.n20 : run.nn, 7));
    lst("");
    lst("  DT = abs[2-theta(calc)-2-theta(obs)] = " + fio::fmt_f(r.recorded_dt, 7, 4));
    lst("");
    lst("");
    lst("  DT is the maximum difference above which a line is not indexed ");
}

/// The end step of every return: primitive lattice, no halved axis.
void end_step(bool duplicates) {
    auto& ks = kalvor_module();
    ks.lattice_symbol = "P   ";
    if (duplicates) duplicate_check();
}

}  // namespace

cell_refinement_state& cell_refinement_module() {
    static cell_refinement_state s;
    return s;
}

void cell_refinement_release() {
    cell_refinement_module() = cell_refinement_state{};
}

void refine_cell_ls(int& status) {
    auto& ks = kalvor_module();
    auto& r = cell_refinement_module();
    refinement_run run;
    // Start.
    for (int s = 1; s <= KALVOR_SLOTS; ++s) {
        r.slot_merit[static_cast<std::size_t>(s)] = -99999;
        r.slot_cell[static_cast<std::size_t>(s)].fill(-99999.0f);
    }
    r.slot1_theta_shift = 0.0f;
    r.stored = false;
    r.rec_h.fill(0);
    r.rec_k.fill(0);
    r.rec_l.fill(0);
    r.rec_mark.fill(0);
    run.p.fill(0.0);
    run.p[1] = 10.0;
    run.lambda = ks.job.wavelength;
    run.system = r.input.additional ? r.input.record_system : r.input.system;
    const peak_array& peaks = peak_util_module().peak_list;
    r.n = std::min(peak_list_size(peaks), REFINEMENT_MAX_OBSERVED);
    float t = ks.pass_theta_shift[static_cast<std::size_t>(std::clamp(ks.pass, 1, KALVOR_STORE_PASSES))];
    if (r.input.additional && r.input.record >= 1 && r.input.record <= static_cast<int>(ks.tested.size()))
        t = ks.tested[static_cast<std::size_t>(r.input.record - 1)].zero / 2.0f;
    for (int i = 1; i <= r.n; ++i) {
        const double theta = (0.5 * peaks(i).two_theta - t) * DEG_TO_RAD;
        const double st = std::sin(theta);
        r.q_obs[static_cast<std::size_t>(i)] =
            ks.d_divided ? std::pow(ks.d_division_factor * st, 2) : st * st;
    }
    run.u = r.n;
    // Lattice line.
    const char letter = ks.lattice_symbol.empty() ? 'P' : ks.lattice_symbol[0];
    static const std::string letters = "PIFABCR";
    const auto lpos = letters.find(letter);
    if (lpos != std::string::npos) {
        run.centring = static_cast<int>(lpos) + 1;
        cond(" ");
        cond(letter == 'P' ? "  Primitive lattice " : std::string("  ") + letter + "-centred lattice ");
        cond(" ");
    }
    run.centred = run.centring != 1;
    // Starting cell.
    load_start_cell(run);
    // Header.
    {
        const kcell& sc = r.input.additional && r.input.record >= 1 && r.input.record <= static_cast<int>(ks.tested.size())
                              ? ks.tested[static_cast<std::size_t>(r.input.record - 1)].cell
                              : r.input.cell;
        const int number = r.input.additional ? r.input.record : r.input.cell_number;
        std::vector<std::string> head;
        head.push_back(" ");
        head.push_back("");
        head.push_back("");
        head.push_back(" " + std::string(39, '*'));
        head.push_back("    The cell #" + fio::fmt_i(number, 3) + " is refined by PIRUM");
        head.push_back(" " + std::string(39, '*'));
        head.push_back("");
        head.push_back("");
        head.push_back(std::string(8, ' ') + "     ****  PIRUM: Starting cell parameters **** ");
        head.push_back("");
        head.push_back("    A " + std::string(" =") + fio::fmt_f(sc[0], 10, 5) + "   " + "    B " + " =" +
                       fio::fmt_f(sc[2], 10, 5) + "   " + "    C " + " =" + fio::fmt_f(sc[4], 10, 5));
        head.push_back(" Alpha" + std::string(" =") + fio::fmt_f(sc[1], 10, 5) + "   " + " Beta " + " =" +
                       fio::fmt_f(sc[3], 10, 5) + "   " + " Gamma" + " =" + fio::fmt_f(sc[5], 10, 5));
        head.push_back("");
        head.push_back("  Unit cell volume =" +
                       fio::fmt_f(cell_volume_deg(sc[0], sc[2], sc[4], sc[1], sc[3], sc[5]), 10, 2) + " A**3");
        head.push_back("");
        for (const auto& h : head) lst(h);
        for (const auto& h : head) cond(h);
    }
    std::array<std::array<double, 6>, 6> nm{};
    std::array<double, 6> rhs{};
    std::array<std::array<double, 6>, 6> inverse{};
    const int npar = parameter_count(run.system);
    static const int unused_slots[7] = {0, 5, 4, 3, 4, 2, 0};
    int attempts = 0;
    // Attempts.
    for (;;) {
        if (++attempts > 60) {
            // A safety stop: the tolerance rules cannot go on for ever.
            run.stop = 2;
            end_step(true);
            return;
        }
        recompute_two_theta();
        for (int i = 1; i <= r.n; ++i) {
            if (r.q_obs[static_cast<std::size_t>(i)] > 1.0) {
                cond(" ");
                cond(" WARNING, observed spacing:" + fio::fmt_i(i, 3) + " = " +
                     fio::fmt_f(r.q_obs[static_cast<std::size_t>(i)], 12, 6) + " which is > 1");
                cond(" Check your data");
                end_step(false);
                return;
            }
        }
        if (run.convert) {
            cell_to_coefficients(run.start, run.system, run.lambda, run.p);
            run.convert = false;
        }
        cond(" Input data.");
        cond(coefficient_line(run.p) + fio::fmt_i(0, 10));
        if (!run.saved_set) {
            run.saved = run.p;
            run.saved_set = true;
        }
        if (run.p[1] < 0.0 || run.p[2] < 0.0 || run.p[3] < 0.0) {
            problem_block("  Refinement problems.", false, true, true);
            status = REFINEMENT_FAILED;
            end_step(false);
            return;
        }
        cond(" Number of observed lines = " + fio::fmt_i(r.n, 5));
        cond(" Cycle results.");
        {
            const double theta_n = r.n >= 1 ? 0.5 * r.tt_obs[static_cast<std::size_t>(r.n)] : 0.0;
            const double s = std::sin(DEG_TO_RAD * (theta_n + 2.0 * run.dt));
            run.qmax = s * s;
            run.q20 = r.n >= 20 ? r.q_obs[20] : 0.0;
            run.q30 = r.n >= 30 ? r.q_obs[30] : 0.0;
            run.qn = r.n >= 1 ? r.q_obs[static_cast<std::size_t>(r.n)] : 0.0;
        }
        int cycles_left = run.cycles_req;
        bool refinement_pass = run.cycles_req > 0;
        for (;;) {
            indexing_pass(run, refinement_pass);
            if (refinement_pass) {
                if (cycles_left > 0) {
                    --cycles_left;
                    if (accumulate_normal_equations(run.system, nm, rhs) == 0) {
                        problem_block("  Number of eq less than number of parameters.", true, true, false);
                        problem_block("  Number of eq less than number of parameters.", true, false, true);
                        status = REFINEMENT_FAILED;
                        end_step(true);
                        return;
                    }
                    if (!gauss_jordan_full_pivot(nm, npar, rhs)) {
                        problem_block("  Refinement problems.", false, true, true);
                        cond(" The normal matrix is singular.");
                        status = REFINEMENT_FAILED;
                        end_step(false);
                        return;
                    }
                    coefficients np{};
                    for (int i = 0; i < npar; ++i) np[static_cast<std::size_t>(i + 1)] = rhs[static_cast<std::size_t>(i)];
                    int vanishing = 0;
                    for (int i = 1; i <= 6; ++i)
                        if (std::fabs(np[static_cast<std::size_t>(i)]) <= 1e-10) ++vanishing;
                    if (vanishing > unused_slots[run.system]) {
                        problem_block("  Refinement problems.", false, true, true);
                        run.p = run.saved;
                        cond(coefficient_line(run.p));
                        status = REFINEMENT_FAILED;
                        end_step(false);
                        return;
                    }
                    run.p = np;
                    inverse = nm;
                    cond(coefficient_line(run.p));
                    continue;
                }
                refinement_residuals(run);
                cell_standard_deviations(run, inverse);
                refinement_pass = false;
                continue;
            }
            // The final pass.
            if (run.cycles_req > 1 && !run.list_full && run.cell_set) {
                int single = 0;
                for (const auto& line : r.lines) single += line.single != 0 ? 1 : 0;
                cond(" Number of single indexed lines =" + fio::fmt_i(run.n_single, 5));
                cond(" Total number of lines          =" + fio::fmt_i(r.n, 5));
                const auto& c = run.cell;
                const auto& sg = r.sigma;
                cond(" A =" + fio::fmt_f(c[0], 10, 6) + fio::fmt_f(sg[0], 10, 6) + " A   Alfa  =" +
                     fio::fmt_f(c[3], 10, 6) + fio::fmt_f(sg[1], 10, 6) + " Degrees");
                cond(" B =" + fio::fmt_f(c[1], 10, 6) + fio::fmt_f(sg[2], 10, 6) + " A   Beta  =" +
                     fio::fmt_f(c[4], 10, 6) + fio::fmt_f(sg[3], 10, 6) + " Degrees");
                cond(" C =" + fio::fmt_f(c[2], 10, 6) + fio::fmt_f(sg[4], 10, 6) + " A   Gamma =" +
                     fio::fmt_f(c[5], 10, 6) + fio::fmt_f(sg[5], 10, 6) + " Degrees");
                cond(" Unit cell volume =" + fio::fmt_f(r.volume, 10, 2) + " A**3");
                (void)single;
            }
            break;
        }
        // Line table and merit.
        list_refinement_lines(run);
        run.weighted = run.m * system_merit_factor(run.system);
        r.weighted_merit = run.weighted;
        // Summary, store, decision.
        if (run.stop == 2 && run.phase > 0 && run.cell_set) final_summary(run);
        if (run.cell_set) result_store(run);
        bool lattice_step = false;
        if (run.stop == 2 || run.phase > 2) {
            lattice_step = true;
        } else if (run.phase == 0 && run.widen) {
            run.widen = false;
            run.dt += 0.01;
            if (run.dt > 0.08 + 1e-9) {
                run.dt = 0.08;
                run.stop = 1;
            }
            run.refine = true;
            continue;
        } else if (run.phase == 0 && run.narrow) {
            run.narrow = false;
            if (run.dt <= 0.03 + 1e-9) {
                // A second narrowing request at the smallest tolerance would
                // repeat the same attempt for ever: it goes on as a refinement.
                if (run.narrow_repeat) {
                    run.refine = true;
                    run.phase = 1;
                }
                run.narrow_repeat = true;
                run.cycles_req = 3;
                continue;
            }
            run.refine = true;
            run.dt -= 0.01;
            run.stop = 2;
            run.phase = 1;
            run.cycles_req = 3;
            continue;
        } else if (run.phase == 0 && run.refine) {
            if (run.stop == 1) run.stop = 2;
            run.phase = 1;
            run.cycles_req = 3;
            continue;
        } else if (run.phase == 0) {
            lattice_step = true;
        } else {
            if (run.stop == 1) run.stop = 2;
            run.cycles_req = 3;
            continue;
        }
        if (lattice_step) {
            if (run.second_lattice) break;
            int found1 = 0, found2 = 0;
            const int count = static_cast<int>(r.lines.size());
            test_lattice_centring(found1, count, run.system, r.n);
            test_cell_halving(found2, count, r.n);
            if (found1 == 0 && found2 == 0) {
                run.stop = 2;
                break;
            }
            bool reload = false;
            apply_lattice_findings(run, reload);
            if (reload) {
                run.convert = true;
                load_start_cell(run);
            }
            run.refine = true;
            run.phase = 1;
            run.second_lattice = true;
            run.cycles_req = 3;
            continue;
        }
    }
    // End.
    end_step(true);
}

void store_unrefined_cell(int m, int weighted, int flag, const kcell& cell, int unindexed, float volume, int mode) {
    auto& ks = kalvor_module();
    auto& r = cell_refinement_module();
    if (flag < 1) {
        r.stored = false;
        return;
    }
    r.stored = true;
    if (mode == 0) {
        r.slot_merit[1] = weighted;
        r.slot1_theta_shift = ks.pass_theta_shift[static_cast<std::size_t>(std::clamp(ks.pass, 1, KALVOR_STORE_PASSES))];
        store_entry(ks.pass, r.input.cell_number).shift = 2.0f * r.slot1_theta_shift;
    }
    if (ks.d_divided) volume *= ks.d_division_factor * ks.d_division_factor * ks.d_division_factor;
    if (mode == 0 || (mode == 1 && weighted >= r.slot_merit[1])) {
        r.slot_merit[1] = weighted;
        r.slot_cell[1] = cell;
        refined_cell_slot& e = store_entry(ks.pass, r.input.cell_number);
        e.cell = cell;
        e.used = weighted;
        e.m20 = m;
        e.unindexed = unindexed;
        e.lattice = 'P';
        e.sigma = r.sigma;
        e.volume = volume;
        e.volume_sigma = r.volume_sigma;
        e.system = r.input.system;
    }
    r.input.cell = r.slot_cell[1];
    r.input.weighted = r.slot_merit[1];
    r.input.theta_shift = r.slot1_theta_shift;
}

}  // namespace zarn
