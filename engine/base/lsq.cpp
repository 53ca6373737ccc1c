// Least-squares work area, convergence test, numerical gradient and
// steepest descent.
#include "base/lsq.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"

namespace zarn {

lsq_state& lsq_module() {
    static lsq_state state;
    return state;
}

void allocate_lsq(int mode, int n, int m) {
    lsq_state& s = lsq_module();
    n = std::max(n, 0);
    m = std::max(m, 0);
    if (mode == 1) {
        bool failed = false;
        auto vec = [&](double_array& a) {
            if (a.allocated()) return;
            try {
                a.allocate(n);
            } catch (const std::bad_alloc&) {
                failed = true;
            } catch (const std::length_error&) {
                failed = true;
            }
        };
        auto mat = [&](double_array_2d& a, int rows) {
            if (a.allocated()) return;
            try {
                a.allocate({1, 1}, {rows, n});
            } catch (const std::bad_alloc&) {
                failed = true;
            } catch (const std::length_error&) {
                failed = true;
            }
        };
        vec(s.lsq_gradient);
        mat(s.lsq_normal_matrix, n);
        mat(s.lsq_inverse_matrix, n);
        vec(s.lsq_shift);
        if (!s.lsq_param_names.allocated()) {
            try {
                s.lsq_param_names.allocate(n);
                s.lsq_param_names.set_text_length(LSQ_NAME_LENGTH);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        }
        mat(s.lsq_jacobian, m);
        vec(s.lsq_params);
        vec(s.lsq_saved_params);
        vec(s.lsq_param_scale);
        if (failed) engine_stop("LSQ allocation error");
        return;
    }
    if (!s.lsq_gradient.allocated()) return;
    s.lsq_gradient.release();
    s.lsq_normal_matrix.release();
    s.lsq_inverse_matrix.release();
    s.lsq_shift.release();
    s.lsq_param_names.release();
    s.lsq_jacobian.release();
    s.lsq_params.release();
    s.lsq_saved_params.release();
    s.lsq_param_scale.release();
}

void allocate_funcls(int mode, int m) {
    lsq_state& s = lsq_module();
    if (mode == 1) {
        try {
            resize_double_array_keep(s.funcls_residuals, std::max(m, 0), false);
            resize_double_array_keep(s.funcls_weights, std::max(m, 0), false);
        } catch (const std::bad_alloc&) {
            engine_stop("LSQ allocation error");
        }
        return;
    }
    if (!s.funcls_residuals.allocated()) return;
    s.funcls_residuals.release();
    s.funcls_weights.release();
}

namespace {

constexpr float kMostNegative = -3.4028235e38f;

// max(v, 1) that yields 1 for a NaN v.
inline float max_one(float v) {
    return v > 1.0f ? v : 1.0f;
}

// Running maximum that passes over NaN terms.
inline void take_max(float& running, float term) {
    if (term > running) running = term;
}

// Relative gradient and relative shift measures shared by the convergence
// test and the steepest descent.
void convergence_measures(float f, std::span<const float> x, std::span<const float> g,
                          std::span<const float> dx, float& tg, float& ts) {
    tg = kMostNegative;
    float fdiv = max_one(f);
    for (std::size_t i = 0; i < g.size(); ++i) take_max(tg, std::fabs(g[i]) * max_one(x[i]) / fdiv);
    ts = kMostNegative;
    for (std::size_t i = 0; i < dx.size(); ++i) take_max(ts, std::fabs(dx[i]) / max_one(std::fabs(x[i])));
}

}  // namespace

void convergence_test(float tolerance, float f, std::span<const float> x, std::span<const float> g,
                      std::span<const float> dx, int& result, const int* print_level) {
    // x must cover both measures; a shorter x limits them rather than being read past its end.
    std::size_t ng = std::min(g.size(), x.size());
    std::size_t nd = std::min(dx.size(), x.size());
    float tg, ts;
    convergence_measures(f, x, g.first(ng), dx.first(nd), tg, ts);
    float sqtol = std::sqrt(tolerance);
    result = (sqtol > tg ? 1 : 0) + (tolerance > ts ? 2 : 0);
    if (print_level && *print_level >= 1) {
        int unit = engine_listing().listing_unit;
        fio::write_line(unit, fio::format("(A,2X,I3)", {"   Stopping condition", result}));
        fio::write_line(unit,
                        fio::format("(A,E16.4,A,E16.4)", {"   Norm of gradient: ", tg, " Tol = ", sqtol}));
        fio::write_line(
            unit, fio::format("(A,E16.4,A,E16.4)", {"   Norm of shifts  : ", ts, " Tol = ", tolerance}));
    }
}

void numerical_gradient(std::span<float> g, std::span<const float> x, float f0,
                        const gradient_objective& objective, const float* step, int mode) {
    const std::size_t n = x.size();
    constexpr float hdef = 0.0049215667f;
    constexpr float hmin = 1.1920929e-07f;
    std::vector<float> h(n);
    for (std::size_t i = 0; i < n; ++i) {
        h[i] = step ? *step : hdef * std::fabs(x[i]);
        if (h[i] < hmin) h[i] = hdef;
    }
    if (g.size() < n) return;  // no room for the gradient: nothing is written
    if (mode == 1) {
        std::vector<float> c(x.begin(), x.end());
        for (std::size_t i = 0; i < n; ++i) {
            c[i] = x[i] + h[i];
            float fi = objective(c);
            g[i] = (fi - f0) / h[i];
            c[i] = x[i];
        }
    } else if (mode == 2) {
        std::vector<float> a(x.begin(), x.end()), b(a), c(a), d(a);
        for (std::size_t i = 0; i < n; ++i) {
            a[i] = x[i] + 0.5f * h[i];
            b[i] = x[i] - 0.5f * h[i];
            c[i] = x[i] + 0.25f * h[i];
            d[i] = x[i] - 0.25f * h[i];
            float fc = objective(c);
            float fd = objective(d);
            float fa = objective(a);
            float fb = objective(b);
            float t = fc - fd;
            t = 8.0f * t;
            t = t - fa;
            t = t + fb;
            g[i] = t / (3.0f * h[i]);
            a[i] = b[i] = c[i] = d[i] = x[i];
        }
    }
}

void steepest_descent(const descent_objective& objective, std::span<float> x, float& f, int max_iterations,
                      float tolerance) {
    const std::size_t n = x.size();
    // The value requests get a scratch gradient array, so that the gradient of
    // the start of the iteration is the one the convergence measures read.
    std::vector<float> g(n), d(n), xt(n), scratch(n);
    objective(x, f, scratch, 1);
    if (max_iterations < 1) return;
    for (int iter = 1; iter <= max_iterations; ++iter) {
        objective(x, f, g, 2);
        bool accepted = false;
        float ft = 0.0f;
        float a = 1.0f;
        for (int k = 1; k <= 2; ++k) a *= 0.1f;
        for (int k = 3; k <= 6; ++k) {
            a *= 0.1f;  // 0.1^k in single precision
            for (std::size_t i = 0; i < n; ++i) {
                d[i] = -(a * g[i]);
                xt[i] = x[i] + d[i];
            }
            objective(xt, ft, scratch, 1);
            if (f > ft) {
                accepted = true;
                break;
            }
        }
        if (!accepted) return;
        std::copy(xt.begin(), xt.end(), x.begin());
        f = ft;
        float tg, ts;
        convergence_measures(f, x, g, d, tg, ts);
        if (std::sqrt(tolerance) > tg || tolerance > ts) return;
    }
}

}  // namespace zarn
