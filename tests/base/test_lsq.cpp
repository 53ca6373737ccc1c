// Tests of the least-squares work area, the normal-equation minimiser, the
// uncertainties, the front with its three engines, the polynomial fit and
// the local optimisers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/engine_channel.h"
#include "base/engine_stop.h"
#include "base/fortran_io.h"
#include "base/lsq.h"
#include "base/lsq_test_problems.h"
#include "base/user_request.h"
#include "common/test_support.h"

using namespace zarn;
namespace zt = zarn::testing;

namespace {

// Sets up the work area for a problem: start values, unit scales, names.
void setup_work_area(const zt::lsq_problem& pr) {
    allocate_lsq(0, 0, 0);
    allocate_funcls(0, 0);
    allocate_lsq(1, pr.n, pr.m);
    allocate_funcls(1, pr.m);
    lsq_state& s = lsq_module();
    for (int i = 1; i <= pr.n; ++i) {
        s.lsq_params(i) = pr.x0[i - 1];
        s.lsq_param_scale(i) = 1.0;
        s.lsq_param_names.put(i, "p" + std::to_string(i));
    }
}

// The mode-driven routine of lsq_minimise for a problem, recording the modes.
struct cycle_routine {
    explicit cycle_routine(const zt::lsq_problem& p) : pr(p) {}
    const zt::lsq_problem& pr;
    std::vector<int> modes;
    int check_flag = 0;

