// Tests of the adaptive nonlinear least-squares solver: kernels, QR, steps,
// secant update, parameter check and complete solves of standard problems.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/lsq_test_problems.h"
#include "base/nl2sol.h"
#include "base/user_request.h"

using namespace zarn;

namespace {

// Dense helpers for checking the steps.
std::vector<double> jtj(const std::vector<double>& j, int n, int p) {
    std::vector<double> h(p * p, 0.0);
    for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b)
            for (int k = 0; k < n; ++k) h[a + b * p] += j[k + a * n] * j[k + b * n];
    return h;
}

struct solve_result {
    int rc;
    std::vector<double> x;
    double f;
    int ncalcr = 0, ncalcj = 0;
    std::vector<int> iv;
    std::vector<double> v;
};

solve_result run_nl2sol(const zarn::testing::lsq_problem& pr, bool raise_limits = false) {
    solve_result res;
    res.iv.assign(nl2sol_iv_length(pr.n), 0);
    res.v.assign(nl2sol_v_length(pr.m, pr.n), 0.0);
    res.x = pr.x0;
    int ui[2] = {0, 0};
    if (raise_limits) {
        dfault(res.iv.data(), res.v.data());
        res.iv[nl2sol_iv::MXITER - 1] = 1000;
        res.iv[nl2sol_iv::MXFCAL - 1] = 2000;
    }
    nl2sol(
        pr.m, pr.n, res.x.data(),
        [&](int, int, const double* x, int&, double* r, int*) {
            ++res.ncalcr;
            pr.residuals(x, r);
        },
        [&](int, int, const double* x, int&, double* j, int*) {
            ++res.ncalcj;
            pr.jacobian(x, j);
        },
        res.iv.data(), res.v.data(), ui);
    res.rc = res.iv[0];
    res.f = res.v[nl2sol_v::F - 1];
    return res;
}

}  // namespace

TEST(Nl2solKernels, GuardedInnerProductAndNorm) {
    double a[1] = {1e-160}, b[1] = {1e-160};
    EXPECT_EQ(dotprd(1, a, b), 0.0);  // the product would underflow: left out
    double c[1] = {2.0}, d[1] = {1e-300};
    EXPECT_EQ(dotprd(1, c, d), 2e-300);
    EXPECT_EQ(dotprd(0, c, d), 0.0);

    double v1[4] = {0, 0, 3, 4};
    EXPECT_DOUBLE_EQ(v2norm(4, v1), 5.0);
    double v2[2] = {1e-200, 1e-200};
    EXPECT_NEAR(v2norm(2, v2) / 1e-200, std::sqrt(2.0), 1e-14);
    double v3[2] = {1e200, 1e200};
    EXPECT_NEAR(v2norm(2, v3) / 1e200, std::sqrt(2.0), 1e-14);
    double v4[3] = {0, 0, 0};
    EXPECT_EQ(v2norm(3, v4), 0.0);
}

TEST(Nl2solKernels, CompactTriangularSolvesAndCholesky) {
    // A = L L' for L = [[2,0,0],[1,3,0],[-1,0.5,1.5]].
    const double l[6] = {2, 1, 3, -1, 0.5, 1.5};
    double a[6];
    slvmul(0, nullptr, nullptr, nullptr);
    // Build A explicitly, compact by rows of the lower triangle.
    auto Lf = [&](int i, int j) { return j <= i ? l[i * (i + 1) / 2 + j] : 0.0; };
    int k = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j, ++k) {
            double s = 0;
            for (int q = 0; q < 3; ++q) s += Lf(i, q) * Lf(j, q);
            a[k] = s;
        }
    double lf[6];
    int irc = -1;
    lsqrt(1, 3, lf, a, irc);
    EXPECT_EQ(irc, 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(lf[i], l[i], 1e-14);

    // L x = y and L' x = y, in place, checked by multiplying back.
    double y[3] = {1.0, -2.0, 0.5}, x[3] = {1.0, -2.0, 0.5};
    livmul(3, x, l, x);
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int j = 0; j <= i; ++j) s += Lf(i, j) * x[j];
        EXPECT_NEAR(s, y[i], 1e-14);
    }
    double z[3] = {1.0, -2.0, 0.5};
    litvmu(3, z, l, z);
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int j = i; j < 3; ++j) s += Lf(j, i) * z[j];
        EXPECT_NEAR(s, y[i], 1e-14);
    }
    // Leading zeros of y give zeros of x.
    double y0[3] = {0.0, 0.0, 3.0}, x0[3] = {9, 9, 9};
    livmul(3, x0, l, y0);
    EXPECT_EQ(x0[0], 0.0);
    EXPECT_EQ(x0[1], 0.0);
    EXPECT_DOUBLE_EQ(x0[2], 2.0);

    // S x for symmetric S = A.
    double sx[3], xv[3] = {1.0, 2.0, 3.0};
    slvmul(3, sx, a, xv);
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int j = 0; j < 3; ++j) {
            double aij = i >= j ? a[i * (i + 1) / 2 + j] : a[j * (j + 1) / 2 + i];
            s += aij * xv[j];
        }
        EXPECT_NEAR(sx[i], s, 1e-12);
    }

    // Indefinite [[1,2],[2,1]]: the reduced diagonal -3 is left in L(2,2).
    const double ind[3] = {1, 2, 1};
    double li[3];
    lsqrt(1, 2, li, ind, irc);
    EXPECT_EQ(irc, 2);
    EXPECT_EQ(li[0], 1.0);
    EXPECT_EQ(li[1], 2.0);
    EXPECT_EQ(li[2], -3.0);
}

