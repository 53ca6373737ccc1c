// The whole-pattern refinement around the calculated pattern: the parameter
// vector written into the model, the analytic Jacobian of the weighted
// residuals, the Levenberg-Marquardt callback, the application of dialog
// changes and background edits, checks and reports, and the gradient checks.
//
// The parameter vector (double precision) holds, in this order: Pawley
// amplitudes (Pawley fits only), zero shift, sample displacement, sample
// transparency, background coefficients, the refined profile parameters of
// every phase, then per phase its scale, cell, atom parameters (x, y, z, B,
// occupancy per atom), constraints on shifts, preferred orientation and
// absorption. A quantity takes the next element when its code is positive.
//
// Residual of row i (point first - 1 + i of the first data set's active
// range): r_i = √w_i (y_i − b_i − c_i); restraint rows follow; the Jacobian
// holds ∂r/∂p = −√w ∂(b + c)/∂p.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "pattern/profile/profile_function.h"
#include "pattern/refinement/rietveld_model.h"

namespace zarn {

// ---------------------------------------------------------------------------
// Parameter vector
// ---------------------------------------------------------------------------

/// Writes x into the model (each element rounded to single precision) and
/// brings up to date what depends on the changed quantities: corrected 2θ,
/// background curve, reflection positions, LP, orientation and absorption
/// factors, structure factors and intensities. Constraints on shifts apply
/// step × the shift vector to the reference atoms.
void apply_refinement_parameters(std::span<const double> x, double step);

// ---------------------------------------------------------------------------
// Jacobian
// ---------------------------------------------------------------------------

/// The derivatives of one phase's profile over the points.
struct DERIVATE_T {
    std::vector<float> atom_derivatives;  // (n, natoms) DERATOM: ((a-1) n + j-1) 5 + c-1
    column_array cell_derivatives;        // n × 6
    column_array width_derivatives;       // n × 3 (kinds 0, 1) or n × 6 (kind 2)
    column_array shape_derivatives;       // n × 7 (kinds 0, 1) or n × 4 (kind 2)
    std::vector<float> orientation_derivative;  // n
    column_array absorption_derivatives;        // n × 2
    bool profile_family = false;                // width and shape exist
    bool atoms = false;                         // atom_derivatives exist
};

/// The Jacobian of the weighted residuals into lsq_jacobian (cleared first);
/// the calculated pattern must be current for the same parameters. status:
/// that of the Pawley intensity derivatives (0 ok, 1 their limit count).
void RIETJACOBIAN(const REFINEMENT_CONTROL_TYPE& options, std::int32_t& status);

// ---------------------------------------------------------------------------
// Levenberg-Marquardt callback and progress
// ---------------------------------------------------------------------------

/// Request 1 residuals (fvec), 2 Jacobian (fjac), 0 progress (one report per
/// cycle, iflag -1 when the cycle limit is reached). Returns the objective.
double rietveld_lmder_callback(int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int& iflag);
/// The per-cycle status line of a refinement run.
void report_rietveld_cycle(std::int32_t calls, std::int32_t cycle, const REFINEMENT_CONTROL_TYPE& options,
                           int unit);

// ---------------------------------------------------------------------------
// Dialog changes, weights and background
// ---------------------------------------------------------------------------

/// The Rietveld dialog's changes: recomputes what depends on them, the
/// weights by the control record's scheme, the profile and the figures, and
/// republishes the pattern. Arrays are per phase (1..nphase).
void apply_refinement_changes(std::int32_t nphase, std::int32_t dataset_changed,
                              std::span<const std::int32_t> cell_changed,
                              std::span<const std::int32_t> orientation_changed,
                              std::span<const std::int32_t> structure_changed,
                              std::span<const std::int32_t> other_changed, std::int32_t weights_changed);
/// Refits the first data set's background curve after its settings changed.
void refit_background();
/// Code 1 adds the point (x = 2θ, y = counts) to the first data set's
/// background points in 2θ order, code 2 removes the one nearest x; then the
/// curve is refitted and the plot refreshed.
void edit_dataset_background_point(std::int32_t code, float x, float y);

// ---------------------------------------------------------------------------
// Checks and reports
// ---------------------------------------------------------------------------

/// Flags (by parameter number) the refined B outside [bmin, bmax]; warns in the listing.
void check_thermal_factors(std::span<std::int32_t> flags, float bmin, float bmax, bool warn, std::int32_t& count);
/// The end-of-run messages by the minimiser's termination code.
void report_termination(bool& go_on, bool& converged);
/// Whether phase 1's orientation direction is parallel to one of the planes.
void check_orientation_direction(std::int32_t n, std::span<const std::array<std::int32_t, 3>> planes,
                                 const CELL_TYPE& cell, bool& error);
/// "@" and Rwp, when phase 1 refines its structure.
void write_rwp_mark(int unit);
/// The absorption polynomial for μR = 0.1.
void tabulate_absorption_polynomial();
/// Absorption factors of the reflections from the polynomial in sin²2θ.
void apply_absorption_polynomial(reflection_list& reflections);
std::array<float, 7>& absorption_polynomial();

// ---------------------------------------------------------------------------
// Gradient checks
// ---------------------------------------------------------------------------

/// χ² at trial values of the parameter under check (element j of the trial vector).
void chi2_at_parameter_values(std::span<const float> v, std::span<float> f);
float chi2_at_parameter_value(float v);
/// Compares the analytic gradient with a Chebyshev fit of χ² (interval from
/// ε); returns false, changing nothing, unless ε > 0.
bool gradient_check_chebyshev(std::int32_t n, std::span<double> x, double eps);
/// Compares it with Ridders' derivative of χ² (initial step ε ≠ 0). Returns
/// false, changing nothing, when ε is 0.
bool gradient_check_ridders(std::int32_t n, std::span<double> x, float eps);

/// The module state of the refinement operations (cycle counter, parameter under check).
struct profile_refinement_state {
    std::int32_t cycle_counter = 0;
    double saved_objective = 0.0;
    std::int32_t check_count = 0;
    std::int32_t check_index = 0;
    std::array<float, 40> chebyshev_terms{};
};
profile_refinement_state& profile_refinement_module();
void profile_refinement_release();

}  // namespace zarn