    void cost() {
        lsq_state& s = lsq_module();
        pr.residuals(s.lsq_params.values().data(), s.funcls_residuals.values().data());
        double c = 0;
        for (double r : s.funcls_residuals) c += r * r;
        s.lsq_cost = c;
    }
    void operator()(int n, int mode, int* aux, int* flag) {
        (void)aux;
        modes.push_back(mode);
        lsq_state& s = lsq_module();
        switch (mode) {
            case -1:
                cost();
                break;
            case 5:
                s.lsq_saved_params = s.lsq_params;
                break;
            case 0:
                pr.residuals(s.lsq_params.values().data(), s.funcls_residuals.values().data());
                pr.jacobian(s.lsq_params.values().data(), s.lsq_jacobian.values().data());
                break;
            case 1:
                for (int i = 1; i <= n; ++i)
                    s.lsq_params(i) = s.lsq_saved_params(i) + s.lsq_step_factor * s.lsq_shift(i);
                cost();
                *flag = 0;
                break;
            case -2:
                s.lsq_params = s.lsq_saved_params;
                cost();
                break;
            case 3:
                *flag = check_flag;
                break;
            default:
                break;
        }
    }
};

lsq_lmder_function lmder_for(const zt::lsq_problem& pr) {
    return [&pr](int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int& iflag) {
        (void)m;
        (void)n;
        (void)ldfjac;
        if (iflag == 0) {
            lsq_module().lsq_lmder_cycle += 1;
        } else if (iflag == 1) {
            pr.residuals(x, fvec);
        } else {
            pr.jacobian(x, fjac);
        }
    };
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

TEST(LsqWorkArea, AllocationKeepsFirstSizes) {
    allocate_lsq(0, 0, 0);
    allocate_lsq(0, 0, 0);  // nothing allocated: no stop
    allocate_lsq(1, 3, 5);
    lsq_state& s = lsq_module();
    s.lsq_params(2) = 4.5;
    allocate_lsq(1, 7, 9);
    EXPECT_EQ(s.lsq_params.size(), 3);
    EXPECT_EQ(s.lsq_params(2), 4.5);
    EXPECT_EQ(s.lsq_jacobian.extent(1), 5);
    EXPECT_EQ(s.lsq_jacobian.extent(2), 3);
    EXPECT_EQ(s.lsq_normal_matrix.size(), 9);
    EXPECT_EQ(s.lsq_param_names.text_length(), 40);
    allocate_lsq(0, 0, 0);
    EXPECT_FALSE(s.lsq_params.allocated());
    EXPECT_FALSE(s.lsq_jacobian.allocated());

    allocate_funcls(1, 4);
    s.funcls_residuals(3) = 2.0;
    allocate_funcls(1, 4);
    EXPECT_EQ(s.funcls_residuals(3), 2.0);
    allocate_funcls(1, 6);
    EXPECT_EQ(s.funcls_weights.size(), 6);
    allocate_funcls(0, 0);
    EXPECT_FALSE(s.funcls_residuals.allocated());
    EXPECT_FALSE(s.funcls_weights.allocated());
}

TEST(LsqConvergence, MeasuresAndCodes) {
    struct test_case {
        float tol, f;
        std::vector<float> x, g, dx;
        int expected;
    };
    const float nan = std::nanf("");
    const std::vector<test_case> cases = {
        {1e-4f, 0.5f, {2, -3}, {0.004f, 0.001f}, {1e-5f, 1e-3f}, 1},
        {1e-4f, 0.5f, {2, -3}, {0.004f, 0.001f}, {1e-5f, 1e-4f}, 3},
        {1e-4f, 200.0f, {2, -3}, {0.9f, 0.1f}, {1.0f, 1.0f}, 1},    // divided by f = 200
        {1e-4f, -5.0f, {2, -3}, {0.02f, 0.0f}, {1.0f, 1.0f}, 0},    // f below 1 divides by 1
        {0.0f, 1.0f, {}, {}, {}, 3},                                // empty arrays
        {1e-4f, 1.0f, {50, -50}, {0.0f, 0.005f}, {1.0f, 1.0f}, 1},  // -50 weighs as 1
        {1e-4f, 1.0f, {50, -50}, {0.005f, 0.0f}, {1.0f, 1.0f}, 0},  // 50 weighs as 50
        {1e-4f, 1.0f, {1, 1}, {nan, 0.001f}, {nan, 1e-5f}, 3},      // NaN terms passed over
        {-1e-4f, 1.0f, {1}, {0.0f}, {0.0f}, 0},                     // negative tolerance
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        int result = -1;
        convergence_test(c.tol, c.f, c.x, c.g, c.dx, result);
        EXPECT_EQ(result, c.expected) << "case " << i;
    }
}

TEST(LsqConvergence, ListingLines) {
    auto dir = zt::fresh_temp_dir("lsq_conv");
    int unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(unit, dir / "listing.txt", fio::open_mode::replace));
    const int saved = engine_listing().listing_unit;
    engine_listing().listing_unit = unit;
    int result = 0;
    const std::vector<float> x = {1.0f}, g = {0.5f}, dx = {1.0f};
    int zero = 0, one = 1;
    convergence_test(0.001f, 1.0f, x, g, dx, result, &zero);
    convergence_test(0.001f, 1.0f, x, g, dx, result, &one);
    engine_listing().listing_unit = saved;
    fio::close_unit(unit);
    EXPECT_EQ(read_file(dir / "listing.txt"),
              "   Stopping condition    0\n"
              "   Norm of gradient:       0.5000E+00 Tol =       0.3162E-01\n"
              "   Norm of shifts  :       0.1000E+01 Tol =       0.1000E-02\n");
}

TEST(LsqNumericalGradient, StepRuleCallOrderAndExactness) {
    // Mode 2 on n = 2 calls +h/4, -h/4, +h/2, -h/2 per parameter.
    std::vector<std::vector<float>> calls;
    auto recorder = [&](std::span<const float> x) {
        calls.emplace_back(x.begin(), x.end());
        return x[0] * x[0] * x[0] + 2.0f * x[1];
    };
    std::vector<float> x = {2.0f, 0.0f}, g(2, -7.0f);
    numerical_gradient(g, x, 0.0f, recorder, nullptr, 2);
    ASSERT_EQ(calls.size(), 8u);
    const float h0 = 0.0049215667f * 2.0f, h1 = 0.0049215667f;  // x = 0: absolute step
    EXPECT_EQ(calls[0][0], x[0] + 0.25f * h0);
    EXPECT_EQ(calls[1][0], x[0] - 0.25f * h0);
    EXPECT_EQ(calls[2][0], x[0] + 0.5f * h0);
    EXPECT_EQ(calls[3][0], x[0] - 0.5f * h0);
    EXPECT_EQ(calls[4][1], 0.25f * h1);
    EXPECT_EQ(calls[7][1], -0.5f * h1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(calls[i][1], 0.0f);
    EXPECT_NEAR(g[0], 12.0f, 2e-3f);  // exact for a cubic up to rounding
    EXPECT_NEAR(g[1], 2.0f, 1e-3f);

    // Forward differences use the supplied f0 and a supplied step.
    const float step = 1.0e-3f;
    calls.clear();
    numerical_gradient(g, x, 100.0f, recorder, &step, 1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0][0], 2.0f + 1.0e-3f);
    EXPECT_FLOAT_EQ(g[1], (2.0f * 1.0e-3f + 8.0f - 100.0f) / 1.0e-3f);

    // Step rule: a step below 2^-23 (or negative) becomes the absolute step;
    // below |x| = 2.4221817e-05 the relative step is too small.
    const float tiny = -1.0f;
    calls.clear();
    numerical_gradient(g, x, 0.0f, recorder, &tiny, 1);
    EXPECT_EQ(calls[0][0], 2.0f + 0.0049215667f);
    std::vector<float> xs = {2.0e-5f, 3.0e-5f}, gs(2);
    calls.clear();
    numerical_gradient(gs, xs, 0.0f, recorder, nullptr, 1);
    EXPECT_EQ(calls[0][0], 2.0e-5f + 0.0049215667f);
    EXPECT_EQ(calls[1][1], 3.0e-5f + 0.0049215667f * 3.0e-5f);

    // Any other mode, and n = 0, call nothing and write nothing.
    calls.clear();
    std::vector<float> g3 = {9.0f, 9.0f};
    numerical_gradient(g3, x, 0.0f, recorder, nullptr, 3);
    numerical_gradient(g3, std::vector<float>{}, 0.0f, recorder, nullptr, 2);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(g3[0], 9.0f);
}

TEST(LsqSteepestDescent, BowlAndEarlyReturns) {
    int requests = 0;
    auto bowl = [&](std::span<const float> x, float& f, std::span<float> g, int request) {
        ++requests;
        if (request == 1) f = x[0] * x[0] + x[1] * x[1];
        if (request == 2) {
            g[0] = 2 * x[0];
            g[1] = 2 * x[1];
        }
    };
    std::vector<float> x = {1.0f, 1.0f};
    float f = 0;
    steepest_descent(bowl, x, f, 1, 0.001f);
    EXPECT_FLOAT_EQ(x[0], 0.998f);
    EXPECT_FLOAT_EQ(x[1], 0.998f);
    EXPECT_NEAR(f, 1.992008f, 1e-6f);
    EXPECT_EQ(requests, 3);

    requests = 0;
    x = {1.0f, 1.0f};
    steepest_descent(bowl, x, f, 0, 0.001f);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(f, 2.0f);

    // Rising in every direction: one value, one gradient and four trials.
    requests = 0;
    auto rising = [&](std::span<const float> x2, float& f2, std::span<float> g, int request) {
        ++requests;
        if (request == 1) f2 = (x2[0] == 1.0f) ? 0.0f : 1.0f;
        if (request == 2) g[0] = 1.0f;
    };
    std::vector<float> x1 = {1.0f};
    steepest_descent(rising, x1, f, 6, 0.001f);
    EXPECT_EQ(requests, 6);
    EXPECT_EQ(x1[0], 1.0f);

    // Long run on the bowl: the minimum is approached and f matches x.
    x = {1.0f, 1.0f};
    steepest_descent(bowl, x, f, 6, 1e-9f);
    EXPECT_LT(f, 1.992008f);
    EXPECT_FLOAT_EQ(f, x[0] * x[0] + x[1] * x[1]);
}

// Straight line y = a + b x: the uncertainties against the analytic covariance.
TEST(LsqUncertainties, LinearFitAgainstAnalyticCovariance) {
    const std::vector<double> xs = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0};
    const std::vector<double> ys = {1.1, 2.9, 5.2, 6.8, 9.1, 11.0};
    const int m = 6;
    std::vector<double> jac(2 * m);
    for (int i = 0; i < m; ++i) {
        jac[i] = 1.0;
        jac[i + m] = xs[i];
    }
    std::vector<double> y(ys), sol(2, -1.0), grad(2), normal(4), inv(4);
    int status = 1;
    solve_normal_equations(matrix_view<const double>(jac.data(), m, 2), y, sol, status, grad, normal, true,
                           inv);
    ASSERT_EQ(status, 0);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < m; ++i) {
        sx += xs[i];
        sy += ys[i];
        sxx += xs[i] * xs[i];
        sxy += xs[i] * ys[i];
    }
    const double xbar = sx / m, Sxx = sxx - m * xbar * xbar;
    const double b = (sxy - m * xbar * (sy / m)) / Sxx, a = sy / m - b * xbar;
    EXPECT_NEAR(sol[0], a, 1e-12);
    EXPECT_NEAR(sol[1], b, 1e-12);
    EXPECT_NEAR(grad[1], sxy, 1e-12);
    EXPECT_NEAR(normal[1], sx, 1e-12);
    EXPECT_NEAR(normal[3], sxx, 1e-12);
    EXPECT_NEAR(inv[0] * normal[0] + inv[2] * normal[1], 1.0, 1e-12);

    double s = 0;
    std::vector<double> r(m);
    for (int i = 0; i < m; ++i) {
        r[i] = ys[i] - a - b * xs[i];
        s += r[i] * r[i];
    }
    lsq_module().lsq_cost = s;
    std::vector<double> u(2, -1.0);
    lsq_cycle(matrix_view<const double>(jac.data(), m, 2), r, 2, u, status);
    ASSERT_EQ(status, 0);
    const double sigma2 = s / (m - 2);
    EXPECT_NEAR(u[0], std::sqrt(sigma2 * (1.0 / m + xbar * xbar / Sxx)), 1e-12);
    EXPECT_NEAR(u[1], std::sqrt(sigma2 / Sxx), 1e-12);

    // k < n reports only the first k, from the full inverse.
    std::vector<double> u1 = {-1.0, -1.0};
    lsq_cycle(matrix_view<const double>(jac.data(), m, 2), r, 1, u1, status);
    EXPECT_NEAR(u1[0], std::sqrt(s / (m - 1) * (1.0 / m + xbar * xbar / Sxx)), 1e-12);
    EXPECT_EQ(u1[1], -1.0);

    // An exact fit gives zero uncertainties.
    lsq_module().lsq_cost = 0.0;
    lsq_cycle(matrix_view<const double>(jac.data(), m, 2), r, 2, u, status);
    EXPECT_EQ(u[0], 0.0);
    EXPECT_EQ(u[1], 0.0);

    // Two identical columns: not positive definite.
    for (int i = 0; i < m; ++i) jac[i + m] = 1.0;
    lsq_module().lsq_cost = 1.0;
    u = {5.0, 5.0};
    lsq_cycle(matrix_view<const double>(jac.data(), m, 2), r, 2, u, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(u[0], 0.0);
    EXPECT_EQ(u[1], 0.0);
    sol = {7.0, 7.0};
    solve_normal_equations(matrix_view<const double>(jac.data(), m, 2), y, sol, status, grad, normal, true,
                           inv);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(sol[0], 7.0);     // x untouched
    EXPECT_EQ(normal[3], 6.0);  // but the normal matrix is written
}

