// Trial steps of the adaptive nonlinear least-squares solver: the
// Levenberg-Marquardt step of the Gauss-Newton model (lmstep) and the locally
// constrained step of the model augmented by the secant matrix (gqtstp).
#include <algorithm>
#include <cmath>

#include "base/nl2sol.h"

namespace zarn {

void lmstep(const double* d, const double* g, int ierr, const int* ipivot, int& ka, int p, const double* qtr,
            const double* r, double* step, double* v, double* w) {
    using namespace nl2sol_v;
    auto V = [&](int k) -> double& { return v[k - 1]; };
    auto W = [&](int k) -> double& { return w[k - 1]; };
    auto STEP = [&](int k) -> double& { return step[k - 1]; };
    auto Dp = [&](int i) { return d[ipivot[i - 1] - 1]; };  // D(IPIVOT(i))

    constexpr double dfac = 256.0, dfacsq = 65536.0, dltfac = 1.0 / 256.0;
    const int pp1o2 = p * (p + 1) / 2;
    const int rmat0 = p + 4;           // W(rmat0 + j(j-1)/2 + i) = working element (i, j)
    double* rmat = w + rmat0;          // working triangle, compact by columns
    double* wqtr = w + rmat0 + pp1o2;  // working Q'r, column P+1
    auto EL = [&](int i, int j) -> double& { return W(rmat0 + j * (j - 1) / 2 + i); };

    const double delta = V(RADIUS);
    const double phimax = V(PHMXFC) * delta;
    const double phimin = V(PHMNFC) * delta;
    const double psifac = delta > 0.0 ? V(EPSLON) / ((8.0 * (V(PHMNFC) + 1.0) + 3.0) * delta * delta) : 0.0;
    double oldphi = 0.0, lk = 0.0, uk = 0.0, alphak = 0.0, dst = 0.0, phi = 0.0;
    int kalim = ka + 12;

    if (ka < 0) {
        ka = 0;
        kalim = 12;
        int k = ierr == 0 ? p : std::abs(ierr) - 1;
        V(NREDUC) = 0.5 * dotprd(k, qtr, qtr);
        goto gauss_newton;
    }
    if (ka == 0) goto gauss_newton;
    // Restart with a changed radius.
    lk = W(p + 1);
    uk = W(p + 3);
    if (V(DST0) > 0.0 && V(DST0) - delta <= phimax) goto gauss_newton;
    alphak = std::fabs(V(STPPAR));
    dst = W(p + 4);
    phi = dst - delta;
    {
        double t = V(DGNORM) / delta;
        if (delta <= V(RAD0)) {
            uk = t;
            if (alphak <= 0.0) lk = 0.0;
            if (V(DST0) > 0.0) lk = std::max(lk, (V(DST0) - delta) * W(p + 2));
        } else {
            if (alphak <= 0.0 || uk > t) uk = t;
            lk = 0.0;
            if (V(DST0) > 0.0) lk = std::max(0.0, (V(DST0) - delta) * W(p + 2));
        }
    }
    if (phi < 0.0) uk = std::min(uk, alphak);
    // After a returned Gauss-Newton step W(1..P) holds R^-1 Q'r rather than
    // the scale factors of a Hebden pass, so the update from the last pass
    // cannot be formed: start a fresh pass from the bounds instead.
    if (alphak <= 0.0) goto hebden;
    goto update_alpha;

gauss_newton:
    V(DST0) = -1.0;
    if (ierr == 0) {
        litvmu(p, w, r, qtr);
        for (int i = 1; i <= p; ++i) STEP(i) = Dp(i) * W(i);
        dst = v2norm(p, step);
        V(DST0) = dst;
        phi = dst - delta;
        if (phi <= phimax) {
            // Exit A: the Gauss-Newton step.
            alphak = 0.0;
            for (int i = 1; i <= p; ++i) step[ipivot[i - 1] - 1] = -W(i);
            goto exit_b;
        }
        for (int i = 1; i <= p; ++i) STEP(i) = Dp(i) * (STEP(i) / dst);
        livmul(p, step, r, step);
        double t = 1.0 / v2norm(p, step);
        W(p + 2) = (t / dst) * t;
        lk = phi * W(p + 2);
    }
    for (int i = 1; i <= p; ++i) W(i) = g[i - 1] / d[i - 1];
    V(DGNORM) = v2norm(p, w);
    uk = V(DGNORM) / delta;
    if (uk <= 0.0) goto exit_c;
    alphak = std::fabs(V(STPPAR)) * V(RAD0) / delta;

hebden:
    ka += 1;
    for (int k = 0; k < pp1o2; ++k) rmat[k] = r[k];
    for (int k = 0; k < p; ++k) wqtr[k] = qtr[k];
    if (alphak <= 0.0 || alphak < lk || alphak >= uk) alphak = uk * std::max(0.001, std::sqrt(lk / uk));
    for (int i = 1; i <= p; ++i) W(i) = 1.0;
    {
        const double sqrtak = std::sqrt(alphak);
        for (int i = 1; i <= p; ++i) {
            // Rotate the row sqrt(alpha) D(IPIVOT(i)) e_i into the triangle
            // with fast Givens rotations; STEP(j) is its entry in column j+1.
            double wl = EL(i, i);
            double d2 = 1.0;
            double d1 = W(i);
            double adi = sqrtak * Dp(i);
            bool form_b = adi >= std::fabs(wl);
            for (int tries = 0; tries < 2; ++tries) {
                if (!form_b) {
                    double a = adi / wl, b = d2 * a / d1, t = a * b + 1.0;
                    if (t > 2.5 && tries == 0) {
                        form_b = true;
                        continue;
                    }
                    W(i) = d1 / t;
                    d2 /= t;
                    EL(i, i) = t * wl;
                    for (int j = i; j <= p; ++j) STEP(j) = -a * EL(i, j + 1);
                } else {
                    double b = wl / adi, a = d1 * b / d2, t = a * b + 1.0;
                    if (t > 2.5 && tries == 0) {
                        form_b = false;
                        continue;
                    }
                    W(i) = d2 / t;
                    d2 = d1 / t;
                    EL(i, i) = t * adi;
                    for (int j = i; j <= p; ++j) {
                        double e = EL(i, j + 1);
                        STEP(j) = -e;
                        EL(i, j + 1) = a * e;
                    }
                }
                break;
            }
            if (i == p) break;
            for (int i1 = i + 1; i1 <= p; ++i1) {
                double si = STEP(i1 - 1);
                wl = EL(i1, i1);
                d1 = W(i1);
                if (d1 < dltfac) {
                    d1 *= dfacsq;
                    wl /= dfac;
                    for (int j = i1 + 1; j <= p + 1; ++j) EL(i1, j) /= dfac;
                }
                W(i1) = d1;
                EL(i1, i1) = wl;
                bool form_d;
                if (std::fabs(si) > std::fabs(wl))
                    form_d = true;
                else if (si == 0.0)
                    continue;
                else
                    form_d = false;
                for (int tries = 0; tries < 2; ++tries) {
                    if (!form_d) {
                        double a = si / wl, b = d2 * a / d1, t = a * b + 1.0;
                        if (t > 2.5 && tries == 0) {
                            form_d = true;
                            continue;
                        }
                        EL(i1, i1) = t * wl;
                        W(i1) = d1 / t;
                        d2 /= t;
                        for (int j = i1; j <= p; ++j) {
                            double e = EL(i1, j + 1), sj = STEP(j);
                            EL(i1, j + 1) = e + b * sj;
                            STEP(j) = sj - a * e;
                        }
                    } else {
                        double b = wl / si, a = d1 * b / d2, t = a * b + 1.0;
                        if (t > 2.5 && tries == 0) {
                            form_d = false;
                            continue;
                        }
                        W(i1) = d2 / t;
                        d2 = d1 / t;
                        EL(i1, i1) = t * si;
                        for (int j = i1; j <= p; ++j) {
                            double e = EL(i1, j + 1), sj = STEP(j);
                            EL(i1, j + 1) = a * e + sj;
                            STEP(j) = b * sj - e;
                        }
                    }
                    break;
                }
                if (d2 < dltfac) {
                    d2 *= dfacsq;
                    for (int k = i1; k <= p; ++k) STEP(k) /= dfac;
                }
            }
        }
    }
    // Solve (working R) x = (working Q'r); the row scales cancel.
    litvmu(p, wqtr, rmat, wqtr);
    for (int i = 1; i <= p; ++i) {
        double t = wqtr[i - 1];
        step[ipivot[i - 1] - 1] = -t;
        wqtr[i - 1] = t * Dp(i);
    }
    dst = v2norm(p, wqtr);
    phi = dst - delta;
    if (phi <= phimax && phi >= phimin) goto exit_b;
    if (phi == oldphi) goto exit_b;
    oldphi = phi;
    if (phi <= 0.0) {
        if (ka >= kalim) goto exit_b;
        double twopsi = alphak * dst * dst - dotprd(p, step, g);
        if (alphak < twopsi * psifac) {
            // Near-singular exit.
            V(STPPAR) = -alphak;
            V(GTSTEP) = dotprd(p, step, g);
            V(PREDUC) = 0.5 * (alphak * dst * dst - V(GTSTEP));
            goto common_end;
        }
    }
    if (phi < 0.0) uk = alphak;

update_alpha : {
    for (int i = 1; i <= p; ++i) STEP(i) = Dp(i) * (wqtr[i - 1] / dst);
    livmul(p, step, rmat, step);
    for (int i = 1; i <= p; ++i) STEP(i) /= std::sqrt(W(i));
    double t = 1.0 / v2norm(p, step);
    alphak += ((phi * t) * t) / delta;
    lk = std::max(lk, alphak);
    goto hebden;
}

exit_b:
    V(STPPAR) = alphak;
    V(GTSTEP) = dotprd(p, step, g);
    V(PREDUC) = 0.5 * (alphak * dst * dst - V(GTSTEP));
    goto common_end;

exit_c:
    V(STPPAR) = 0.0;
    dst = 0.0;
    lk = 0.0;
    uk = 0.0;
    V(GTSTEP) = 0.0;
    V(PREDUC) = 0.0;
    for (int i = 1; i <= p; ++i) STEP(i) = 0.0;

common_end:
    V(DSTNRM) = dst;
    W(p + 4) = dst;
    W(p + 1) = lk;
    W(p + 3) = uk;
    V(RAD0) = delta;
}

namespace {

// Unit vector x of small norm under (L L')^-1 estimation: solves L' x = b with
// b(j) = +-b_j chosen to make x large, normalises x and returns
// sigma = 1/|y| for L y = x. x and y have P entries each.
double lsvmin(int p, const double* l, double* x, double* y) {
    int& ix = nl2sol_module().lsvmin_seed;
    auto L = [&](int i, int j) { return l[i * (i - 1) / 2 + j - 1]; };
    for (int i = 0; i < p; ++i) x[i] = 0.0;
    if (ix % 9973 == 0) ix = 2;
    for (int j = p; j >= 1; --j) {
        ix = (3432 * ix) % 9973;
        double b = 0.5 * (1.0 + static_cast<double>(ix) / 9973.0);
        double xplus = b - x[j - 1];
        double xminus = -b - x[j - 1];
        double splus = std::fabs(xplus), sminus = std::fabs(xminus);
        double ljj = L(j, j);
        xplus /= ljj;
        xminus /= ljj;
        for (int i = 1; i < j; ++i) {
            splus += std::fabs(x[i - 1] + L(j, i) * xplus);
            sminus += std::fabs(x[i - 1] + L(j, i) * xminus);
        }
        if (sminus > splus) xplus = xminus;
        x[j - 1] = xplus;
        for (int i = 1; i < j; ++i) x[i - 1] += xplus * L(j, i);
    }
    double t = 1.0 / v2norm(p, x);
    for (int i = 0; i < p; ++i) x[i] *= t;
    for (int i = 1; i <= p; ++i) {
        double s = 0.0;
        for (int k = 1; k < i; ++k) s += L(i, k) * y[k - 1];
        y[i - 1] = (x[i - 1] - s) / L(i, i);
    }
    return 1.0 / v2norm(p, y);
}

}  // namespace

void gqtstp(const double* d, const double* dig, double* dihdi, int& ka, double* l, int p, double* step,
            double* v, double* w) {
    using namespace nl2sol_v;
    auto V = [&](int k) -> double& { return v[k - 1]; };
    auto W = [&](int k) -> double& { return w[k - 1]; };
    auto DI = [&](int i, int j) -> double& {  // element (i, j) of the symmetric DIHDI
        return i >= j ? dihdi[i * (i - 1) / 2 + j - 1] : dihdi[j * (j - 1) / 2 + i - 1];
    };
    const double sfac = 50.0 * 2.220446049250313e-16;  // near-singular threshold factor
    double* q = w + 2 * p + 7;                         // W(2P+8 .. 3P+7)
    double* xv = w + 3 * p + 7;                        // W(3P+8 .. 4P+7)
    auto restore_diag = [&]() {
        for (int i = 1; i <= p; ++i) dihdi[i * (i + 1) / 2 - 1] = W(p + 7 + i);
    };

    const double delta = V(RADIUS);
    const double phimax = V(PHMXFC) * delta;
    const double phimin = V(PHMNFC) * delta;
    const double psifac = 2.0 * V(EPSLON) / (3.0 * delta * delta * (12.0 * (V(PHMNFC) + 1.0) + 4.0));
    double oldphi = 0.0, lk = 0.0, uk = 0.0, alphak = 0.0, dst = 0.0, phi = 0.0;
    double delt = 0.0, twopsi = 0.0, reported = 0.0;
    bool restart = false, notpd = false;
    int kalim = ka + 50;
    int k = 0;

    if (ka < 0) {
        ka = 0;
        kalim = 50;
        double amax = 0.0;
        for (int i = 1; i <= p; ++i) W(p + 7 + i) = dihdi[i * (i + 1) / 2 - 1];
        for (int i = 0; i < p * (p + 1) / 2; ++i) amax = std::max(amax, std::fabs(dihdi[i]));
        W(p + 1) = amax;
        goto factor0;
    }
    if (V(DST0) > 0.0 && V(DST0) - delta <= phimax) {
        restart = true;
        ka += 1;
        restore_diag();
        goto factor0;
    }
    // A restart after the zero step of an indefinite matrix has no usable
    // factor in L; factorise again rather than solve with it.
    if (ka == 0) {
        if (V(DST0) > 0.0) goto pos_def;
        goto factor0;
    }
    {
        alphak = std::fabs(V(STPPAR));
        dst = W(p + 7);
        phi = dst - delta;
        double t = V(DGNORM) / delta;
        uk = t - W(p + 3);
        if (delta > V(RAD0)) {
            if (alphak > 0.0) uk = std::min(uk, W(p + 6));
            lk = std::max({0.0, -V(DST0), t - W(p + 2)});
        } else {
            lk = alphak > 0.0 ? W(p + 4) : 0.0;
            lk = std::max(lk, t - W(p + 2));
        }
        if (V(DST0) > 0.0) lk = std::max(lk, (V(DST0) - delta) * W(p + 5));
        goto update;
    }

factor0:
    uk = -1.0;
    lsqrt(1, p, l, dihdi, k);
    if (k != 0) goto not_pd;

pos_def:
    lk = 0.0;
    alphak = 0.0;
    livmul(p, q, l, dig);
    V(NREDUC) = 0.5 * dotprd(p, q, q);
    litvmu(p, q, l, q);
    dst = v2norm(p, q);
    V(DST0) = dst;
    phi = dst - delta;
    if (phi <= phimax) {
        alphak = 0.0;
        goto exit_b;
    }
    if (restart) goto pass;
    goto bounds;

not_pd : {
    notpd = true;
    int j = k * (k + 1) / 2;
    double t = l[j - 1];
    l[j - 1] = 1.0;
    for (int i = 1; i <= k; ++i) W(i) = 0.0;
    W(k) = 1.0;
    litvmu(k, w, l, w);
    double t1 = v2norm(k, w);
    lk = -((t / t1) / t1);
    V(DST0) = -lk;
    alphak = 0.0;
    if (restart) goto pass;
    V(NREDUC) = 0.0;
    dst = 0.0;
    phi = 0.0;
}

bounds : {
    V(DGNORM) = v2norm(p, dig);
    if (V(DGNORM) == 0.0) {
        // Exit C: the zero step.
        V(DSTNRM) = 0.0;
        V(GTSTEP) = 0.0;
        V(STPPAR) = 0.0;
        V(PREDUC) = 0.0;
        for (int i = 0; i < p; ++i) step[i] = 0.0;
        return;
    }
    for (int i = 1; i <= p; ++i) {
        double s = 0.0;
        for (int j = 1; j <= p; ++j)
            if (j != i) s += std::fabs(DI(i, j));
        W(i) = s;
    }
    // Gerschgorin under-estimate of the smallest eigenvalue.
    int kk = 1;
    double best = W(p + 8) - W(1);
    for (int i = 2; i <= p; ++i) {
        double t = W(p + 7 + i) - W(i);
        if (t < best) {
            best = t;
            kk = i;
        }
    }
    double sk = W(kk), akk = W(p + 7 + kk), tau = 0.0;
    for (int i = 1; i <= p; ++i) {
        if (i == kk) continue;
        double aki = std::fabs(DI(kk, i));
        double t1 = 0.5 * (akk - W(p + 7 + i) + W(i) - aki);
        t1 = t1 + std::sqrt(t1 * t1 + sk * aki);
        tau = std::max(tau, t1);
    }
    W(p + 3) = akk - tau;
    uk = V(DGNORM) / delta - W(p + 3);
    // Gerschgorin over-estimate of the largest eigenvalue.
    kk = 1;
    best = W(p + 8) + W(1);
    for (int i = 2; i <= p; ++i) {
        double t = W(p + 7 + i) + W(i);
        if (t > best) {
            best = t;
            kk = i;
        }
    }
    sk = W(kk);
    akk = W(p + 7 + kk);
    tau = 0.0;
    for (int i = 1; i <= p; ++i) {
        if (i == kk) continue;
        double aki = std::fabs(DI(kk, i));
        double t1 = 0.5 * (W(p + 7 + i) - akk + W(i) - aki);
        t1 = t1 + std::sqrt(t1 * t1 + sk * aki);
        tau = std::max(tau, t1);
    }
    W(p + 2) = akk + tau;
    lk = std::max(lk, V(DGNORM) / delta - W(p + 2));

    alphak = std::fabs(V(STPPAR)) * V(RAD0) / delta;
    if (!notpd) {
        livmul(p, w, l, q);
        double t = v2norm(p, w);
        W(p + 5) = (dst / t) / t;
        lk = std::max(lk, phi * W(p + 5));
    }
}

pass:
    ka += 1;
    if (-V(DST0) >= alphak || alphak < lk || alphak >= uk) alphak = uk * std::max(0.001, std::sqrt(lk / uk));
    for (int i = 1; i <= p; ++i) dihdi[i * (i + 1) / 2 - 1] = W(p + 7 + i) + alphak;
    lsqrt(1, p, l, dihdi, k);
    if (k != 0) {
        int j = k * (k + 1) / 2;
        double t = l[j - 1];
        l[j - 1] = 1.0;
        for (int i = 1; i <= k; ++i) W(i) = 0.0;
        W(k) = 1.0;
        litvmu(k, w, l, w);
        double t1 = v2norm(k, w);
        lk = alphak - (t / t1) / t1;
        V(DST0) = -lk;
        goto pass;
    }
    livmul(p, q, l, dig);
    litvmu(p, q, l, q);
    dst = v2norm(p, q);
    phi = dst - delta;
    if (phi <= phimax && phi >= phimin) goto exit_b;
    if (phi == oldphi) goto exit_b;
    oldphi = phi;
    if (phi > 0.0 || V(DST0) > 0.0) goto update;
    delt = alphak + V(DST0);
    twopsi = alphak * dst * dst + dotprd(p, dig, q);
    if (delt < psifac * twopsi) goto near_singular;

update : {
    if (ka >= kalim) goto exit_b;
    livmul(p, w, l, q);
    double t1 = v2norm(p, w);
    if (phi < 0.0) uk = std::min(uk, alphak);
    alphak = alphak + ((dst / delta) * (phi / t1)) * (dst / t1);
    lk = std::max(lk, alphak);
    goto pass;
}

near_singular : {
    if (delt <= sfac * W(p + 1)) goto exit_b;
    reported = -alphak;
    double sigma = lsvmin(p, l, xv, w);
    double T = 0.0, lambda = 0.0;
    int refinements = 0;
    for (;;) {
        for (int i = 0; i < p; ++i) w[i] *= sigma;
        litvmu(p, w, l, w);
        T = v2norm(p, w);
        lambda = (1.0 / T) * sigma;
        if (lambda <= 2.0 * delt) break;
        if (refinements == 31) {
            alphak = reported;  // the current step with the signed parameter
            goto exit_b;
        }
        for (int i = 0; i < p; ++i) xv[i] = w[i] / T;
        livmul(p, w, l, xv);
        sigma = 1.0 / v2norm(p, w);
        ++refinements;
    }
    for (int i = 0; i < p; ++i) w[i] /= T;
    double sw = dotprd(p, q, w);
    V(PREDUC) = 0.5 * twopsi;
    double t1 = (dst + delta) * (delta - dst);
    double root = std::sqrt(sw * sw + t1);
    if (sw < 0.0) root = -root;
    double si = t1 / (sw + root);
    double kappa = reported + lambda * dotprd(p, xv, w);
    double gain = si * (reported * sw - 0.5 * kappa * si);
    double mu = 0.0;
    if (gain >= (V(EPSLON) / 6.0) * twopsi) {
        dst = delta;
        V(PREDUC) += gain;
        mu = -si;
    }
    for (int i = 0; i < p; ++i) {
        q[i] = mu * w[i] - q[i];
        step[i] = q[i] / d[i];
    }
    V(GTSTEP) = dotprd(p, q, dig);
    alphak = reported;
    goto common_end;
}

exit_b:
    for (int i = 0; i < p; ++i) step[i] = -q[i] / d[i];
    V(GTSTEP) = -dotprd(p, dig, q);
    V(PREDUC) = 0.5 * (std::fabs(alphak) * dst * dst - V(GTSTEP));

common_end:
    V(DSTNRM) = dst;
    V(STPPAR) = alphak;
    V(RAD0) = delta;
    W(p + 4) = lk;
    W(p + 6) = uk;
    W(p + 7) = dst;
    restore_diag();
}

}  // namespace zarn