TEST(Nl2solKernels, VectorCopyWithSpacing) {
    double src[6] = {1, 2, 3, 4, 5, 6}, dst[3] = {0, 0, 0};
    vcopy(3, dst, src, 1, 2);
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[1], 3);
    EXPECT_EQ(dst[2], 5);
    vcopy(0, dst, src);
    vscopy(-1, dst, 7.0);
    EXPECT_EQ(dst[0], 1);
    vscopy(2, dst, 7.0);
    EXPECT_EQ(dst[1], 7.0);
    EXPECT_EQ(dst[2], 5);
}

TEST(Nl2solQr, FactorAppliesAndGivesGradient) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 7, p = 4;
    std::vector<double> j(n * p), r(n);
    for (double& v : j) v = u(gen);
    for (double& v : r) v = u(gen);
    std::vector<double> qr = j, rd(p), sum(p), qtr = r, g(p), z(p);
    std::vector<int> ip(p);
    int ierr = -1;
    qrfact(n, p, qr.data(), rd.data(), ip.data(), ierr, 0, sum.data());
    EXPECT_EQ(ierr, 0);
    qapply(n, p, qr.data(), qtr.data(), ierr);
    rptmul(3, ip.data(), qr.data(), n, p, rd.data(), qtr.data(), g.data(), z.data());
    for (int a = 0; a < p; ++a) {
        double s = 0;
        for (int k = 0; k < n; ++k) s += j[k + a * n] * r[k];
        EXPECT_NEAR(g[a], s, 1e-12) << a;
    }
    // FUNC 2: J'J x.
    std::vector<double> xv = {0.3, -1.0, 2.0, 0.5}, y(p);
    rptmul(2, ip.data(), qr.data(), n, p, rd.data(), xv.data(), y.data(), z.data());
    auto h = jtj(j, n, p);
    for (int a = 0; a < p; ++a) {
        double s = 0;
        for (int b = 0; b < p; ++b) s += h[a + b * p] * xv[b];
        EXPECT_NEAR(y[a], s, 1e-12);
    }
}

TEST(Nl2solQr, RankDeficiencyAndPivotTies) {
    // A zero column is left to the end: IERR = N and ALPHA(N) = 0.
    const int n = 4, p = 3;
    std::vector<double> j = {1, 2, 0, 1, 0, 0, 0, 0, 3, 1, 1, 2};
    std::vector<double> rd(p, 9.0), sum(p);
    std::vector<int> ip(p);
    int ierr = 0;
    qrfact(n, p, j.data(), rd.data(), ip.data(), ierr, 0, sum.data());
    EXPECT_EQ(ierr, 3);
    EXPECT_EQ(rd[2], 0.0);
    EXPECT_EQ(ip[2], 2);

    // Without pivoting, a column zero below row k gives IERR = -k.
    std::vector<double> j2 = {1, 0, 0, 0, 0, 0};
    std::vector<double> rd2(2), sum2(2);
    std::vector<int> ip2(2);
    qrfact(3, 2, j2.data(), rd2.data(), ip2.data(), ierr, 2, sum2.data());
    EXPECT_EQ(ierr, -2);

    // Equal norms: the first column stays the pivot.
    std::vector<double> j3 = {3, 4, 0, 0, 5, 0};
    std::vector<double> rd3(2), sum3(2);
    std::vector<int> ip3(2);
    qrfact(3, 2, j3.data(), rd3.data(), ip3.data(), ierr, 0, sum3.data());
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(ip3[0], 1);
}