TEST(LsqMinimise, GaussNewtonReachesBardMinimum) {
    const auto pr = zt::standard_problems()[2];
    setup_work_area(pr);
    cycle_routine cr{pr};
    int request = -1, failure = -1;
    lsq_module().lsq_step_factor = 1.0;
    lsq_minimise(std::ref(cr), pr.n, 50, 1e-6f, nullptr, request, failure);
    const lsq_state& s = lsq_module();
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(request, 0);
    EXPECT_GE(s.lsq_status, 1);
    EXPECT_LE(s.lsq_status, 3);
    EXPECT_TRUE(s.lsq_normal_valid);
    EXPECT_NEAR(s.lsq_cost, pr.fmin, 1e-7);
    EXPECT_EQ(cr.modes.front(), -1);
    EXPECT_EQ(cr.modes.back(), 2);
    // The reported matrices are 2 J'J and 2 J'r of the last cycle.
    std::vector<double> j(pr.m * pr.n), r(pr.m);
    pr.jacobian(s.lsq_saved_params.values().data(), j.data());
    double h00 = 0;
    for (int i = 0; i < pr.m; ++i) h00 += j[i] * j[i];
    EXPECT_NEAR(s.lsq_normal_matrix(1, 1), 2.0 * h00, 1e-9);
}

