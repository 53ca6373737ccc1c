// Least squares and local optimisers of the engine.
//
// Module LSQ holds the work area every least-squares run shares: parameters,
// scales, names, Jacobian, residuals, weights, normal matrix and status words.
// A caller allocates it (allocate_lsq, allocate_funcls), stores start values,
// scales and names, and runs a fit through least_squares_solve (NL2SOL,
// MINPACK's lmder or the engine's own normal-equation minimiser), or calls
// lsq_minimise / lsq_minimise_lmder directly, handing over its own residual,
// Jacobian or cycle routines; those routines read and write the work area.
//
// All work-area arrays are 1-based (arr(i), arr(i, j)); matrices are stored
// column by column (the Jacobian has row i = observation i, leading dimension m).
#pragma once

#include <functional>
#include <span>
#include <string>

#include "base/arrayutil.h"
#include "base/numlib_matrix.h"

namespace zarn {

using double_array_2d = bounded_array<double, 2>;

/// The shared least-squares work area.
struct lsq_state {
    double_array lsq_gradient;           ///< n: 2 J'r after a lsq_minimise cycle
    double_array_2d lsq_normal_matrix;   ///< n x n: 2 J'J after a lsq_minimise cycle
    double_array_2d lsq_inverse_matrix;  ///< n x n: (J'J)^-1 when asked for
    double_array lsq_shift;              ///< n: parameter shift of the current cycle
    text_array lsq_param_names;          ///< n texts of 40 characters
    double_array_2d lsq_jacobian;        ///< m x n
    double_array lsq_params;             ///< n: start values in, results out
    double_array lsq_saved_params;       ///< n
    double_array lsq_param_scale;        ///< n: typical magnitudes, positive
    double_array funcls_residuals;       ///< m: weighted residuals
    double_array funcls_weights;         ///< m: per-observation weights

