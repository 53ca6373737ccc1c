// Standard nonlinear least-squares problems with published minima
// (Moré, Garbow & Hillstrom, ACM TOMS 7 (1981) 17-41), shared by the
// least-squares tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace zarn::testing {

struct lsq_problem {
    std::string name;
    int m;
    int n;
    std::vector<double> x0;
    double fmin;  ///< published minimum of the sum of squares
    double ftol;  ///< absolute tolerance on it
    void (*residuals)(const double* x, double* f);
    void (*jacobian)(const double* x, double* j);  ///< m x n, by columns
};

inline void rosenbrock_f(const double* x, double* f) {
    f[0] = 10.0 * (x[1] - x[0] * x[0]);
    f[1] = 1.0 - x[0];
}
inline void rosenbrock_j(const double* x, double* j) {
    j[0] = -20.0 * x[0];
    j[1] = -1.0;
    j[2] = 10.0;
    j[3] = 0.0;
}

inline void powell_f(const double* x, double* f) {
    f[0] = x[0] + 10.0 * x[1];
    f[1] = std::sqrt(5.0) * (x[2] - x[3]);
    f[2] = (x[1] - 2.0 * x[2]) * (x[1] - 2.0 * x[2]);
    f[3] = std::sqrt(10.0) * (x[0] - x[3]) * (x[0] - x[3]);
}
inline void powell_j(const double* x, double* j) {
    std::fill(j, j + 16, 0.0);
    auto J = [&](int i, int k) -> double& { return j[i + 4 * k]; };
    J(0, 0) = 1.0;
    J(0, 1) = 10.0;
    J(1, 2) = std::sqrt(5.0);
    J(1, 3) = -std::sqrt(5.0);
    J(2, 1) = 2.0 * (x[1] - 2.0 * x[2]);
    J(2, 2) = -4.0 * (x[1] - 2.0 * x[2]);
    J(3, 0) = 2.0 * std::sqrt(10.0) * (x[0] - x[3]);
    J(3, 3) = -J(3, 0);
}

inline const double bard_y[15] = {0.14, 0.18, 0.22, 0.25, 0.29, 0.32, 0.35, 0.39,
                                  0.37, 0.58, 0.73, 0.96, 1.34, 2.10, 4.39};
inline void bard_f(const double* x, double* f) {
    for (int i = 0; i < 15; ++i) {
        double u = i + 1, v = 15 - i, w = std::min(u, v);
        f[i] = bard_y[i] - (x[0] + u / (v * x[1] + w * x[2]));
    }
}
inline void bard_j(const double* x, double* j) {
    for (int i = 0; i < 15; ++i) {
        double u = i + 1, v = 15 - i, w = std::min(u, v);
        double den = v * x[1] + w * x[2];
        j[i] = -1.0;
        j[i + 15] = u * v / (den * den);
        j[i + 30] = u * w / (den * den);
    }
}

inline const double meyer_y[16] = {34780, 28610, 23650, 19630, 16370, 13720, 11540, 9744,
                                   8261,  7030,  6005,  5147,  4427,  3820,  3307,  2872};
inline void meyer_f(const double* x, double* f) {
    for (int i = 0; i < 16; ++i) {
        double t = 45.0 + 5.0 * (i + 1);
        f[i] = x[0] * std::exp(x[1] / (t + x[2])) - meyer_y[i];
    }
}
inline void meyer_j(const double* x, double* j) {
    for (int i = 0; i < 16; ++i) {
        double t = 45.0 + 5.0 * (i + 1), den = t + x[2];
        double e = std::exp(x[1] / den);
        j[i] = e;
        j[i + 16] = x[0] * e / den;
        j[i + 32] = -x[0] * x[1] * e / (den * den);
    }
}

inline std::vector<lsq_problem> standard_problems() {
    return {
        {"Rosenbrock", 2, 2, {-1.2, 1.0}, 0.0, 1e-12, rosenbrock_f, rosenbrock_j},
        {"PowellSingular", 4, 4, {3.0, -1.0, 0.0, 1.0}, 0.0, 1e-12, powell_f, powell_j},
        {"Bard", 15, 3, {1.0, 1.0, 1.0}, 8.21487e-3, 1e-7, bard_f, bard_j},
        {"Meyer", 16, 3, {0.02, 4000.0, 250.0}, 87.9458, 1e-3, meyer_f, meyer_j},
    };
}

inline double sum_of_squares(const lsq_problem& p, const double* x) {
    std::vector<double> f(p.m);
    p.residuals(x, f.data());
    double s = 0.0;
    for (double v : f) s += v * v;
    return s;
}

}  // namespace zarn::testing