TEST(LsqMinimise, CheckFlagRetriesAndLimits) {
    const auto pr = zt::standard_problems()[0];
    // max_cycles 0: only the first evaluation.
    setup_work_area(pr);
    cycle_routine cr0{pr};
    int request = 0, failure = 0;
    lsq_module().lsq_status = 77;
    lsq_minimise(std::ref(cr0), 2, 0, 1e-4f, nullptr, request, failure);
    EXPECT_EQ(cr0.modes, std::vector<int>{-1});
    EXPECT_EQ(lsq_module().lsq_status, 77);

    // A check that always answers 1: five line searches, then the final exit.
    setup_work_area(pr);
    cycle_routine cr{pr};
    cr.check_flag = 1;
    lsq_module().lsq_step_factor = 1.0;
    lsq_minimise(std::ref(cr), 2, 10, 1e-4f, nullptr, request, failure);
    EXPECT_EQ(failure, 1);
    EXPECT_EQ(std::count(cr.modes.begin(), cr.modes.end(), 3), 5);
    EXPECT_EQ(cr.modes.back(), 4);

    // A stop request taken after the first cycle ends the run there.
    setup_work_area(pr);
    cycle_routine crs{pr};
    user_request_module().gui_present = 1;
    user_request_module().user_request = REQUEST_STOP;
    lsq_minimise(std::ref(crs), 2, 10, 1e-4f, nullptr, request, failure);
    user_request_module().gui_present = 0;
    EXPECT_EQ(request, REQUEST_STOP);
    EXPECT_EQ(failure, 0);
    EXPECT_EQ(std::count(crs.modes.begin(), crs.modes.end(), 2), 1);
    EXPECT_EQ(crs.modes.back(), 2);

    // A check answering 2 ends the minimisation at once.
    setup_work_area(pr);
    cycle_routine cr2{pr};
    cr2.check_flag = 2;
    lsq_minimise(std::ref(cr2), 2, 10, 1e-4f, nullptr, request, failure);
    EXPECT_EQ(failure, 1);
    EXPECT_EQ(std::count(cr2.modes.begin(), cr2.modes.end(), 3), 1);
}

