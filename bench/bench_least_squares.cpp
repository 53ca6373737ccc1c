// Least-squares kernels: the normal equations of a large fit and an NL2SOL
// solve of an exponential-sum model.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/lsq.h"
#include "base/nl2sol.h"

using namespace zarn;

namespace {

// A well-conditioned m x n Jacobian with a smooth residual vector.
void make_linear_problem(int m, int n, std::vector<double>& j, std::vector<double>& r) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    j.resize(static_cast<std::size_t>(m) * n);
    r.resize(m);
    for (double& v : j) v = u(gen);
    for (int i = 0; i < m; ++i) r[i] = std::sin(0.001 * i);
}

// Forming and solving J'J p = -J'r (dense Cholesky), m = 20,000, n = 100.
void BM_SolveNormalEquations(benchmark::State& state) {
    const int m = 20000, n = 100;
    std::vector<double> j, r, x(n), g(n), h(static_cast<std::size_t>(n) * n);
    make_linear_problem(m, n, j, r);
    for (double& v : r) v = -v;
    for (auto _ : state) {
        int status = 0;
        solve_normal_equations(matrix_view<const double>(j.data(), m, n), r, x, status, g, h);
        benchmark::DoNotOptimize(x.data());
    }
}
BENCHMARK(BM_SolveNormalEquations)->Unit(benchmark::kMillisecond);

// One complete cycle of lsq_minimise on a linear model, m = 20,000 and n = 100
// (the sparse iterative path), residuals and Jacobian supplied by the caller.
void BM_LsqMinimiseCycle(benchmark::State& state) {
    const int m = 20000, n = 100;
    std::vector<double> j, y;
    make_linear_problem(m, n, j, y);
    allocate_lsq(0, 0, 0);
    allocate_funcls(0, 0);
    allocate_lsq(1, n, m);
    allocate_funcls(1, m);
    lsq_state& s = lsq_module();
    auto resid = [&]() {
        std::vector<double>& r = s.funcls_residuals.values();
        for (int i = 0; i < m; ++i) r[i] = -y[i];
        for (int k = 0; k < n; ++k) {
            const double pk = s.lsq_params[k];
            const double* col = &j[static_cast<std::size_t>(k) * m];
            for (int i = 0; i < m; ++i) r[i] += col[i] * pk;
        }
        double c = 0;
        for (double v : r) c += v * v;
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
                std::copy(j.begin(), j.end(), s.lsq_jacobian.values().begin());
                break;
            case 1:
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
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 1; i <= n; ++i) {
            s.lsq_params(i) = 0.0;
            s.lsq_param_scale(i) = 1.0;
        }
        s.lsq_step_factor = 1.0;
        state.ResumeTiming();
        int request = 0, failure = 0;
        lsq_minimise(cb, n, 1, 1e-6f, nullptr, request, failure);
        benchmark::DoNotOptimize(s.lsq_cost);
    }
    allocate_lsq(0, 0, 0);
    allocate_funcls(0, 0);
}
BENCHMARK(BM_LsqMinimiseCycle)->Unit(benchmark::kMillisecond);

// NL2SOL on a sum of 30 decaying exponentials (60 parameters: amplitude and
// rate of each) sampled at 5,000 points, from a start 5 % off the truth.
void BM_Nl2solExponentialSum(benchmark::State& state) {
    const int m = 5000, terms = 30, p = 2 * terms;
    std::vector<double> t(m), y(m), truth(p);
    for (int k = 0; k < terms; ++k) {
        truth[2 * k] = 1.0 + 0.1 * k;
        truth[2 * k + 1] = 0.05 * (k + 1);
    }
    for (int i = 0; i < m; ++i) {
        t[i] = 20.0 * i / (m - 1);
        double s = 0;
        for (int k = 0; k < terms; ++k) s += truth[2 * k] * std::exp(-truth[2 * k + 1] * t[i]);
        y[i] = s + 1e-3 * std::sin(37.0 * i);
    }
    long nr = 0, nj = 0;
    int code = 0;
    double f = 0;
    for (auto _ : state) {
        std::vector<double> x(p);
        for (int k = 0; k < p; ++k) x[k] = truth[k] * (k % 2 ? 1.05 : 0.95);
        std::vector<int> iv(nl2sol_iv_length(p), 0);
        std::vector<double> v(nl2sol_v_length(m, p), 0.0);
        int ui[2] = {0, 0};
        nr = nj = 0;
        nl2sol(
            m, p, x.data(),
            [&](int, int, const double* xx, int&, double* r, int*) {
                ++nr;
                for (int i = 0; i < m; ++i) {
                    double s = -y[i];
                    for (int k = 0; k < terms; ++k) s += xx[2 * k] * std::exp(-xx[2 * k + 1] * t[i]);
                    r[i] = s;
                }
            },
            [&](int, int, const double* xx, int&, double* jac, int*) {
                ++nj;
                for (int k = 0; k < terms; ++k) {
                    double* ca = jac + static_cast<std::size_t>(2 * k) * m;
                    double* cb = jac + static_cast<std::size_t>(2 * k + 1) * m;
                    for (int i = 0; i < m; ++i) {
                        double e = std::exp(-xx[2 * k + 1] * t[i]);
                        ca[i] = e;
                        cb[i] = -xx[2 * k] * t[i] * e;
                    }
                }
            },
            iv.data(), v.data(), ui);
        code = iv[0];
        f = v[nl2sol_v::F - 1];
    }
    state.counters["residual_evals"] = static_cast<double>(nr);
    state.counters["jacobian_evals"] = static_cast<double>(nj);
    state.counters["return_code"] = code;
    state.counters["half_ssq"] = f;
}
BENCHMARK(BM_Nl2solExponentialSum)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