    double lsq_cost = 0.0;         ///< objective (sum of squares), written by the caller's routines
    double lsq_cost_start = 0.0;   ///< objective at the start of a line search
    double lsq_step_factor = 0.0;  ///< fraction lambda of lsq_shift applied by the caller
    int lsq_status = 0;            ///< outcome of the last run
    int lsq_cycle_count = 0;       ///< lsq_minimise cycles, counted across runs
    int lsq_lmder_cycle = 0;       ///< Levenberg-Marquardt iteration counter
    bool lsq_normal_valid = false;
    int lsq_user_flags[2] = {0, 0};  ///< user integer array of the NL2SOL call-backs
};

/// The single instance of the work area.
lsq_state& lsq_module();

/// Length of the parameter names.
inline constexpr int LSQ_NAME_LENGTH = 40;

/// mode 1: allocates the nine parameter arrays for n parameters and m
/// observations (arrays already allocated keep their size and contents);
/// any other mode frees them. Failures stop with "LSQ allocation error" /
/// "LSQ deallocation error".
void allocate_lsq(int mode, int n, int m);
/// mode 1: sizes funcls_residuals and funcls_weights to m (same size keeps
/// the values; m = 0 frees); any other mode frees both.
void allocate_funcls(int mode, int m);

// ------------------------------------------------------------------ call-backs

/// Mode-driven routine of lsq_minimise: (n, mode, aux, flag); aux and flag may
/// be null (absent), as each mode states.
using lsq_cycle_callback = std::function<void(int n, int mode, int* aux, int* flag)>;
/// MINPACK residual and Jacobian routine: iflag 1 fills fvec (m), 2 fills fjac
/// (m x n, leading dimension ldfjac), 0 is a print request; setting iflag
/// negative stops the run.
using lsq_lmder_function =
    std::function<void(int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int& iflag)>;
/// NL2SOL residual routine (n residuals, p parameters): nf <= 0 when r cannot
/// be computed; uiparm is lsq_user_flags.
using lsq_calcr = std::function<void(int n, int p, const double* x, int& nf, double* r, int* uiparm)>;
/// NL2SOL Jacobian routine: nf = 0 when J cannot be computed.
using lsq_calcj = std::function<void(int n, int p, const double* x, int& nf, double* j, int* uiparm)>;

// ------------------------------------------------------------------ front

/// Runs a fit on the work area with method 1 (NL2SOL), 2 (MINPACK lmder) or
/// 3 (lsq_minimise); any other method runs nothing. request_out receives the
/// user request taken during the run, failure_out is nonzero when the
/// caller's routines ended the run on a failure. `ignored` is not read.
void least_squares_solve(int method, int m, int n, int max_cycles, float tolerance,
                         const lsq_cycle_callback& cycle_callback, const lsq_lmder_function& lmder_function,
                         const lsq_calcr& calcr, const lsq_calcj& calcj, int ignored, int& request_out,
                         int& failure_out, const std::string* options = nullptr, int options_length = 0);
/// The MINPACK run of method 2 with the caller's scaling mode.
void lsq_minimise_lmder(const lsq_lmder_function& lmder_function, int n, int m, int mode);

// ------------------------------------------------------------------ normal equations

/// Solves (J'J) x = J'v by Cholesky factorisation (m and n from J's extents).
/// status 0, or -1 when J'J is not positive definite (x then unchanged).
/// When normal_out is non-empty, gradient_out and normal_out (n x n, by
/// columns) receive J'v and J'J. With want_inverse, inverse_out receives (J'J)^-1.
void solve_normal_equations(matrix_view<const double> jacobian, std::span<const double> v,
                            std::span<double> x, int& status, std::span<double> gradient_out = {},
                            std::span<double> normal_out = {}, bool want_inverse = false,
                            std::span<double> inverse_out = {});

/// Gauss-Newton minimiser with a backtracking line search on the work area,
/// driving cycle_callback with mode codes. options is not read.
void lsq_minimise(const lsq_cycle_callback& cycle_callback, int n, int max_cycles, float tolerance,
                  const std::string* options, int& request_out, int& failure_out, int options_length = 0);
/// Backtracking line search on lsq_step_factor along lsq_shift; failure 0 or 1.
void lsq_line_search(const lsq_cycle_callback& cycle_callback, int n, float tolerance, int ignored,
                     int& failure);

// ------------------------------------------------------------------ uncertainties

/// Standard uncertainties u(1..k) = sqrt(S/(m-k) * (J'J)^-1(i,i)) with
/// S = lsq_cost; status -1 (and u(1..n) = 0) when J'J is not positive definite.
void lsq_cycle(matrix_view<const double> jacobian, std::span<const double> residuals, int k,
               std::span<double> u, int& status);
/// Writes the normal matrix and gradient of the last lsq_minimise cycle,
/// labelled with the parameter names, to the listing unit.
void print_lsq_matrices(int unit);

// ------------------------------------------------------------------ polynomial fit

/// Fits y ~ a1 + a2 t' + ... + ak t'^(k-1), t' = (t - mean)/sd, by SVD
/// (k = a.size()); stats receives mean and standard deviation of t.
void fit_linear_svd(std::span<const float> t, std::span<const float> y, std::span<float> a,
                    std::span<float, 2> stats);

// ------------------------------------------------------------------ local optimisers

/// Objective of numerical_gradient: a function of the n-vector x.
using gradient_objective = std::function<float(std::span<const float> x)>;
/// Finite-difference gradient: mode 1 forward differences (uses f0), mode 2
/// five-point central differences; any other mode does nothing. step, when
/// given, is the step for every parameter.
void numerical_gradient(std::span<float> g, std::span<const float> x, float f0,
                        const gradient_objective& objective, const float* step, int mode);

/// Cost-and-gradient routine of steepest_descent: request 1 value into f,
/// request 2 gradient into g.
using descent_objective =
    std::function<void(std::span<const float> x, float& f, std::span<float> g, int request)>;
/// A few steps down the gradient with the step ladder 1e-3 .. 1e-6; x is
/// improved in place and f holds its value on return.
void steepest_descent(const descent_objective& objective, std::span<float> x, float& f, int max_iterations,
                      float tolerance);

/// Convergence test: result 1 gradient criterion met, 2 shift criterion met,
/// 3 both, 0 neither. With print_level >= 1 the measures go to the listing.
void convergence_test(float tolerance, float f, std::span<const float> x, std::span<const float> g,
                      std::span<const float> dx, int& result, const int* print_level = nullptr);

}  // namespace zarn