TEST(LsqMinimise, LinearModelTakesFullStepAndSparsePathSolves) {
    // A linear model: the first trial lambda = 1 is accepted with the
    // Gauss-Newton shift, and the next cycle converges.
    for (int n : {3, 100}) {
        const int m = n + 20;
        std::vector<double> a(static_cast<std::size_t>(m) * n, 0.0), y(m);
        for (int j = 0; j < n; ++j) {
            a[j + static_cast<std::size_t>(j) * m] = 4.0;
            if (j + 1 < n) a[j + 1 + static_cast<std::size_t>(j) * m] = 1.0;
            a[n + (j % 20) + static_cast<std::size_t>(j) * m] = 0.5;
        }
        for (int i = 0; i < m; ++i) y[i] = std::sin(0.3 * i);
        allocate_lsq(0, 0, 0);
        allocate_funcls(0, 0);
        allocate_lsq(1, n, m);
        allocate_funcls(1, m);
        lsq_state& s = lsq_module();
        for (int i = 1; i <= n; ++i) {
            s.lsq_params(i) = 0.0;
            s.lsq_param_scale(i) = 1.0;
        }
        std::vector<double> lambdas;
        auto resid = [&]() {
            double c = 0;
            for (int i = 0; i < m; ++i) {
                double v = -y[i];
                for (int j = 0; j < n; ++j) v += a[i + static_cast<std::size_t>(j) * m] * s.lsq_params[j];
                s.funcls_residuals[i] = v;
                c += v * v;
            }
            s.lsq_cost = c;
        };
        auto cb = [&](int nn, int mode, int*, int* flag) {
            switch (mode) {
                case -1:
                    resid();
                    break;
                case 5:
                    s.lsq_saved_params = s.lsq_params;
                    break;
                case 0:
                    resid();
                    std::copy(a.begin(), a.end(), s.lsq_jacobian.values().begin());
                    break;
                case 1:
                    lambdas.push_back(s.lsq_step_factor);
                    for (int i = 1; i <= nn; ++i)
                        s.lsq_params(i) = s.lsq_saved_params(i) + s.lsq_step_factor * s.lsq_shift(i);
                    resid();
                    *flag = 0;
                    break;
                case -2:
                    s.lsq_params = s.lsq_saved_params;
                    resid();
                    break;
                case 3:
                    *flag = 0;
                    break;
                default:
                    break;
            }
        };
        double start = 0;
        for (double v : y) start += v * v;
        int request = 0, failure = 0;
        lsq_minimise(cb, n, 3, 1e-5f, nullptr, request, failure);
        EXPECT_EQ(failure, 0) << n;
        ASSERT_FALSE(lambdas.empty());
        EXPECT_EQ(lambdas.front(), 1.0) << n;
        // The least-squares optimum, from the dense normal equations.
        std::vector<double> xopt(n), mr(y);
        int st = 0;
        solve_normal_equations(matrix_view<const double>(a.data(), m, n), mr, xopt, st);
        ASSERT_EQ(st, 0);
        double best = 0;
        for (int i = 0; i < m; ++i) {
            double v = -y[i];
            for (int j = 0; j < n; ++j) v += a[i + static_cast<std::size_t>(j) * m] * xopt[j];
            best += v * v;
        }
        EXPECT_LT(s.lsq_cost, start);
        EXPECT_NEAR(s.lsq_cost, best, 1e-3 * best) << n;
    }
}

