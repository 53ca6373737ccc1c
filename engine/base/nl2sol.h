// Adaptive nonlinear least-squares solver (the NL2SOL algorithm, ACM TOMS 573).
//
// The solver minimises f = 1/2 * sum r_i^2 over P parameters with a trust
// region, choosing adaptively between the Gauss-Newton model and a model
// augmented by a secant approximation S of the second-order term.  All of its
// state, tuning parameters and work areas live in two vectors supplied by the
// caller: an integer vector IV and a real vector V.
//
// Indexing: every routine here takes plain C++ arrays whose element 0 holds
// entry 1 of the corresponding vector; the subscripts named below (IV(k),
// V(k)) are the 1-based entry numbers, so IV(k) is iv[k - 1].
//
// Compact triangular storage: a symmetric or lower-triangular n x n matrix is
// held in n(n+1)/2 reals, row by row of its lower triangle: (1,1), (2,1),
// (2,2), (3,1), ...; element (i, j), j <= i, is at position i(i-1)/2 + j.
// The same numbers read by columns are the upper triangle of the transpose,
// which is how the R factor of the QR decomposition is passed around.
#pragma once

#include <functional>

namespace zarn {

/// Subscripts of the integer vector IV (1-based).
namespace nl2sol_iv {
constexpr int TOOBIG = 2, IRC = 3, MLSTGD = 4, MODEL = 5, NFCALL = 6, NFGCAL = 7, RADINC = 8, RESTOR = 9,
              STAGE = 10, STGLIM = 11, SWITCH = 12, XIRC = 13, COVPRT = 14, COVREQ = 15, DTYPE = 16,
              MXFCAL = 17, MXITER = 18, OUTLEV = 19, PARPRT = 20, PRUNIT = 21, SOLPRT = 22, STATPR = 23,
              X0PRT = 24, INITS = 25, D = 27, G = 28, NGCALL = 30, NITER = 31, IERR = 32, J = 33, CNVCOD = 34,
              KAGQT = 35, KALM = 36, LKY = 37, MODE = 38, NFCOV = 40, NGCOV = 41, DIG = 43, H = 44, QTR = 49,
              R = 50, RD = 51, RSAVE = 52, S = 53, STEP = 55, STLSTG = 56, SUSED = 57, LMAT = 58, W = 59,
              X0 = 60, IPIVOT = 61;
}  // namespace nl2sol_iv

/// Subscripts of the real vector V (1-based).
namespace nl2sol_v {
constexpr int DGNORM = 1, DSTNRM = 2, DST0 = 3, GTSTEP = 4, STPPAR = 5, NREDUC = 6, PREDUC = 7, RADIUS = 8,
              RAD0 = 9, F = 10, FDIF = 11, FLSTGD = 12, F0 = 13, GTSLST = 14, PLSTGD = 15, RADFAC = 16,
              RELDX = 17, DSTSAV = 18;
// Tunable parameters, V(19)..V(45).
constexpr int EPSLON = 19, PHMNFC = 20, PHMXFC = 21, DECFAC = 22, INCFAC = 23, RDFCMN = 24, RDFCMX = 25,
              TUNER1 = 26, TUNER2 = 27, TUNER3 = 28, TUNER4 = 29, TUNER5 = 30, AFCTOL = 31, RFCTOL = 32,
              XCTOL = 33, XFTOL = 34, LMAX0 = 35, DLTFDJ = 36, D0INIT = 37, DINIT = 38, JTINIT = 39,
              DLTFDC = 40, DFAC = 41, RLIMIT = 42, COSMIN = 43, DELTA0 = 44, FUZZ = 45;
constexpr int SIZE = 47, WSCALE = 48;
constexpr int SAVE = 78;  ///< V(78..86): copy of V(1..9) while the other model is tried
}  // namespace nl2sol_v

/// Length of IV for P parameters.
inline int nl2sol_iv_length(int p) {
    return p + 60;
}
/// Length of V for N residuals and P parameters.
inline int nl2sol_v_length(int n, int p) {
    return 93 + n * p + 3 * n + p * (3 * p + 33) / 2;
}

// ---------------------------------------------------------------- parameters

/// Machine constant k (1 tiny, 2 underflow guard 2^-511, 3 machep, 4 sqrt(machep),
/// 5 sqrt(big), 6 big) of IEEE double precision.
double rmdcon(int k);
/// Writes the default controls (IV(1) = 12, IV(14..25)) and tunables V(19..45).
void dfault(int* iv, double* v);
/// Parameter check: defaults on IV(1) = 0, dimensions (16), INITS (18), tunable
/// ranges (19..45) and the JTOL floors (87..86+P); IV(1) names the last fault.
void parchk(int* iv, int n, int nn, int p, double* v);

// ------------------------------------------------------------------ kernels

/// Sum of x(i)*y(i), leaving out products that would underflow.
double dotprd(int n, const double* x, const double* y);
/// 2-norm of x computed with scaling (no underflow or overflow).
double v2norm(int n, const double* x);
/// w = a*x + y (w may be x or y).
void vaxpy(int n, double* w, double a, const double* x, const double* y);
/// y = S*x for S symmetric, compact by rows of its lower triangle.
void slvmul(int n, double* y, const double* s, const double* x);
/// Solves L'*x = y for compact lower-triangular L (x may be y).
void litvmu(int n, double* x, const double* l, const double* y);
/// Solves L*x = y for compact lower-triangular L (x may be y).
void livmul(int n, double* x, const double* l, const double* y);
/// Cholesky factor A = L*L' in compact storage (L may be A). irc = 0 on
/// success, else the first row whose reduced diagonal is not positive; that
/// reduced diagonal is then left in L(irc, irc).
void lsqrt(int n1, int n, double* l, const double* a, int& irc);

/// y(i) = x(i), i = 1..p, with element spacings incy and incx.
void vcopy(int p, double* y, const double* x, int incy = 1, int incx = 1);
/// y(i) = s, i = 1..p.
void vscopy(int p, double* y, double s);

// ------------------------------------------------------------ QR of the Jacobian

/// Householder QR with column pivoting of the m x n matrix qr (leading dimension
/// m), in place; alpha receives the diagonal of R, ipivot the column order
/// (1-based column numbers). ierr = 0, k (no column left with a positive norm
/// at step k) or -k (column k negligible).
void qrfact(int m, int n, double* qr, double* alpha, int* ipivot, int& ierr, int nopivk, double* sum);
/// r = H_k...H_1 r with the Householder vectors left in j (n x p, leading dimension n).
void qapply(int n, int p, const double* j, double* r, int ierr);
/// func 2: y = P R'R P' x; func 3: y = P R' x; R from rd (diagonal) and the
/// strict upper triangle of j (leading dimension nn).
void rptmul(int func, const int* ipivot, const double* j, int nn, int p, const double* rd, const double* x,
            double* y, double* z);

// ------------------------------------------------------------------- steps

/// Levenberg-Marquardt step of the Gauss-Newton model (restartable).
void lmstep(const double* d, const double* g, int ierr, const int* ipivot, int& ka, int p, const double* qtr,
            const double* r, double* step, double* v, double* w);
/// Locally constrained step of the augmented model (restartable).
void gqtstp(const double* d, const double* dig, double* dihdi, int& ka, double* l, int p, double* step,
            double* v, double* w);
/// Step assessment, radius control and convergence tests.
void assess(const double* d, int* iv, int p, double* step, double* stlstg, double* v, double* x,
            const double* x0);
/// Rank-two secant update S := SIZE*S + U W' + W U'.
void slupdt(double* a, double cosmin, int p, double size, const double* step, double* u, double* w,
            const double* wchmtd, double& wscale, const double* y);

// ------------------------------------------------------------ driver and iteration

/// Caller's residual routine: fill r (n) at x; set nf <= 0 when r cannot be
/// computed; may set uiparm[0] positive to end the solve.
using nl2sol_calcr = std::function<void(int n, int p, const double* x, int& nf, double* r, int* uiparm)>;
/// Caller's Jacobian routine: fill j (n x p, by columns) at x; set nf = 0 when
/// J cannot be computed.
using nl2sol_calcj = std::function<void(int n, int p, const double* x, int& nf, double* j, int* uiparm)>;

/// Iteration: a resumable state machine; returns with IV(1) = 1 (residuals
/// wanted at x), 2 (Jacobian wanted at x) or >= 3 (done).
void nl2itr(double* d, int* iv, double* j, int n, int nn, int p, double* r, double* v, double* x);
/// Iteration summary: reports the iteration to the refinement hook.
void itsmry(const double* d, const int* iv, int p, const double* v, const double* x);
/// Driver: one complete solve. uiparm[0] is the caller's abort flag, uiparm[1]
/// receives the last polled user request. Result in IV(1).
void nl2sol(int n, int p, double* x, const nl2sol_calcr& calcr, const nl2sol_calcj& calcj, int* iv, double* v,
            int* uiparm);

/// Per-iteration report of the solver: called with the iteration count
/// (0 the first time), P and the current parameters. The refinement code
/// installs its own; by default nothing is reported.
using nl2sol_iteration_report = void (*)(int niter, int p, const double* x);

/// Process-wide state of the solver: the generator of the near-singular
/// treatment in gqtstp and the installed iteration report.
struct nl2sol_state {
    int lsvmin_seed = 2;
    nl2sol_iteration_report iteration_report = nullptr;
};
nl2sol_state& nl2sol_module();

}  // namespace zarn
