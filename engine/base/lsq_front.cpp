// The least-squares front: one call that runs a fit on the work area with
// NL2SOL, MINPACK's Levenberg-Marquardt routine or the engine's own
// normal-equation minimiser.
#include <cminpack.h>

#include <algorithm>
#include <new>
#include <vector>

#include "base/engine_stop.h"
#include "base/lsq.h"
#include "base/nl2sol.h"

namespace zarn {

namespace {

// Bridge from MINPACK's C call-back to the caller's routine.
int lmder_bridge(void* p, int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int iflag) {
    const auto& fn = *static_cast<const lsq_lmder_function*>(p);
    fn(m, n, x, fvec, fjac, ldfjac, iflag);
    return iflag;
}

}  // namespace

void lsq_minimise_lmder(const lsq_lmder_function& lmder_function, int n, int m, int mode) {
    lsq_state& s = lsq_module();
    s.lsq_normal_valid = false;
    s.lsq_lmder_cycle = -1;
    const double tol = 1.0e-6;
    // MINPACK rejects n < 1 and m < n itself (info 0) before touching any array;
    // beyond that the work area must hold what it will write.
    if (n >= 1 && m >= n &&
        (s.lsq_params.size() < n || s.funcls_residuals.size() < m ||
         s.lsq_jacobian.size() < static_cast<long>(m) * n))
        engine_stop("LSQ work area does not match the number of parameters");
    const int nw = std::max(n, 1), mw = std::max(m, 1);
    std::vector<double> diag(nw, 1.0);
    for (int k = 0; k < s.lsq_param_scale.size() && k < nw; ++k) diag[k] = 1.0 / s.lsq_param_scale[k];
    std::vector<int> ipvt(nw);
    std::vector<double> qtf(nw), wa1(nw), wa2(nw), wa3(nw), wa4(mw);
    std::vector<double> dummy_x(nw), dummy_f(mw), dummy_j(static_cast<std::size_t>(mw) * nw);
    double* x = s.lsq_params.size() >= n && n >= 1 ? s.lsq_params.values().data() : dummy_x.data();
    double* fvec =
        s.funcls_residuals.size() >= m && m >= 1 ? s.funcls_residuals.values().data() : dummy_f.data();
    double* fjac = s.lsq_jacobian.size() >= static_cast<long>(m) * n && m >= 1 && n >= 1
                       ? s.lsq_jacobian.values().data()
                       : dummy_j.data();
    int nfev = 0, njev = 0;
    int info = lmder(lmder_bridge, const_cast<lsq_lmder_function*>(&lmder_function), m, n, x, fvec, fjac, m,
                     tol, tol, 0.0, 100 * (n + 1), diag.data(), mode, 100.0, 1, &nfev, &njev, ipvt.data(),
                     qtf.data(), wa1.data(), wa2.data(), wa3.data(), wa4.data());
    if (info == 8) info = 4;
    s.lsq_status = (info >= 1 && info <= 4) ? 1 : 0;
}

void least_squares_solve(int method, int m, int n, int max_cycles, float tolerance,
                         const lsq_cycle_callback& cycle_callback, const lsq_lmder_function& lmder_function,
                         const lsq_calcr& calcr, const lsq_calcj& calcj, int ignored, int& request_out,
                         int& failure_out, const std::string* options, int options_length) {
    (void)ignored;
    lsq_state& s = lsq_module();
    request_out = 0;
    failure_out = 0;
    s.lsq_step_factor = 1.0;
    if (method == 3) {
        lsq_minimise(cycle_callback, n, max_cycles, tolerance, options, request_out, failure_out,
                     options_length);
        return;
    }
    if (method == 2) {
        lsq_minimise_lmder(lmder_function, n, m, 2);
        return;
    }
    if (method != 1) return;

    s.lsq_normal_valid = false;
    if (n < 0 || m < 0 || s.lsq_params.size() < n)
        engine_stop("LSQ work area does not match the number of parameters");
    std::vector<int> iv;
    std::vector<double> v;
    try {
        iv.assign(nl2sol_iv_length(std::max(n, 0)), 0);
        v.assign(std::max(nl2sol_v_length(m, n), 93), 0.0);
    } catch (const std::bad_alloc&) {
        engine_stop("LSQ allocation error");
    }
    s.lsq_saved_params = s.lsq_params;
    s.lsq_user_flags[0] = failure_out;
    iv[0] = 0;
    nl2sol_calcr r = [&calcr](int nn, int p, const double* x, int& nf, double* rv, int* ui) {
        calcr(nn, p, x, nf, rv, ui);
    };
    nl2sol_calcj j = [&calcj](int nn, int p, const double* x, int& nf, double* jv, int* ui) {
        calcj(nn, p, x, nf, jv, ui);
    };
    nl2sol(m, n, s.lsq_params.values().data(), r, j, iv.data(), v.data(), s.lsq_user_flags);
    failure_out = s.lsq_user_flags[0];
    request_out = s.lsq_user_flags[1];
    s.lsq_status = iv[0];
}

}  // namespace zarn