// The front: NL2SOL and MINPACK on the same standard problems reach the same minima.
TEST(LsqFront, Nl2solAgainstMinpack) {
    for (const auto& pr : zt::standard_problems()) {
        double fmin[2];
        for (int method : {1, 2}) {
            setup_work_area(pr);
            int request = -1, failure = -1;
            auto calcr = [&pr](int, int, const double* x, int&, double* r, int*) { pr.residuals(x, r); };
            auto calcj = [&pr](int, int, const double* x, int&, double* j, int*) { pr.jacobian(x, j); };
            least_squares_solve(method, pr.m, pr.n, 0, 0.0f, nullptr, lmder_for(pr), calcr, calcj, 0, request,
                                failure);
            EXPECT_EQ(request, 0);
            EXPECT_EQ(failure, 0);
            const lsq_state& s = lsq_module();
            fmin[method - 1] = zt::sum_of_squares(pr, s.lsq_params.values().data());
            if (method == 2) {
                EXPECT_EQ(s.lsq_status, 1) << pr.name;
                EXPECT_GT(s.lsq_lmder_cycle, 0);
            } else if (pr.name != "Meyer") {
                EXPECT_GE(s.lsq_status, 3) << pr.name;
                EXPECT_LE(s.lsq_status, 6) << pr.name;
            } else {
                EXPECT_EQ(s.lsq_status, 10);  // the default 50 iterations run out
            }
            EXPECT_FALSE(s.lsq_normal_valid);
            EXPECT_EQ(s.lsq_step_factor, 1.0);
        }
        EXPECT_NEAR(fmin[1], pr.fmin, pr.ftol) << pr.name << " MINPACK";
        if (pr.name != "Meyer") {
            EXPECT_NEAR(fmin[0], pr.fmin, pr.ftol) << pr.name << " NL2SOL";
            EXPECT_NEAR(fmin[0], fmin[1], pr.ftol) << pr.name;
        }
    }
}

