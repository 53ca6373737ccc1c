// The engine's normal-equation minimiser (Gauss-Newton with a backtracking
// line search) and the standard uncertainties of refined parameters.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/engine_stop.h"
#include "base/lsq.h"
#include "base/numeric_routines.h"
#include "base/numlib_linalg.h"
#include "base/numlib_sparse.h"
#include "base/user_request.h"

namespace zarn {

namespace {

// The line-search constants are single-precision values widened to double.
constexpr double kTenth = static_cast<double>(0.1f);
constexpr double kArmijo = static_cast<double>(1e-4f);
constexpr double kShiftReduction = static_cast<double>(0.1f);

inline double to_single(double v) {
    return static_cast<double>(static_cast<float>(v));
}

// H = J'J (full n x n, by columns).
void normal_matrix(matrix_view<const double> j, std::vector<double>& h) {
    const int m = j.rows(), n = j.cols();
    h.assign(static_cast<std::size_t>(n) * n, 0.0);
    // J'J by blocks of rows, so that the block of every column stays in cache
    // while all column pairs use it, with four partial sums per dot product so
    // that the loop vectorises (the Jacobian of a pattern refinement is tall:
    // tens of thousands of rows for a hundred parameters).
    constexpr int block = 256;
    for (int i0 = 0; i0 < m; i0 += block) {
        const int len = std::min(block, m - i0);
        for (int c = 0; c < n; ++c) {
            const double* jc = &j(i0, c);
            for (int r = 0; r <= c; ++r) {
                const double* jr = &j(i0, r);
                double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
                int i = 0;
                for (; i + 4 <= len; i += 4) {
                    s0 += jr[i] * jc[i];
                    s1 += jr[i + 1] * jc[i + 1];
                    s2 += jr[i + 2] * jc[i + 2];
                    s3 += jr[i + 3] * jc[i + 3];
                }
                for (; i < len; ++i) s0 += jr[i] * jc[i];
                h[r + static_cast<std::size_t>(c) * n] += (s0 + s1) + (s2 + s3);
            }
        }
    }
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < c; ++r)
            h[c + static_cast<std::size_t>(r) * n] = h[r + static_cast<std::size_t>(c) * n];
}

// (J'J)^-1 = (L^-1)' L^-1 from the factor of choldc (strict lower triangle in
// a, diagonal in p).
void inverse_from_factor(matrix_view<const double> a, std::span<const double> p, std::span<double> inverse) {
    const int n = a.rows();
    std::vector<double> li(static_cast<std::size_t>(n) * n, 0.0);
    auto LI = [&](int r, int c) -> double& { return li[r + static_cast<std::size_t>(c) * n]; };
    for (int i = 0; i < n; ++i) {
        LI(i, i) = 1.0 / p[i];
        for (int j = i + 1; j < n; ++j) {
            double s = 0.0;
            for (int k = i; k < j; ++k) s += a(j, k) * LI(k, i);
            LI(j, i) = -s / p[j];
        }
    }
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            double s = 0.0;
            for (int k = std::max(r, c); k < n; ++k) s += LI(k, r) * LI(k, c);
            inverse[r + static_cast<std::size_t>(c) * n] = s;
        }
}

// The work area must hold what the minimiser reads and writes.
void check_work_area(int n) {
    const lsq_state& s = lsq_module();
    const int m = s.funcls_residuals.size();
    if (n < 0 || s.lsq_params.size() < n || s.lsq_saved_params.size() < n || s.lsq_shift.size() < n ||
        s.lsq_gradient.size() < n || s.lsq_param_scale.size() < n || s.lsq_jacobian.extent(2) != n ||
        s.lsq_jacobian.extent(1) != m || s.lsq_normal_matrix.extent(1) != n ||
        s.lsq_inverse_matrix.extent(1) != n)
        engine_stop("LSQ work area does not match the number of parameters");
}

}  // namespace

void solve_normal_equations(matrix_view<const double> jacobian, std::span<const double> v,
                            std::span<double> x, int& status, std::span<double> gradient_out,
                            std::span<double> normal_out, bool want_inverse, std::span<double> inverse_out) {
    const int m = jacobian.rows(), n = jacobian.cols();
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    if (static_cast<int>(v.size()) < m || static_cast<int>(x.size()) < n ||
        (!normal_out.empty() && (normal_out.size() < nn || static_cast<int>(gradient_out.size()) < n)) ||
        (want_inverse && inverse_out.size() < nn))
        engine_stop("solve_normal_equations: array sizes do not match the Jacobian");
    std::vector<double> g(n, 0.0);
    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        const double* col = &jacobian(0, j);
        for (int i = 0; i < m; ++i) s += col[i] * v[i];
        g[j] = s;
    }
    std::vector<double> h;
    normal_matrix(jacobian, h);
    if (!normal_out.empty()) {
        std::copy(g.begin(), g.end(), gradient_out.begin());
        std::copy(h.begin(), h.end(), normal_out.begin());
    }
    std::vector<double> p(n);
    matrix_view<double> a(h.data(), n, n);
    int st = 0;
    choldc(a, p, st);
    if (st != 0) {
        status = -1;
        return;
    }
    status = 0;
    cholsl(a, p, g, x.first(n));
    if (want_inverse) inverse_from_factor(a, p, inverse_out);
}