// Both step routines must solve (H + alpha D^2) s = -g with |D s| in the
// band around the radius, H = J'J for lmstep and J'J + S for gqtstp.
TEST(Nl2solSteps, LevenbergMarquardtAndAugmentedSteps) {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1, 1);
    const int n = 8, p = 4;
    for (int trial = 0; trial < 6; ++trial) {
        std::vector<double> j(n * p), r(n), d(p), g(p, 0.0);
        for (double& v : j) v = u(gen);
        for (double& v : r) v = u(gen);
        for (double& v : d) v = 0.5 + std::fabs(u(gen));
        for (int a = 0; a < p; ++a)
            for (int k = 0; k < n; ++k) g[a] += j[k + a * n] * r[k];
        auto h = jtj(j, n, p);
        std::vector<double> qr = j, rd(p), sum(p), qtr = r;
        std::vector<int> ip(p);
        int ierr;
        qrfact(n, p, qr.data(), rd.data(), ip.data(), ierr, 0, sum.data());
        qapply(n, p, qr.data(), qtr.data(), ierr);
        std::vector<double> rc(p * (p + 1) / 2);
        int k = 0;
        rc[k++] = rd[0];
        for (int i = 2; i <= p; ++i) {
            for (int m = 1; m < i; ++m) rc[k++] = qr[(m - 1) + (i - 1) * n];
            rc[k++] = rd[i - 1];
        }
        std::vector<int> iv(100);
        std::vector<double> v(100, 0.0), w(p * (p + 5) / 2 + 4), step(p);
        dfault(iv.data(), v.data());

        auto check = [&](const std::vector<double>& hh, double radius, double alpha) {
            double res = 0, ds = 0;
            for (int a = 0; a < p; ++a) {
                double s = g[a] + alpha * d[a] * d[a] * step[a];
                for (int b = 0; b < p; ++b) s += hh[a + b * p] * step[b];
                res = std::max(res, std::fabs(s));
                ds += d[a] * d[a] * step[a] * step[a];
            }
            EXPECT_LT(res, 1e-12);
            EXPECT_NEAR(std::sqrt(ds), v[nl2sol_v::DSTNRM - 1], 1e-12);
            if (alpha > 0) {
                EXPECT_LE(std::sqrt(ds), 1.1 * radius + 1e-12);
                EXPECT_GE(std::sqrt(ds), 0.9 * radius - 1e-12);
            }
        };

        // A radius large enough for the Gauss-Newton step.
        v[nl2sol_v::RADIUS - 1] = 1e6;
        int ka = -1;
        lmstep(d.data(), g.data(), ierr, ip.data(), ka, p, qtr.data(), rc.data(), step.data(), v.data(),
               w.data());
        EXPECT_EQ(ka, 0);
        EXPECT_EQ(v[nl2sol_v::STPPAR - 1], 0.0);
        EXPECT_DOUBLE_EQ(v[nl2sol_v::DST0 - 1], v[nl2sol_v::DSTNRM - 1]);
        check(h, 1e6, 0.0);

        // A small radius, then a restart with a smaller one.
        v[nl2sol_v::RADIUS - 1] = 0.05;
        ka = -1;
        lmstep(d.data(), g.data(), ierr, ip.data(), ka, p, qtr.data(), rc.data(), step.data(), v.data(),
               w.data());
        EXPECT_GT(ka, 0);
        check(h, 0.05, v[nl2sol_v::STPPAR - 1]);
        v[nl2sol_v::RADIUS - 1] = 0.02;
        lmstep(d.data(), g.data(), ierr, ip.data(), ka, p, qtr.data(), rc.data(), step.data(), v.data(),
               w.data());
        check(h, 0.02, v[nl2sol_v::STPPAR - 1]);
        // A restart whose radius admits the Gauss-Newton step again, then one
        // that does not: the second must still give a proper step.
        v[nl2sol_v::RADIUS - 1] = 1e6;
        int ka_before = ka;
        lmstep(d.data(), g.data(), ierr, ip.data(), ka, p, qtr.data(), rc.data(), step.data(), v.data(),
               w.data());
        EXPECT_EQ(ka, ka_before);
        EXPECT_EQ(v[nl2sol_v::STPPAR - 1], 0.0);
        v[nl2sol_v::RADIUS - 1] = 0.03;
        lmstep(d.data(), g.data(), ierr, ip.data(), ka, p, qtr.data(), rc.data(), step.data(), v.data(),
               w.data());
        check(h, 0.03, v[nl2sol_v::STPPAR - 1]);

        // Augmented model with a secant term; odd trials make it indefinite.
        std::vector<double> hs(p * p);
        for (int a = 0; a < p; ++a)
            for (int b = 0; b <= a; ++b) {
                double s = u(gen) * (trial % 2 ? 3.0 : 0.1);
                hs[a + b * p] = h[a + b * p] + s;
                hs[b + a * p] = hs[a + b * p];
            }
        std::vector<double> dihdi(p * (p + 1) / 2), dig(p), l(p * (p + 1) / 2), w2(4 * p + 7);
        k = 0;
        for (int a = 0; a < p; ++a)
            for (int b = 0; b <= a; ++b) dihdi[k++] = hs[a + b * p] / (d[a] * d[b]);
        const std::vector<double> dihdi0 = dihdi;
        for (int a = 0; a < p; ++a) dig[a] = g[a] / d[a];
        v[nl2sol_v::RADIUS - 1] = 0.05;
        v[nl2sol_v::STPPAR - 1] = 0.0;
        v[nl2sol_v::RAD0 - 1] = 0.0;
        ka = -1;
        gqtstp(d.data(), dig.data(), dihdi.data(), ka, l.data(), p, step.data(), v.data(), w2.data());
        double alpha = std::fabs(v[nl2sol_v::STPPAR - 1]);
        check(hs, 0.05, alpha);
        EXPECT_EQ(dihdi, dihdi0);  // the diagonal is restored
        double pred = 0;
        for (int a = 0; a < p; ++a) {
            pred -= g[a] * step[a];
            for (int b = 0; b < p; ++b) pred -= 0.5 * step[a] * hs[a + b * p] * step[b];
        }
        EXPECT_NEAR(v[nl2sol_v::PREDUC - 1], pred, 1e-12);
    }
}