TEST(LsqFront, BadArgumentsAndOtherMethods) {
    const auto pr = zt::standard_problems()[2];
    setup_work_area(pr);
    lsq_module().lsq_status = 5;
    // MINPACK with m < n: status 0 and the parameters unchanged.
    lsq_minimise_lmder(lmder_for(pr), 3, 2, 2);
    EXPECT_EQ(lsq_module().lsq_status, 0);
    EXPECT_EQ(lsq_module().lsq_params(1), 1.0);
    int request = 9, failure = 9;
    least_squares_solve(2, pr.m, 0, 0, 0.0f, nullptr, lmder_for(pr), nullptr, nullptr, 0, request, failure);
    EXPECT_EQ(lsq_module().lsq_status, 0);
    EXPECT_EQ(request, 0);
    EXPECT_EQ(failure, 0);
    // Another method runs nothing but resets the step factor.
    lsq_module().lsq_status = 42;
    lsq_module().lsq_step_factor = 0.25;
    request = failure = 9;
    least_squares_solve(7, pr.m, pr.n, 0, 0.0f, nullptr, nullptr, nullptr, nullptr, 0, request, failure);
    EXPECT_EQ(lsq_module().lsq_status, 42);
    EXPECT_EQ(lsq_module().lsq_step_factor, 1.0);
    EXPECT_EQ(request, 0);
    EXPECT_EQ(failure, 0);

    // NL2SOL: the residual routine rejects the parameters through the flag.
    setup_work_area(pr);
    least_squares_solve(
        1, pr.m, pr.n, 0, 0.0f, nullptr, nullptr,
        [&](int, int, const double* x, int&, double* r, int* ui) {
            pr.residuals(x, r);
            ui[0] = 1;
        },
        [&](int, int, const double* x, int&, double* j, int*) { pr.jacobian(x, j); }, 0, request, failure);
    EXPECT_EQ(failure, 1);
    EXPECT_EQ(lsq_module().lsq_status, 0);
    lsq_module().lsq_user_flags[0] = 0;

    // Method 3 through the front.
    setup_work_area(pr);
    cycle_routine cr{pr};
    least_squares_solve(3, pr.m, pr.n, 50, 1e-6f, std::ref(cr), nullptr, nullptr, nullptr, 0, request,
                        failure);
    EXPECT_NEAR(lsq_module().lsq_cost, pr.fmin, 1e-7);
}

TEST(LsqPolynomialFit, StandardisedAbscissa) {
    std::vector<float> t = {1, 2, 3}, y = {5, 7, 9}, a(2);
    float stats[2];
    fit_linear_svd(t, y, a, stats);
    EXPECT_FLOAT_EQ(stats[0], 2.0f);
    EXPECT_FLOAT_EQ(stats[1], 1.0f);
    EXPECT_NEAR(a[0], 7.0f, 1e-5f);
    EXPECT_NEAR(a[1], 2.0f, 1e-5f);
    // Shifted abscissae: the same coefficients, a shifted mean.
    std::vector<float> t2 = {11, 12, 13};
    fit_linear_svd(t2, y, a, stats);
    EXPECT_FLOAT_EQ(stats[0], 12.0f);
    EXPECT_NEAR(a[0], 7.0f, 1e-5f);
    EXPECT_NEAR(a[1], 2.0f, 1e-5f);
    // A quadratic fitted exactly.
    std::vector<float> t3 = {0, 1, 2, 3, 4}, y3(5), a3(3);
    for (int i = 0; i < 5; ++i) y3[i] = 1.0f - t3[i] + 0.5f * t3[i] * t3[i];
    fit_linear_svd(t3, y3, a3, stats);
    for (int i = 0; i < 5; ++i) {
        float tp = (t3[i] - stats[0]) / stats[1];
        EXPECT_NEAR(a3[0] + a3[1] * tp + a3[2] * tp * tp, y3[i], 1e-4f);
    }
    // Equal abscissae: centred only, the fit gives the mean ordinate.
    std::vector<float> t4 = {2, 2, 2}, y4 = {1, 2, 3}, a4(2);
    fit_linear_svd(t4, y4, a4, stats);
    EXPECT_EQ(stats[1], 1.0f);
    EXPECT_NEAR(a4[0], 2.0f, 1e-5f);
    EXPECT_TRUE(std::isfinite(a4[1]));
    // Mismatched sizes stop the step.
    std::vector<float> y5 = {1, 2};
    EXPECT_THROW(fit_linear_svd(t, y5, a, stats), EngineStop);
}

TEST(LsqReport, MatricesListing) {
    const auto pr = zt::standard_problems()[2];
    setup_work_area(pr);
    cycle_routine cr{pr};
    int request = 0, failure = 0;
    lsq_minimise(std::ref(cr), pr.n, 2, 1e-6f, nullptr, request, failure);
    auto dir = zt::fresh_temp_dir("lsq_report");
    int unit = fio::free_unit();
    ASSERT_TRUE(fio::open_unit(unit, dir / "m.txt", fio::open_mode::replace));
    print_lsq_matrices(unit);
    fio::close_unit(unit);
    std::string text = read_file(dir / "m.txt");
    EXPECT_NE(text.find("Least squares matrices"), std::string::npos);
    EXPECT_NE(text.find("p3"), std::string::npos);
    allocate_lsq(0, 0, 0);
    allocate_funcls(0, 0);
}