void lsq_line_search(const lsq_cycle_callback& cycle_callback, int n, float tolerance, int ignored,
                     int& failure) {
    (void)ignored;
    lsq_state& s = lsq_module();
    failure = 0;
    s.lsq_status = 0;
    double test = -std::numeric_limits<double>::max();
    for (int i = 1; i <= s.lsq_shift.size(); ++i) {
        double t = std::fabs(s.lsq_shift(i)) / std::max(std::fabs(s.lsq_params(i)), s.lsq_param_scale(i));
        if (i == 1 || t > test) test = t;
    }
    const double lambda_min = to_single(static_cast<double>(tolerance) / test);
    double lambda = 1.0;
    s.lsq_step_factor = lambda;
    double slope = 0.0;
    for (int i = 1; i <= s.lsq_gradient.size(); ++i) slope += s.lsq_gradient(i) * s.lsq_shift(i);
    slope = to_single(slope);
    if (slope > 0.0) {
        cycle_callback(n, -2, nullptr, nullptr);
        s.lsq_status = -1;
        return;
    }
    bool first = true;
    int count = 0;
    double lambda2 = 0.0, f2 = 0.0;
    for (;;) {
        ++count;
        int fl = 0;
        cycle_callback(n, 1, nullptr, &fl);
        const double f = s.lsq_cost;
        const double f0 = s.lsq_cost_start;
        if (count > 20 || is_nan_single(static_cast<float>(f)) || fl != 0) {
            s.lsq_status = -1;
            failure = 1;
            return;
        }
        if (f <= f0 + lambda * kArmijo * slope) return;
        if (lambda < lambda_min) {
            cycle_callback(n, -2, nullptr, nullptr);
            s.lsq_status = -1;
            for (double& v : s.lsq_shift) v = 0.0;
            return;
        }
        double t;
        if (first) {
            t = to_single(-slope / (2.0 * (f - f0 - slope)));
            first = false;
        } else {
            double rhs1 = to_single(f - lambda * slope - f0);
            double rhs2 = to_single(f2 - lambda2 * slope - f0);
            double a = (rhs1 / (lambda * lambda) - rhs2 / (lambda2 * lambda2)) / (lambda - lambda2);
            double b = (-lambda2 * rhs1 / (lambda * lambda) + lambda * rhs2 / (lambda2 * lambda2)) /
                       (lambda - lambda2);
            if (std::fabs(a) <= 2.220446049250313e-16)
                t = -slope / (2.0 * b);
            else
                t = (std::sqrt(b * b - 3.0 * a * slope) - b) / (3.0 * a);
            t = to_single(t);
            if (std::isnan(t)) {
                s.lsq_status = -1;
                failure = 1;
                return;
            }
        }
        lambda2 = to_single(lambda);
        f2 = to_single(f);
        lambda = std::max(kTenth * lambda, t);
        s.lsq_step_factor = lambda;
    }
}