TEST(Nl2solSteps, AugmentedStepEdgeCases) {
    // Indefinite DIHDI with a zero gradient: the zero step.
    const int p = 2;
    double d[2] = {1, 1}, dig[2] = {0, 0}, dihdi[3] = {1, 2, 1}, l[3], step[2] = {5, 5};
    std::vector<int> iv(100);
    std::vector<double> v(100, 0.0), w(4 * p + 7);
    dfault(iv.data(), v.data());
    v[nl2sol_v::RADIUS - 1] = 1.0;
    int ka = -1;
    gqtstp(d, dig, dihdi, ka, l, p, step, v.data(), w.data());
    EXPECT_EQ(step[0], 0.0);
    EXPECT_EQ(step[1], 0.0);
    EXPECT_EQ(v[nl2sol_v::DSTNRM - 1], 0.0);
    EXPECT_EQ(v[nl2sol_v::PREDUC - 1], 0.0);
    EXPECT_EQ(v[nl2sol_v::NREDUC - 1], 0.0);
    EXPECT_LE(v[nl2sol_v::DST0 - 1], 0.0);
    // A restart after that zero step factorises again and stays finite.
    v[nl2sol_v::RADIUS - 1] = 0.5;
    gqtstp(d, dig, dihdi, ka, l, p, step, v.data(), w.data());
    EXPECT_EQ(step[0], 0.0);
    EXPECT_EQ(step[1], 0.0);

    // Positive definite with a short Newton step: returned as it is.
    double dig2[2] = {1, -1}, dihdi2[3] = {4, 1, 3};
    v[nl2sol_v::RADIUS - 1] = 10.0;
    ka = -1;
    gqtstp(d, dig2, dihdi2, ka, l, p, step, v.data(), w.data());
    EXPECT_EQ(ka, 0);
    EXPECT_EQ(v[nl2sol_v::STPPAR - 1], 0.0);
    EXPECT_NEAR(v[nl2sol_v::PREDUC - 1], v[nl2sol_v::NREDUC - 1], 1e-14);
    // H s = -g: [[4,1],[1,3]] s = (-1, 1) -> s = (-4/11, 5/11).
    EXPECT_NEAR(step[0], -4.0 / 11.0, 1e-14);
    EXPECT_NEAR(step[1], 5.0 / 11.0, 1e-14);
}

