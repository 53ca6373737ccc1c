// Step assessment, iteration and driver of the adaptive nonlinear
// least-squares solver.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/nl2sol.h"
#include "base/user_request.h"

namespace zarn {

void assess(const double* d, int* iv, int p, double* step, double* stlstg, double* v, double* x,
            const double* x0) {
    using namespace nl2sol_iv;
    using namespace nl2sol_v;
    auto IV = [&](int k) -> int& { return iv[k - 1]; };
    auto V = [&](int k) -> double& { return v[k - 1]; };

    int nfc = IV(NFCALL);
    IV(SWITCH) = 0;
    IV(RESTOR) = 0;
    double rfac1 = 1.0;
    bool goodx = true;
    double reldx1 = 0.0, emax = 0.0;
    int i = IV(IRC);
    if (i < 1 || i > 12) {
        IV(IRC) = 13;
        return;
    }
    switch (i) {
        case 1:
            goto s3;
        case 2:
            goto s4;
        case 4:
            goto s2;
        case 5:
            goto s5;
        case 6:
            goto s18;
        default:
            goto s2;  // codes 3 and 7..12 are never passed; treat as a new iteration
    }

s2:
    IV(STAGE) = 1;
    IV(RADINC) = 0;
    V(FLSTGD) = V(F0);
    if (IV(TOOBIG) == 0) goto s9;
    IV(STAGE) = -1;
    IV(XIRC) = IV(IRC);
    goto s7;

s3:
    if (IV(MODEL) == IV(MLSTGD)) {
        IV(STAGE) = IV(STGLIM);
        IV(RADINC) = -1;
        goto s9;
    }
s4:
    IV(STAGE) = IV(STAGE) + 1;
s5:
    if (IV(STAGE) > 0) goto s6;
    if (IV(TOOBIG) != 0) goto s7;
    IV(STAGE) = -IV(STAGE);
    switch (IV(XIRC)) {
        case 1:
            goto s3;
        case 2:
            goto s4;
        case 4:
            goto s9;
        case 5:
            goto s8;
        default:
            goto s9;
    }

s6:
    if (IV(TOOBIG) == 0) goto s8;
    if (IV(RADINC) > 0) goto s8a;
    IV(STAGE) = -IV(STAGE);
    IV(XIRC) = IV(IRC);
s7:
    V(RADFAC) = V(DECFAC);
    IV(RADINC) = IV(RADINC) - 1;
    IV(IRC) = 5;
    return;

s8:
    if (V(F) < V(FLSTGD)) goto s9;
    if (IV(MODEL) != IV(MLSTGD)) {
        IV(MODEL) = IV(MLSTGD);
        IV(SWITCH) = 1;
    }
s8a:
    if (V(FLSTGD) >= V(F0)) goto s9;
    IV(RESTOR) = 1;
    V(F) = V(FLSTGD);
    V(PREDUC) = V(PLSTGD);
    V(GTSTEP) = V(GTSLST);
    if (IV(SWITCH) == 0) rfac1 = V(DSTNRM) / V(DSTSAV);
    V(DSTNRM) = V(DSTSAV);
    nfc = IV(NFGCAL);
    goodx = false;

s9 : {
    double emaxd = 0.0, xmax = 0.0;
    for (int k = 0; k < p; ++k) {
        double t = std::fabs(d[k] * (x[k] - x0[k]));
        if (emaxd < t) emaxd = t;
        t = d[k] * (std::fabs(x[k]) + std::fabs(x0[k]));
        if (xmax < t) xmax = t;
    }
    reldx1 = xmax > 0.0 ? emaxd / xmax : 0.0;
    if (!goodx) {
        vcopy(p, step, stlstg);
        for (int k = 0; k < p; ++k) x[k] = x0[k] + stlstg[k];
    }
}

    V(FDIF) = V(F0) - V(F);
    if (V(FDIF) > V(TUNER2) * V(PREDUC)) goto s11;
    V(RELDX) = reldx1;
    if (V(F) < V(F0)) {
        IV(NFGCAL) = nfc;
    } else {
        IV(MLSTGD) = IV(MODEL);
        V(FLSTGD) = V(F);
        V(F) = V(F0);
        vcopy(p, x, x0);
        IV(RESTOR) = 1;
    }
    IV(IRC) = 1;
    if (IV(STAGE) >= IV(STGLIM)) {
        IV(IRC) = 5;
        IV(RADINC) = IV(RADINC) - 1;
    }
    goto s12;

s11:
    IV(NFGCAL) = nfc;
    rfac1 = 1.0;
    if (goodx) V(RELDX) = reldx1;
    V(DSTSAV) = V(DSTNRM);
    if (V(FDIF) > V(PREDUC) * V(TUNER1)) goto s14;
    IV(IRC) = IV(STAGE) < IV(STGLIM) ? 2 : 4;

s12:
    IV(XIRC) = IV(IRC);
    emax = V(GTSTEP) + V(FDIF);
    V(RADFAC) = 0.5 * rfac1;
    if (emax < V(GTSTEP)) V(RADFAC) = rfac1 * std::max(V(RDFCMN), 0.5 * V(GTSTEP) / emax);

    if (V(RELDX) <= V(XFTOL)) {
        IV(IRC) = 12;
        goto s17;
    }
    IV(IRC) = IV(XIRC);
    if (V(F) < V(F0)) goto s16;
    goto s17;

s14:
    if (V(FDIF) < -V(TUNER3) * V(GTSTEP) || IV(RADINC) < 0 || IV(RESTOR) == 1) {
        V(RADFAC) = 1.0;
        IV(IRC) = 3;
        IV(XIRC) = 3;
        goto s17;
    }
    V(RADFAC) = V(RDFCMX);
    if (V(FDIF) < (0.5 / V(RADFAC) - 1.0) * V(GTSTEP))
        V(RADFAC) = std::max(V(INCFAC), 0.5 * V(GTSTEP) / (V(GTSTEP) + V(FDIF)));
    if (V(STPPAR) == 0.0) {
        IV(IRC) = 4;
        IV(XIRC) = 4;
        goto s17;
    }
    IV(IRC) = 5;
    IV(RADINC) = IV(RADINC) + 1;

s16:
    V(FLSTGD) = V(F);
    IV(MLSTGD) = IV(MODEL);
    vcopy(p, stlstg, step);
    V(DSTSAV) = V(DSTNRM);
    IV(NFGCAL) = nfc;
    V(PLSTGD) = V(PREDUC);
    V(GTSLST) = V(GTSTEP);
    IV(XIRC) = IV(IRC);

s17:
    if (std::fabs(V(F)) < V(AFCTOL)) IV(IRC) = 10;
    if (0.5 * V(FDIF) > V(PREDUC)) return;
    emax = V(RFCTOL) * std::fabs(V(F0));
    if (V(DSTNRM) > V(LMAX0) && V(PREDUC) <= emax) IV(IRC) = 11;
    if (V(DST0) >= 0.0) {
        int ii = 0;
        if ((V(NREDUC) > 0.0 && V(NREDUC) <= emax) || (V(NREDUC) == 0.0 && V(PREDUC) == 0.0)) ii = 2;
        if (V(STPPAR) == 0.0 && V(RELDX) <= V(XCTOL) && goodx) ii += 1;
        if (ii > 0) IV(IRC) = ii + 6;
    }
    if (!((IV(IRC) >= 1 && IV(IRC) <= 5) || IV(IRC) == 12)) return;
    if (V(DSTNRM) > V(LMAX0)) {
        if (0.5 * V(DSTNRM) <= V(LMAX0)) return;
        double xmax = V(LMAX0) / V(DSTNRM);
        if (xmax * (2.0 - xmax) * V(PREDUC) >= emax) return;
    } else {
        if (V(PREDUC) >= emax) return;
        if (V(DST0) > 0.0 && 0.5 * V(DST0) <= V(LMAX0)) return;
    }
    if (V(NREDUC) < 0.0) goto s19;
    V(GTSLST) = V(GTSTEP);
    V(DSTSAV) = V(DSTNRM);
    if (IV(IRC) == 12) V(DSTSAV) = -V(DSTSAV);
    V(PLSTGD) = V(PREDUC);
    IV(IRC) = 6;
    vcopy(p, stlstg, step);
    return;

s18:
    V(GTSTEP) = V(GTSLST);
    V(DSTNRM) = std::fabs(V(DSTSAV));
    vcopy(p, step, stlstg);
    IV(IRC) = V(DSTSAV) <= 0.0 ? 12 : IV(XIRC);
    V(NREDUC) = -V(PREDUC);
    V(PREDUC) = V(PLSTGD);

s19:
    if (-V(NREDUC) <= V(RFCTOL) * std::fabs(V(F0))) IV(IRC) = 11;
}

void itsmry(const double* d, const int* iv, int p, const double* v, const double* x) {
    (void)d;
    (void)v;
    // The listing unit IV(PRUNIT) stays 0 in this system: only the report hook runs.
    nl2sol_iteration_report report = nl2sol_module().iteration_report;
    if (report) report(iv[nl2sol_iv::NITER - 1], p, x);
}

void nl2itr(double* d, int* iv, double* j, int n, int nn, int p, double* r, double* v, double* x) {
    using namespace nl2sol_iv;
    using namespace nl2sol_v;
    auto IV = [&](int k) -> int& { return iv[k - 1]; };
    auto V = [&](int k) -> double& { return v[k - 1]; };
    auto area = [&](int k) { return v + (IV(k) - 1); };                  // the V area starting at IV(k)
    auto JC = [&](int i) { return j + static_cast<long>(i - 1) * nn; };  // column i of J
    int* ipivot = iv + (IPIVOT - 1);
    const int pp1o2 = p * (p + 1) / 2;
    int l = 0, stpmod = 0;

    if (IV(1) == 1) goto b3;
    if (IV(1) == 2) goto b5;
    parchk(iv, n, nn, p, v);
    if (IV(1) != 12) return;

    // Block 2: fresh start.
    IV(NITER) = 0;
    IV(NFCALL) = 1;
    IV(NGCALL) = 1;
    IV(NFGCAL) = 1;
    IV(MODE) = -1;
    IV(STGLIM) = 2;
    IV(TOOBIG) = 0;
    IV(CNVCOD) = 0;
    IV(NFCOV) = 0;
    IV(NGCOV) = 0;
    IV(KALM) = -1;
    IV(RADINC) = 0;
    IV(S) = 87 + 2 * p;
    IV(X0) = IV(S) + pp1o2;
    IV(STEP) = IV(X0) + p;
    IV(STLSTG) = IV(STEP) + p;
    IV(DIG) = IV(STLSTG) + p;
    IV(G) = IV(DIG) + p;
    IV(LKY) = IV(G) + p;
    IV(RD) = IV(LKY) + p;
    IV(RSAVE) = IV(RD) + p;
    IV(QTR) = IV(RSAVE) + n;
    IV(H) = IV(QTR) + n;
    IV(W) = IV(H) + pp1o2;
    IV(LMAT) = IV(W) + 4 * p + 7;
    if (V(DINIT) >= 0.0) vscopy(p, d, V(DINIT));
    if (V(JTINIT) > 0.0) vscopy(p, v + 86, V(JTINIT));
    if (V(D0INIT) > 0.0) vscopy(p, v + 86 + p, V(D0INIT));
    V(RAD0) = 0.0;
    V(STPPAR) = 0.0;
    V(RADIUS) = V(LMAX0) / (1.0 + V(PHMXFC));
    IV(MODEL) = IV(INITS) == 2 ? 2 : 1;
    if (IV(INITS) == 0) vscopy(pp1o2, area(S), 0.0);

b3 : {
    double t = v2norm(n, r);
    if (t > V(RLIMIT)) IV(TOOBIG) = 1;
    if (IV(TOOBIG) == 0) V(F) = 0.5 * t * t;
    if (IV(MODE) == 0) goto b10;
    if (IV(MODE) > 0) goto b10;  // only after a covariance request, never made here
    // Block 4: first function value.
    if (IV(TOOBIG) != 0) {
        IV(1) = 13;
        goto b14;
    }
}

b5 : {
    IV(KALM) = -1;
    double* g = area(G);
    for (int i = 1; i <= p; ++i) g[i - 1] = dotprd(n, r, JC(i));
    if (IV(DTYPE) > 0 && (IV(DTYPE) == 1 || IV(NITER) == 0)) {
        // Scale update from the column norms of J and the diagonal of S.
        const double* s = area(S);
        const double* jtol = v + 86;
        const double* d0 = v + 86 + p;
        for (int i = 1; i <= p; ++i) {
            double sii = s[i * (i + 1) / 2 - 1];
            double t = v2norm(n, JC(i));
            if (sii > 0.0) t = std::sqrt(t * t + sii);
            if (t < jtol[i - 1]) t = std::max(d0[i - 1], jtol[i - 1]);
            d[i - 1] = std::max(V(DFAC) * d[i - 1], t);
        }
    }
    vcopy(n, area(RSAVE), r);
    vcopy(n, area(QTR), r);
    double* dig = area(DIG);
    for (int i = 0; i < p; ++i) dig[i] = g[i] / d[i];
    V(DGNORM) = v2norm(p, dig);
    if (IV(CNVCOD) != 0) goto b13;
    if (IV(MODE) == 0) goto b12;
    IV(MODE) = 0;
}

b6 : {
    itsmry(d, iv, p, v, x);
    int k = IV(NITER);
    if (k >= IV(MXITER)) {
        IV(1) = 10;
        goto b14;
    }
    IV(NITER) = k + 1;
    if (k > 0) {
        double* step = area(STEP);
        for (int i = 0; i < p; ++i) step[i] *= d[i];
        V(RADIUS) = V(RADFAC) * v2norm(p, step);
    }
    V(F0) = V(F);
    IV(KAGQT) = -1;
    IV(IRC) = 4;
    IV(H) = -std::abs(IV(H));
    IV(SUSED) = IV(MODEL);
    vcopy(p, area(X0), x);
}

b7:
    if (IV(NFCALL) >= IV(MXFCAL) + IV(NFCOV)) {
        IV(1) = 9;
        if (V(F) >= V(F0)) goto b14;
        IV(CNVCOD) = 9;
        goto b11_3;
    }

b8:
    if (IV(MODEL) == 1) {
        if (IV(KALM) < 0) {
            if (IV(KALM) == -1) qrfact(n, p, j, area(RD), ipivot, IV(IERR), 0, area(W));
            qapply(n, p, j, area(QTR), IV(IERR));
        }
        if (IV(H) <= 0) {
            IV(H) = -IV(H);
            double* h = area(H);
            const double* rd = area(RD);
            h[0] = rd[0];
            int k = 1;
            for (int i = 2; i <= p; ++i) {
                const double* col = JC(i);
                for (int m = 1; m < i; ++m) h[k++] = col[m - 1];
                h[k++] = rd[i - 1];
            }
        }
        lmstep(d, area(G), IV(IERR), ipivot, IV(KALM), p, area(QTR), area(H), area(STEP), v, area(W));
    } else {
        if (IV(H) <= 0) {
            IV(H) = -IV(H);
            double* h = area(H);
            const double* s = area(S);
            if (IV(KALM) == -1) {
                int k = 0;
                for (int i = 1; i <= p; ++i)
                    for (int c = 1; c <= i; ++c, ++k)
                        h[k] = (dotprd(n, JC(i), JC(c)) + s[k]) / (d[i - 1] * d[c - 1]);
            } else {
                const double* rd = area(RD);
                auto Jm = [&](int row, int col) { return j[(row - 1) + static_cast<long>(col - 1) * nn]; };
                for (int i = 1; i <= p; ++i) {
                    int a = ipivot[i - 1];
                    for (int c = 1; c <= i; ++c) {
                        int b = ipivot[c - 1];
                        double cik;
                        if (c == i) {
                            cik = rd[i - 1] * rd[i - 1];
                            for (int m = 1; m < i; ++m) cik += Jm(m, i) * Jm(m, i);
                        } else if (c == 1) {
                            cik = rd[0] * Jm(1, i);
                        } else {
                            cik = 0.0;
                            for (int m = 1; m < c; ++m) cik += Jm(m, i) * Jm(m, c);
                            cik += rd[c - 1] * Jm(c, i);
                        }
                        int hi = std::max(a, b), lo = std::min(a, b);
                        int pos = hi * (hi - 1) / 2 + lo - 1;
                        h[pos] = (cik + s[pos]) / (d[a - 1] * d[b - 1]);
                    }
                }
            }
        }
        gqtstp(d, area(DIG), area(H), IV(KAGQT), area(LMAT), p, area(STEP), v, area(W));
    }

    // Block 9: trial point.
    if (IV(IRC) == 6) goto b10;
    vaxpy(p, x, 1.0, area(STEP), area(X0));
    IV(NFCALL) = IV(NFCALL) + 1;
    IV(1) = 1;
    IV(TOOBIG) = 0;
    return;

b10:
    assess(d, iv, p, area(STEP), area(STLSTG), v, x, area(X0));
    if (IV(SWITCH) != 0) {
        IV(H) = -std::abs(IV(H));
        IV(SUSED) = IV(SUSED) + 2;
        vcopy(9, v, v + (SAVE - 1));
    }
    if (IV(RESTOR) != 0) vcopy(n, r, area(RSAVE));
    l = IV(IRC) - 4;
    stpmod = IV(MODEL);
    if (l > 0) {
        switch (IV(IRC)) {
            case 5:
                V(RADIUS) = V(RADFAC) * V(DSTNRM);
                if (V(F) < V(F0)) vcopy(n, area(RSAVE), r);
                goto b7;
            case 6:
                V(RADIUS) = V(LMAX0);
                goto b8;
            case 13:
                IV(1) = 14;
                goto b14;
            default:  // 7..12: convergence
                IV(CNVCOD) = l;
                if (V(F) >= V(F0)) goto b13;
                if (IV(XIRC) == 14) goto b13;
                IV(XIRC) = 14;
                goto b11;
        }
    }
    {
        double e = V(PREDUC) - V(FDIF);
        double* lky = area(LKY);
        slvmul(p, lky, area(S), area(STEP));
        double sts = 0.5 * dotprd(p, area(STEP), lky);
        if (IV(MODEL) == 1) sts = -sts;
        if (std::fabs(e + sts) * V(FUZZ) >= std::fabs(e)) {
            if (IV(IRC) == 1) {
                V(RADIUS) = V(RADFAC) * V(DSTNRM);
                goto b7;
            }
            goto b11;
        }
        IV(MODEL) = 3 - IV(MODEL);
        if (IV(MODEL) == 1) IV(KAGQT) = -1;
        if (IV(MODEL) == 2 && IV(KALM) > 0) IV(KALM) = 0;
        if (IV(IRC) >= 3) goto b11;
        IV(H) = -std::abs(IV(H));
        IV(SUSED) = IV(SUSED) + 2;
        vcopy(9, v + (SAVE - 1), v);
        if (V(F) < V(F0)) vcopy(n, area(RSAVE), r);
        goto b7;
    }

b11 : {
    double* lky = area(LKY);
    double* temp1 = area(STLSTG);
    double* temp2 = area(X0);
    if (IV(KALM) < 0) {
        for (int i = 1; i <= p; ++i) lky[i - 1] = dotprd(n, JC(i), r);
    } else {
        vcopy(n, area(QTR), r);
        qapply(n, p, j, area(QTR), IV(IERR));
        rptmul(3, ipivot, j, nn, p, area(RD), area(QTR), lky, temp1);
    }
    if (IV(IRC) == 3) {
        const double* step = area(STEP);
        if (stpmod == 1) {
            rptmul(2, ipivot, j, nn, p, area(RD), step, temp1, temp2);
        } else {
            for (int i = 0; i < p; ++i) temp2[i] = d[i] * step[i];
            slvmul(p, temp1, area(H), temp2);
            for (int i = 0; i < p; ++i) temp1[i] *= d[i];
        }
    }
}
b11_3:
    IV(NGCALL) = IV(NGCALL) + 1;
    vcopy(p, area(W), area(G));
    IV(1) = 2;
    return;

b12 : {
    double* g = area(G);
    double* g0 = area(W);
    double* step = area(STEP);
    double* temp1 = area(STLSTG);
    double* temp2 = area(X0);
    double* lky = area(LKY);
    vaxpy(p, g0, -1.0, g0, g);
    if (IV(IRC) == 3) {
        for (int i = 0; i < p; ++i) temp1[i] = (temp1[i] - g0[i]) / d[i];
        if (v2norm(p, temp1) <= V(DGNORM) * V(TUNER4))
            V(RADFAC) = V(INCFAC);
        else if (dotprd(p, g, step) < V(GTSTEP) * V(TUNER5))
            V(RADFAC) = V(INCFAC);
    }
    vaxpy(p, lky, -1.0, lky, g);
    slvmul(p, temp1, area(S), step);
    double t = std::fabs(dotprd(p, step, temp1));
    double t1 = std::fabs(dotprd(p, step, lky));
    V(SIZE) = t1 < t ? t1 / t : 1.0;
    slupdt(area(S), V(COSMIN), p, V(SIZE), step, temp1, temp2, g0, V(WSCALE), lky);
    IV(1) = 2;
    goto b6;
}

b13:
    IV(1) = IV(CNVCOD);
    IV(CNVCOD) = 0;

b14:
    itsmry(d, iv, p, v, x);
}

void nl2sol(int n, int p, double* x, const nl2sol_calcr& calcr, const nl2sol_calcj& calcj, int* iv, double* v,
            int* uiparm) {
    using namespace nl2sol_iv;
    auto IV = [&](int k) -> int& { return iv[k - 1]; };
    IV(D) = 94 + 2 * n + p * (3 * p + 31) / 2;
    IV(R) = IV(D) + p;
    IV(J) = IV(R) + n;
    double* d = v + (IV(D) - 1);
    double* r = v + (IV(R) - 1);
    double* j = v + (IV(J) - 1);
    bool started = false;
    IV(NFCALL) = 1;
    IV(NFGCAL) = 1;
    for (;;) {
        int nf = IV(NFCALL);
        calcr(n, p, x, nf, r, uiparm);
        if (uiparm[0] > 0) return;
        int u = take_user_request();
        uiparm[1] = u;
        if (u == REQUEST_STOP || u == REQUEST_SKIP) return;
        bool want_jacobian;
        if (!started) {
            if (nf <= 0) {
                IV(1) = 13;
                return;
            }
            want_jacobian = true;
        } else {
            if (nf <= 0) IV(TOOBIG) = 1;
            want_jacobian = false;
        }
        for (;;) {
            if (want_jacobian) {
                calcj(n, p, x, IV(NFGCAL), j, uiparm);
                if (IV(NFGCAL) == 0) {
                    IV(1) = 15;
                    return;
                }
                started = true;
            }
            nl2itr(d, iv, j, n, n, p, r, v, x);
            if (IV(1) < 2) break;  // residuals wanted
            if (IV(1) == 2) {
                want_jacobian = true;
                continue;
            }
            return;
        }
    }
}

}  // namespace zarn