void lsq_minimise(const lsq_cycle_callback& cycle_callback, int n, int max_cycles, float tolerance,
                  const std::string* options, int& request_out, int& failure_out, int options_length) {
    (void)options;
    (void)options_length;
    lsq_state& s = lsq_module();
    failure_out = 0;
    s.lsq_normal_valid = true;
    cycle_callback(n, -1, nullptr, nullptr);
    if (max_cycles < 1) return;
    check_work_area(n);
    const int m = s.funcls_residuals.size();
    double lambda0 = s.lsq_step_factor;
    for (int cycle = 1;; ++cycle) {
        s.lsq_cycle_count += 1;
        cycle_callback(n, 5, nullptr, nullptr);
        cycle_callback(n, 0, nullptr, nullptr);
        int status = 0;
        matrix_view<const double> jac(s.lsq_jacobian.values().data(), m, n);
        std::vector<double> minus_r(m);
        for (int i = 0; i < m; ++i) minus_r[i] = -s.funcls_residuals[i];
        if (n < 100) {
            solve_normal_equations(jac, minus_r, s.lsq_shift.values(), status, s.lsq_gradient.values(),
                                   s.lsq_normal_matrix.values(), false, s.lsq_inverse_matrix.values());
        } else {
            // Large problems: biconjugate-gradient solve of the normal
            // equations kept in sparse storage, starting from the parameters.
            for (int i = 0; i < n; ++i) s.lsq_shift[i] = s.lsq_params[i];
            std::vector<double> b(n, 0.0), h;
            for (int j = 0; j < n; ++j) {
                double sum = 0.0;
                for (int i = 0; i < m; ++i) sum += jac(i, j) * minus_r[i];
                b[j] = sum;
            }
            normal_matrix(jac, h);
            if (s.lsq_normal_matrix.allocated()) {
                std::copy(b.begin(), b.end(), s.lsq_gradient.values().begin());
                std::copy(h.begin(), h.end(), s.lsq_normal_matrix.values().begin());
            }
            sprsin_dp(matrix_view<const double>(h.data(), n, n), 1.0e-6, linbcg_matrix());
            int iter = 0;
            double err = 0.0;
            linbcg(b, s.lsq_shift.values(), 1, 0.01, 40, iter, err, status);
        }
        for (double& g : s.lsq_gradient) g = -2.0 * g;
        for (double& h : s.lsq_normal_matrix.values()) h = 2.0 * h;
        if (status < 0) {
            s.lsq_status = -2;
            s.lsq_normal_valid = false;
            return;
        }
        s.lsq_cost_start = s.lsq_cost;
        lambda0 = s.lsq_step_factor;
        int ls_failure = 0, f3 = 0;
        lsq_line_search(cycle_callback, n, tolerance, 0, ls_failure);
        cycle_callback(n, 3, nullptr, &f3);
        int k = 1;
        bool exhausted = false;
        while (ls_failure + f3 != 0) {
            if (f3 == 2) goto final_exit;
            for (double& p : s.lsq_shift) p *= kShiftReduction;
            k += 1;
            if (k > 5) {
                exhausted = true;
                break;
            }
            lambda0 = s.lsq_step_factor;
            lsq_line_search(cycle_callback, n, tolerance, 0, ls_failure);
            f3 = 0;
            cycle_callback(n, 3, nullptr, &f3);
        }
        if (exhausted) {
            if (f3 > 0) goto final_exit;
            if (ls_failure + f3 > 0) {
                s.lsq_step_factor = lambda0;
                for (double& p : s.lsq_shift) p = 0.0;
                cycle_callback(n, -2, nullptr, nullptr);
            }
        }
        if (s.lsq_status == 0) {
            std::vector<float> x(n), g(n), dx(n);
            for (int i = 0; i < n; ++i) {
                x[i] = static_cast<float>(s.lsq_params[i]);
                g[i] = static_cast<float>(s.lsq_gradient[i]);
                dx[i] = static_cast<float>(s.lsq_shift[i]);
            }
            int result = 0;
            convergence_test(tolerance, static_cast<float>(s.lsq_cost), x, g, dx, result);
            s.lsq_status = result;
        }
        {
            int aux = cycle;
            cycle_callback(n, 2, &aux, nullptr);
        }
        request_out = take_user_request();
        if (s.lsq_status != 0 || request_out == REQUEST_STOP || request_out == REQUEST_SKIP) return;
        if (cycle + 1 > max_cycles) return;
    }

final_exit : {
    s.lsq_step_factor = lambda0;
    int flag = 0;
    cycle_callback(n, 4, nullptr, &flag);
    failure_out = 1;
    request_out = take_user_request();
}
}

void lsq_cycle(matrix_view<const double> jacobian, std::span<const double> residuals, int k,
               std::span<double> u, int& status) {
    const int m = static_cast<int>(residuals.size());
    const int n = jacobian.cols();
    if (static_cast<int>(u.size()) < n || k > n)
        engine_stop("lsq_cycle: uncertainty array shorter than the parameter list");
    std::vector<double> h;
    normal_matrix(jacobian, h);
    std::vector<double> p(n);
    matrix_view<double> a(h.data(), n, n);
    choldc(a, p, status);
    if (status != 0) {
        std::fill(u.begin(), u.begin() + n, 0.0);
        return;
    }
    std::vector<double> inv(static_cast<std::size_t>(n) * n);
    inverse_from_factor(a, p, inv);
    const double sigma2 = lsq_module().lsq_cost / static_cast<double>(m - k);
    for (int i = 0; i < k; ++i) u[i] = std::sqrt(sigma2 * inv[i + static_cast<std::size_t>(i) * n]);
}

}  // namespace zarn