TEST(Nl2solSecant, UpdateMeetsSecantCondition) {
    const int p = 3;
    double a[6] = {1, 0.2, 2, -0.1, 0.3, 1.5};
    const double step[3] = {0.5, -1.0, 0.25}, y[3] = {0.1, 0.4, -0.2}, wch[3] = {0.6, -0.8, 0.3};
    double u[3], w[3], wscale = 0;
    slupdt(a, 1e-6, p, 0.7, step, u, w, wch, wscale, y);
    EXPECT_EQ(wscale, 1.0);
    double s[3];
    slvmul(p, s, a, step);
    for (int i = 0; i < p; ++i) EXPECT_NEAR(s[i], y[i], 1e-14);

    // Orthogonal step and direction: S becomes SIZE*S and WSCALE is 0.
    double b[3] = {1, 2, 3};
    const double st2[2] = {1, 0}, wc2[2] = {0, 1}, y2[2] = {1, 1};
    slupdt(b, 1e-6, 2, 0.5, st2, u, w, wc2, wscale, y2);
    EXPECT_EQ(wscale, 0.0);
    EXPECT_EQ(b[0], 0.5);
    EXPECT_EQ(b[1], 1.0);
    EXPECT_EQ(b[2], 1.5);
}

TEST(Nl2solParameters, DefaultsAndChecks) {
    std::vector<int> iv(nl2sol_iv_length(1), 0);
    std::vector<double> v(nl2sol_v_length(5, 1), 0.0);
    parchk(iv.data(), 5, 5, 1, v.data());
    EXPECT_EQ(iv[0], 12);
    EXPECT_EQ(iv[nl2sol_iv::PRUNIT - 1], 0);
    EXPECT_EQ(iv[nl2sol_iv::MXFCAL - 1], 200);
    EXPECT_EQ(iv[nl2sol_iv::MXITER - 1], 50);
    EXPECT_EQ(v[nl2sol_v::LMAX0 - 1], 500.0);
    EXPECT_EQ(v[nl2sol_v::XFTOL - 1], 100 * 2.220446049250313e-16);
    EXPECT_EQ(rmdcon(2), 1.4916681462400413e-154);
    EXPECT_EQ(nl2sol_v_length(5, 1), 93 + 4 * 5 + 18);

    // Out-of-range and NaN tunables: the last offender's subscript.
    v[nl2sol_v::FUZZ - 1] = 1.0;
    v[nl2sol_v::TUNER1 - 1] = std::nan("");
    iv[0] = 12;
    parchk(iv.data(), 5, 5, 1, v.data());
    EXPECT_EQ(iv[0], 45);
    dfault(iv.data(), v.data());
    iv[nl2sol_iv::INITS - 1] = 3;
    parchk(iv.data(), 5, 5, 1, v.data());
    EXPECT_EQ(iv[0], 18);
    dfault(iv.data(), v.data());
    parchk(iv.data(), 3, 3, 4, v.data());
    EXPECT_EQ(iv[0], 16);
}

// NL2SOL on the standard problems reaches the published minima.
TEST(Nl2solSolve, StandardProblemsReachPublishedMinima) {
    for (const auto& pr : zarn::testing::standard_problems()) {
        // Meyer's badly scaled start needs more than the default 50 iterations.
        bool meyer = pr.name == "Meyer";
        solve_result r = run_nl2sol(pr, meyer);
        EXPECT_GE(r.rc, 3) << pr.name;
        EXPECT_LE(r.rc, 6) << pr.name;
        EXPECT_NEAR(2.0 * r.f, pr.fmin, pr.ftol) << pr.name;
        EXPECT_NEAR(zarn::testing::sum_of_squares(pr, r.x.data()), pr.fmin, pr.ftol) << pr.name;
    }
    // The published Bard minimiser.
    solve_result bard = run_nl2sol(zarn::testing::standard_problems()[2]);
    EXPECT_NEAR(bard.x[0], 0.0824106, 1e-6);
    EXPECT_NEAR(bard.x[1], 1.13304, 1e-4);
    EXPECT_NEAR(bard.x[2], 2.34369, 1e-4);
    // With the default limits Meyer stops at the iteration limit (code 10).
    solve_result meyer = run_nl2sol(zarn::testing::standard_problems()[3]);
    EXPECT_EQ(meyer.rc, 10);
    EXPECT_EQ(meyer.iv[nl2sol_iv::NITER - 1], 50);
}

