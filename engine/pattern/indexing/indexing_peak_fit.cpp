// Peak fitting before indexing: fitting intervals and groups, the cycles of
// one group with the rise guard, the profile model with its per-peak set-up,
// the evaluation and intensity partition, and the damped one-parameter
// least-squares step.
#include "pattern/indexing/indexing_peak_fit.h"

#include <algorithm>
#include <cmath>

#include "base/arrayutil.h"
#include "base/digamma.h"
#include "base/frontend_bridge.h"
#include "base/numlib_functions.h"
#include "store/data_modules.h"

namespace zarn {

namespace {

constexpr double PI = 3.14159265358979;

// --- a small forward-mode derivative type: value and the partial
// derivatives with respect to W, V, U, s0, A and the peak position ---
constexpr int NPAR = 6;
enum { DW = 0, DV = 1, DU = 2, DS0 = 3, DA = 4, DPOS = 5 };

struct dual {
    double v = 0.0;
    std::array<double, NPAR> d{};
    dual() = default;
    dual(double value) : v(value) {}
    static dual var(double value, int slot) {
        dual r(value);
        r.d[static_cast<std::size_t>(slot)] = 1.0;
        return r;
    }
};

dual operator+(const dual& a, const dual& b) {
    dual r(a.v + b.v);
    for (int i = 0; i < NPAR; ++i) r.d[i] = a.d[i] + b.d[i];
    return r;
}
dual operator-(const dual& a, const dual& b) {
    dual r(a.v - b.v);
    for (int i = 0; i < NPAR; ++i) r.d[i] = a.d[i] - b.d[i];
    return r;
}
dual operator*(const dual& a, const dual& b) {
    dual r(a.v * b.v);
    for (int i = 0; i < NPAR; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
    return r;
}
dual operator/(const dual& a, const dual& b) {
    dual r(a.v / b.v);
    for (int i = 0; i < NPAR; ++i) r.d[i] = (a.d[i] * b.v - a.v * b.d[i]) / (b.v * b.v);
    return r;
}
dual unary(const dual& a, double value, double derivative) {
    dual r(value);
    for (int i = 0; i < NPAR; ++i) r.d[i] = derivative * a.d[i];
    return r;
}
dual dexp(const dual& a) {
    const double e = std::exp(a.v);
    return unary(a, e, e);
}
dual dsqrt(const dual& a) {
    const double s = std::sqrt(a.v);
    return unary(a, s, s > 0.0 ? 0.5 / s : 0.0);
}
dual dlog(const dual& a) {
    return unary(a, std::log(a.v), 1.0 / a.v);
}
dual dpow(const dual& a, const dual& b) {  // a^b, a > 0
    return dexp(b * dlog(a));
}
dual dtan(const dual& a) {
    const double t = std::tan(a.v);
    return unary(a, t, 1.0 + t * t);
}
dual dcos(const dual& a) {
    return unary(a, std::cos(a.v), -std::sin(a.v));
}
/// Γ(m)/Γ(m − 0.5) with its derivative through the digamma function.
dual gamma_ratio(const dual& m) {
    const double r = std::exp(static_cast<double>(gammln_s(static_cast<float>(m.v))) -
                              static_cast<double>(gammln_s(static_cast<float>(m.v - 0.5))));
    std::int32_t c1 = 0, c2 = 0;
    const double dr = r * (MMPSI(m.v, c1) - MMPSI(m.v - 0.5, c2));
    return unary(m, r, (c1 == 0 && c2 == 0) ? dr : 0.0);
}

// --- pattern access ---
float& col(int i, int c) {
    auto& d = data_modules();
    return d.pattern_count_table[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(d.pattern_point_count) +
                                 static_cast<std::size_t>(i - 1)];
}
float counts(int j) {
    return col(j, 2);
}
float& background(int j) {
    return data_modules().conteggi_2(j, 1);
}
float& derivative(int j, int c) {
    return data_modules().graphicapp(j, c);
}
/// Nearest point (1-based) in column 7 (the 2θ as loaded).
int nearest_point(float t) {
    const auto& d = data_modules();
    const std::size_t n = static_cast<std::size_t>(d.pattern_point_count);
    std::span<const float> c7(d.pattern_count_table.data() + 6 * n, n);
    return find_nearest_index(c7, t);
}

void gui_row(std::string_view text, int row) {
    if (!peak_fit_module().settings.gui) return;
    if (frontend().setInfoTableText != nullptr) frontend().setInfoTableText(text, row, 0);
}

/// Per-peak working values of one call.
struct peak_work {
    std::vector<double> e;                    // intensities (1-based)
    std::vector<std::array<double, 7>> pc;    // P1..P6 per peak (1-based)
    std::vector<double> theta;                // θ (degrees) at the set-up
    std::vector<float> pos_deriv;             // (m + 1) × n, column k: peak k
    int pos_rows = 0;
    std::vector<float> snapshot;              // 3n + 22
    bool unit_intensity = false;
};

/// The width H of a peak at 2θ (with the resets of the set-up applied to
/// the shared coefficients when `apply` is set).
double peak_width(peak_profile_state& p, double two_theta, double step, bool apply) {
    const double th = two_theta * PI / 360.0;
    const double t = std::tan(th);
    double h2;
    if (p.kind == 3) {
        const double h = p.w * t + p.v / std::cos(th);
        h2 = h * h;
    } else {
        h2 = p.w + p.v * t + p.u * t * t;
    }
    const double hmin = 2.0 * step;
    double h;
    auto reset = [&](double hv) {
        h = hv;
        if (apply) {
            p.w = static_cast<float>(hv * hv);
            p.u = p.v = 0.0f;
        }
    };
    if (h2 <= 1.0e-6)
        reset(hmin);
    else
        h = std::sqrt(h2);
    if (h > 2.0) {
        h = 2.0;
        if (apply) {
            p.w = 4.0f;
            p.u = p.v = 0.0f;
        }
    }
    if (h < hmin) reset(hmin);
    return h;
}

void set_constants(int kind, double h, double shape, double range, std::array<double, 7>& pc) {
    pc.fill(0.0);
    switch (kind) {
        case 1: {
            const double m = shape;
            const double q = std::pow(2.0, 1.0 / m) - 1.0;
            pc[1] = 2.0 * std::sqrt(q / PI) / h;
            pc[2] = 4.0 * q / (h * h);
            pc[3] = m;
            pc[4] = std::exp(static_cast<double>(gammln_s(static_cast<float>(m))) -
                             static_cast<double>(gammln_s(static_cast<float>(m - 0.5))));
            break;
        }
        case 2:
            pc[1] = 0.93943727 / h;
            pc[2] = 2.7725887 / (h * h);
            break;
        case 3:
            pc[1] = 0.63661975 / h;
            pc[2] = 4.0 / (h * h);
            break;
        default:
            pc[1] = 0.93943727 / h;
            pc[2] = 2.7725887 / (h * h);
            pc[3] = 0.63661975 / h;
            pc[4] = 4.0 / (h * h);
            break;
    }
    pc[5] = range;
    pc[6] = h;
}

/// φ·A of a peak from its constants.
double shape_from_constants(int kind, const std::array<double, 7>& pc, double eta, double asym, double x,
                            double tan_theta) {
    const double v = x * x;
    const double sigma = x >= 0.0 ? 1.0 : -1.0;
    switch (kind) {
        case 1: {
            const double phi = pc[4] * pc[1] * std::pow(1.0 + pc[2] * v, -pc[3]);
            const double a = 1.0 + asym * x * x * x / std::pow(1.0 / pc[2] + v, 1.5);
            return phi * a;
        }
        case 2:
            return pc[1] * std::exp(-pc[2] * v) * (1.0 - asym * v * sigma / tan_theta);
        case 3:
            return pc[1] / (1.0 + pc[2] * v) * (1.0 - asym * v * sigma / tan_theta);
        default:
            return ((1.0 - eta) * pc[1] * std::exp(-pc[2] * v) + eta * pc[3] / (1.0 + pc[4] * v)) *
                   (1.0 - asym * v * sigma / tan_theta);
    }
}

/// The same with derivatives with respect to W, V, U, s0, A and the position.
dual shape_with_derivatives(const peak_profile_state& p, double two_theta_point, double position, double step) {
    const dual w = dual::var(p.w, DW), vv = dual::var(p.v, DV), u = dual::var(p.u, DU);
    const dual s0 = dual::var(p.s0, DS0), asym = dual::var(p.asym, DA), pos = dual::var(position, DPOS);
    const dual th = pos * dual(PI / 360.0);
    const dual t = dtan(th);
    dual h;
    if (p.kind == 3) {
        h = w * t + vv / dcos(th);
    } else {
        const dual h2 = w + vv * t + u * t * t;
        h = h2.v > 1.0e-6 ? dsqrt(h2) : dual(2.0 * step);
    }
    if (h.v > 2.0) h = dual(2.0);
    if (h.v < 2.0 * step) h = dual(2.0 * step);
    const dual x = dual(two_theta_point) - pos;
    const dual v = x * x;
    const dual sigma(x.v >= 0.0 ? 1.0 : -1.0);
    switch (p.kind) {
        case 1: {
            dual m = s0;
            if (m.v < 0.51 || m.v > 20.0) m = dual(std::clamp(m.v, 0.51, 20.0));
            const dual q = dpow(dual(2.0), dual(1.0) / m) - dual(1.0);
            const dual p1 = dual(2.0) * dsqrt(q / dual(PI)) / h;
            const dual p2 = dual(4.0) * q / (h * h);
            const dual phi = gamma_ratio(m) * p1 * dpow(dual(1.0) + p2 * v, dual(0.0) - m);
            const dual base = dual(1.0) / p2 + v;
            const dual a = dual(1.0) + asym * x * x * x / (base * dsqrt(base));
            return phi * a;
        }
        case 2:
            return dual(0.93943727) / h * dexp(dual(0.0) - dual(2.7725887) / (h * h) * v) *
                   (dual(1.0) - asym * v * sigma / t);
        case 3:
            return dual(0.63661975) / h / (dual(1.0) + dual(4.0) / (h * h) * v) * (dual(1.0) - asym * v * sigma / t);
        default: {
            const dual g = dual(0.93943727) / h * dexp(dual(0.0) - dual(2.7725887) / (h * h) * v);
            const dual l = dual(0.63661975) / h / (dual(1.0) + dual(4.0) / (h * h) * v);
            return ((dual(1.0) - s0) * g + s0 * l) * (dual(1.0) - asym * v * sigma / t);
        }
    }
}

void peak_range_points(double position, double range, int a6, int a9, int& j0, int& j1) {
    const auto& st = peak_fit_module().settings;
    j0 = nearest_point(static_cast<float>(std::max(static_cast<double>(st.two_theta_min), position - range)));
    j1 = nearest_point(static_cast<float>(std::min(static_cast<double>(st.two_theta_max), position + range)));
    j0 = std::min(std::max(j0, a6), a9);
    j1 = std::min(j1, a9);
}

/// Adds the group's contributions to column 3 over the window.
void evaluate_group(peak_array& peaks, int f, int l, int a6, int a9, peak_work& w, bool unit) {
    const auto& p = peak_fit_module().profile;
    for (int j = a6; j <= a9; ++j) {
        col(j, 3) = 0.0f;
        col(j, 6) = 0.0f;
    }
    for (int t = f; t <= l; ++t) {
        const double pos = peaks(t).two_theta;
        const auto& pc = w.pc[static_cast<std::size_t>(t)];
        int j0 = 0, j1 = 0;
        peak_range_points(pos, pc[5], a6, a9, j0, j1);
        const double tn = std::tan(pos * PI / 360.0);
        const double intensity = unit ? 1.0 : w.e[static_cast<std::size_t>(t)];
        for (int j = j0; j <= j1; ++j)
            col(j, 3) += static_cast<float>(intensity * shape_from_constants(p.kind, pc, p.s0, p.asym, col(j, 1) - pos, tn));
    }
}

void calc_group_profile(int cycle, peak_array& peaks, int f, int l, int rise, int a6, int a9, peak_work& w) {
    const auto& p = peak_fit_module().profile;
    const auto& st = peak_fit_module().settings;
    const bool first_pass_unit = cycle == 1 && rise != 3;
    evaluate_group(peaks, f, l, a6, a9, w, first_pass_unit);
    if (first_pass_unit) {
        for (int t = f; t <= l; ++t) {
            int j = nearest_point(peaks(t).two_theta);
            j = std::min(std::max(j, a6), a9);
            const double c3 = col(j, 3);
            w.e[static_cast<std::size_t>(t)] =
                (counts(j) > background(j) && c3 > 0.0) ? (counts(j) - background(j)) / c3 : 0.0;
        }
        evaluate_group(peaks, f, l, a6, a9, w, false);
    }
    if (cycle % 2 == 1 && rise == 0) {
        std::vector<double> sums(static_cast<std::size_t>(l - f + 1), 0.0);
        for (int t = f; t <= l; ++t) {
            const double pos = peaks(t).two_theta;
            const auto& pc = w.pc[static_cast<std::size_t>(t)];
            int j0 = 0, j1 = 0;
            peak_range_points(pos, pc[5], a6, a9, j0, j1);
            j1 = std::max(std::min(j1, a9), j0);
            const double tn = std::tan(pos * PI / 360.0);
            double s = 0.0;
            for (int j = j0; j <= j1; ++j) {
                const double c3 = col(j, 3);
                if (!(c3 > 1.0e-5)) continue;
                s += (counts(j) - background(j)) *
                     shape_from_constants(p.kind, pc, p.s0, p.asym, col(j, 1) - pos, tn) * w.e[static_cast<std::size_t>(t)] / c3;
            }
            sums[static_cast<std::size_t>(t - f)] = s;
        }
        for (int t = f; t <= l; ++t)
            w.e[static_cast<std::size_t>(t)] = std::max(0.0, st.step * sums[static_cast<std::size_t>(t - f)]);
        evaluate_group(peaks, f, l, a6, a9, w, false);
    }
}

void peak_setup(int cycle, int rise, peak_array& peaks, int i, int f, int l, peak_work& w) {
    auto& p = peak_fit_module().profile;
    const auto& st = peak_fit_module().settings;
    const double pos = peaks(i).two_theta;
    const double th = pos * PI / 360.0;
    if (cycle == 1) {
        if (rise != 3) w.e[static_cast<std::size_t>(i)] = 1.0;
        p.asym = 0.0f;
        const double fw = peaks(i).fwhm;
        if (p.kind == 3) {
            p.w = 0.0f;
            p.v = static_cast<float>(std::cos(th) * fw);
            p.u = 0.0f;
            p.s0 = 0.0f;
        } else {
            p.w = static_cast<float>(fw * fw);
            p.v = p.u = 0.0f;
            p.s0 = p.kind == 4 ? 0.7f : (st.radiation == 1 ? 1.6f : 0.8f);
        }
        p.s1 = p.s2 = 0.0f;
    }
    double shape = p.s0;
    if (p.kind == 1) {
        if (p.s0 < 0.51f) p.s0 = 0.51f;
        if (p.s0 > 20.0f) p.s0 = st.radiation == 1 ? 1.6f : 0.8f;
        shape = p.s0;
    }
    const double h = peak_width(p, pos, st.step, true);
    double range;
    if (cycle == 1) {
        range = std::min(3.0, 5.0 * h);
    } else {
        double emax = 0.0;
        for (int t = f; t <= l; ++t) emax = std::max(emax, w.e[static_cast<std::size_t>(t)]);
        range = emax != 0.0 ? std::min(3.0, 5.0 * h * (1.0 + w.e[static_cast<std::size_t>(i)] / emax)) : std::min(3.0, 5.0 * h);
    }
    set_constants(p.kind, h, shape, range, w.pc[static_cast<std::size_t>(i)]);
    w.theta[static_cast<std::size_t>(i)] = pos / 2.0;
    peaks(i).fwhm = static_cast<float>(h);
}

void peak_profile_derivatives(peak_array& peaks, int k, const std::vector<int>& ilo, const std::vector<int>& ihi,
                              peak_work& w) {
    const auto& p = peak_fit_module().profile;
    const auto& st = peak_fit_module().settings;
    const int n = peak_list_size(peaks);
    for (int r = 0; r < w.pos_rows; ++r) w.pos_deriv[static_cast<std::size_t>(r + w.pos_rows * (k - 1))] = 0.0f;
    const double pos = peaks(k).two_theta;
    const double range = w.pc[static_cast<std::size_t>(k)][5];
    int j0 = nearest_point(static_cast<float>(std::max(static_cast<double>(st.two_theta_min), pos - range)));
    int j1 = nearest_point(static_cast<float>(std::min(static_cast<double>(st.two_theta_max), pos + range)));
    const double e = w.e[static_cast<std::size_t>(k)];
    (void)n;
    for (int j = j0; j <= j1; ++j) {
        const dual c = shape_with_derivatives(p, col(j, 1), pos, st.step);
        derivative(j, 1) += static_cast<float>(e * c.d[DW]);
        derivative(j, 2) += static_cast<float>(e * c.d[DV]);
        derivative(j, 3) += static_cast<float>(e * c.d[DU]);
        derivative(j, 4) += static_cast<float>(e * c.d[DS0]);
        derivative(j, 6) += static_cast<float>(e * c.d[DA]);
        if (j >= ilo[static_cast<std::size_t>(k)] && j <= ihi[static_cast<std::size_t>(k)]) {
            const int row = j - ilo[static_cast<std::size_t>(k)];
            if (row < w.pos_rows)
                w.pos_deriv[static_cast<std::size_t>(row + w.pos_rows * (k - 1))] = static_cast<float>(e * c.d[DPOS]);
        }
    }
}

void apply_peak_shifts(peak_array& peaks, int k, const std::vector<float>& lo, const std::vector<int>& ilo,
                       const std::vector<int>& ihi, peak_work& w) {
    auto& p = peak_fit_module().profile;
    // parameters: scale, W, V, U, A, s0, a, b, position
    std::array<double, 9> num{}, den{};
    const double low = lo[static_cast<std::size_t>(k)];
    for (int j = ilo[static_cast<std::size_t>(k)]; j <= ihi[static_cast<std::size_t>(k)]; ++j) {
        const double c = counts(j);
        const double r = c - background(j) - p.scale * col(j, 3);
        const double wt = c != 0.0 ? 1.0 / std::fabs(c) : 0.0;
        const int row = j - ilo[static_cast<std::size_t>(k)];
        const double pd = row < w.pos_rows ? w.pos_deriv[static_cast<std::size_t>(row + w.pos_rows * (k - 1))] : 0.0;
        const std::array<double, 9> g{col(j, 3),
                                      p.scale * derivative(j, 1),
                                      p.scale * derivative(j, 2),
                                      p.scale * derivative(j, 3),
                                      p.scale * derivative(j, 6),
                                      p.scale * derivative(j, 4),
                                      1.0,
                                      low != 0.0 ? col(j, 1) / low - 1.0 : 0.0,
                                      // positions are refined in hundredths of a degree:
                                      // 0.01 times the shift is then a whole step in degrees
                                      0.01 * p.scale * pd};
        for (int q = 0; q < 9; ++q) {
            num[static_cast<std::size_t>(q)] += wt * r * g[static_cast<std::size_t>(q)];
            den[static_cast<std::size_t>(q)] += wt * g[static_cast<std::size_t>(q)] * g[static_cast<std::size_t>(q)];
        }
    }
    std::array<bool, 9> used{true, true, true, true, true, true, true, true, true};
    if (p.kind == 2) used[5] = false;
    if (p.kind == 3) used[3] = used[5] = false;
    std::array<double, 9> shift{};
    for (int q = 0; q < 9; ++q) {
        if (!used[static_cast<std::size_t>(q)]) continue;
        double sft = den[static_cast<std::size_t>(q)] > 0.0 ? num[static_cast<std::size_t>(q)] / den[static_cast<std::size_t>(q)] : 0.0;
        if (std::fabs(sft) < 1.0e-20) sft = 0.0;
        shift[static_cast<std::size_t>(q)] = sft;
    }
    p.scale += static_cast<float>(0.1 * shift[0]);
    p.w += static_cast<float>(0.1 * shift[1]);
    p.v += static_cast<float>(0.1 * shift[2]);
    p.u += static_cast<float>(0.1 * shift[3]);
    p.asym += static_cast<float>(0.1 * shift[4]);
    p.s0 += static_cast<float>(0.1 * shift[5]);
    if (std::fabs(0.01 * shift[8]) < 0.5) peaks(k).two_theta += static_cast<float>(0.01 * shift[8]);
    p.bg_a += static_cast<float>(0.005 * shift[6]);
    p.bg_b += static_cast<float>(0.005 * shift[7]);
}

}  // namespace

peak_fit_state& peak_fit_module() {
    static peak_fit_state s;
    return s;
}

void peak_fit_release() {
    peak_fit_module() = peak_fit_state{};
}

double peak_shape_value(int kind, double x, double h, double shape, double asym, double tan_theta) {
    std::array<double, 7> pc{};
    set_constants(kind, h, shape, 3.0, pc);
    return shape_from_constants(kind, pc, shape, asym, x, tan_theta);
}

void fit_peak_groups(peak_array& peaks, int n, float zero, const std::vector<float>& lo, const std::vector<float>& hi,
                     const std::vector<int>& ilo, const std::vector<int>& ihi, const std::vector<int>& first,
                     const std::vector<int>& last) {
    (void)hi;
    auto& fit = peak_fit_module();
    auto& p = fit.profile;
    const auto& st = fit.settings;
    alloc_graphicapp_arrays(1);
    peak_work w;
    int m = 0;
    for (int k = 1; k <= n; ++k) m = std::max(m, ihi[static_cast<std::size_t>(k)] - ilo[static_cast<std::size_t>(k)]);
    w.pos_rows = m + 1;
    w.pos_deriv.assign(static_cast<std::size_t>(w.pos_rows) * static_cast<std::size_t>(n), 0.0f);
    w.e.assign(static_cast<std::size_t>(n + 1), 0.0);
    w.pc.assign(static_cast<std::size_t>(n + 1), {});
    w.theta.assign(static_cast<std::size_t>(n + 1), 0.0);
    w.snapshot.assign(static_cast<std::size_t>(3 * n + 22), 0.0f);
    p.scale = 1.0f;
    p.asym = 0.0f;
    static const char* const labels[5] = {"", "Pearson", "Gaussian", "Lorentian", "Pvoigt"};
    gui_row(std::string("Profile Function:") + labels[std::clamp(p.kind, 1, 4)], 6);
    auto take_snapshot = [&]() {
        for (int i = 1; i <= n; ++i) w.snapshot[static_cast<std::size_t>(i - 1)] = static_cast<float>(w.e[static_cast<std::size_t>(i)]);
        const float params[11] = {p.scale, p.zero, p.w, p.v, p.u, p.asym, p.s0, p.s1, p.s2, p.bg_a, p.bg_b};
        for (int q = 0; q < 11; ++q) w.snapshot[static_cast<std::size_t>(n + q)] = params[q];
        for (int i = 1; i <= n; ++i) w.snapshot[static_cast<std::size_t>(n + 10 + i)] = peaks(i).two_theta;
    };
    auto revert = [&]() {
        float* s = &w.snapshot[static_cast<std::size_t>(n)];
        p.scale = s[0], p.zero = s[1], p.w = s[2], p.v = s[3], p.u = s[4], p.asym = s[5];
        p.s0 = s[6], p.s1 = s[7], p.s2 = s[8], p.bg_a = s[9], p.bg_b = s[10];
        for (int i = 1; i <= n; ++i) peaks(i).two_theta = w.snapshot[static_cast<std::size_t>(n + 10 + i)];
        for (int i = 1; i <= n; ++i) w.e[static_cast<std::size_t>(i)] = w.snapshot[static_cast<std::size_t>(i - 1)];
    };
    for (int k = 1; k <= n; ++k) {
        int rise = 0;
        p.cycle_limit = 60;
        const int f = first[static_cast<std::size_t>(k)], l = last[static_cast<std::size_t>(k)];
        if (f == 0 || l == 0) continue;
        bool marked = false;
        for (int i = f; i <= l; ++i) marked = marked || peaks(i).refine_flag == 1;
        if (!marked) continue;
        for (int i = f; i <= l; ++i) peaks(i).refine_flag = 0;
        const int a6 = ilo[static_cast<std::size_t>(f)], a9 = ihi[static_cast<std::size_t>(l)];
        int line_start = a6;
        double t0 = col(a6, 1);
        for (int c = 1; c <= 60; ++c) {
            if (c == 1) {
                if (t0 == 0.0 && a6 + 1 <= a9) {
                    line_start = a6 + 1;
                    t0 = col(line_start, 1);
                }
                const double x6 = t0 != 0.0 ? col(line_start, 1) / t0 - 1.0 : 0.0;
                const double x9 = t0 != 0.0 ? col(a9, 1) / t0 - 1.0 : 0.0;
                if (x9 != x6) {
                    p.bg_b = static_cast<float>((counts(a9) - counts(line_start)) / (x9 - x6));
                    p.bg_a = static_cast<float>((x9 * counts(line_start) - x6 * counts(a9)) / (x9 - x6));
                } else {
                    // A one-point window: a flat background at its counts.
                    p.bg_b = 0.0f;
                    p.bg_a = counts(line_start);
                }
            }
            for (int j = line_start; j <= a9; ++j) {
                const double x = t0 != 0.0 ? col(j, 1) / t0 - 1.0 : 0.0;
                background(j) = static_cast<float>(std::min(static_cast<double>(counts(j)), p.bg_a + p.bg_b * x));
            }
            if (rise == 2) {
                revert();
                rise = 3;
            }
            for (int i = f; i <= l; ++i) peak_setup(c, rise, peaks, i, f, l, w);
            calc_group_profile(c, peaks, f, l, rise, a6, a9, w);
            if (c % 2 == 1 && rise != 3) {
                double sn = 0.0, sd = 0.0;
                for (int j = a6; j <= a9; ++j) {
                    sn += counts(j) - background(j);
                    sd += col(j, 3);
                }
                p.scale = (sd >= -1.0e-8 && sd <= 1.0e-9) ? 0.0f : static_cast<float>(sn / sd);
            }
            double sabs = 0.0, sres = 0.0, swr = 0.0;
            for (int j = a6; j <= a9; ++j) {
                const double cn = counts(j);
                const double res = cn - p.scale * col(j, 3) - background(j);
                sabs += std::fabs(cn);
                sres += std::fabs(res);
                if (cn != 0.0) swr += res * res / std::fabs(cn);
            }
            const double rp = sabs > 0.0 ? 100.0 * sres / sabs : 0.0;
            const double rwp = sabs > 0.0 ? 100.0 * std::sqrt(swr / sabs) : 0.0;
            (void)rwp;
            if (c > 1 && rise != 3) {
                const double prev = p.previous_rp;
                if (c <= p.cycle_limit / 3) {
                    if (rp - prev > 0.02 * prev)
                        rise = rise == 0 ? 1 : 2;
                    else
                        rise = 0;
                    if (rp - prev > 100.0 * prev) rise = 2;
                } else if (rp > prev) {
                    rise = 2;
                }
            }
            if (rise != 3) p.previous_rp = static_cast<float>(rp);
            if (rise == 0 || rise == 3) take_snapshot();
            if (c == 60 || rise == 3) break;
            if (rise == 2) continue;
            auto& d = data_modules();
            std::fill(d.graphicapp.data.begin(), d.graphicapp.data.end(), 0.0f);
            for (int i = f; i <= l; ++i) {
                peak_profile_derivatives(peaks, i, ilo, ihi, w);
                apply_peak_shifts(peaks, i, lo, ilo, ihi, w);
            }
        }
    }
    if (std::fabs(zero) > 1.0e-9f)
        for (int i = 1; i <= n; ++i) peaks(i).two_theta -= 2.0f * zero;
    for (int i = 1; i <= n; ++i) peaks(i).area = w.snapshot[static_cast<std::size_t>(i - 1)];
    (void)st;
}

void search_peaks(ERROR_TYPE& status) {
    status = ERROR_TYPE{};
    auto& fit = peak_fit_module();
    peak_array& peaks = peak_util_module().peak_list;
    const int n = peak_list_size(peaks);
    if (n == 0) {
        set_error(status, "Peak search can't find peaks");
        print_error(status);
        return;
    }
    bool marked = false;
    for (const auto& pk : peaks) marked = marked || pk.refine_flag == 1;
    if (!fit.settings.refine || !marked) return;
    auto& d = data_modules();
    const int npts = d.pattern_point_count;
    if (npts <= 0 || d.pattern_count_table.size() < static_cast<std::size_t>(7 * npts)) return;
    // The background column and the derivative table must hold every point.
    if (d.conteggi_2.allocated() && d.conteggi_2.rows < npts) d.conteggi_2.release();
    if (!d.conteggi_2.allocated()) alloc_conteggi_arrays(1);
    if (d.graphicapp.allocated() && d.graphicapp.rows < npts) d.graphicapp.release();
    const peak_profile_state saved = fit.profile;
    fit.profile.kind = fit.settings.kind;
    const auto& st = fit.settings;
    std::vector<float> lo(static_cast<std::size_t>(n + 1)), hi(static_cast<std::size_t>(n + 1));
    std::vector<int> ilo(static_cast<std::size_t>(n + 1)), ihi(static_cast<std::size_t>(n + 1));
    std::vector<int> first(static_cast<std::size_t>(n + 1), 0), last(static_cast<std::size_t>(n + 1), 0);
    auto lowest = [&](int from, int to, int fallback) {
        if (from > to) return fallback;
        int best = from;
        for (int j = from; j <= to; ++j) {
            if (counts(j) < 0.001f) return j;
            if (counts(j) < counts(best)) best = j;
        }
        return best;
    };
    for (int i = 1; i <= n; ++i) {
        const float t = peaks(i).two_theta, fw = peaks(i).fwhm;
        const float wdt = std::min(2.0f, 5.0f * fw);
        const float hi_t = std::min(st.two_theta_max, t + wdt), lo_t = std::max(st.two_theta_min, t - wdt);
        const int p = nearest_point(t), a = nearest_point(lo_t), b = nearest_point(hi_t);
        ilo[static_cast<std::size_t>(i)] = lowest(a, p, p);
        ihi[static_cast<std::size_t>(i)] = lowest(p + 1, b, p);
        lo[static_cast<std::size_t>(i)] = col(ilo[static_cast<std::size_t>(i)], 7);
        hi[static_cast<std::size_t>(i)] = col(ihi[static_cast<std::size_t>(i)], 7);
    }
    for (int k = 1; k <= n;) {
        int e = k;
        while (e < n && ihi[static_cast<std::size_t>(e)] > ilo[static_cast<std::size_t>(e + 1)]) ++e;
        first[static_cast<std::size_t>(k)] = k;
        last[static_cast<std::size_t>(k)] = e;
        k = e + 1;
    }
    if (st.gui && frontend().setInfoTableText != nullptr) frontend().setInfoTableText("Procedure:Peak refinement", 2, 0);
    fit_peak_groups(peaks, n, st.zero, lo, hi, ilo, ihi, first, last);
    for (int i = 1; i <= n; ++i) peak_update_d(peaks(i), st.wavelength);
    fit.profile = saved;
}

}  // namespace zarn