TEST(Nl2solSolve, DriverFailuresAndRequests) {
    const auto pr = zarn::testing::standard_problems()[0];
    std::vector<int> iv(nl2sol_iv_length(2), 0);
    std::vector<double> v(nl2sol_v_length(2, 2), 0.0);
    std::vector<double> x = pr.x0;
    int ui[2] = {0, 0};
    int nj = 0;
    auto calcj = [&](int, int, const double* xx, int&, double* j, int*) {
        ++nj;
        pr.jacobian(xx, j);
    };
    // The first residuals cannot be computed: 13, no Jacobian asked for.
    nl2sol(
        2, 2, x.data(), [](int, int, const double*, int& nf, double*, int*) { nf = 0; }, calcj, iv.data(),
        v.data(), ui);
    EXPECT_EQ(iv[0], 13);
    EXPECT_EQ(nj, 0);

    // A pending stop request ends the solve after the first evaluation.
    user_request_module().gui_present = 1;
    user_request_module().user_request = REQUEST_STOP;
    iv.assign(iv.size(), 0);
    nl2sol(
        2, 2, x.data(), [&](int, int, const double* xx, int&, double* r, int*) { pr.residuals(xx, r); },
        calcj, iv.data(), v.data(), ui);
    EXPECT_EQ(iv[0], 0);
    EXPECT_EQ(ui[1], 1);
    // A next-cycle request is consumed without stopping.
    user_request_module().user_request = REQUEST_NEXT_CYCLE;
    iv.assign(iv.size(), 0);
    x = pr.x0;
    nl2sol(
        2, 2, x.data(), [&](int, int, const double* xx, int&, double* r, int*) { pr.residuals(xx, r); },
        calcj, iv.data(), v.data(), ui);
    EXPECT_EQ(iv[0], 6);
    EXPECT_EQ(user_request_module().user_request, 0);
    user_request_module().gui_present = 0;

    // The Jacobian cannot be computed: 15.
    iv.assign(iv.size(), 0);
    nl2sol(
        2, 2, x.data(), [&](int, int, const double* xx, int&, double* r, int*) { pr.residuals(xx, r); },
        [](int, int, const double*, int& nf, double*, int*) { nf = 0; }, iv.data(), v.data(), ui);
    EXPECT_EQ(iv[0], 15);

    // P > N: one residual and one Jacobian evaluation, then 16.
    std::vector<int> iv3(nl2sol_iv_length(3), 0);
    std::vector<double> v3(nl2sol_v_length(2, 3), 0.0);
    double x3[3] = {1, 2, 3};
    int nr3 = 0, nj3 = 0;
    nl2sol(
        2, 3, x3, [&](int, int, const double*, int&, double* r, int*) { ++nr3, r[0] = r[1] = 1; },
        [&](int, int, const double*, int&, double* j, int*) {
            ++nj3;
            for (int i = 0; i < 6; ++i) j[i] = 1.0;
        },
        iv3.data(), v3.data(), ui);
    EXPECT_EQ(iv3[0], 16);
    EXPECT_EQ(nr3, 1);
    EXPECT_EQ(nj3, 1);

    // The residual routine's abort flag ends the solve at once.
    iv.assign(iv.size(), 0);
    ui[0] = 0;
    int calls = 0;
    x = pr.x0;
    nl2sol(
        2, 2, x.data(),
        [&](int, int, const double* xx, int&, double* r, int* u) {
            pr.residuals(xx, r);
            if (++calls == 3) u[0] = 1;
        },
        calcj, iv.data(), v.data(), ui);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(iv[0], 1);
}

TEST(Nl2solSolve, IterationReportSeesEveryIteration) {
    static std::vector<int> seen;
    seen.clear();
    nl2sol_module().iteration_report = [](int k, int, const double*) { seen.push_back(k); };
    solve_result r = run_nl2sol(zarn::testing::standard_problems()[2]);
    nl2sol_module().iteration_report = nullptr;
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), 0);
    // Once per iteration start and once at the end.
    EXPECT_EQ(static_cast<int>(seen.size()), r.iv[nl2sol_iv::NITER - 1] + 1);
}
